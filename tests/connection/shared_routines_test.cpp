/*
 * Runs the free functions of the connection namespace against a demo database, with the
 * parameterised tests repeated for the engines that testdb::engines() supplies. Some calls rest on
 * state kept per database session, such as the current company and the scratch rows of
 * clausula_in, so tests about isolation open a second session through database().connect() and
 * compare what the two see. The last test needs no database and checks the digit test and the tool
 * bar arrangement on plain values.
 */
#include "connection/shared_routines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/db/query.h"
#include "support/test_databases.h"

using db::Value;

namespace {

class SharedRoutinesTest : public testdb::EngineTest {
  protected:
    testdb::Content content() const override { return testdb::Content::Demo; }
};

TEST_P(SharedRoutinesTest, LooksUpOneValueOrNull) {
    auto& c = connection();
    EXPECT_EQ(connection::BuscarValor(c, "VELTA_PEC.DESTINO_ABATE", "SIGLA", "ID_DESTINO_ABATE",
                                      Value(1), ""),
              Value("UE"));
    // The key compares as a number even when given as text.
    EXPECT_EQ(connection::BuscarValor(c, "VELTA_PEC.DESTINO_ABATE", "ID_DESTINO_ABATE", "SIGLA",
                                      Value("CN"), ""),
              Value("2"));
    // The extra condition is applied together with the key: row 1 exists but its SIGLA is UE, so
    // asking for XX as well leaves no row and the answer is null.
    EXPECT_TRUE(connection::BuscarValor(c, "VELTA_PEC.DESTINO_ABATE", "SIGLA", "ID_DESTINO_ABATE",
                                        Value(1), "SIGLA = 'XX'")
                    .isNull());
    EXPECT_TRUE(connection::BuscarValor(c, "VELTA_PEC.DESTINO_ABATE", "SIGLA", "ID_DESTINO_ABATE",
                                        Value(99), "")
                    .isNull());
    EXPECT_THROW(connection::BuscarValor(c, "VELTA_PEC.DESTINO_ABATE; DROP TABLE x", "SIGLA", "ID",
                                         Value(1), ""),
                 db::DatabaseError);
}

TEST_P(SharedRoutinesTest, ConfigurationCompanySequencesAndServerClock) {
    auto& c = connection();
    EXPECT_EQ(connection::LerConfiguracao(c, "TIPO_SEQUENCIA_ABATE"), Value("E"));
    // The first read needs the row, so it comes before this delete; with the table empty the same
    // call gives null and does not throw.
    c.execute("DELETE FROM velta.config_velta");
    EXPECT_TRUE(connection::LerConfiguracao(c, "TIPO_SEQUENCIA_ABATE").isNull());

    EXPECT_TRUE(connection::EmpresaAtual(c).isNull());
    c.execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
    EXPECT_EQ(connection::EmpresaAtual(c).kind(), db::ValueKind::Integer);

    // Blanks around the name and its case make no difference: both spellings reach one sequence,
    // so a first answer of 4 must be followed by 5.
    const double a = connection::ProximoValorSequence(c, " VELTA_PEC.SQ_REGISTRO_ABATE ");
    EXPECT_EQ(connection::ProximoValorSequence(c, "velta_pec.sq_registro_abate"), a + 1);
    try {
        connection::ProximoValorSequence(c, "VELTA_PEC.SQ_NADA");
        FAIL();
    } catch (const db::DatabaseError& e) {
        EXPECT_STREQ(e.what(), "Sequence VELTA_PEC.SQ_NADA não existe!");
    }

    const auto servidor = connection::DataHoraServidor(c);
    EXPECT_LT(std::llabs(servidor.seconds() - db::DateTime::now().seconds()), 120);
}

TEST_P(SharedRoutinesTest, ScratchKeysTakeTheColumnOfTheirType) {
    auto& c = connection();
    connection::LimparClausulaIn(c, 10);
    connection::InserirClausulaIn(c, 10, Value(5));
    connection::InserirClausulaIn(c, 10, Value("MACHO"));
    connection::InserirClausulaIn(c, 10, Value::date(db::DateTime::fromCivil(2026, 1, 2)));
    // A null has no type to pick a column by, so it is refused; the count of 3 below also shows
    // that the refused call added no row.
    EXPECT_THROW(connection::InserirClausulaIn(c, 10, Value()), db::DatabaseError);
    db::Query q(c,
                "SELECT numero, data, caracter FROM velta.clausula_in WHERE chave = 10 ORDER BY "
                "caracter, numero");
    q.open();
    ASSERT_EQ(q.recordCount(), 3u);
    int numeros = 0, datas = 0, textos = 0;
    for (q.first(); !q.eof(); q.next()) {
        // A filled column adds 1 and an empty one 0. The total of 3, with one number and one date,
        // leaves exactly one text row.
        numeros += !q.value("numero").isNull();
        datas += !q.value("data").isNull();
        textos += q.value("caracter") == Value("MACHO");
    }
    EXPECT_EQ(numeros + datas + textos, 3);
    EXPECT_EQ(numeros, 1);
    EXPECT_EQ(datas, 1);
    connection::LimparClausulaIn(c, 10);
    q.open();
    EXPECT_EQ(q.recordCount(), 0u);
}

// A list of numbers in one statement gives the rows one insert per number gives, and
// stays this session's.
TEST_P(SharedRoutinesTest, AListOfNumbersIsOneStatementWithTheSameRows) {
    auto& c = connection();
    auto outra = database().connect();
    // Row 99 under the same key in another session would show up in the final list if the sessions
    // shared their rows.
    connection::InserirClausulaIn(*outra, 10, Value(99));
    const auto antes = c.statements();
    connection::InserirClausulaIn(c, 10, std::vector<double>{3, 1, 2, 1});
    EXPECT_EQ(c.statements() - antes, 1u);
    connection::InserirClausulaIn(c, 10, std::vector<double>{});
    EXPECT_EQ(c.statements() - antes, 1u) << "an empty list sends nothing";
    db::Query q(c, "SELECT numero FROM velta.clausula_in WHERE chave = 10 ORDER BY numero");
    q.open();
    std::vector<long long> numeros;
    for (q.first(); !q.eof(); q.next()) numeros.push_back(q.value("numero").toInt());
    EXPECT_EQ(numeros, (std::vector<long long>{1, 1, 2, 3}));
}

TEST_P(SharedRoutinesTest, StationsDoNotClearEachOthersScratchRows) {
    auto& a = connection();
    auto b = database().connect();
    connection::InserirClausulaIn(a, 10, Value(1));
    // Both sessions use key 10, so a clear that went by key alone would delete the row of a here.
    connection::LimparClausulaIn(*b, 10);
    connection::InserirClausulaIn(*b, 10, Value(2));
    db::Query q(a, "SELECT numero FROM velta.clausula_in WHERE chave = 10");
    q.open();
    ASSERT_EQ(q.recordCount(), 1u);
    EXPECT_EQ(q.value("numero").toInt(), 1);
}

TEST_P(SharedRoutinesTest, ANewSessionInheritsNoScratchRows) {
    if (engine() != db::Engine::Postgres)
        GTEST_SKIP() << "SQLite keeps the rows in the connection itself";
    auto ida = database().connect();
    connection::InserirClausulaIn(*ida, 10, Value(7));
    db::Query pid(*ida, "SELECT pg_backend_pid() AS pid FROM dual");
    pid.open();
    // The pid is read while the session lives, because it is the value that marks its rows in
    // clausula_in_sessao once the connection is gone.
    const auto sessao = pid.value("pid").toInt();
    ida.reset();  // the station ends without clearing its list
    auto nova = database().connect();
    for (int i = 0; i < 100; ++i) {
        // The server takes a moment to forget the ended session.
        db::Query viva(*nova, "SELECT count(*) AS n FROM pg_stat_activity WHERE pid = :PID");
        viva.param("PID").setFloat(static_cast<double>(sessao));
        viva.open();
        if (viva.value("n").toInt() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Called after the wait of at most 100 turns of 20 ms, which lets the ended pid leave
    // pg_stat_activity before the function runs; the count then looks for that pid in
    // clausula_in_sessao.
    nova->execute("SELECT velta.inicia_sessao() FROM dual");
    db::Query sobra(*nova,
                    "SELECT count(*) AS n FROM velta.clausula_in_sessao WHERE sessao = :PID");
    sobra.param("PID").setFloat(static_cast<double>(sessao));
    sobra.open();
    EXPECT_EQ(sobra.value("n").toInt(), 0) << "rows of an ended session are removed";
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedRoutinesTest, testdb::engines(), testdb::engineLabel);

TEST(SharedRoutines, DigitTestAndToolBarArrangement) {
    EXPECT_FALSE(connection::ContemNaoDigito("0123"));
    EXPECT_TRUE(connection::ContemNaoDigito("12A"));
    EXPECT_TRUE(connection::ContemNaoDigito(" 1"));
    EXPECT_FALSE(connection::ContemNaoDigito(""));

    using connection::BotaoBarra;
    // The fields are tag, visible flag, left and width. Going by tag, tag 0 goes to 0 with width
    // 4, hidden tag 1 is passed over, tag 2 goes to 4 with width 70, and tag 3 lands on 4 + 70 =
    // 74.
    std::vector<BotaoBarra> barra = {{2, true, 0, 70}, {0, true, 0, 4},    {1, false, 50, 10},
                                     {3, true, 0, 65}, {9, true, 500, 20}, {2, true, 300, 30}};
    connection::OrganizarBotoesBarra(barra);
    EXPECT_EQ(barra[1].left, 0);    // tag 0 first
    EXPECT_EQ(barra[2].left, 50);   // hidden: not moved, takes no place
    EXPECT_EQ(barra[0].left, 4);    // tag 2: the first control carrying it
    EXPECT_EQ(barra[3].left, 74);   // tag 3
    EXPECT_EQ(barra[4].left, 500);  // tag beyond the count: left alone
    EXPECT_EQ(barra[5].left, 300);  // a second control with tag 2 is not moved
}

}  // namespace
