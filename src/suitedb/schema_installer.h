#pragma once
// Creates the suite's database objects on an empty database, for either engine.

#include <optional>
#include <string>
#include <string_view>

#include "platform/db/connection.h"

namespace suitedb {

// A script compiled into the program ("schema.sql", "postgres/builtins.sql", ...).
std::string_view embeddedFile(std::string_view name);

// True when the suite's tables are there (the slaughter register answers).
bool schemaPresent(db::Connection& connection);
// The schema is there but this login may not read it (a station's login without the
// application role's rights).
bool schemaClosedToLogin(db::Connection& connection);

// Upgraded: the schema was there, made by an earlier version, and gained what it lacked.
enum class InstallOutcome { Created, AlreadyPresent, Upgraded };

// Creates schemas, sequences, tables, views, indexes and routines in one transaction:
// on any error nothing is left behind. A database that already has the schema only
// gains what this version adds to it (indexes, an unlogged scratch table).
InstallOutcome installSchema(db::Connection& connection);

// On PostgreSQL, when the board's read-only role is not on the server (the login that
// installed the schema may not create roles): one line saying what the server's
// administrator should run. The schema works without it; only the board waits for it.
std::optional<std::string> boardRoleMissing(db::Connection& connection);

}  // namespace suitedb
