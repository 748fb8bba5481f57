#pragma once
// The lot's own reads, shared by the lot's code and the confirmation, which sends them
// along with its commit so that the reads that follow a stored animal are answered.

#include "platform/db/query.h"

namespace controlpoint {

// The lot with its counts of the day and its next origin.
db::Query ConsultaLoteAbate(db::Connection& c, const db::Value& idLoteAbate);

// The head counts of the lot's GTAs and the DIA documents that came with them.
db::Query ConsultaQuantidadesGta(db::Connection& c, const db::Value& idLoteAbate);

// The counts' query as text, for the read below.
const char* SqlQuantidadesGta();

// Both at once: the counts' row with the lot's columns beside it (empty when the lot is
// gone).
db::Query ConsultaLoteComQuantidadesGta(db::Connection& c, const db::Value& idLoteAbate);

}  // namespace controlpoint
