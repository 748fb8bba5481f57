// The supervisor's board on both engines: what it reads of a day, what it lets out
// (escaped, read-only, behind a token off loopback, to loopback names on loopback), the
// day as CSV, its port, and its page in a real browser.

#include "board/quadro.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "board/no_ar.h"
#include "board/pagina.h"
#include "board/servidor.h"
#include "platform/db/query.h"
#include "support/test_databases.h"

namespace {

using quadro::teste::NoAr;

class QuadroTest : public testdb::EngineTest {
  protected:
    testdb::Content content() const override { return testdb::Content::Demo; }
    // Taken once per test, so the rows the helpers write and the day the tests read agree even if
    // midnight passes in between.
    const db::DateTime hoje = db::DateTime::now().date();

    void sql(const std::string& texto) { connection().execute(texto); }
    quadro::Opcoes opcoes(const std::string& endereco = "127.0.0.1",
                          const std::string& token = "") {
        quadro::Opcoes o;
        o.servidor = database().server();
        o.endereco = endereco;
        o.porta = 0;
        o.token = token;
        return o;
    }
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
        q.param("V").setInteger(db::DateTime::now().seconds() - ha);
        q.param("D").setDate(hoje);
        q.param("ET").setText(etiquetaFalha ? "Etiqueta: TSPRN – FALHOU" : "Etiqueta: TSPRN – OK");
        q.param("EF").setInteger(etiquetaFalha ? 1 : 0);
        q.execute();
    }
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
    estacao("ABATE-1", 2);
    estacao("ABATE-2", 45);
    estacao("ABATE-3", 1, true);
    evento("RECUSA", "Informe o SEXO para poder CONFIRMAR!");
    evento("RECUSA", "Informe o SEXO para poder CONFIRMAR!");
    evento("ETIQUETA", "Seq. 4: porta fechada");
    quadro::Leitor leitor;
    const std::string json = leitor.Hoje(connection(), db::DateTime::now().seconds());
    for (const char* esperado :
         {R"("estacao":"ABATE-1")", R"("situacao":"ativa")", R"("situacao":"falhando")",
          R"("etiquetas_falhas":1)", R"("totais":{"total":3,"EX":3,"NE":0,"NR":0})",
          R"("motivo":"CON")", R"("por_motivo":[{"tipo":"RECUSA","motivo":null,"n":2}])"})
        EXPECT_NE(json.find(esperado), std::string::npos) << esperado << " in " << json;
    // The failing station leads.
    EXPECT_LT(json.find("ABATE-3"), json.find("ABATE-1")) << json;
}

// A lot, a reason and a refusal holding markup reach the page as text: the data has no
// markup character at all, and the page's script never writes markup from data.
TEST_P(QuadroTest, MarkupFromTheDatabaseNeverReachesThePageAsMarkup) {
    const std::string ataque = "<script>alert('x')</script>&<img src=x onerror=alert(1)>";
    db::Query m(connection(),
                "UPDATE velta_pec.motivo_desclassificacao SET descricao = :D WHERE sigla = 'CON'");
    m.param("D").setText(ataque);
    m.execute();
    estacao("<b>ABATE</b>", 1);
    db::Query l(connection(),
                "UPDATE velta_pec.cp_estacao_status SET lote = :L, ultimo_desfecho = :L, "
                "ultimo_motivo = :L");
    l.param("L").setText(ataque.substr(0, 20));
    l.execute();
    evento("RECUSA", ataque);
    const std::string json = quadro::DadosJSON(connection(), hoje, db::DateTime::now().seconds());
    EXPECT_EQ(json.find_first_of("<>&"), std::string::npos) << json;
    EXPECT_NE(json.find("script"), std::string::npos) << "the text itself is kept";
    EXPECT_EQ(std::string(quadro::kPaginaJs).find("innerHTML"), std::string::npos);
    EXPECT_EQ(std::string(quadro::kPaginaJs).find("insertAdjacentHTML"), std::string::npos);
}

// Every first character a spreadsheet would act on is disarmed by the same quote.
TEST_P(QuadroTest, TheCsvQuotesTextsAndDisarmsFormulas) {
    struct Caso {
        const char* brinco;
        const char* campo;
    };
    const Caso casos[] = {
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1+1", "\"'+1+1\""},
        {"-1+1", "\"'-1+1\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\""},
        {"\n=1", "\"'\n=1\""},
        {"10552", "\"10552\""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.brinco);
        db::Query u(
            connection(),
            "UPDATE velta_pec.registro_abate SET numero_brinco = :B WHERE sequencia_abate = 1");
        u.param("B").setText(caso.brinco);
        u.execute();
        const std::string csv = quadro::RegistrosCSV(connection(), hoje);
        EXPECT_EQ(csv.rfind("sequencia;lote;brinco;", 0), 0u);
        EXPECT_NE(csv.find("\r\n1;1;" + std::string(caso.campo) + ";"), std::string::npos) << csv;
    }
}

// One hour of a scripted line on a day of its own, read at 08:40: its pace against the
// targets, its stoppages (the gap of 8 min under the setting of 10 is none), its lots'
// progress and expected ends, and the previous slaughter day by the same hour.
TEST_P(QuadroTest, AScriptedHourGivesThePaceStoppagesLotsAndThePreviousDay) {
    struct Ambiente {
        const char* nome;
        Ambiente(const char* n, const char* v) : nome(n) { setenv(n, v, 1); }
        ~Ambiente() { unsetenv(nome); }
    };
    const Ambiente meta("CONTROLPOINT_BOARD_TARGET_PER_HOUR", "60");
    const Ambiente meta102("CONTROLPOINT_BOARD_TARGET_PER_HOUR_102", "45");
    const Ambiente parada("CONTROLPOINT_BOARD_STOPPAGE_MINUTES", "10");
    const db::DateTime dia = db::DateTime::fromCivil(2026, 3, 10);
    const db::DateTime anterior = db::DateTime::fromCivil(2026, 3, 7);
    const auto as = [](const db::DateTime& d, std::int64_t h, std::int64_t m) {
        return d.seconds() + h * 3600 + m * 60;
    };
    int id = 1000;
    const auto animal = [&](const db::DateTime& d, int lote, std::int64_t em, const char* r) {
        db::Query q(connection(),
                    "INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, "
                    "codigo_empresa, id_lote_abate, sequencia_abate, resultado_classificacao, "
                    "data_inclusao) VALUES (:I, :D, 1, :L, :I, :R, :M)");
        q.param("I").setInteger(++id);
        q.param("D").setDate(d);
        q.param("L").setInteger(lote);
        q.param("R").setText(r);
        q.param("M").setDateTime(db::DateTime::fromSeconds(em));
        q.execute();
    };
    // Lot 101 (30 heads): 07:50, 07:52, then 08:00 to 08:09; a stoppage of 11 min; lot
    // 102 (25 heads) from 08:20 to 08:29; the line stopped since.
    animal(dia, 1, as(dia, 7, 50), "EX");
    animal(dia, 1, as(dia, 7, 52), "EX");
    for (int m = 0; m < 10; ++m) animal(dia, 1, as(dia, 8, m), m % 5 == 0 ? "NE" : "EX");
    for (int m = 20; m < 30; ++m) animal(dia, 2, as(dia, 8, m), "EX");
    for (const std::int64_t m : {7 * 60 + 30, 8 * 60, 8 * 60 + 39, 9 * 60})
        animal(anterior, 1, anterior.seconds() + m * 60, "EX");
    animal(db::DateTime::fromCivil(2026, 3, 5), 1, as(dia, 8, 0) - std::int64_t{5} * 86400, "EX");
    estacao("ABATE-1", 0);
    estacao("ABATE-2", 0);
    sql("UPDATE velta_pec.cp_estacao_status SET fechada_em = 1 WHERE estacao = 'ABATE-2'");

    quadro::Leitor leitor;
    const std::string json = leitor.Dia(connection(), dia, as(dia, 8, 40));
    const auto t = [](std::int64_t s) { return std::to_string(s); };
    const std::string esperados[] = {
        R"("hoje":true,"parada_minutos":10)",
        R"("ritmo_hora":22)",
        R"("totais":{"total":22,"EX":20,"NE":2,"NR":0})",
        R"({"lote":1,"numero":101,"cabecas":30,"EX":10,"NE":2,"NR":0,"total":12,"meta_hora":60,)"
        R"("fim_previsto":)" +
            t(as(dia, 8, 9) + 2946) + "}",
        R"({"lote":2,"numero":102,"cabecas":25,"EX":10,"NE":0,"NR":0,"total":10,"meta_hora":45,)"
        R"("fim_previsto":)" +
            t(as(dia, 8, 29) + 2455) + "}",
        R"(],"meta_hora":45,)",
        // The writer escapes ':' inside strings.
        R"("horas":[{"inicio":"07\u003A00","n":2},{"inicio":"08\u003A00","n":20}])",
        R"("paradas":[{"inicio":)" + t(as(dia, 8, 9)) + R"(,"fim":)" + t(as(dia, 8, 20)) +
            R"(,"segundos":660,"em_curso":false,"estacoes":null},{"inicio":)" + t(as(dia, 8, 29)) +
            R"(,"fim":null,"segundos":null,"em_curso":true,"estacoes":["ABATE-1"]}])",
        R"("dia_anterior":{"dia":"2026-03-07","ate_a_hora":3,"total":4})",
    };
    for (const std::string& esperado : esperados)
        EXPECT_NE(json.find(esperado), std::string::npos) << esperado << "\nin " << json;
    // A past day: its own figures, no stoppage running, nothing expected to end.
    const std::string passado = leitor.Dia(connection(), anterior, as(dia, 8, 40));
    for (const char* esperado : {R"("hoje":false)", R"("paradas":[{)", R"("fim_previsto":null)",
                                 R"("totais":{"total":4,)", R"("dia":"2026-03-05")"})
        EXPECT_NE(passado.find(esperado), std::string::npos) << esperado << "\nin " << passado;
    EXPECT_EQ(passado.find(R"("em_curso":true)"), std::string::npos) << passado;
}

// Every kind of loss counted, old rows without a reason too; the commits without an answer
// and how they were settled; label failures of both kinds; each listed newest first. A key
// refused lost no animal.
TEST_P(QuadroTest, EveryLossIsCountedByKindAndReason) {
    struct Ev {
        const char* tipo;
        const char* motivo;
        const char* brinco;
    };
    const Ev eventos[] = {
        {"RECUSA", "LEITURA", "106615"},         {"RECUSA", "LEITURA", "081486"},
        {"RECUSA", "CONFIRMACAO", "047085"},     {"RECUSA", nullptr, nullptr},
        {"NAOGRAVADO", "ETIQUETA", "000001"},    {"NAOGRAVADO", "ECOTRACE", "000002"},
        {"NAOGRAVADO", "BANCO", "000003"},       {"SEMRESPOSTA", nullptr, "000004"},
        {"NAOGRAVADO", "SEMRESPOSTA", "000004"}, {"SEMRESPOSTA", nullptr, "000005"},
        {"CONFERIDO", "GRAVADO", "000005"},      {"SEMRESPOSTA", nullptr, "000006"},
        {"ETIQUETA", "COURO", "000007"},         {"RECUSA", "TECLA", nullptr},
    };
    std::int64_t momento = db::DateTime::now().seconds() - 1000;
    for (const Ev& e : eventos) {
        db::Query q(
            connection(),
            "INSERT INTO velta_pec.cp_estacao_evento (id_evento, estacao, momento, "
            "data_abate, tipo, texto, brinco, motivo) VALUES "
            "(nextval('velta_pec.sq_cp_estacao_evento'), 'ABATE-1', :M, :D, :T, 'x', :B, :MO)");
        q.param("M").setInteger(++momento);
        q.param("D").setDate(hoje);
        q.param("T").setText(e.tipo);
        q.param("B").setText(e.brinco ? e.brinco : "");
        if (!e.brinco) q.param("B").clear();
        q.param("MO").setText(e.motivo ? e.motivo : "");
        if (!e.motivo) q.param("MO").clear();
        q.execute();
    }
    quadro::Leitor leitor;
    const std::string json = leitor.Hoje(connection(), db::DateTime::now().seconds());
    for (
        const char* esperado : {
            R"("perdas":{"total":8,"recusas":4,"nao_gravados":4,"por_motivo":[)"
            R"({"tipo":"NAOGRAVADO","motivo":"BANCO","n":1},{"tipo":"NAOGRAVADO","motivo":"ECOTRACE","n":1},)"
            R"({"tipo":"NAOGRAVADO","motivo":"ETIQUETA","n":1},{"tipo":"NAOGRAVADO","motivo":"SEMRESPOSTA","n":1},)"
            R"({"tipo":"RECUSA","motivo":null,"n":1},{"tipo":"RECUSA","motivo":"CONFIRMACAO","n":1},)"
            R"({"tipo":"RECUSA","motivo":"LEITURA","n":2}]})",
            R"("sem_resposta":{"ocorridas":3,"gravadas":1,"nao_gravadas":1,"pendentes":1})",
            R"("etiquetas_falhas":2)",
            R"("ocorrencias":[{"estacao":"ABATE-1",)",
        })
        EXPECT_NE(json.find(esperado), std::string::npos) << esperado << "\nin " << json;
    // Newest first: the label of 000007, then back to the first refusal.
    const auto lista = json.find("\"ocorrencias\"");
    EXPECT_EQ(json.find("TECLA"), std::string::npos) << json;
    EXPECT_LT(json.find("000007", lista), json.find("106615", lista)) << json;
}

// "Seen" is the board's time of reading a change: a station whose clock is a day ahead
// still goes silent once its row stops changing, comes back when it changes, and a close
// is dated by the board. Failing and silent stations lead, closed ones end the list.
TEST_P(QuadroTest, StationsAreJudgedByTheBoardsOwnClock) {
    estacao("A-ADIANTADA", -86400);
    estacao("B-FALHANDO", 0, true);
    estacao("C-FECHADA", 0);
    quadro::Leitor leitor;
    const std::int64_t t0 = db::DateTime::now().seconds();
    const auto situacao = [](const std::string& json, const std::string& nome) {
        const auto e = json.find("\"estacao\":\"" + nome + "\"");
        if (e == std::string::npos) return std::string("ausente");
        const auto s = json.find("\"situacao\":\"", e) + 12;
        return json.substr(s, json.find('"', s) - s);
    };
    std::string json = leitor.Hoje(connection(), t0);
    EXPECT_EQ(situacao(json, "A-ADIANTADA"), "ativa");
    sql("UPDATE velta_pec.cp_estacao_status SET fechada_em = 5 WHERE estacao = 'C-FECHADA'");
    json = leitor.Hoje(connection(), t0 + 5);
    EXPECT_EQ(situacao(json, "C-FECHADA"), "fechada");
    EXPECT_NE(json.find("\"fechada_em\":" + std::to_string(t0 + 5)), std::string::npos) << json;
    json = leitor.Hoje(connection(), t0 + quadro::kSilenciosaSegundos + 1);
    EXPECT_EQ(situacao(json, "A-ADIANTADA"), "silenciosa") << json;
    EXPECT_EQ(situacao(json, "B-FALHANDO"), "silenciosa");
    EXPECT_LT(json.find("A-ADIANTADA"), json.find("C-FECHADA"));
    sql("UPDATE velta_pec.cp_estacao_status SET ultima_sequencia = 9 WHERE estacao <> 'C-FECHADA'");
    json = leitor.Hoje(connection(), t0 + quadro::kSilenciosaSegundos + 2);
    EXPECT_EQ(situacao(json, "A-ADIANTADA"), "ativa") << json;
    EXPECT_EQ(situacao(json, "B-FALHANDO"), "falhando");
    EXPECT_LT(json.find("B-FALHANDO"), json.find("A-ADIANTADA")) << json;
    EXPECT_LT(json.find("A-ADIANTADA"), json.find("C-FECHADA")) << json;
    EXPECT_NE(json.find("\"fechada_em\":" + std::to_string(t0 + 5)), std::string::npos)
        << "the close keeps the moment the board first read it";
    // The next day the closed station has left the board; the others stay, silent.
    json = leitor.Hoje(connection(), t0 + 86400);
    EXPECT_EQ(situacao(json, "C-FECHADA"), "ausente") << json;
    EXPECT_EQ(situacao(json, "A-ADIANTADA"), "silenciosa") << json;
}

// The metrics parse as the exposition format whatever a station is called, and carry
// the day's figures.
TEST_P(QuadroTest, MetricsParseWhateverTheStationsAreCalled) {
    if (std::system("command -v promtool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs promtool (Debian package prometheus, scripts/setup.sh)";
    for (const char* nome :
         {"ABATE \"1\"", "C:\\linha\\2", "três\nlinhas\r\n# TYPE x counter", "{a=\"b\"} 1"})
        estacao(nome, 0);
    // PostgreSQL keeps such bytes out of a UTF-8 database; SQLite stores whatever it is given.
    if (engine() == db::Engine::Sqlite) estacao("bytes \xff\xfe ruins", 0);
    evento("RECUSA", "x");
    quadro::Leitor leitor;
    EXPECT_EQ(leitor.Metricas(0.5).find("controlpoint_stations"), std::string::npos)
        << "nothing read yet";
    leitor.Hoje(connection(), db::DateTime::now().seconds());
    const std::string metricas = leitor.Metricas(1.25);
    const std::string arquivo = testing::TempDir() + "quadro-metricas-" + std::to_string(getpid());
    std::ofstream(arquivo) << metricas;
    const int saida = std::system(("promtool check metrics < '" + arquivo + "'").c_str());
    EXPECT_EQ(saida, 0) << metricas;
    for (const char* esperado :
         {"controlpoint_registrations_today{result=\"EX\"} 3\n",
          "controlpoint_losses_today{kind=\"RECUSA\",reason=\"\"} 1\n",
          engine() == db::Engine::Sqlite ? "controlpoint_stations{state=\"up\"} 5\n"
                                         : "controlpoint_stations{state=\"up\"} 4\n",
          "controlpoint_station_state{station=\"ABATE \\\"1\\\"\",state=\"up\"} 1\n",
          "controlpoint_board_reading_age_seconds 1.25\n"})
        EXPECT_NE(metricas.find(esperado), std::string::npos) << esperado << "\nin " << metricas;
    std::remove(arquivo.c_str());
}

// The board reads through a session that cannot write, whatever the login may do.
TEST_P(QuadroTest, TheBoardsSessionCannotWrite) {
    auto c = database().connect();
    // On a plant server the board logs in with the read-only role's rights alone: every
    // table it reads must be granted to that role.
    if (c->engine() == db::Engine::Postgres) c->execute("SET ROLE cp_quadro");
    quadro::SomenteLeitura(*c);
    EXPECT_THROW(c->execute("DELETE FROM velta_pec.registro_abate"), db::DatabaseError);
    EXPECT_NO_THROW(quadro::DadosJSON(*c, hoje, db::DateTime::now().seconds()));
    quadro::Leitor leitor;
    const std::int64_t agora = db::DateTime::now().seconds();
    EXPECT_NO_THROW(leitor.Hoje(*c, agora));
    EXPECT_NO_THROW(leitor.Dia(*c, db::DateTime::fromSeconds(agora - 86400).date(), agora));
    EXPECT_NO_THROW(quadro::RegistrosCSV(*c, hoje));
}

// Off loopback only with a token.
TEST_P(QuadroTest, ATokenGuardsTheBoardOffLoopback) {
    quadro::Servidor aberto(opcoes("0.0.0.0"));
    try {
        aberto.Liga();
        ADD_FAILURE() << "a board on every address without a token started";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("board_token"), std::string::npos) << e.what();
    }
}

// The token given once in the address comes back as a cookie, and the address without
// it: the page's style, script, data, live updates and CSV then ask with the cookie
// alone. Opened from a link on another site's page, whose navigation the cookie does
// not follow, the page reopens itself from the board. Scripts send the token as a
// bearer. Anything short of the token is refused.
TEST_P(QuadroTest, ATokenGivenOnceIsKeptForThePagesOwnRequests) {
    const std::string token = "s3nh4;do=quadro ç";
    const std::string certo = httplib::detail::encode_query_param(token);
    NoAr board(opcoes("127.0.0.1", token));
    httplib::Client cliente = board.cliente();
    const auto emHex = [](const std::string& texto) {
        std::string h;
        for (const unsigned char c : texto) {
            h += "0123456789abcdef"[c >> 4];
            h += "0123456789abcdef"[c & 0xF];
        }
        return h;
    };

    const httplib::Headers deOutroSite{{"Sec-Fetch-Site", "cross-site"},
                                       {"Sec-Fetch-Mode", "navigate"}};
    struct Ida {
        std::string alvo;
        std::string destino;
        bool deOutroSite = false;
    };
    std::string biscoito;
    for (const Ida& ida :
         {Ida{"/?token=" + certo, "/"},
          Ida{"/registros.csv?dia=hoje&token=" + certo, "/registros.csv?dia=hoje"},
          Ida{"//outro.example/?token=" + certo, "/"}, Ida{"/?token=" + certo, "/", true}}) {
        SCOPED_TRACE(ida.alvo);
        auto r = cliente.Get(ida.alvo, ida.deOutroSite ? deOutroSite : httplib::Headers{});
        ASSERT_TRUE(r);
        if (ida.deOutroSite) {
            EXPECT_EQ(r->status, 200);
            EXPECT_NE(r->body.find("url=" + ida.destino + "\""), std::string::npos) << r->body;
        } else {
            EXPECT_EQ(r->status, 303);
            EXPECT_EQ(r->get_header_value("Location"), ida.destino);
        }
        const std::string cookie = r->get_header_value("Set-Cookie");
        for (const char* atributo : {"; HttpOnly", "; SameSite=Strict", "; Path=/"})
            EXPECT_NE(cookie.find(atributo), std::string::npos) << cookie;
        biscoito = cookie.substr(0, cookie.find(';'));
        // A host's cookies go to all its ports: the board's own name, and never the
        // token itself, in the clear or in hex.
        EXPECT_EQ(biscoito.rfind("quadro_" + std::to_string(board.porta()) + "=", 0), 0u)
            << biscoito;
        EXPECT_EQ(cookie.find(token), std::string::npos) << cookie;
        EXPECT_EQ(cookie.find(emHex(token)), std::string::npos) << cookie;
    }
    for (const char* caminho :
         {"/", "/quadro.css", "/quadro.js", "/api/quadro", "/registros.csv"}) {
        auto r = cliente.Get(caminho, {{"Cookie", "outro=1; " + biscoito}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << caminho;
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    }
    int situacao = 0;
    std::string eventos;
    cliente.Get(
        "/api/eventos", {{"Cookie", biscoito}},
        [&](const httplib::Response& r) {
            situacao = r.status;
            return true;
        },
        [&](const char* dados, std::size_t n) {
            eventos.append(dados, n);
            return eventos.find("\n\n") == std::string::npos;
        });
    EXPECT_EQ(situacao, 200);
    EXPECT_EQ(eventos.rfind("data: {", 0), 0u) << eventos;
    auto deFora = cliente.Get("/", deOutroSite);  // the cookie kept earlier, if any, comes then
    ASSERT_TRUE(deFora);
    EXPECT_NE(deFora->body.find("url=/\""), std::string::npos) << deFora->body;
    EXPECT_EQ(deFora->get_header_value("Set-Cookie"), "");
    auto portador = cliente.Get("/api/quadro", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(portador);
    EXPECT_EQ(portador->status, 200);
    EXPECT_NE(portador->body.find("\"totais\""), std::string::npos);

    struct Recusa {
        std::string alvo;
        httplib::Headers cabecalhos;
    };
    const Recusa recusas[] = {
        {"/quadro.css", {}},
        {"/api/eventos", {}},
        {"/?token=s3nh4", {}},
        {"/?token=" + certo + "x", {}},
        {"/api/quadro", {{"Cookie", biscoito.substr(0, biscoito.size() - 2)}}},
        {"/api/quadro", {{"Authorization", "Bearer s3nh4"}}},
        {"/?token=errado", {{"Cookie", biscoito}}},
    };
    for (const Recusa& recusa : recusas) {
        auto r = cliente.Get(recusa.alvo, recusa.cabecalhos);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401) << recusa.alvo;
        EXPECT_NE(r->body.find("?token="), std::string::npos) << r->body;
        EXPECT_EQ(r->get_header_value("Set-Cookie"), "");
    }
}

// A second board on a port already taken stops at its start and says where; the port
// is free again as soon as its board stops, its last connections closing or not.
TEST_P(QuadroTest, APortInUseIsRefusedNamingIt) {
    auto primeiro = std::make_unique<NoAr>(opcoes());
    const int porta = primeiro->porta();
    ASSERT_TRUE(primeiro->cliente().Get("/api/quadro"));  // closed by the board first
    for (const char* endereco : {"127.0.0.1", "0.0.0.0"}) {
        quadro::Opcoes o = opcoes(endereco, "s3nh4");
        o.porta = porta;
        quadro::Servidor segundo(o);
        try {
            segundo.Liga();
            ADD_FAILURE() << "a second board took " << endereco << ":" << porta;
        } catch (const std::exception& e) {
            const std::string texto = e.what();
            EXPECT_NE(texto.find(std::string(endereco) + ":" + std::to_string(porta)),
                      std::string::npos)
                << texto;
            EXPECT_NE(texto.find("em uso"), std::string::npos) << texto;
        }
    }
    primeiro.reset();
    quadro::Opcoes o = opcoes();
    o.porta = porta;
    EXPECT_NO_THROW(NoAr seguinte(o));
}

// On loopback only a loopback name or address is answered: a page of another site whose
// name was made to resolve to 127.0.0.1 sends its own name. Off loopback the token
// guards the board, whatever name it is reached by.
TEST_P(QuadroTest, OnLoopbackTheBoardAnswersLoopbackNamesOnly) {
    NoAr board(opcoes());
    httplib::Client cliente = board.cliente();
    const std::string p = ":" + std::to_string(board.porta());
    struct Caso {
        std::string host;
        bool atende;
    };
    const Caso casos[] = {
        {"127.0.0.1" + p, true},
        {"127.0.0.1", true},
        {"localhost" + p, true},
        {"LocalHost", true},
        {"[::1]" + p, true},
        {"[::1]", true},
        {"quadro.example" + p, false},
        {"quadro.example", false},
        {"localhost.example" + p, false},
        {"127.0.0.1.example", false},
        {"[::1].example", false},
        {"localhost:80@quadro.example", false},
        {"localhost:porta", false},
        {"", false},
    };
    for (const Caso& caso : casos) {
        auto r = cliente.Get("/api/quadro", {{"Host", caso.host}});
        ASSERT_TRUE(r) << caso.host;
        if (caso.atende) {
            EXPECT_EQ(r->status, 200) << caso.host;
        } else {
            EXPECT_EQ(r->status, 421) << caso.host;
            EXPECT_NE(r->body.find("127.0.0.1"), std::string::npos) << r->body;
        }
    }

    NoAr rede(opcoes("0.0.0.0", "s3nh4"));
    const httplib::Headers deLonge{{"Host", "quadro.example" + p},
                                   {"Authorization", "Bearer s3nh4"}};
    auto r = rede.cliente().Get("/api/quadro", deLonge);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

// A board with a token in a real Chromium, opened once from the address that gives it:
// its style, its cards and live data load, the address bar no longer shows the token,
// and the CSV link and the printed report work. Then a browser that never saw the board
// follows a link to that address on another site's page (a plant's intranet, here
// localhost) and gets the same. Screenshots go to CONTROLPOINT_SCREENSHOTS when it
// names a folder.
TEST_P(QuadroTest, ABoardWithATokenOpensWholeInABrowser) {
    namespace fs = std::filesystem;
    const fs::path navegador = fs::path(__FILE__).parent_path() / "navegador";
    const char* chromium = std::getenv("CHROMIUM");
    const std::string binario = chromium && *chromium ? chromium : "/usr/bin/chromium";
    if (!fs::exists(binario) || !fs::exists(navegador / "node_modules/playwright-core"))
        GTEST_SKIP() << "needs Chromium and the browser test's npm packages (scripts/setup.sh and "
                        "scripts/test.sh install them)";
    estacao("ABATE-1", 1);
    const std::string token = "s3nh4;do=quadro ç";
    NoAr board(opcoes("127.0.0.1", token));
    const std::string endereco = "http://127.0.0.1:" + std::to_string(board.porta()) + "/";
    const std::string comToken = endereco + "?token=" + httplib::detail::encode_query_param(token);
    httplib::Server intranet;
    intranet.Get("/", [&](const httplib::Request&, httplib::Response& r) {
        r.set_content("<!DOCTYPE html><link rel=\"icon\" href=\"data:,\"><a id=\"quadro\" href=\"" +
                          comToken + "\">Quadro do abate</a>",
                      "text/html");
    });
    const int portaIntranet = intranet.bind_to_any_port("127.0.0.1");
    std::thread serveIntranet([&] { intranet.listen_after_bind(); });
    for (int i = 0; i < 500 && !intranet.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const fs::path pasta =
        fs::temp_directory_path() /
        ("cp-quadro-navegador-" + std::to_string(getpid()) + "-" + testdb::engineName(engine()));
    fs::remove_all(pasta);
    fs::create_directories(pasta);
    const std::string comando = "cd '" + navegador.string() + "' && node quadro.mjs '" + comToken +
                                "' '" + pasta.string() +
                                "' ABATE-1 'http://localhost:" + std::to_string(portaIntranet) +
                                "/' > '" + (pasta / "node.log").string() + "' 2>&1";
    // The script ends by its own deadlines, with or without the page.
    std::thread node([&] { [[maybe_unused]] const int r = std::system(comando.c_str()); });
    for (int i = 0; i < 1500 && !fs::exists(pasta / "pronto") && !fs::exists(pasta / "resultado");
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool pronto = fs::exists(pasta / "pronto");
    if (pronto) {
        // The station's next animal, as its state reaches the board.
        sql("UPDATE velta_pec.cp_estacao_status SET ultima_sequencia = 8, visto_em = " +
            std::to_string(db::DateTime::now().seconds()));
        db::Query q(connection(),
                    "SELECT COUNT(*) AS n FROM velta_pec.registro_abate WHERE data_abate = :HOJE");
        q.param("HOJE").setDate(hoje);
        q.open();
        std::ofstream(pasta / "registrado")
            << R"({"estacao":"ABATE-1","sequencia":8,"total":)" << q.value("n").toText() << "}";
    }
    node.join();
    intranet.stop();
    serveIntranet.join();
    const auto le = [](const fs::path& arquivo) {
        std::ifstream in(arquivo);
        std::stringstream texto;
        texto << in.rdbuf();
        return texto.str();
    };
    const std::string resultado = le(pasta / "resultado");
    ASSERT_TRUE(pronto) << "the page never showed the station (" << (pasta / "falha.png") << ")\n"
                        << resultado << "\n"
                        << le(pasta / "node.log");
    EXPECT_NE(resultado.find("\"ms\":"), std::string::npos) << resultado << "\n"
                                                            << le(pasta / "node.log");
    for (const std::string& esperado :
         {"\"endereco\":\"" + endereco + "\"", std::string("\"conexao\":\"ao vivo\""),
          std::string("\"fundo\":\"rgb(16, 20, 24)\""),
          std::string("\"csv\":\"sequencia;lote;brinco;"),
          std::string("\"impresso\":\"rgb(255, 255, 255)\""),
          "\"pelaLigacao\":{\"endereco\":\"" + endereco + "\",\"fundo\":\"rgb(16, 20, 24)\"}",
          std::string("\"erros\":[]")})
        EXPECT_NE(resultado.find(esperado), std::string::npos) << esperado << " in " << resultado;
    std::cout << "[ browser  ] " << resultado.substr(0, resultado.find(",\"antes\"")) << "}\n";
    if (const char* fotos = std::getenv("CONTROLPOINT_SCREENSHOTS"); fotos && *fotos) {
        for (const char* f : {"antes.png", "depois.png", "relatorio.png", "ligacao.png"})
            fs::copy_file(pasta / f,
                          fs::path(fotos) / (testdb::engineName(engine()) + "-token-" + f),
                          fs::copy_options::overwrite_existing);
    }
    if (!HasFailure()) fs::remove_all(pasta);
}

INSTANTIATE_TEST_SUITE_P(Engines, QuadroTest, testdb::engines(), testdb::engineLabel);

}  // namespace
