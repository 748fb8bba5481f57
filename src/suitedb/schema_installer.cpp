#include "schema_installer.h"

#include <map>
#include <regex>

#include "platform/db/suite_routines.h"

namespace suitedb {

const std::map<std::string, std::string_view>& embeddedFiles();

std::string_view embeddedFile(std::string_view name) {
    const auto& files = embeddedFiles();
    const auto it = files.find(std::string(name));
    if (it == files.end()) throw std::logic_error("No embedded file " + std::string(name));
    return it->second;
}

bool schemaPresent(db::Connection& connection) {
    // Probed inside a transaction of its own so a PostgreSQL error leaves no aborted state.
    db::Transaction probe(connection);
    try {
        connection.execute("SELECT 1 FROM velta_pec.registro_abate WHERE 1 = 0");
        return true;
    } catch (const db::DatabaseError&) {
        return false;
    }
}

namespace {

std::string postgresFunction(const db::SuiteRoutine& r) {
    std::string arguments;
    for (std::size_t i = 0; i < r.argumentTypes.size(); ++i) {
        if (i) arguments += ", ";
        arguments += r.argumentTypes[i];
    }
    static const std::regex placeholder(":P([0-9]+)", std::regex::icase);
    const std::string body =
        std::regex_replace(r.postgresBody.empty() ? r.body : r.postgresBody, placeholder, "$$$1");
    const bool volatileRoutine = r.resultType == "void";
    return "CREATE OR REPLACE FUNCTION " + r.name + "(" + arguments + ") RETURNS " + r.resultType +
           " LANGUAGE sql " + (volatileRoutine ? "VOLATILE" : "STABLE") + " AS $body$ " + body +
           " $body$";
}

}  // namespace

// What a database installed by an earlier version lacks; each step does nothing
// where it is already done.
void upgradeSchema(db::Connection& connection) {
    db::Transaction transaction(connection);
    connection.execute(
        "CREATE INDEX IF NOT EXISTS ix_registro_abate_lote_seq ON velta_pec.registro_abate (id_lote_abate, sequencia_abate)");
    connection.execute(
        "CREATE INDEX IF NOT EXISTS ix_registro_abate_data_seq ON velta_pec.registro_abate (data_abate, sequencia_abate)");
    if (connection.engine() == db::Engine::Postgres) {
        connection.execute(
            "DO $$ BEGIN "
            "IF EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = 'velta' AND c.relname = 'clausula_in_sessao' AND c.relpersistence = 'p') THEN "
            "ALTER TABLE velta.clausula_in_sessao SET UNLOGGED; END IF; END $$");
    }
    transaction.commit();
}

InstallOutcome installSchema(db::Connection& connection) {
    if (schemaPresent(connection)) {
        upgradeSchema(connection);
        return InstallOutcome::AlreadyPresent;
    }
    const bool postgres = connection.engine() == db::Engine::Postgres;
    db::Transaction transaction(connection);
    connection.executeScript(embeddedFile("schema.sql"));
    connection.executeScript(embeddedFile(postgres ? "postgres/builtins.sql" : "sqlite/builtins.sql"));
    if (postgres) {
        for (const db::SuiteRoutine& r : db::suiteRoutines()) connection.execute(postgresFunction(r));
    }
    transaction.commit();
    return InstallOutcome::Created;
}

}  // namespace suitedb
