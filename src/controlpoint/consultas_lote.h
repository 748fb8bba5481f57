#pragma once
// The lot's own read, shared by the lot's code and the confirmation, which sends it
// along with its commit so that the read that follows a stored animal is answered.

#include "platform/db/query.h"

namespace controlpoint {

// The lot with its counts of the day and its next origin.
db::Query ConsultaLoteAbate(db::Connection& c, const db::Value& idLoteAbate);

}  // namespace controlpoint
