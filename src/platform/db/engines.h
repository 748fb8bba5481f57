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
// Creates the database the server name points at when it does not exist yet (true
// when it did), through the server's own database "postgres"; a login that may not
// create it gets one line saying what the administrator should run.
bool createPostgresDatabaseIfMissing(const ConnectionParams& params);

}  // namespace db
