/*
 * Exercises the database connection layer against live databases, from transactions, typed fields
 * and kept statements to batches, reads sent ahead, opening and the naming of failures. The
 * parameterised tests run per engine on the fixture's connection(), and where a test needs a
 * second session it takes one from database().connect(). The later plain tests open connections or
 * scratch databases of their own. There a Cena holds the database and the station's connection, a
 * lambda breaks something under them, and erroDe turns the exception raised into an Erro whose
 * kind and Portuguese text are compared. For faults on the server link, a relay stands between
 * station and PostgreSQL, so the link can be frozen or cut at a chosen moment.
 */
#include "platform/db/connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <system_error>

#include "platform/db/query.h"
#include "support/relay_tcp.h"
#include "support/test_databases.h"

using db::Value;

namespace {

// Adds nothing to EngineTest except a suite name of its own; connection(), database() and engine()
// are inherited.
class ConnectionTest : public testdb::EngineTest {};

TEST_P(ConnectionTest, RolledBackTransactionLeavesNothingBehind) {
    auto& c = connection();
    {
        // Declared first so that it is destroyed last: seq and insert are gone by the time the
        // transaction's destructor rolls back.
        db::Transaction t(c);
        db::Query insert(c, "INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (:CODIGO)");
        insert.param("codigo").setFloat(77);
        EXPECT_EQ(insert.execute(), 1);
        db::Query seq(c, "SELECT nextval('velta_pec.sq_registro_abate') AS n FROM dual");
        seq.open();
        // No commit: leaving the scope rolls back.
    }
    EXPECT_FALSE(c.inTransaction());
    db::Query count(c, "SELECT count(*) AS n FROM velta_fis.empresa WHERE codigo_empresa = 77");
    count.open();
    // The alias was written as n and is asked for as N; column lookup ignores case, which matters
    // because engines differ in the case they give back.
    EXPECT_EQ(count.value("N").toInt(), 0);

    // Outside a transaction every statement commits on its own, seen by another session.
    c.execute("INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (78)");
    // A second session cannot see uncommitted rows, so a count of 1 here proves that the insert
    // was committed without an explicit commit.
    auto other = database().connect();
    db::Query seen(*other, "SELECT count(*) AS n FROM velta_fis.empresa WHERE codigo_empresa = 78");
    seen.open();
    EXPECT_EQ(seen.value("n").toInt(), 1);
}

// PostgreSQL answers COMMIT in an aborted transaction with a rollback and no error, so commit()
// has to notice this itself and throw. Either way the first insert of 90 must not survive.
TEST_P(ConnectionTest, FailedStatementInsideTransactionCannotCommitAsSuccess) {
    auto& c = connection();
    c.startTransaction();
    c.execute("INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (90)");
    EXPECT_THROW(c.execute("INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (90)"),
                 db::DatabaseError);
    if (c.engine() == db::Engine::Postgres) {
        // The server has aborted the transaction; COMMIT must not report success.
        EXPECT_THROW(c.commit(), db::DatabaseError);
    } else {
        // SQLite undoes just the failing statement and keeps the transaction open with the first
        // insert still pending, so the test has to end it to reach the same count of 0.
        c.rollback();
    }
    EXPECT_FALSE(c.inTransaction());
    db::Query count(c, "SELECT count(*) AS n FROM velta_fis.empresa WHERE codigo_empresa = 90");
    count.open();
    EXPECT_EQ(count.value("n").toInt(), 0);
}

TEST_P(ConnectionTest, ErrorsCarryTheEnginesReason) {
    auto& c = connection();
    try {
        c.execute("SELECT no_such_column FROM velta_pec.dia");
        FAIL() << "no error";
    } catch (const db::DatabaseError& e) {
        // The wording differs between engines, so the check looks only for the column's name,
        // which both put in their message.
        EXPECT_NE(std::string(e.what()).find("no_such_column"), std::string::npos) << e.what();
    }
    // The connection stays usable after an error outside a transaction.
    c.execute("SELECT 1 FROM dual");
}

// A duplicate key is told apart by its type on both engines, by the statement run
// alone, with parameters, or inside a transaction; another constraint is not one.
TEST_P(ConnectionTest, ADuplicateKeyIsAUniqueViolationOnBothEngines) {
    auto& c = connection();
    // The table offers three separate ways to be refused: the primary key, the unique index on
    // codigo created next, and the NOT NULL on nome.
    c.execute(
        "CREATE TABLE velta.chaves (id INTEGER PRIMARY KEY, nome VARCHAR(10) NOT NULL, codigo "
        "INTEGER)");
    c.execute("CREATE UNIQUE INDEX ux_chaves_codigo ON velta.chaves (codigo)");
    c.execute("INSERT INTO velta.chaves (id, nome, codigo) VALUES (1, 'um', 10)");
    EXPECT_THROW(c.execute("INSERT INTO velta.chaves (id, nome, codigo) VALUES (1, 'dois', 20)"),
                 db::UniqueViolation)
        << "primary key";
    // Id 3 is free but codigo 10 belongs to row 1, so the unique index is the one constraint that
    // can refuse this row.
    db::Query q(c, "INSERT INTO velta.chaves (id, nome, codigo) VALUES (:ID, 'tres', :CODIGO)");
    q.param("ID").setFloat(3);
    q.param("CODIGO").setFloat(10);
    EXPECT_THROW(q.execute(), db::UniqueViolation) << "unique index, prepared";
    {
        // The transaction is left without a commit, so the scope's end rolls it back. Without
        // that, PostgreSQL would refuse the next statement because of the aborted transaction and
        // not because of the null name.
        db::Transaction t(c);
        EXPECT_THROW(q.execute(), db::UniqueViolation) << "inside a transaction";
    }
    try {
        // Id 4 and codigo 40 are both unused, which leaves the null name as the sole reason for a
        // refusal.
        c.execute("INSERT INTO velta.chaves (id, nome, codigo) VALUES (4, NULL, 40)");
        FAIL() << "a null name was taken";
    } catch (const db::UniqueViolation&) {
        // This handler stands before the DatabaseError one so that a wrongly typed error is
        // reported here and not accepted by the general handler.
        FAIL() << "a NOT NULL refusal is not a duplicate key";
    } catch (const db::DatabaseError&) {
    }
}

TEST_P(ConnectionTest, SameStatementRunsOnBothEnginesWithTypedFields) {
    auto& c = connection();
    c.execute("INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (1)");
    // The parameter numero_dia appears twice, in different case, and Data_Abate once. They
    // collapse to two parameters, stored in upper case and ordered by first appearance, so
    // DATA_ABATE is 0 and NUMERO_DIA is 1.
    db::Query q(c,
                "SELECT D.NUMERO_DIA, D.DATA_NASCIMENTO, :Data_Abate AS DATA_ABATE, 2.5 AS MEIO, 7 "
                "AS SETE, "
                "       SYSDATE AS AGORA "
                "  FROM VELTA_PEC.DIA D "
                " WHERE D.NUMERO_DIA = :numero_dia OR :NUMERO_DIA IS NULL");
    ASSERT_EQ(q.params().size(), 2u);
    EXPECT_EQ(q.params()[0].name, "DATA_ABATE");
    EXPECT_EQ(q.params()[1].name, "NUMERO_DIA");
    // A parameter may be looked up with its leading colon and in any case.
    q.param(":data_abate").setDate(db::DateTime::fromCivil(2026, 12, 15));
    q.param("NUMERO_DIA").setText("12345678901234");
    q.open();
    EXPECT_EQ(q.recordCount(), 0u);
    EXPECT_TRUE(q.eof());
    // Field types are known even though no row came back, so they cannot be worked out from the
    // values.
    EXPECT_EQ(q.fieldType("numero_dia"), db::FieldType::Text);
    EXPECT_EQ(q.fieldType("data_nascimento"), db::FieldType::Date);
    // The column exists, but with no current row there is no value to give, and this raises an
    // error instead of returning null.
    EXPECT_THROW(q.value("numero_dia"), db::DatabaseError);
}

TEST_P(ConnectionTest, DeclaredTypesReadTheSameOnBothEngines) {
    auto& c = connection();
    db::Query insert(c,
                     "INSERT INTO velta.clausula_in (chave, numero, data, caracter) VALUES "
                     "(:CHAVE, :NUMERO, :DATA, :TEXTO)");
    insert.param("CHAVE").setInteger(10);
    insert.param("NUMERO").setFloat(2.5);
    insert.param("DATA").setDateTime(db::DateTime::fromCivil(2026, 12, 15, 6, 30, 0));
    // The text must be "42" and not "42.0": a whole float is written without a fraction.
    insert.param("TEXTO").setFloat(42);  // a number into a text column reads back as text
    insert.execute();
    db::Query q(c,
                "SELECT chave, numero, data, caracter, CAST(NULL AS INTEGER) AS vazio FROM "
                "velta.clausula_in");
    q.open();
    EXPECT_EQ(q.fieldType("chave"), db::FieldType::Integer);
    EXPECT_EQ(q.fieldType("numero"), db::FieldType::Float);
    EXPECT_EQ(q.fieldType("data"), db::FieldType::DateTime);
    EXPECT_EQ(q.fieldType("caracter"), db::FieldType::Text);
    EXPECT_EQ(q.value("chave").kind(), db::ValueKind::Integer);
    EXPECT_EQ(q.value("numero").toDouble(), 2.5);
    EXPECT_EQ(q.value("data").toText(), "2026-12-15 06:30:00");
    EXPECT_EQ(q.value("caracter").kind(), db::ValueKind::Text);
    EXPECT_EQ(q.value("caracter").toText(), "42");
    // The cast gives the null a declared type, and the value must still read as null and not as 0.
    EXPECT_TRUE(q.value("vazio").isNull());

    // Oracle-style numbers: fractions read as float, up to 8 digits as integer, more as decimal.
    c.execute(
        "CREATE TABLE velta.tipos_numericos (a NUMERIC(10,2), b NUMERIC(4), c NUMERIC(12), d "
        "NUMERIC(8,0))");
    // Each column probes one rule: a has two decimals, b and d have 4 and 8 digits with no
    // decimals, and c has 12 digits. Column d sits on the limit, the widest that still reads as
    // Integer.
    c.execute("INSERT INTO velta.tipos_numericos VALUES (1.25, 12, 123456789012, 5)");
    db::Query n(c, "SELECT a, b, c, d FROM velta.tipos_numericos");
    n.open();
    EXPECT_EQ(n.fieldType("a"), db::FieldType::Float);
    EXPECT_EQ(n.fieldType("b"), db::FieldType::Integer);
    EXPECT_EQ(n.fieldType("c"), db::FieldType::Decimal);
    EXPECT_EQ(n.fieldType("d"), db::FieldType::Integer);
    // Compared as text so that all twelve digits are checked without passing through a
    // floating-point number.
    EXPECT_EQ(n.value("c").toText(), "123456789012");
    EXPECT_EQ(n.value("a").toDouble(), 1.25);
}

// The plant's own locale writes numbers with a decimal comma; nothing the program
// sends to or reads from the database may follow it.
TEST_P(ConnectionTest, NumbersRoundTripUnderACommaDecimalLocale) {
    // The string is copied because setlocale returns a pointer to storage that the next call may
    // overwrite, and the name is needed at the end to restore the locale.
    const std::string antes = std::setlocale(LC_ALL, nullptr);
    // A failed call returns null and leaves the locale as it was, so skipping here needs no
    // restore.
    if (!std::setlocale(LC_ALL, "pt_BR.UTF-8"))
        GTEST_SKIP() << "no pt_BR.UTF-8 locale on this machine";
    auto& c = connection();
    c.execute("CREATE TABLE numeros (v NUMERIC(10,2))");
    for (double v : {1.5, 12345678.25, -0.01}) {
        db::Query insert(c, "INSERT INTO numeros (v) VALUES (:V)");
        insert.param("V").setFloat(v);
        insert.execute();
        // The number travels twice, once to be stored and once to be compared. If either trip
        // wrote 1.5 as "1,5", the row would not be found and the check on eof() would stop the
        // test.
        db::Query back(c, "SELECT v FROM numeros WHERE v = :V");
        back.param("V").setFloat(v);
        back.open();
        ASSERT_FALSE(back.eof()) << v;
        EXPECT_DOUBLE_EQ(back.value("V").toDouble(), v);
    }
    // These two helpers must keep the point while the comma locale is still active, so they are
    // checked before it is restored.
    EXPECT_EQ(db::parseNumber("12.50"), 12.5);
    EXPECT_EQ(db::formatNumber(1.5), "1.5");
    std::setlocale(LC_ALL, antes.c_str());
}

TEST_P(ConnectionTest, CursorWalksTheInMemoryCopyAndLocatesRows) {
    auto& c = connection();
    // Inserted out of order so that the sequence 1, 2, 3 read below comes from ORDER BY and not
    // from the order of insertion.
    for (int code : {3, 1, 2})
        c.execute("INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (" + std::to_string(code) +
                  ")");
    db::Query q(c, "SELECT codigo_empresa FROM velta_fis.empresa ORDER BY codigo_empresa");
    q.open();
    ASSERT_EQ(q.recordCount(), 3u);
    EXPECT_EQ(q.fieldType("CODIGO_EMPRESA"), db::FieldType::Integer);
    std::vector<std::int64_t> seen;
    for (q.first(); !q.eof(); q.next()) seen.push_back(q.value("codigo_empresa").toInt());
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
    // The loop has left the cursor past the last row, so locate must search the whole copy and not
    // go on from the cursor.
    EXPECT_TRUE(q.locate("codigo_empresa", Value("2")));  // numeric text finds the number
    // Record numbers start at 0: code 2 is the second of the rows 1, 2, 3, so its number is 1.
    EXPECT_EQ(q.recNo(), 1u);
    EXPECT_FALSE(q.locate("codigo_empresa", Value(9)));
    // A search that finds nothing leaves the cursor on the row it was on.
    EXPECT_EQ(q.recNo(), 1u);
    // The copy accepts text even in an Integer column, since nothing here is sent to the database.
    q.setValue("codigo_empresa", Value("marked"));  // kept in memory only
    EXPECT_EQ(q.value("codigo_empresa").toText(), "marked");
    EXPECT_THROW(q.value("nope"), db::DatabaseError);
    EXPECT_THROW(q.param("nope"), db::DatabaseError);
}

TEST_P(ConnectionTest, SequencesHandOutIncreasingValues) {
    auto& c = connection();
    db::Query q(c, "SELECT nextval('velta_pec.sq_registro_abate') AS id FROM dual");
    q.open();
    const auto first = q.value("id").toInt();
    // Opening the same query again runs it again instead of replaying the rows held in memory, so
    // the sequence moves on by one.
    q.open();
    EXPECT_EQ(q.value("id").toInt(), first + 1);
    EXPECT_THROW(c.execute("SELECT nextval('velta_pec.sq_no_such_sequence') FROM dual"),
                 db::DatabaseError);
}

// Statements keep their plans for the session; outside a transaction a table changed
// under a kept plan, by this session or another, must give the new shape, never a
// stale or failed read.
TEST_P(ConnectionTest, KeptStatementsFollowTableChanges) {
    auto& c = connection();
    c.execute("CREATE TABLE velta.plano (id INTEGER, texto VARCHAR(10))");
    c.execute("INSERT INTO velta.plano (id, texto) VALUES (1, 'um')");
    // The star makes the result's shape depend on the table, so each added column must show up in
    // columns().
    db::Query q(c, "SELECT * FROM velta.plano WHERE id = :ID");
    // Binds and opens the same Query each time, so later calls meet the statement kept from the
    // first, and returns how many columns came back.
    auto le = [&] {
        q.param("ID").setInteger(1);
        q.open();
        return q.columns().size();
    };
    ASSERT_EQ(le(), 2u);
    // Run twice before any change, so that a kept plan is really in use when the table is altered.
    EXPECT_EQ(le(), 2u);

    c.execute("ALTER TABLE velta.plano ADD COLUMN extra INTEGER");
    EXPECT_EQ(le(), 3u) << "a change made by this session";

    // This change passes through another connection, so the station's own statements give it no
    // hint. PostgreSQL refuses a prepared statement whose result columns have changed, and open()
    // has to get past that without an error.
    auto other = database().connect();
    other->execute("ALTER TABLE velta.plano ADD COLUMN mais INTEGER");
    EXPECT_EQ(le(), 4u) << "a change made by another session";
    EXPECT_EQ(q.value("texto"), Value("um"));
}

TEST_P(ConnectionTest, SetupHookRunsAfterOpenAndItsFailureClosesTheConnection) {
    // Uses a connection of its own, since the test reopens it and finally leaves it closed, which
    // would disturb the fixture's.
    db::Connection c;
    c.params().server = database().server();
    int runs = 0;
    // The hook receives the connection already open, so it can run statements on it; an exception
    // thrown by the hook becomes the failure of open().
    c.setSetupHook([&](db::Connection& self) {
        ++runs;
        self.execute("SELECT 1 FROM dual");
    });
    c.open();
    c.open();  // opening again closes and reopens
    EXPECT_EQ(runs, 2);
    // Replaces the counting hook with one whose statement must fail. The server is still
    // reachable, so isOpen() being false afterwards shows that open() closed the connection it had
    // just made.
    c.setSetupHook([](db::Connection& self) { self.execute("SELECT broken FROM nowhere"); });
    EXPECT_THROW(c.open(), db::DatabaseError);
    EXPECT_FALSE(c.isOpen());
}

// A batch is the same work as its statements one by one, whichever part fails: what
// failed is named, nothing after it ran, and the transaction is left as alone it would be.
// On a server the whole batch is one exchange.
TEST_P(ConnectionTest, ABatchDoesWhatItsStatementsDoOneByOne) {
    auto& c = connection();
    // The returned Statement outlives the Query that built it, so it has to carry its text and
    // bound value by itself.
    auto insere = [&](int codigo) {
        db::Query q(c, "INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (:CODIGO)");
        q.param("CODIGO").setFloat(codigo);
        return q.statement();
    };
    auto conta = [&] {
        db::Query q(c, "SELECT count(*) AS n FROM velta_fis.empresa WHERE codigo_empresa > 800");
        q.open();
        return q.value("N").toInt();
    };
    // Building the statement does not run it, so the missing table shows up only when the batch
    // reaches it.
    const db::Statement falha = db::Query(c, "SELECT * FROM tabela_que_nao_existe").statement();
    const db::TransactionOptions serializada{.serialized = true, .lockKey = 4242};
    const struct {
        const char* nome;
        std::vector<db::Statement> comandos;
        // Index of the statement expected to fail, counted from 0 within comandos.
        int falhaEm;  // -2: none
        // Rows above 800 that remain after the rollback below: 2 when the batch committed, 0 when
        // any part of it failed, even if an earlier insert had succeeded.
        long long gravados;
    } casos[] = {
        {"all stored", {insere(801), insere(802)}, -2, 2},
        {"the first fails", {falha, insere(803)}, 0, 0},
        {"the second fails", {insere(804), falha, insere(805)}, 1, 0},
        {"a key taken", {insere(806), insere(806)}, 1, 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        c.execute("DELETE FROM velta_fis.empresa WHERE codigo_empresa > 800");
        const auto trocas = c.roundTrips();
        // Starts at a value that no case expects, so a runBatch that throws without naming the
        // failed statement is caught.
        int falhou = -9;
        bool raised = false;
        try {
            // Begin, statements and commit travel in one Batch. With two inserts of 806, the first
            // succeeds and the second meets its key, so index 1 is reported and the commit is not
            // reached.
            db::Batch b{.begin = &serializada, .statements = caso.comandos, .commit = true};
            c.runBatch(b, &falhou);
        } catch (const db::DatabaseError&) {
            raised = true;
        }
        if (engine() == db::Engine::Postgres) {
            // The counter is compared with its value from before the batch, so the DELETE above is
            // not included. Begin, statements and commit must add exactly 1, also when a statement
            // fails.
            EXPECT_EQ(c.roundTrips() - trocas, 1u) << "one exchange, whatever failed";
        }
        EXPECT_EQ(raised, caso.falhaEm != -2);
        if (raised) {
            EXPECT_EQ(falhou, caso.falhaEm);
        }
        // A failure before the commit leaves the failed transaction to roll back.
        EXPECT_EQ(c.inTransaction(), raised);
        // Called in every case, so with no transaction open it must be harmless: after "all
        // stored" the two rows have to remain.
        c.rollback();
        EXPECT_EQ(conta(), caso.gravados);
    }
}

// Reads sent ahead (alone, or after a commit) answer the same read once; a write in
// between, or a read not the same, goes to the database.
TEST_P(ConnectionTest, ReadsSentAheadAnswerOnceAndNeverPastAWrite) {
    auto& c = connection();
    c.execute("INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (901)");
    // Returns a new Query each time, so an answer read ahead is matched by the statement's text
    // and values and not by the object that asked for it.
    auto le = [&](int codigo) {
        db::Query q(c, "SELECT count(*) AS n FROM velta_fis.empresa WHERE codigo_empresa = :C");
        q.param("C").setFloat(codigo);
        return q;
    };
    c.prefetch({le(901).statement(), le(902).statement()});
    // Taken after the prefetch, so a count that stays the same means the next open() was answered
    // without going to the database.
    const auto comandos = c.statements();
    db::Query q = le(901);
    q.open();
    EXPECT_EQ(q.value("N").toInt(), 1);
    EXPECT_EQ(c.statements(), comandos) << "answered by what was sent ahead";
    // The answer for 901 was used up by the first open(), so this identical read costs one more
    // statement.
    q.open();
    EXPECT_EQ(c.statements(), comandos + 1) << "once only";
    // The answer held for 902 was a count of 0. This insert makes it wrong, so reading 1
    // afterwards shows that it was dropped.
    c.execute("INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (902)");
    db::Query depois = le(902);
    depois.open();
    EXPECT_EQ(depois.value("N").toInt(), 1) << "a write forgets what was read before it";

    db::Transaction t(c);
    db::Query apaga(c, "DELETE FROM velta_fis.empresa WHERE codigo_empresa = 902");
    // The first argument is the work sent before the commit and the last is the reads sent after
    // it. The read for 902 therefore runs once the delete has been committed.
    t.commit({apaga.statement()}, nullptr, {le(902).statement()});
    const auto aposCommit = c.statements();
    // The same Query gave 1 before. It now gives 0 with no further statement counted, so the
    // answer came from the read sent along with the commit.
    depois.open();
    EXPECT_EQ(depois.value("N").toInt(), 0) << "the read after the commit sees it";
    EXPECT_EQ(c.statements(), aposCommit);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConnectionTest, testdb::engines(), testdb::engineLabel);

// ---- bad servers ---------------------------------------------------------------

std::string openError(const std::string& server, const std::string& user = {},
                      const std::string& password = {}) {
    // Gives back the error text, or "opened" when nothing failed. The callers search this text, so
    // an unexpected success fails their check instead of passing unnoticed.
    db::Connection c;
    c.params().server = server;
    c.params().user = user;
    c.params().password = password;
    try {
        c.open();
    } catch (const db::DatabaseError& e) {
        EXPECT_FALSE(c.isOpen());
        return e.what();
    }
    return "opened";
}

TEST(ConnectionOpen, SqliteRefusesMissingFilesAndNonDatabasesWithoutWritingAnything) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("cp_bad_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto missing = folder / "missing.db";
    EXPECT_NE(openError(missing.string()).find("not found"), std::string::npos);
    // SQLite by default creates a file that is missing, so a mistyped path would leave an empty
    // database behind unless the connection prevents it.
    EXPECT_FALSE(std::filesystem::exists(missing));

    const auto text = folder / "notes.txt";
    // The file must have contents, because SQLite takes an empty file for a new database. The
    // stream is a temporary, closed at the end of the statement, so the size read next is final.
    std::ofstream(text)
        << "this is not a database, just some words that fill a page of text........."
        << std::string(600, 'x');
    const auto size = std::filesystem::file_size(text);
    EXPECT_NE(openError(text.string()).find("file is not a database"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(text), size);
    // A -wal file beside the text would mean that the journal mode had been touched before the
    // contents were refused.
    EXPECT_FALSE(std::filesystem::exists(folder / "notes.txt-wal"));
    std::filesystem::remove_all(folder);
}

TEST(ConnectionOpen, PostgresNamesTheCauseOfAFailedLogin) {
    const std::string admin = testdb::postgresAdminServer();
    if (admin.empty()) GTEST_SKIP() << "CONTROLPOINT_TEST_PG is not set";
    // Nothing is expected to listen on port 1, so the refusal comes at once and the timeout is
    // just a bound.
    EXPECT_NE(openError("host=127.0.0.1 port=1 dbname=x connect_timeout=3").find("refused"),
              std::string::npos);
    EXPECT_NE(openError("host=127.0.0.1 port=1 dbname=x connect_timeout=3").find("port 1"),
              std::string::npos);
    // The database name is appended to the administrator's settings, and libpq takes the last
    // value given for a keyword.
    EXPECT_NE(openError(admin + " dbname=postgres", "postgres", "certainly-wrong")
                  .find("password authentication failed"),
              std::string::npos);
    EXPECT_NE(openError("host=127.0.0.1 dbname").find("missing \"=\""), std::string::npos);
    EXPECT_NE(openError("postgresql://127.0.0.1:1/x?connect_timeout=2&nonsense=1").find("nonsense"),
              std::string::npos);
}

TEST(ConnectionOpen, ServerNameChoosesTheEngine) {
    using db::Engine;
    EXPECT_EQ(db::engineForServer("postgresql://u@h/db"), Engine::Postgres);
    EXPECT_EQ(db::engineForServer("postgres://h/db"), Engine::Postgres);
    EXPECT_EQ(db::engineForServer("host=h dbname=plant"), Engine::Postgres);
    // Spaces around the equals sign are allowed in a libpq connection string, so the keyword has
    // to be recognised with them too.
    EXPECT_EQ(db::engineForServer("dbname = plant"), Engine::Postgres);
    EXPECT_EQ(db::engineForServer("/var/lib/plant/plant.db"), Engine::Sqlite);
    EXPECT_EQ(db::engineForServer("demo/plant.db"), Engine::Sqlite);
    // A colon alone does not make a URL: the drive letter must not be taken for a scheme.
    EXPECT_EQ(db::engineForServer("C:plant.db"), Engine::Sqlite);
}

// ---- failures named for what they are --------------------------------------------

// The station's connection to a fresh database, and what the test does to it.
struct Cena {
    // Members are destroyed in reverse order, so the relay and both connections are gone before
    // the database they use.
    testdb::ScratchDatabase banco;
    std::unique_ptr<db::Connection> estacao;
    std::unique_ptr<db::Connection> outra;  // another process on the same database
    std::unique_ptr<testdb::RelayTcp> relay;
    explicit Cena(db::Engine engine) : banco(engine, testdb::Content::Schema) {
        estacao = banco.connect();
    }
    // Meaningful for SQLite alone, where the server name is the path of the database file.
    std::filesystem::path arquivo() const { return banco.server(); }
};

// The error `acao` raises on the station's connection, as the station reads it.
struct Erro {
    db::Failure tipo;
    std::string texto;  // db::describeError
    std::string engine;
    bool conexaoPerdida;
};
// Catches database errors only; any other exception passes through and fails the test. An empty
// result means the action met no error.
std::optional<Erro> erroDe(const std::function<void()>& acao) {
    try {
        acao();
    } catch (const db::DatabaseError& e) {
        // The cast succeeds for ConnectionLost and for whatever derives from it, so more specific
        // kinds of loss count as well.
        return Erro{e.failure(), db::describeError(e), e.what(),
                    dynamic_cast<const db::ConnectionLost*>(&e) != nullptr};
    }
    return std::nullopt;
}

struct FalhaDoBanco {
    const char* porque;
    db::Engine engine;
    // Breaks the database under the station and runs the work that meets it.
    std::function<void(Cena&)> falha;
    db::Failure tipo;
    // The operator's line starts so ("{arquivo}" stands for the database file's path),
    // and the cause that follows holds `causa`.
    std::string linha;
    std::string causa;
};

std::string comArquivo(std::string texto, const Cena& cena) {
    // The 9 is the length of "{arquivo}". A text without the marker comes back unchanged, so the
    // same call serves the server cases.
    if (const auto p = texto.find("{arquivo}"); p != std::string::npos)
        texto.replace(p, 9, cena.arquivo().string());
    return texto;
}

TEST(DatabaseFailures, EachIsNamedForWhatItIsInPortuguese) {
    using db::Engine;
    using db::Failure;
    // Beginning a transaction is the work that meets the fault here; it is dropped at once,
    // without a commit.
    auto transacao = [](Cena& c) { db::Transaction t(*c.estacao); };
    // Both sessions must ask for the same key to collide. The wait of 200 ms keeps the locked
    // cases short.
    auto serializada = [](db::Connection& c) {
        c.startTransaction({.serialized = true, .lockKey = 41, .lockWaitMs = 200});
    };
    const FalhaDoBanco casos[] = {
        {"the file deleted under the station", Engine::Sqlite,
         [&](Cena& c) {
             // On a POSIX system an open file goes on working after its name is removed, so SQLite
             // alone might notice nothing; the connection has to check the path itself.
             std::filesystem::remove(c.arquivo());
             transacao(c);
         },
         Failure::FileMissing, "Banco de dados: arquivo não encontrado ({arquivo}) – ", "apagado"},
        {"the file replaced by a copy", Engine::Sqlite,
         [&](Cena& c) {
             const auto copia = c.arquivo().string() + ".copia";
             std::filesystem::copy_file(c.arquivo(), copia);
             // The copy holds the same bytes, so the contents give nothing away. The rename puts a
             // different file under the same path, and that has to be noticed.
             std::filesystem::rename(copia, c.arquivo());
             transacao(c);
         },
         Failure::FileReplaced, "Banco de dados: arquivo substituído ({arquivo}) – ",
         "substituído"},
        {"the file not there when the station opens", Engine::Sqlite,
         [](Cena& c) {
             // Closed first so that the missing file is met by open() and not by a connection
             // already in use, which explains the other cause expected in the text.
             c.estacao->close();
             std::filesystem::remove(c.arquivo());
             c.estacao->open();
         },
         Failure::FileMissing, "Banco de dados: arquivo não encontrado ({arquivo}) – ",
         "não existe"},
        {"a folder where the file should be", Engine::Sqlite,
         [](Cena& c) {
             c.estacao->close();
             std::filesystem::remove(c.arquivo());
             std::filesystem::create_directory(c.arquivo());
             c.estacao->open();
         },
         Failure::Other, "Banco de dados: não foi possível abrir o arquivo do banco de dados",
         "É um diretório"},
        {"the disk full (the database's size limit reached)", Engine::Sqlite,
         [](Cena& c) {
             db::Query paginas(*c.estacao, "PRAGMA page_count");
             paginas.open();
             // Sets the limit to the size the database already has. The blob of 1,000,000 bytes
             // cannot fit without new pages, so SQLite reports the database as full without the
             // real disk being filled.
             c.estacao->execute("PRAGMA max_page_count = " + paginas.value("page_count").toText());
             c.estacao->execute("CREATE TABLE velta.lastro (x TEXT)");
             c.estacao->execute("INSERT INTO velta.lastro VALUES (zeroblob(1000000))");
         },
         Failure::DiskFull, "Banco de dados: disco cheio – ", "não há espaço"},
        {"the file locked by another process", Engine::Sqlite,
         [&](Cena& c) {
             // Kept in the Cena and not in a local variable: the other session must still hold its
             // lock while the station tries to take it.
             c.outra = c.banco.connect();
             c.outra->startTransaction({.serialized = true});
             serializada(*c.estacao);
         },
         Failure::Locked, "Banco de dados bloqueado por outro processo", "outro processo"},
        {"the lock held by another session", Engine::Postgres,
         [&](Cena& c) {
             // The first call gets the lock and the second waits its 200 ms in vain, so the error
             // comes from the station.
             c.outra = c.banco.connect();
             serializada(*c.outra);
             serializada(*c.estacao);
         },
         Failure::Locked, "Banco de dados bloqueado por outro processo", "outra sessão"},
        {"the server that stops answering", Engine::Postgres,
         [](Cena& c) {
             // The real port is read from the digits after the last "port=" (5 characters), and
             // atoi stops at the first character that is not a digit. The relay's port is appended
             // later, and libpq uses the last one.
             const std::string servidor = c.banco.server();
             c.relay = std::make_unique<testdb::RelayTcp>(
                 std::atoi(servidor.c_str() + servidor.rfind("port=") + 5));
             c.estacao->params().server = servidor + " port=" + std::to_string(c.relay->port());
             // Set before open() and kept short, so that silence is reported within about a
             // second.
             c.estacao->setDeadlines(500, 800);
             c.estacao->open();
             // Frozen only after the connection is up, so it is the SELECT that gets no answer and
             // not the login.
             c.relay->congela(true);
             c.estacao->execute("SELECT 1 FROM dual");
         },
         Failure::NoAnswer, "Banco de dados não responde – ", "não respondeu em 1 s"},
        {"the server that refuses the connection", Engine::Postgres,
         [](Cena& c) {
             c.estacao->params().server = "host=127.0.0.1 port=1 dbname=x connect_timeout=3";
             c.estacao->open();
         },
         Failure::Lost, std::string(db::kSemConexao) + " – ", "o servidor recusou a conexão"},
    };
    for (const FalhaDoBanco& caso : casos) {
        SCOPED_TRACE(caso.porque);
        // Even the refused connection needs a server, because the Cena creates its scratch
        // database before the case runs.
        if (caso.engine == Engine::Postgres && testdb::postgresAdminServer().empty()) continue;
        Cena cena(caso.engine);
        const auto erro = erroDe([&] { caso.falha(cena); });
        ASSERT_TRUE(erro) << "the work went through";
        EXPECT_EQ(erro->tipo, caso.tipo) << erro->texto;
        // rfind with position 0 can match only at the start, so this tests that the line begins
        // with the expected words.
        EXPECT_EQ(erro->texto.rfind(comArquivo(caso.linha, cena), 0), 0u) << erro->texto;
        EXPECT_NE(erro->texto.find(caso.causa), std::string::npos) << erro->texto;
        std::cout << "[ failure  ] " << caso.porque << ": " << erro->texto
                  << " | the engine's words: " << erro->engine.substr(0, erro->engine.find('\n'))
                  << "\n";
        // Thawed before the Cena is destroyed, so that the station's connection does not have to
        // close over a frozen link.
        if (cena.relay) cena.relay->congela(false);
    }
}

// A link lost under a commit leaves it in doubt, and says so by its type, whether the
// commit went alone or ended a batch; one lost under a statement before the commit
// leaves nothing in doubt.
TEST(DatabaseFailures, OnlyALinkLostUnderACommitLeavesItInDoubt) {
    if (testdb::postgresAdminServer().empty()) GTEST_SKIP() << "no PostgreSQL server";
    using F = testdb::RelayTcp::Falha;
    // The trigger is the text on which the relay cuts, before passing it on or after the server
    // has acted. In the last case INSERT and COMMIT travel together, so a cut on INSERT also
    // leaves the commit in doubt, although the server kept 0 rows.
    const struct {
        const char* porque;
        const char* gatilho;
        F falha;
        bool emLote;  // the insert and the commit sent together
        bool emDuvida;
        long long linhas;  // rows the server kept
    } casos[] = {
        {"cut before the server gets the insert", "INSERT", F::CortaAntes, false, false, 0},
        {"cut before the server gets the commit", "COMMIT", F::CortaAntes, false, true, 0},
        {"cut after the server committed", "COMMIT", F::CortaDepois, false, true, 1},
        {"a batch cut after the server committed", "COMMIT", F::CortaDepois, true, true, 1},
        {"a batch cut before the server gets it", "INSERT", F::CortaAntes, true, true, 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.porque);
        Cena cena(db::Engine::Postgres);
        // This connection does not pass through the relay, so it survives the cut and can count
        // afterwards what the server really kept.
        cena.estacao->execute("CREATE TABLE velta.duvida (x INTEGER)");
        const std::string servidor = cena.banco.server();
        cena.relay = std::make_unique<testdb::RelayTcp>(
            std::atoi(servidor.c_str() + servidor.rfind("port=") + 5));
        db::Connection estacao;
        estacao.params().server = servidor + " port=" + std::to_string(cena.relay->port());
        estacao.open();
        // Armed after open(), so that nothing sent while connecting can set off the cut.
        cena.relay->falhaAo(caso.gatilho, caso.falha);
        bool perdida = false, emDuvida = false;
        try {
            // Lives inside the try, so its destructor runs on a link already lost while the
            // exception is on its way, and must not throw in its turn.
            db::Transaction t(estacao);
            db::Query insere(estacao, "INSERT INTO velta.duvida (x) VALUES (1)");
            if (caso.emLote) {
                t.commit({insere.statement()});
            } else {
                insere.execute();
                t.commit();
            }
        } catch (const db::CommitInDoubt&) {
            // A commit in doubt is also a lost link, so both flags are set. The narrower type is
            // tried first, or the doubt would go unrecorded.
            perdida = emDuvida = true;
        } catch (const db::ConnectionLost&) {
            perdida = true;
        }
        EXPECT_TRUE(perdida) << "the link was cut";
        EXPECT_EQ(emDuvida, caso.emDuvida);
        db::Query conta(*cena.estacao, "SELECT COUNT(*) AS N FROM velta.duvida");
        conta.open();
        // The two cuts at COMMIT of a lone commit raise the same error yet leave 0 and 1 rows,
        // which is why the caller can be told no more than that the outcome is in doubt.
        EXPECT_EQ(conta.value("N").toInt(), caso.linhas);
    }
}

// A station logs an outage once, not at every key, and once more when it ends.
TEST(DatabaseFailures, AnOutageIsNoticedOnceAndItsEndOnce) {
    Cena cena(db::Engine::Sqlite);
    db::Connection& c = *cena.estacao;
    // The copy is made before the file is removed, to be put back later as the end of the outage.
    const auto guardado = cena.arquivo().string() + ".guardado";
    std::filesystem::copy_file(cena.arquivo(), guardado);
    std::filesystem::remove(cena.arquivo());
    for (int tecla = 0; tecla < 3; ++tecla) {
        const auto erro = erroDe([&] { db::Transaction t(c); });
        ASSERT_TRUE(erro);
        EXPECT_TRUE(erro->conexaoPerdida) << erro->texto;
        EXPECT_EQ(erro->tipo, db::Failure::FileMissing) << erro->texto;
        // The error itself is raised at all three keys; noticeLoss tells the caller whether it is
        // new, which is true at key 0 and false at keys 1 and 2.
        EXPECT_EQ(c.noticeLoss(erro->tipo), tecla == 0) << "key " << tecla;
    }
    EXPECT_TRUE(c.lost());
    EXPECT_EQ(c.lossError().failure(), db::Failure::FileMissing);
    // Asking too early must not use up the notice, since it is expected once after the
    // reconnection.
    EXPECT_FALSE(c.takeRecovery()) << "still down";
    EXPECT_TRUE(c.noticeLoss(db::Failure::DiskFull)) << "another kind is news";

    std::filesystem::rename(guardado, cena.arquivo());
    // The restored file is not the one first opened, yet this is no FileReplaced error, because
    // reconnecting opens the path afresh.
    ASSERT_TRUE(c.reconnect());
    EXPECT_TRUE(c.takeRecovery());
    EXPECT_FALSE(c.takeRecovery()) << "told once";
    // DiskFull was the last kind noticed before the recovery, so a true here shows that recovering
    // also cleared the remembered kind.
    EXPECT_TRUE(c.noticeLoss(db::Failure::DiskFull)) << "a new outage is news again";
}

// The system's own words reach the screen in Portuguese whatever the locale (the suite
// runs under C and pt_BR): a write to a full device, a folder opened as a file.
TEST(DatabaseFailures, SystemErrorsReadInPortuguese) {
    // On Linux /dev/full can be opened for writing, but a write to it fails with ENOSPC, which
    // gives a full disk without filling one.
    const int cheio = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(cheio, 0);
    errno = 0;
    EXPECT_EQ(::write(cheio, "x", 1), -1);
    // Built before the close, which may itself change errno.
    const std::system_error semEspaco(errno, std::generic_category(), "/dev/full");
    ::close(cheio);
    EXPECT_EQ(db::describeError(semEspaco), "/dev/full: Não há espaço disponível no dispositivo");

    const auto pasta = std::filesystem::temp_directory_path();
    errno = 0;
    // Opening a directory for writing fails with EISDIR; the name given to the error is a free
    // label and need not be the path.
    EXPECT_EQ(::open(pasta.c_str(), O_WRONLY | O_CLOEXEC), -1);
    const std::system_error pastaAberta(errno, std::generic_category(), "PORT.INI");
    EXPECT_EQ(db::describeError(pastaAberta), "PORT.INI: É um diretório");
    // An exception that carries no system error code keeps its own text unchanged.
    EXPECT_EQ(db::describeError(std::runtime_error("Outro texto")), "Outro texto");
}

}  // namespace
