#include "schema_installer.h"

#include <map>
#include <optional>
#include <regex>

#include "platform/db/query.h"
#include "platform/db/suite_routines.h"
#include "platform/db/text_case.h"

namespace suitedb {

namespace {
constexpr const char* kBoardRole = "cp_quadro";
}  // namespace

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

bool schemaClosedToLogin(db::Connection& connection) {
    if (connection.engine() != db::Engine::Postgres) return false;
    db::Query q(connection, "SELECT 1 FROM pg_namespace WHERE nspname = 'velta_pec'");
    q.open();
    return !q.eof();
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
    // PL/pgSQL keeps each statement's plan for the session; an SQL function that cannot
    // be inlined is planned again at every call, and a station calls some per animal.
    // Without STRICT, SELECT INTO takes the first row and leaves null without one, as
    // the routines' result is defined.
    if (r.resultType == "void")
        return "CREATE OR REPLACE FUNCTION " + r.name + "(" + arguments +
               ") RETURNS void LANGUAGE plpgsql VOLATILE AS $body$ BEGIN " + body + "; END $body$";
    return "CREATE OR REPLACE FUNCTION " + r.name + "(" + arguments + ") RETURNS " + r.resultType +
           " LANGUAGE plpgsql STABLE AS $body$ DECLARE resultado " + r.resultType +
           "; BEGIN SELECT * INTO resultado FROM (" + body +
           ") AS corpo; RETURN resultado; END $body$";
}

// The routines an earlier version made in SQL, made again in PL/pgSQL. Runs inside
// upgradeSchema's transaction.
bool routinesInPlpgsql(db::Connection& connection) {
    bool changed = false;
    for (const db::SuiteRoutine& r : db::suiteRoutines()) {
        const std::size_t ponto = r.name.find('.');
        db::Query q(connection,
                    "SELECT 1 FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace JOIN "
                    "pg_language l ON l.oid = p.prolang WHERE n.nspname = :ESQUEMA AND "
                    "p.proname = :NOME AND l.lanname = 'sql'");
        q.param("ESQUEMA").setText(r.name.substr(0, ponto));
        q.param("NOME").setText(r.name.substr(ponto + 1));
        q.open();
        if (q.eof()) continue;
        connection.execute(postgresFunction(r));
        changed = true;
    }
    return changed;
}

// The case functions of the search dialogs, for the letters the database can hold.
std::vector<db::textcase::PostgresFunction> funcoesDeCaixa(db::Connection& connection) {
    db::Query q(connection, "SELECT current_setting('server_encoding') AS codificacao");
    q.open();
    return db::textcase::postgresFunctions(q.value("codificacao").toText());
}

// What only a PostgreSQL plant may lack: the case-folding functions, an unlogged
// scratch table, the schema's usage for station logins, and the wider port columns.
// Runs inside upgradeSchema's transaction.
bool upgradePostgres(db::Connection& connection) {
    bool changed = false;
    auto existe = [&](const char* sql, const char* nome) {
        db::Query q(connection, sql);
        q.param("NOME").setText(nome);
        q.open();
        return !q.eof();
    };
    // The search dialogs fold case through velta.cp_maiusculas and cp_minusculas: added
    // where missing, made again where an earlier version folded other letters.
    for (const auto& f : funcoesDeCaixa(connection)) {
        db::Query q(connection,
                    "SELECT 1 FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                    "WHERE n.nspname = 'velta' AND p.proname = :NOME AND p.prosrc = :CORPO");
        q.param("NOME").setText(f.name);
        q.param("CORPO").setText(f.body);
        q.open();
        if (!q.eof()) continue;
        connection.execute(f.create);
        changed = true;
    }
    if (existe("SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
               "WHERE n.nspname = 'velta' AND c.relname = :NOME AND c.relpersistence = 'p'",
               "clausula_in_sessao")) {
        connection.execute("ALTER TABLE velta.clausula_in_sessao SET UNLOGGED");
        changed = true;
    }
    // A station's login without rights of its own reaches the role password's check.
    if (existe("SELECT 1 FROM pg_namespace n WHERE n.nspname = :NOME AND NOT EXISTS (SELECT 1 FROM "
               "aclexplode(coalesce(n.nspacl, acldefault('n', n.nspowner))) a WHERE a.grantee = 0 "
               "AND a.privilege_type = 'USAGE')",
               "velta")) {
        connection.execute("GRANT USAGE ON SCHEMA velta TO PUBLIC");
        changed = true;
    }
    // Device paths (/dev/serial/by-id/...) are longer than the ports of old: the port
    // columns hold 255 characters. SQLite does not enforce a declared length.
    {
        struct Coluna {
            const char* esquema;
            const char* tabela;
            const char* nome;
        };
        const Coluna portas[] = {{"velta_pcp", "parametro_balanca", "porta"},
                                 {"velta_pcp", "parametro_balanca", "porta_leitor"},
                                 {"velta_pcp", "parametro_balanca", "porta_leitor_2"},
                                 {"velta_pcp", "parametro_balanca", "porta_leitor_ph"},
                                 {"velta_pcp", "arquivos_grf_impressao", "porta_impressao"},
                                 {"velta_pec", "parametros", "porta_impressao_ponto1_couro"}};
        for (const Coluna& c : portas) {
            db::Query q(connection,
                        "SELECT 1 FROM information_schema.columns WHERE table_schema = :ESQUEMA "
                        "AND table_name = :TABELA "
                        "AND column_name = :NOME AND character_maximum_length < 255");
            q.param("ESQUEMA").setText(c.esquema);
            q.param("TABELA").setText(c.tabela);
            q.param("NOME").setText(c.nome);
            q.open();
            if (q.eof()) continue;
            connection.execute(std::string("ALTER TABLE ") + c.esquema + "." + c.tabela +
                               " ALTER COLUMN " + c.nome + " TYPE VARCHAR(255)");
            changed = true;
        }
    }
    // An earlier demo seeded on the server wrote the seeding machine's module folder as
    // the plant-wide leather port, sending every station's leather labels into a file of
    // a machine none of them is. The identification label's port is what a demo seeds now.
    changed = connection.execute(
                  "UPDATE velta_pec.parametros SET porta_impressao_ponto1_couro = 'TSPRN' "
                  "WHERE porta_impressao_ponto1_couro LIKE '%/CORVANTA/%' "
                  "OR porta_impressao_ponto1_couro LIKE '%/CORVANTA-%/%'") > 0 ||
              changed;
    return changed;
}

bool mayCreateRoles(db::Connection& connection) {
    db::Query q(connection,
                "SELECT CASE WHEN rolsuper OR rolcreaterole THEN 1 ELSE 0 END AS pode "
                "FROM pg_roles WHERE rolname = current_user");
    q.open();
    return !q.eof() && q.value("pode").toInt() == 1;
}

bool roleExists(db::Connection& connection, const char* role) {
    db::Query q(connection, "SELECT 1 FROM pg_roles WHERE rolname = :NOME");
    q.param("NOME").setText(role);
    q.open();
    return !q.eof();
}

// The schema's own script makes velta_user where it is missing; a login that may not
// make roles is told what to ask for before anything is written.
void requireApplicationRole(db::Connection& connection) {
    if (roleExists(connection, "velta_user") || mayCreateRoles(connection)) return;
    throw db::DatabaseError(
        "the application role velta_user does not exist and this login may not create "
        "roles: have the server's administrator run  CREATE ROLE velta_user NOLOGIN  and run "
        "this again");
}

// Roles belong to the whole server: another database may be making it right now.
constexpr const char* kCreateBoardRole =
    "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'cp_quadro') THEN "
    "BEGIN CREATE ROLE cp_quadro NOLOGIN; EXCEPTION WHEN duplicate_object OR unique_violation "
    "THEN NULL; END; END IF; END $$;";

constexpr const char* kBoardGrants =
    "GRANT USAGE ON SCHEMA velta_pec, velta_mat TO cp_quadro;"
    "GRANT SELECT ON velta_pec.registro_abate, velta_pec.lote_abate, velta_pec.lote_abate_curral, "
    "velta_pec.historico_anomalia, "
    "velta_pec.motivo_desclassificacao, velta_pec.cp_estacao_status, velta_pec.cp_estacao_evento, "
    "velta_mat.integracao_log TO cp_quadro;";

// The board's read-only role and its rights: made when this login may make roles, and
// granted whenever the role is there (a role the administrator made after an earlier
// init gets its rights at the next). True when something was done.
bool boardRole(db::Connection& connection) {
    bool changed = false;
    if (!roleExists(connection, kBoardRole)) {
        if (!mayCreateRoles(connection)) return false;
        connection.executeScript(kCreateBoardRole);
        changed = true;
    }
    db::Query q(connection,
                "SELECT CASE WHEN has_schema_privilege('cp_quadro', 'velta_mat', 'USAGE') AND "
                "has_table_privilege('cp_quadro', 'velta_mat.integracao_log', 'SELECT') AND "
                "has_table_privilege('cp_quadro', 'velta_pec.cp_estacao_evento', 'SELECT') AND "
                "has_table_privilege('cp_quadro', 'velta_pec.lote_abate_curral', 'SELECT') "
                "THEN 1 ELSE 0 END AS tem FROM dual");
    q.open();
    if (q.value("tem").toInt() == 1) return changed;
    connection.executeScript(kBoardGrants);
    return true;
}

}  // namespace

std::optional<std::string> boardRoleMissing(db::Connection& connection) {
    if (connection.engine() != db::Engine::Postgres || roleExists(connection, kBoardRole))
        return std::nullopt;
    return std::string(
        "the board's read-only role cp_quadro was not made: this login may not create roles. "
        "Everything else is in place; for the board, have the server's administrator run  "
        "CREATE ROLE cp_quadro NOLOGIN  and run init again");
}

// The board's columns added after its tables first shipped.
bool addBoardColumns(db::Connection& connection) {
    struct Coluna {
        const char* tabela;
        const char* nome;
        const char* tipo;
    };
    static constexpr Coluna kColunas[] = {
        {"cp_estacao_status", "fechada_em", "BIGINT"},
        {"cp_estacao_status", "id_lote_abate", "INTEGER"},
        {"cp_estacao_status", "ultimo_motivo", "VARCHAR(300)"},
        {"cp_estacao_evento", "brinco", "VARCHAR(20)"},
        {"cp_estacao_evento", "motivo", "VARCHAR(20)"},
    };
    const bool postgres = connection.engine() == db::Engine::Postgres;
    bool changed = false;
    for (const Coluna& c : kColunas) {
        db::Query q(connection,
                    postgres ? "SELECT 1 FROM information_schema.columns WHERE table_schema = "
                               "'velta_pec' AND table_name = :TABELA AND column_name = :NOME"
                             : "SELECT 1 FROM pragma_table_info(:TABELA) WHERE name = :NOME");
        q.param("TABELA").setText(c.tabela);
        q.param("NOME").setText(c.nome);
        q.open();
        if (!q.eof()) continue;
        connection.execute(std::string("ALTER TABLE velta_pec.") + c.tabela + " ADD COLUMN " +
                           c.nome + " " + c.tipo);
        changed = true;
    }
    // The kinds of event outgrew their first column.
    if (postgres) {
        db::Query q(connection,
                    "SELECT character_maximum_length AS n FROM information_schema.columns WHERE "
                    "table_schema = 'velta_pec' AND table_name = 'cp_estacao_evento' AND "
                    "column_name = 'tipo'");
        q.open();
        if (!q.eof() && q.value("n").toInt() < 20) {
            connection.execute(
                "ALTER TABLE velta_pec.cp_estacao_evento ALTER COLUMN tipo TYPE VARCHAR(20)");
            changed = true;
        }
    }
    return changed;
}

// What a database installed by an earlier version lacks. Each step looks first and
// does nothing where it is already done, so a run on an up-to-date database takes no
// lock the stations would wait for. True when something was added.
bool upgradeSchema(db::Connection& connection) {
    const bool postgres = connection.engine() == db::Engine::Postgres;
    auto existe = [&](const char* sql, const char* nome) {
        db::Query q(connection, sql);
        q.param("NOME").setText(nome);
        q.open();
        return !q.eof();
    };
    const char* indexExists =
        postgres ? "SELECT 1 FROM pg_indexes WHERE indexname = :NOME"
                 : "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = :NOME";
    struct Indice {
        const char* nome;
        const char* criacao;
    };
    const Indice indices[] = {
        {"ix_registro_abate_lote_seq",
         "CREATE INDEX ix_registro_abate_lote_seq ON velta_pec.registro_abate (id_lote_abate, "
         "sequencia_abate)"},
        {"ix_registro_abate_data_seq",
         "CREATE INDEX ix_registro_abate_data_seq ON velta_pec.registro_abate (data_abate, "
         "sequencia_abate)"},
    };
    bool changed = false;
    db::Transaction transaction(connection);
    for (const Indice& i : indices) {
        if (existe(indexExists, i.nome)) continue;
        connection.execute(i.criacao);
        changed = true;
    }
    // The stations' state for the supervisor's board.
    const char* tableExists =
        postgres ? "SELECT 1 FROM pg_tables WHERE schemaname = 'velta_pec' AND tablename = :NOME"
                 : "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = :NOME";
    if (!existe(tableExists, "cp_estacao_status")) {
        connection.executeScript(embeddedFile("quadro.sql"));
        if (postgres) connection.executeScript(embeddedFile("postgres/quadro.sql"));
        changed = true;
    }
    changed = addBoardColumns(connection) || changed;
    if (postgres) changed = upgradePostgres(connection) || changed;
    if (postgres) changed = routinesInPlpgsql(connection) || changed;
    if (postgres) changed = boardRole(connection) || changed;
    transaction.commit();
    return changed;
}

InstallOutcome installSchema(db::Connection& connection) {
    if (schemaPresent(connection))
        return upgradeSchema(connection) ? InstallOutcome::Upgraded
                                         : InstallOutcome::AlreadyPresent;
    const bool postgres = connection.engine() == db::Engine::Postgres;
    db::Transaction transaction(connection);
    if (postgres) requireApplicationRole(connection);
    connection.executeScript(embeddedFile("schema.sql"));
    connection.executeScript(
        embeddedFile(postgres ? "postgres/builtins.sql" : "sqlite/builtins.sql"));
    connection.executeScript(embeddedFile("quadro.sql"));
    if (postgres) connection.executeScript(embeddedFile("postgres/quadro.sql"));
    if (postgres) {
        for (const db::SuiteRoutine& r : db::suiteRoutines())
            connection.execute(postgresFunction(r));
        for (const auto& f : funcoesDeCaixa(connection)) connection.execute(f.create);
        boardRole(connection);
    }
    transaction.commit();
    return InstallOutcome::Created;
}

}  // namespace suitedb
