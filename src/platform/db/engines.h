#pragma once
// Factories of the two backends; the Connection picks one by the server name.

#include <memory>
#include <string>

#include "backend.h"

namespace db {

struct ConnectionParams;

std::unique_ptr<Backend> openSqlite(const std::string& path, bool createIfMissing);
std::unique_ptr<Backend> openPostgres(const ConnectionParams& params);
// Whether the server would take a connection now, without opening a session.
bool postgresAnswers(const ConnectionParams& params);

}  // namespace db
