#pragma once
// The suite's server-side routines that are plain SQL: written once here, registered
// as functions by the SQLite backend and created as SQL functions on PostgreSQL by the
// schema installer, so both engines answer the same.

#include <string>
#include <vector>

namespace db {

struct SuiteRoutine {
    // Schema-qualified name as statements call it, Oracle package folded in:
    // "velta_pec.pkg_lote_abate_currais".
    std::string name;
    // PostgreSQL types of the arguments, in order ("numeric", "text", ...).
    std::vector<std::string> argumentTypes;
    // PostgreSQL result type ("numeric", "text", "void").
    std::string resultType;
    // One statement with :P1 .. :Pn for the arguments. A routine with a result
    // returns the first column of the first row (null without a row).
    std::string body;
    // Where the engines need different text (date parsing), PostgreSQL's own.
    std::string postgresBody = {};
};

const std::vector<SuiteRoutine>& suiteRoutines();

}  // namespace db
