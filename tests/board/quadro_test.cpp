// The supervisor's board on both engines: what it reads of a day, what it lets out
// (escaped, read-only, behind a token off loopback), and the day as CSV.

#include "board/quadro.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <thread>

#include "board/pagina.h"
#include "board/servidor.h"
#include "platform/db/query.h"
#include "support/test_databases.h"

namespace {

// Every test here runs once per engine, over demo content whose three animals the expected totals
// and line counts depend on.
class QuadroTest : public testdb::EngineTest {
  protected:
    testdb::Content content() const override { return testdb::Content::Demo; }
    // Taken once per test, so the rows the helpers write and the day the tests read agree even if
    // midnight passes in between.
    const db::DateTime hoje = db::DateTime::now().date();

    void sql(const std::string& texto) { connection().execute(texto); }
    // The state a station wrote `ha` seconds ago.
    void estacao(const std::string& nome, std::int64_t ha, bool etiquetaFalha = false) {
        db::Query q(connection(),
                    "INSERT INTO velta_pec.cp_estacao_status (estacao, codigo_empresa, visto_em, "
                    "data_abate, lote, "
                    "ultima_sequencia, ultimo_resultado, banco, banco_falha, etiqueta, "
                    "etiqueta_falha, ecotrace, "
                    "ecotrace_falha, leitor, leitor_falha) VALUES (:E, 1, :V, :D, '1', 7, 'NE', "
                    "'Banco: conectado', 0, "
                    ":ET, :EF, 'EcoTrace: —', 0, 'Leitor: teclado', 0)");
        q.param("E").setText(nome);
        // Kept in whole seconds: with `ha` at 45 the station was last seen 45 seconds before now.
        q.param("V").setInteger(db::DateTime::now().seconds() - ha);
        q.param("D").setDate(hoje);
        q.param("ET").setText(etiquetaFalha ? "Etiqueta: TSPRN – FALHOU" : "Etiqueta: TSPRN – OK");
        // Text and flag are set together, so whichever of them a reader goes by, the label printer
        // is in the same state.
        q.param("EF").setInteger(etiquetaFalha ? 1 : 0);
        q.execute();
    }
    // Station and moment are fixed, so two calls with the same type and text differ only in the id
    // drawn from the sequence. That lets a test write the same refusal twice and have it counted.
    void evento(const std::string& tipo, const std::string& texto) {
        db::Query q(
            connection(),
            "INSERT INTO velta_pec.cp_estacao_evento (id_evento, estacao, momento, data_abate, "
            "tipo, texto) VALUES (nextval('velta_pec.sq_cp_estacao_evento'), 'A', 0, :D, :T, :X)");
        q.param("D").setDate(hoje);
        q.param("T").setText(tipo);
        q.param("X").setText(texto);
        q.execute();
    }
};

// Up, silent and failing stations; refusals and failed labels by count; the
// disqualification reasons of the day's animals.
TEST_P(QuadroTest, TheDayAsTheBoardReadsIt) {
    // One station for each situation: seen 2 seconds ago, silent for 45, and seen 1 second ago but
    // with a failed label. A change to the board's silence limit must keep it between 2 and 45
    // seconds for these rows to hold.
    estacao("ABATE-1", 2);
    estacao("ABATE-2", 45);
    estacao("ABATE-3", 1, true);
    // The same refusal twice must come out as one entry with "n":2, while the single ETIQUETA
    // event gives "etiquetas_falhas":1.
    evento("RECUSA", "Informe o SEXO para poder CONFIRMAR!");
    evento("RECUSA", "Informe o SEXO para poder CONFIRMAR!");
    evento("ETIQUETA", "Seq. 4: porta fechada");
    const std::string json = quadro::DadosJSON(connection(), hoje, db::DateTime::now().seconds());
    // Each fragment is looked for on its own, so the order of stations and fields in the JSON is
    // free.
    for (const char* esperado :
         {R"("estacao":"ABATE-1")", R"("situacao":"ativa")", R"("situacao":"silenciosa")",
          R"("situacao":"falhando")", R"("n":2)", R"("etiquetas_falhas":1)",
          R"("totais":{"total":3,"EX":3,"NE":0,"NR":0})", R"("motivo":"CON")"})
        EXPECT_NE(json.find(esperado), std::string::npos) << esperado << " in " << json;
}

// A lot, a reason and a refusal holding markup reach the page as text: the data has no
// markup character at all, and the page's script never writes markup from data.
TEST_P(QuadroTest, MarkupFromTheDatabaseNeverReachesThePageAsMarkup) {
    const std::string ataque = "<script>alert('x')</script>&<img src=x onerror=alert(1)>";
    // CON is a reason the demo's animals of the day carry, as the totals test shows, so its
    // description is part of what the board reads.
    db::Query m(connection(),
                "UPDATE velta_pec.motivo_desclassificacao SET descricao = :D WHERE sigla = 'CON'");
    m.param("D").setText(ataque);
    m.execute();
    estacao("<b>ABATE</b>", 1);
    // There is no WHERE, so this marks every station row present; it has to come after estacao().
    // The one parameter :L fills both columns.
    db::Query l(connection(),
                "UPDATE velta_pec.cp_estacao_status SET lote = :L, ultimo_desfecho = :L");
    // The first 20 characters, <script>alert('x')</, still hold both angle brackets.
    l.param("L").setText(ataque.substr(0, 20));
    l.execute();
    evento("RECUSA", ataque);
    const std::string json = quadro::DadosJSON(connection(), hoje, db::DateTime::now().seconds());
    EXPECT_EQ(json.find_first_of("<>&"), std::string::npos) << json;
    EXPECT_NE(json.find("script"), std::string::npos) << "the text itself is kept";
    // The script is searched as source text, for the two names through which a string would be
    // parsed as HTML.
    EXPECT_EQ(std::string(quadro::kPaginaJs).find("innerHTML"), std::string::npos);
    EXPECT_EQ(std::string(quadro::kPaginaJs).find("insertAdjacentHTML"), std::string::npos);
}

TEST_P(QuadroTest, TheCsvQuotesTextsAndDisarmsFormulas) {
    // One animal's ear tag becomes a spreadsheet formula that also holds double quotes, so one
    // cell exercises both rules.
    sql("UPDATE velta_pec.registro_abate SET numero_brinco = '=HYPERLINK(\"x\")' WHERE "
        "sequencia_abate = 1");
    const std::string csv = quadro::RegistrosCSV(connection(), hoje);
    // Finding the text at position 0 means that the file starts with the header.
    EXPECT_EQ(csv.rfind("sequencia;lote;brinco;", 0), 0u);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4)
        << csv;  // a header and the demo's three animals
    // The cell =HYPERLINK("x") gets an apostrophe in front, so a spreadsheet takes it as text; its
    // inner quotes are doubled and the whole is put in quotes.
    EXPECT_NE(csv.find("\"'=HYPERLINK(\"\"x\"\")\""), std::string::npos) << csv;
}

// The board reads through a session that cannot write, whatever the login may do.
TEST_P(QuadroTest, TheBoardsSessionCannotWrite) {
    // A session of its own, so that making it read-only leaves the fixture's connection able to
    // write.
    auto c = database().connect();
    quadro::SomenteLeitura(*c);
    EXPECT_THROW(c->execute("DELETE FROM velta_pec.registro_abate"), db::DatabaseError);
    // Reading comes after the refused DELETE on purpose: the failed statement must not leave the
    // session unusable.
    EXPECT_NO_THROW(quadro::DadosJSON(*c, hoje, db::DateTime::now().seconds()));
}

// Off loopback only with a token; with one, every request shows it.
TEST_P(QuadroTest, ATokenGuardsTheBoardOffLoopback) {
    quadro::Opcoes semToken;
    semToken.servidor = database().server();
    semToken.endereco = "0.0.0.0";
    // Port 0 lets the system pick a free one; the client below asks the started board which it
    // got.
    semToken.porta = 0;
    quadro::Servidor aberto(semToken);
    // A try block instead of EXPECT_THROW, because the message must also name the setting the user
    // has to fill in.
    try {
        aberto.Liga();
        ADD_FAILURE() << "a board on every address without a token started";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("board_token"), std::string::npos) << e.what();
    }

    // The copy keeps the database and port 0. The board now listens on loopback, which shows that
    // a token, once set, is asked for there too.
    quadro::Opcoes comToken = semToken;
    comToken.endereco = "127.0.0.1";
    comToken.token = "s3nh4-do-quadro";
    quadro::Servidor board(comToken);
    board.Liga();
    // Roda() keeps its thread busy until Para(), so the requests are made from this one.
    std::thread serve([&] { board.Roda(); });
    httplib::Client cliente("127.0.0.1", board.porta());
    for (const char* caminho : {"/", "/api/quadro", "/registros.csv"}) {
        SCOPED_TRACE(caminho);
        auto sem = cliente.Get(caminho);
        ASSERT_TRUE(sem);
        EXPECT_EQ(sem->status, 401);
        // The wrong token is the beginning of the right one, so a comparison that stops at the
        // shorter length would let it in.
        auto errado = cliente.Get(std::string(caminho) + "?token=s3nh4");
        ASSERT_TRUE(errado);
        EXPECT_EQ(errado->status, 401);
        auto certo = cliente.Get(std::string(caminho) + "?token=s3nh4-do-quadro");
        ASSERT_TRUE(certo);
        EXPECT_EQ(certo->status, 200);
        EXPECT_EQ(certo->get_header_value("X-Content-Type-Options"), "nosniff");
    }
    // The token is also taken from the Authorization header, with nothing in the address.
    auto portador = cliente.Get("/api/quadro", {{"Authorization", "Bearer s3nh4-do-quadro"}});
    ASSERT_TRUE(portador);
    EXPECT_EQ(portador->status, 200);
    EXPECT_NE(portador->body.find("\"totais\""), std::string::npos);
    // Para() must come before join(), which would otherwise wait for a loop nobody ends.
    board.Para();
    serve.join();
}

INSTANTIATE_TEST_SUITE_P(Engines, QuadroTest, testdb::engines(), testdb::engineLabel);

}  // namespace
