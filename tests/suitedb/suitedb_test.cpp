#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "platform/db/query.h"
#include "platform/db/suite_routines.h"
#include "suitedb/demo_plant.h"
#include "suitedb/schema_installer.h"
#include "support/test_databases.h"

namespace {

// Every table the schema script creates, schema-qualified.
std::vector<std::string> suiteTables() {
    // Group 1 is the qualified name: "CREATE TABLE velta_pec.dia (" yields "velta_pec.dia". The
    // name must follow directly after one space, so a form such as "CREATE TABLE IF NOT EXISTS"
    // would not be picked up.
    static const std::regex table(R"(CREATE TABLE ([a-z_]+\.[a-z_0-9]+))", std::regex::icase);
    // The regex iterator keeps positions inside this string, so it has to be a named local that
    // outlives the loop.
    const std::string script(suitedb::embeddedFile("schema.sql"));
    std::vector<std::string> names;
    for (std::sregex_iterator it(script.begin(), script.end(), table), end; it != end; ++it)
        names.push_back((*it)[1].str());
    return names;
}

// Keyed by table name, so comparing two results with == checks both the set of tables and each
// count. The names are joined into the SQL unquoted, which works because the pattern admits only
// letters, digits, underscores and the dot.
std::map<std::string, std::int64_t> rowCounts(db::Connection& c) {
    std::map<std::string, std::int64_t> counts;
    for (const std::string& t : suiteTables()) {
        db::Query q(c, "SELECT count(*) AS n FROM " + t);
        q.open();
        counts[t] = q.value("n").toInt();
    }
    return counts;
}

// The statement must name its result column n. The day is bound only when the SQL has a parameter,
// which must then be called DIA; for other statements the argument has no effect.
std::int64_t count(db::Connection& c, const std::string& sql, const db::DateTime& day) {
    db::Query q(c, sql);
    if (!q.params().empty()) q.param("DIA").setDate(day);
    q.open();
    return q.value("n").toInt();
}

// The first of March makes "yesterday" cross a month end: 2031 is not a leap year, so one day back
// is 28 February.
const db::DateTime kToday = db::DateTime::fromCivil(2031, 3, 1);

class EmptyDatabaseTest : public testdb::EngineTest {
  protected:
    // The tests below need to see the first installation happen, so the fixture must not prepare
    // the schema for them.
    bool wantsSchema() const override { return false; }
};

TEST_P(EmptyDatabaseTest, InitCreatesTheSchemaOnceAndLeavesItAloneAfterwards) {
    auto& c = connection();
    EXPECT_FALSE(suitedb::schemaPresent(c));
    EXPECT_EQ(suitedb::installSchema(c), suitedb::InstallOutcome::Created);
    EXPECT_TRUE(suitedb::schemaPresent(c));
    c.execute("INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (5)");
    EXPECT_EQ(suitedb::installSchema(c), suitedb::InstallOutcome::AlreadyPresent);
    EXPECT_EQ(count(c, "SELECT count(*) AS n FROM velta_fis.empresa", kToday), 1);
    // The view and the routines answer.
    c.execute("SELECT * FROM velta_pec.v_sigla_ident_rastreabilidade");

    // A database made by an earlier version gains the indexes added since.
    c.execute("DROP INDEX velta_pec.ix_registro_abate_lote_seq");
    EXPECT_EQ(suitedb::installSchema(c), suitedb::InstallOutcome::Upgraded);
    EXPECT_THROW(
        c.execute(
            "CREATE INDEX ix_registro_abate_lote_seq ON velta_pec.registro_abate (id_lote_abate)"),
        db::DatabaseError)
        << "the index is back";
    EXPECT_EQ(count(c, "SELECT count(*) AS n FROM velta_fis.empresa", kToday), 1);

    // The board's tables of an earlier version lacked the closing, the lot and each loss's
    // kind and tag: added, with the rows kept.
    c.execute(
        "INSERT INTO velta_pec.cp_estacao_evento (id_evento, estacao, momento, data_abate, tipo) "
        "VALUES (1, 'ANTIGA', 1, " +
        std::string(c.engine() == db::Engine::Postgres ? "CURRENT_DATE" : "date('now')") +
        ", 'RECUSA')");
    for (const char* coluna :
         {"cp_estacao_status DROP COLUMN fechada_em", "cp_estacao_status DROP COLUMN id_lote_abate",
          "cp_estacao_status DROP COLUMN ultimo_motivo", "cp_estacao_evento DROP COLUMN brinco",
          "cp_estacao_evento DROP COLUMN motivo"})
        c.execute(std::string("ALTER TABLE velta_pec.") + coluna);
    if (c.engine() == db::Engine::Postgres)
        c.execute("ALTER TABLE velta_pec.cp_estacao_evento ALTER COLUMN tipo TYPE VARCHAR(10)");
    EXPECT_EQ(suitedb::installSchema(c), suitedb::InstallOutcome::Upgraded);
    EXPECT_EQ(count(c,
                    "SELECT count(*) AS n FROM velta_pec.cp_estacao_evento WHERE motivo IS NULL "
                    "AND brinco IS NULL",
                    kToday),
              1);
    c.execute("SELECT fechada_em, id_lote_abate, ultimo_motivo FROM velta_pec.cp_estacao_status");
    c.execute(
        "INSERT INTO velta_pec.cp_estacao_evento (id_evento, estacao, momento, data_abate, tipo) "
        "VALUES (2, 'NOVA', 1, " +
        std::string(c.engine() == db::Engine::Postgres ? "CURRENT_DATE" : "date('now')") +
        ", 'SEMRESPOSTA')");
    EXPECT_EQ(suitedb::installSchema(c), suitedb::InstallOutcome::AlreadyPresent);

    // Port columns of an earlier version held 60 characters: widened to take device paths.
    if (c.engine() == db::Engine::Postgres) {
        c.execute(
            "ALTER TABLE velta_pcp.parametro_balanca ALTER COLUMN porta_leitor TYPE VARCHAR(60)");
        EXPECT_EQ(suitedb::installSchema(c), suitedb::InstallOutcome::Upgraded);
    }
    // An earlier version kept the schema of the role password's check closed to the
    // station logins, which then had to inherit the application role's rights.
    if (c.engine() == db::Engine::Postgres) {
        c.execute("REVOKE USAGE ON SCHEMA velta FROM PUBLIC");
        EXPECT_EQ(suitedb::installSchema(c), suitedb::InstallOutcome::Upgraded);
        db::Query aberto(
            c, "SELECT has_schema_privilege('public', 'velta', 'USAGE') AS sim FROM dual");
        aberto.open();
        EXPECT_EQ(aberto.value("sim").toText(), "1");
    }
    // An earlier demo seeded on the server kept the seeding machine's module folder as
    // the plant-wide leather port; a port IT chose stays.
    if (c.engine() == db::Engine::Postgres) {
        c.execute("INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (6), (7)");
        c.execute("INSERT INTO velta_pec.parametros (codigo_empresa) VALUES (5), (6), (7)");
        const std::pair<const char*, const char*> portas[] = {
            {"/tmp/CORVANTA-0/etiqueta-couro.prn", "TSPRN"},
            {"/run/user/1000/CORVANTA/etiqueta-couro.prn", "TSPRN"},
            {"/srv/labels/couro.prn", "/srv/labels/couro.prn"}};
        for (std::size_t i = 0; i < std::size(portas); ++i)
            c.execute("UPDATE velta_pec.parametros SET porta_impressao_ponto1_couro = '" +
                      std::string(portas[i].first) +
                      "' WHERE codigo_empresa = " + std::to_string(5 + i));
        EXPECT_EQ(suitedb::installSchema(c), suitedb::InstallOutcome::Upgraded);
        for (std::size_t i = 0; i < std::size(portas); ++i) {
            db::Query q(c,
                        "SELECT porta_impressao_ponto1_couro AS porta FROM velta_pec.parametros "
                        "WHERE codigo_empresa = " +
                            std::to_string(5 + i));
            q.open();
            EXPECT_EQ(q.value("porta").toText(), portas[i].second) << portas[i].first;
        }
    }
    c.execute(
        "INSERT INTO velta_pcp.parametro_balanca (codigo_empresa, estacao, porta_leitor) VALUES "
        "(5, 'LONGA', '" +
        std::string(200, 'p') + "')");

    // The search dialogs' case functions: added where an earlier version had none, made
    // again where one folds otherwise.
    if (c.engine() == db::Engine::Postgres) {
        c.execute("DROP FUNCTION velta.cp_minusculas(text)");
        c.execute(
            "CREATE OR REPLACE FUNCTION velta.cp_maiusculas(text) RETURNS text LANGUAGE sql AS $$ "
            "SELECT $1 $$");
        EXPECT_EQ(suitedb::installSchema(c), suitedb::InstallOutcome::Upgraded);
        EXPECT_EQ(suitedb::installSchema(c), suitedb::InstallOutcome::AlreadyPresent);
    }
    db::Query dobra(
        c,
        "SELECT velta.cp_maiusculas('inspeção') AS m, velta.cp_minusculas('INSPEÇÃO') AS n "
        "FROM dual");
    dobra.open();
    EXPECT_EQ(dobra.value("m").toText(), "INSPEÇÃO");
    EXPECT_EQ(dobra.value("n").toText(), "inspeção");
}

TEST_P(EmptyDatabaseTest, AFailedInitLeavesNothingBehind) {
    auto& c = connection();
    // A table in the way makes the script fail half-way through.
    if (c.engine() == db::Engine::Postgres) c.execute("CREATE SCHEMA velta_pec");
    // The name must already resolve before the table can be made: Postgres needs the schema
    // created first, while SQLite has no CREATE SCHEMA and takes the prefix as an attached
    // database.
    c.execute("CREATE TABLE velta_pec.dia (x INTEGER)");
    EXPECT_THROW(suitedb::installSchema(c), db::DatabaseError);
    // A table in another schema and a sequence are both looked for, so anything the script made
    // before it failed must have been undone with it.
    EXPECT_THROW(c.execute("SELECT 1 FROM velta_fis.empresa"), db::DatabaseError);
    EXPECT_THROW(c.execute("SELECT nextval('velta_pec.sq_registro_abate') FROM dual"),
                 db::DatabaseError);
}

TEST_P(EmptyDatabaseTest, DemoPlantSlaughtersTodayWhateverTodayIs) {
    auto& c = connection();
    // No installSchema call comes first: seeding an empty database has to create the tables as
    // well as fill them.
    EXPECT_EQ(suitedb::seedDemo(c, kToday, "TEST-STATION"), suitedb::DemoOutcome::Seeded);
    // This workstation gets the demo station's peripheral settings under its own name.
    EXPECT_EQ(
        count(
            c,
            "SELECT count(*) AS n FROM velta_pcp.parametro_balanca WHERE estacao = 'TEST-STATION'",
            kToday),
        count(c, "SELECT count(*) AS n FROM velta_pcp.parametro_balanca WHERE estacao = 'DEMO-PC'",
              kToday));
    EXPECT_GE(count(c, "SELECT count(*) AS n FROM velta_pec.lote_abate WHERE data = :DIA", kToday),
              3);
    // The animals already on the line today are registered on the same day.
    EXPECT_EQ(
        count(c, "SELECT count(*) AS n FROM velta_pec.registro_abate WHERE data_abate <> :DIA",
              kToday),
        0);
    // DIA documents of both lengths, and one SISBOV part shared by two documents.
    EXPECT_GT(
        count(c, "SELECT count(*) AS n FROM velta_pec.dia WHERE LENGTH(numero_dia) = 14", kToday),
        0);
    EXPECT_GT(
        count(c, "SELECT count(*) AS n FROM velta_pec.dia WHERE LENGTH(numero_dia) = 16", kToday),
        0);
    // The shared part sits just before the last character in both lengths: positions 8 to 13 of
    // 14, and 10 to 15 of 16. Cutting it out by length lets a short and a long document fall into
    // the same group, and HAVING keeps the parts that occur more than once.
    EXPECT_GE(count(c,
                    "SELECT count(*) AS n FROM (SELECT sisbov FROM (SELECT CASE LENGTH(numero_dia) "
                    "WHEN 14 THEN SUBSTR(numero_dia, 8, 6) WHEN 16 THEN SUBSTR(numero_dia, 10, 6) "
                    "END AS sisbov "
                    "FROM velta_pec.dia) s GROUP BY sisbov HAVING count(*) > 1) g",
                    kToday),
              1);
    EXPECT_EQ(
        count(c,
              "SELECT count(*) AS n FROM velta_mat.integracao_api WHERE UPPER(nome) = 'ECOTRACE'",
              kToday),
        0);
    // New registrations get ids past the seeded ones.
    db::Query next(c, "SELECT nextval('velta_pec.sq_registro_abate') AS id FROM dual");
    next.open();
    EXPECT_GT(next.value("id").toInt(), 0);

    // Taken after the first seeding, so the comparison below shows that a second call adds and
    // removes no rows in any listed table.
    const auto before = rowCounts(c);
    EXPECT_EQ(suitedb::seedDemo(c, kToday), suitedb::DemoOutcome::AlreadyPresent);
    EXPECT_EQ(rowCounts(c), before);
}

TEST_P(EmptyDatabaseTest, SuiteRoutinesAnswerTheSameOnBothEngines) {
    auto& c = connection();
    suitedb::seedDemo(c, kToday);
    struct Case {
        const char* call;
        db::Value expected;
    };
    const Case cases[] = {
        {"velta_pec.pkg_historico_anomalia_dia_retorna_proxima_procedencia(0, 0, 3)", db::Value(2)},
        {"velta_pec.pkg_historico_anomalia_dia_retorna_proxima_procedencia(0, 0, 1)", db::Value()},
        {"velta_pec.pkg_lote_abate_currais(1)", db::Value("C01, C02")},
        {"velta_pec.pkg_lote_abate_currais(999)", db::Value()},
        {"velta_pec.pkg_lote_abate_nome_pecuarista_lote(3)", db::Value("MARIA APARECIDA SOUZA")},
        {"velta_pec.pkg_lote_abate_nome_pecuarista(1002)",
         db::Value("AGROPECUÁRIA BOA VISTA LTDA")},
        {"velta_pec.pkg_lote_abate_propriedade_rural(1002)", db::Value("JATAÍ/GO")},
        {"velta_pec.pkg_lote_abate_propriedade_rural_lote(1)", db::Value("RIO VERDE/GO")},
        {"velta_pec.pkg_especie_gado_especie_gado(1001, NULL, 1)", db::Value("BOI, VACA")},
        {"velta_pec.pkg_nota_fiscal_produtor_concatena_nota_produtor(1001)",
         db::Value("4512,4513")},
    };
    auto answers = [&](const char* version) {
        for (const Case& k : cases) {
            db::Query q(c, std::string("SELECT ") + k.call + " AS r FROM dual");
            q.open();
            EXPECT_EQ(q.value("r"), k.expected)
                << version << ": " << k.call << " gave " << q.value("r").toText();
        }
    };
    if (c.engine() == db::Engine::Postgres) {
        // An earlier version made the routines in SQL, planned at every call: the same
        // answers from them, and from the PL/pgSQL ones the upgrade puts in their place.
        static const std::regex placeholder(":P([0-9]+)");
        for (const db::SuiteRoutine& r : db::suiteRoutines()) {
            std::string arguments;
            for (const std::string& a : r.argumentTypes)
                arguments += (arguments.empty() ? "" : ", ") + a;
            c.execute("CREATE OR REPLACE FUNCTION " + r.name + "(" + arguments + ") RETURNS " +
                      r.resultType + " LANGUAGE sql AS $body$ " +
                      std::regex_replace(r.postgresBody.empty() ? r.body : r.postgresBody,
                                         placeholder, "$$$1") +
                      " $body$");
        }
        answers("in SQL");
        EXPECT_EQ(suitedb::installSchema(c), suitedb::InstallOutcome::Upgraded);
        for (const db::SuiteRoutine& r : db::suiteRoutines()) {
            db::Query q(c,
                        "SELECT l.lanname AS l FROM pg_proc p JOIN pg_language l ON l.oid = "
                        "p.prolang WHERE p.proname = :NOME");
            q.param("NOME").setText(r.name.substr(r.name.find('.') + 1));
            q.open();
            EXPECT_EQ(q.value("l").toText(), "plpgsql") << r.name;
        }
    }
    answers("as installed");

    // The two procedures write inside the caller's transaction.
    {
        db::Transaction t(c);
        db::Query log(c,
                      "SELECT velta_mat.pkg_integracao_log_inserir_log_ecotrace(:ID, :DATAHORA, "
                      ":IDENT, :CHAVE, "
                      ":SITUACAO, :ENVIO, :RETORNO, :MENSAGEM) FROM dual");
        log.param("ID").setFloat(7);
        log.param("DATAHORA").setText("05/03/2031  14:07:09");
        log.param("IDENT").setText("SEQ 31");
        log.param("CHAVE").setFloat(31);
        log.param("SITUACAO").setText("OK");
        log.param("ENVIO").setText("{}");
        log.param("RETORNO").setText("{\"success\":true}");
        log.param("MENSAGEM").setText("");
        log.open();
        c.execute("SELECT velta_ven.pkg_layout_exp_setar_data_utilizacao(1) FROM dual");
        t.commit();
    }
    db::Query logged(c, "SELECT data_hora, identificador, chave FROM velta_mat.integracao_log");
    logged.open();
    ASSERT_EQ(logged.recordCount(), 1u);
    EXPECT_EQ(logged.value("data_hora").toText(), "2031-03-05 14:07:09");
    EXPECT_EQ(logged.value("chave").toInt(), 31);
    db::Query stamped(
        c, "SELECT data_ultima_utilizacao FROM velta_ven.layout_exp WHERE id_layout_exp = 1");
    stamped.open();
    EXPECT_FALSE(stamped.value("data_ultima_utilizacao").isNull());
}

// Two runs of 2500 and 10 must add 2510 rows and also 2510 distinct numbers, so the second run may
// repeat neither the first nor the seeded documents. In the last check the LEFT JOIN gives null
// for a missing GTA too, so one condition catches both that and a GTA without a reception.
TEST_P(EmptyDatabaseTest, ExtraDiaDocumentsComeInDistinctBatches) {
    auto& c = connection();
    suitedb::seedDemo(c, kToday);
    const auto before = count(c, "SELECT count(*) AS n FROM velta_pec.dia", kToday);
    std::vector<std::int64_t> heard;
    suitedb::seedExtraDias(c, 2500, kToday, [&](std::int64_t done) { heard.push_back(done); });
    suitedb::seedExtraDias(c, 10, kToday);
    // The progress callback reports a running total, and its last call must equal the number asked
    // for.
    EXPECT_EQ(heard.back(), 2500);
    EXPECT_EQ(count(c, "SELECT count(*) AS n FROM velta_pec.dia", kToday), before + 2510);
    EXPECT_EQ(count(c, "SELECT count(DISTINCT numero_dia) AS n FROM velta_pec.dia", kToday),
              before + 2510);
    EXPECT_EQ(
        count(c, "SELECT count(*) AS n FROM velta_pec.dia WHERE LENGTH(numero_dia) NOT IN (14, 16)",
              kToday),
        0);
    // Every document belongs to a GTA of a reception.
    EXPECT_EQ(count(c,
                    "SELECT count(*) AS n FROM velta_pec.dia d LEFT JOIN velta_pec.gta g ON "
                    "g.id_gta = d.id_gta "
                    "WHERE g.id_recebimento_gado IS NULL",
                    kToday),
              0);
}

INSTANTIATE_TEST_SUITE_P(Engines, EmptyDatabaseTest, testdb::engines(), testdb::engineLabel);

// Not parameterized, because it needs both engines open at the same time; without a Postgres
// server there is nothing to compare and it is skipped.
TEST(DemoPlant, BothEnginesHoldTheSamePlant) {
    if (testdb::postgresAdminServer().empty()) GTEST_SKIP() << "CONTROLPOINT_TEST_PG is not set";
    testdb::ScratchDatabase lite(db::Engine::Sqlite, false), server(db::Engine::Postgres, false);
    auto a = lite.connect();
    auto b = server.connect();
    suitedb::seedDemo(*a, kToday);
    suitedb::seedDemo(*b, kToday);
    const auto counts = rowCounts(*a);
    EXPECT_EQ(counts, rowCounts(*b));
    // Two empty plants would also compare equal, so these tables must hold rows. at() throws if
    // the schema script does not list the name.
    for (const char* t :
         {"velta_pec.lote_abate", "velta_pec.dia", "velta_pec.parametros", "velta_ven.layout_exp"})
        EXPECT_GT(counts.at(t), 0) << t;
}

// The expansion adds the SQL quotes itself, and a T mark gains seconds: {T-1 23:05} becomes
// '2031-02-28 23:05:00'. A mark it does not know, {X1}, passes through untouched.
TEST(DemoPlant, DateMarksFollowToday) {
    const auto text =
        suitedb::expandDateMarks("{D0},{D-1},{D+2},{T0 08:30},{T-1 23:05},{X1}", kToday);
    EXPECT_EQ(
        text,
        "'2031-03-01','2031-02-28','2031-03-03','2031-03-01 08:30:00','2031-02-28 23:05:00',{X1}");
}

// The EcoTrace registration through the real tool: an address that holds a user or
// password is refused with nothing written and the password never printed, and one
// written by hand is shown masked.
class EcoTraceToolTest : public testdb::EngineTest {
  protected:
    // The tool's status and what it printed (stdout and stderr together).
    std::pair<int, std::string> tool(const std::vector<std::string>& args) {
        auto quoted = [](const std::string& v) {
            std::string q = "'";
            for (char ch : v) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
            return q + "'";
        };
        const std::filesystem::path out =
            std::filesystem::temp_directory_path() / ("cp-ecotool-" + std::to_string(::getpid()));
        std::string command = quoted(CONTROLPOINT_DB_TOOL) + " ecotrace";
        for (const std::string& a : args) command += " " + quoted(a);
        const int r =
            std::system((command + " </dev/null >" + quoted(out.string()) + " 2>&1").c_str());
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        std::filesystem::remove(out);
        return {WIFEXITED(r) ? WEXITSTATUS(r) : -1, text.str()};
    }
    std::int64_t rows(const char* table) {
        db::Query q(connection(), std::string("SELECT count(*) AS n FROM ") + table);
        q.open();
        return q.value("n").toInt();
    }
};

TEST_P(EcoTraceToolTest, AnAddressWithAUserOrPasswordIsRefusedAndShownMasked) {
    const std::string server = database().server();
    const std::string login[] = {"--user", "plant@frigo.invalid", "--password", "p"};
    struct Case {
        std::vector<std::string> options;
        const char* shown;  // the address as the refusal names it
    };
    const Case cases[] = {
        {{"--url", "http://plant:s3gr3do@eco.invalid:8443/api"},
         "--url \"http://plant:****@eco.invalid:8443/api\""},
        {{"--url", "https://plant:s3/gr3do@eco.invalid"},
         "--url \"https://plant:****@eco.invalid\""},
        {{"--url", "https://plant@eco.invalid"}, "--url \"https://plant@eco.invalid\""},
        {{"--url", "ftp://plant:s3gr3do@eco.invalid"}, "--url \"ftp://plant:****@eco.invalid\""},
        {{"--url", "https://eco.invalid", "--resource",
          "EnviaCorrelacionamentoAbate=http://plant:s3gr3do@eco.invalid/c"},
         "--resource EnviaCorrelacionamentoAbate \"http://plant:****@eco.invalid/c\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<std::string> args = {"set", server};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), std::begin(login), std::end(login));
        const auto [status, text] = tool(args);
        EXPECT_EQ(status, 2) << text;
        EXPECT_EQ(text, std::string("controlpoint-db: ") + c.shown +
                            ": an address must not hold a user name or password; give the login "
                            "with --user and --password, and the address without it\n");
        EXPECT_EQ(text.find("gr3do"), std::string::npos) << text;
        EXPECT_EQ(rows("velta_mat.integracao_api"), 0) << "nothing written";
        EXPECT_EQ(rows("velta_mat.integracao_recurso"), 0);
    }

    // A registration written by hand, not by the tool, with the password in its addresses.
    connection().execute(
        "INSERT INTO velta_mat.integracao_api (id_integracao_api, nome, usuario, senha, url) "
        "VALUES (10, 'ECOTRACE', 'plant', 'p', 'http://plant:s3gr3do@eco.invalid:8443/api')");
    connection().execute(
        "INSERT INTO velta_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, "
        "nome_recurso, stored_procedure) VALUES (11, 10, 'EscalaAbate', "
        "'https://plant:s3gr3do@eco.invalid/escala')");
    const auto [status, text] = tool({"show", server});
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text,
              "EcoTrace: http://plant:****@eco.invalid:8443/api  user plant  password set (not "
              "shown)\n  EscalaAbate  https://plant:****@eco.invalid/escala\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, EcoTraceToolTest, testdb::engines(), testdb::engineLabel);

}  // namespace
