#pragma once
// One SQL text for both engines: finds the :NAME parameters of a statement and
// rewrites the statement for the engine that runs it.

#include <string>
#include <string_view>
#include <vector>

namespace db {

enum class Engine { Sqlite, Postgres };

struct ParsedSql {
    // Parameter names in the order of their first appearance, upper-cased.
    std::vector<std::string> names;
    // Text with every :NAME replaced by the engine's numbered placeholder ($n or ?n),
    // where n is the name's position in `names` (1-based).
    std::string text;
};

// Rewrites `sql` for `engine`:
//  - :NAME (letters, digits, _ ; case-insensitive) becomes a numbered placeholder;
//    "::" casts, ":=" and anything inside literals, quoted names and comments stay.
//  - SYSDATE becomes the engine's local date and time of the statement.
//  - VARCHAR2 becomes VARCHAR.
//  - On SQLite, which keeps every table in one file, "schema.name" of the suite's
//    schemas becomes "name", and CURRENT_TIMESTAMP is the local time like on the server.
ParsedSql translateSql(std::string_view sql, Engine engine);

// Splits a script into statements at each ';' outside literals, quoted names,
// comments and dollar-quoted bodies. Blank statements are dropped.
std::vector<std::string> splitSqlScript(std::string_view script);

// True when `name` (any case) is one of the suite's schemas.
bool isSuiteSchema(std::string_view name);

}  // namespace db
