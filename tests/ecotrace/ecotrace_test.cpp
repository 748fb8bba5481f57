// The EcoTrace hand-off against a local HTTP server standing in for the service: the
// exact request, the call log of every attempt, and what a failure does to the
// registration.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "controlpoint/tela_fixture.h"
#include "ecotrace/dados_para_json.h"
#include "ecotrace/ecotrace_client.h"
#include "platform/json/json_writer.h"
#include "support/servico_ecotrace.h"

using db::Value;
namespace teclas = ui::teclas;

namespace {

// Sends registrations from the screen to a local server and compares the request bytes, the rows
// of integracao_log, the message labels and what is left in registro_abate. A test starts the
// server, registers its address and then opens the screen; a confirmation runs login, correlation,
// log row and commit in one go. A failed login, a broken exchange or a redirect is tried up to
// three times and then rolls the registration back, while a reply that arrives and says no is
// logged as a failure and the registration stays. Log rows outlive the rollback, so loops that
// confirm several times delete them between cases.
class EcoTraceTest : public testdb::TelaTest {
  protected:
    void registro(const std::string& url) { testdb::RegistraEcoTrace(db(), url); }
    // Part of the example plant: order 1500, its lot of schedule position 3 with 20
    // head in its pens, registrations 11 and 16 of yesterday.
    Value loteDoExemplo() {
        // Parents go in before children: the order, its lot, the lot's pen, then the
        // registrations, each naming a row inserted before it.
        sql("INSERT INTO velta_pec.ordem_compra_gado (id_ordem_compra_gado, codigo_empresa, "
            "data_ordem, data_abate, "
            "id_propriedade_rural, id_entidade_proprietario) VALUES (1500, 1, :ONTEM, :ONTEM, 1, "
            "1)");
        sql("INSERT INTO velta_pec.lote_abate (id_lote_abate, numero_lote, sequencia, data, "
            "id_ordem_compra_gado, "
            "id_destino_abate, rastreado) VALUES (1500, 1500, 3, :ONTEM, 1500, 1, 1)");
        // MIN borrows an existing receiving item of the demo plant, so no fixed id is needed for
        // the reference.
        sql("INSERT INTO velta_pec.lote_abate_curral (id_lote_abate_curral, id_lote_abate, "
            "id_item_recebimento_gado, "
            "curral, quantidade) SELECT 1500, 1500, MIN(id_item_recebimento_gado), 'C9', 20 "
            "FROM velta_pec.item_recebimento_gado");
        // Two registrations make the lot's first sequence, 11, differ from the one that is sent,
        // 16.
        registra(1500, 11, hoje.addDays(-1));
        registra(1500, 16, hoje.addDays(-1));
        // registra leaves the species empty, and a registration without a species is not sent, so
        // both rows get one here.
        sql("UPDATE velta_pec.registro_abate SET id_especie = (SELECT MIN(id_especie_gado) FROM "
            "velta_pec.especie_gado) "
            "WHERE id_lote_abate = 1500");
        db::Query q(
            db(),
            "SELECT id_registro_abate FROM velta_pec.registro_abate WHERE id_lote_abate = 1500 AND "
            "sequencia_abate = 16");
        q.open();
        return q.value("id_registro_abate");
    }
    // In id order the list reads as the attempts were made.
    std::vector<std::string> situacoes() {
        db::Query q(db(),
                    "SELECT situacao FROM velta_mat.integracao_log ORDER BY id_integracao_log");
        q.open();
        std::vector<std::string> s;
        for (q.first(); !q.eof(); q.next()) s.push_back(q.value("situacao").toText());
        return s;
    }
    // Takes column V of the first row, so the query must use that alias and its ORDER BY decides
    // which row is compared. A null reads as "", the same as an empty text.
    std::string umValor(const std::string& consulta) {
        db::Query q(db(), consulta);
        q.open();
        return q.value("V").isNull() ? "" : q.value("V").toText();
    }
};

TEST_P(EcoTraceTest, TheCorrelationGoesOutByteForByteAndIsLogged) {
    testdb::ServicoEcoTrace servico;
    // The address needs the running server's port, so the server is started before it is
    // registered.
    registro("http://127.0.0.1:" + std::to_string(servico.porta));
    const Value id = loteDoExemplo();
    auto& t = abre();
    // These two ids take the place of a reading and a confirmation: the hand-off is called
    // directly and finds the rest of its data through them.
    t.RegistroAbate.idLoteAbate = Value(1500);
    t.RegistroAbate.idRegistroAbate = id;
    t.EnviaCorrelacionamentoEcoTrace();

    const auto logins = servico.pedidos("/Ecotrace/Autenticacao");
    ASSERT_EQ(logins.size(), 1u);
    // The company number goes out without its punctuation. Taking it from the same row keeps the
    // test independent of the demo plant's value.
    const std::string cnpj = umValor(
        "SELECT REPLACE(REPLACE(REPLACE(cgc, '/', ''), '-', ''), '.', '') AS V "
        "FROM velta_fis.empresa WHERE codigo_empresa = 1");
    // Database texts pass through json::quoted because the writer escapes more than JSON requires,
    // a blank for example. The whole body is compared as text, so the order of the fields counts
    // too.
    EXPECT_EQ(logins[0].body, "{\"cnpj\":" + json::quoted(cnpj) +
                                  ",\"email\":\"eco@frigodemo.invalid\",\"password\":\"segredo\"}");

    const auto envios = servico.pedidos("/api/correlacionamento");
    ASSERT_EQ(envios.size(), 1u);
    // The property's own document comes first; the owner's is the fallback when that is null.
    const std::string forn = umValor(
        "SELECT COALESCE(p.cnpj_propriedade, e.cpf_cnpj) AS V FROM velta_pec.propriedade_rural p, "
        "velta_ven.entidade e WHERE p.id_propriedade_rural = 1 AND e.id_entidade = 1");
    const std::string ie = umValor(
        "SELECT COALESCE(p.inscricao_produtor, e.rg_inscricao) AS V FROM "
        "velta_pec.propriedade_rural p, "
        "velta_ven.entidade e WHERE p.id_propriedade_rural = 1 AND e.id_entidade = 1");
    const std::string nfs = umValor(
        "SELECT velta_pec.pkg_nota_fiscal_produtor_concatena_nota_produtor(1500) AS V FROM dual");
    // v_nr_lote_abate joins order 1500 and schedule position 3. The final sequence 30 matches the
    // lot's first registration and its head count: 11 + 20 − 1.
    EXPECT_EQ(envios[0].body, "{\"v_dt_abate\":\"" + hoje.addDays(-1).isoDate() +
                                  "\",\"v_forn_cpf_cnpj\":" + json::quoted(forn) +
                                  ",\"v_forn_ie\":" + json::quoted(ie) +
                                  ",\"v_forn_nfes\":" + json::quoted(nfs) +
                                  ",\"v_nr_lote_abate\":\"1500-3\",\"v_nr_sequencial\":16,"
                                  "\"v_nr_sequencial_final\":30,\"v_nr_escala_abate\":3}");
    // The login's token travels in this header, not in the body.
    EXPECT_EQ(envios[0].get_header_value("x-access-token"), "tok-1");
    EXPECT_EQ(envios[0].get_header_value("Content-type"), "application/json");
    EXPECT_EQ(envios[0].get_header_value("Cache-Control"), "no-cache");

    db::Query log(db(), "SELECT * FROM velta_mat.integracao_log");
    log.open();
    // Success at the first attempt leaves a single row.
    ASSERT_EQ(log.recordCount(), 1u);
    EXPECT_EQ(log.value("identificador").toText(), "Lote 1500-3 - Sequêncial 16");
    EXPECT_EQ(log.value("situacao").toText(), "Executada");
    EXPECT_EQ(log.value("mensagem_retorno").toText(), "ok");
    EXPECT_EQ(log.value("id_integracao_recurso").toInt(), 11);
}

TEST_P(EcoTraceTest, AServiceThatFailsTwiceIsTriedAThirdTime) {
    testdb::ServicoEcoTrace servico;
    servico.falhas = 2;
    registro("http://127.0.0.1:" + std::to_string(servico.porta));
    const Value id = loteDoExemplo();
    auto& t = abre();
    t.RegistroAbate.idLoteAbate = Value(1500);
    t.RegistroAbate.idRegistroAbate = id;
    t.EnviaCorrelacionamentoEcoTrace();
    EXPECT_EQ(situacoes(),
              (std::vector<std::string>{"Falha na Execução", "Falha na Execução", "Executada"}));
    // Ascending order makes umValor read the first attempt, one of the two that failed.
    EXPECT_EQ(umValor("SELECT mensagem_retorno AS V FROM velta_mat.integracao_log ORDER BY "
                      "id_integracao_log"),
              "serviço indisponível");
    EXPECT_EQ(servico.pedidos("/Ecotrace/Autenticacao").size(), 3u)
        << "a fresh token for every attempt";
}

// The demo animal confirmed at a station whose registry names EcoTrace.
class EcoTraceCommitTest : public EcoTraceTest {
  protected:
    // Opens a new screen at each call and walks it from lot to F12. The lot is chosen before the
    // reading, and atributosPadrao needs an animal already read. The callers check labels and rows
    // right after it, without waiting.
    void confirma() {
        auto& t = abre();
        escolheLote(0);
        tecla(teclas::F2);
        t.ProcessaLeitura("1055200018291880");
        testdb::atributosPadrao(t);
        tecla(teclas::F12);
    }
    // Counts by the tag that confirma reads, so 0 after a confirmation means that nothing was
    // stored.
    std::int64_t registrados() {
        db::Query q(db(),
                    "SELECT count(*) AS n FROM velta_pec.registro_abate WHERE numero_brinco = "
                    "'1055200018291880'");
        q.open();
        return q.value("n").toInt();
    }
};

TEST_P(EcoTraceCommitTest, ACorrelationThatNeverGoesThroughRollsTheRegistrationBack) {
    testdb::ServicoEcoTrace servico;
    servico.sempreFalha = true;
    registro("http://127.0.0.1:" + std::to_string(servico.porta));
    confirma();
    EXPECT_EQ(controle("lblMensagem").text, "Falha na Integração Ecotrace - Correlacionamento");
    EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Vermelho);
    EXPECT_EQ(controle("lblMensagemTecnica").text, "Mensagem Técnica: serviço indisponível");
    EXPECT_EQ(registrados(), 0);
    EXPECT_EQ(situacoes(), (std::vector<std::string>(3, "Falha na Execução")))
        << "the attempts stay on record after the registration is rolled back";
    // The rollback must also end the transaction; one left open would take in whatever the
    // connection does next.
    EXPECT_FALSE(db().inTransaction());

    servico.sempreFalha = false;
    // Same screen and no new reading: the animal survives the rollback on the screen, so F12 alone
    // confirms it once the service answers.
    tecla(teclas::F12);
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
    EXPECT_EQ(registrados(), 1);
}

// The registration as plant IT sets it, with the database tool: no row written by
// hand, the password never shown, and the hand-off goes where it says.
TEST_P(EcoTraceCommitTest, TheToolsRegistrationIsWhereTheHandOffGoes) {
    testdb::ServicoEcoTrace servico;
    const std::string url = "http://127.0.0.1:" + std::to_string(servico.porta);
    // The process id keeps test programs running side by side from sharing the output file.
    const std::filesystem::path saida =
        std::filesystem::temp_directory_path() / ("cp-eco-" + std::to_string(::getpid()));
    // Quotes a word for the shell. Single quotes keep everything literal except a single quote
    // itself, which closes the string, adds an escaped quote and opens it again: a'b becomes
    // 'a'\''b'.
    auto aspas = [](const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    // Runs the database tool's ecotrace command through the shell, with `entrada` on its standard
    // input. Returns the exit status, or -1 when it did not exit normally, together with what it
    // wrote to both output streams.
    auto ferramenta = [&](const std::vector<std::string>& args, const std::string& entrada = "") {
        // printf ends the input with a newline. Even an empty `entrada` gives the tool a pipe that
        // closes, so it cannot wait on a terminal.
        std::string comando =
            "printf '%s\\n' " + aspas(entrada) + " | " + aspas(CONTROLPOINT_DB_TOOL) + " ecotrace";
        // The word SERVER in the tables below becomes the address of the database under test,
        // which is known only at run time.
        for (const std::string& a : args)
            comando += " " + aspas(a == "SERVER" ? database().server() : a);
        // A pipeline's status is that of its last command, so this is the tool's own, and the
        // redirection applies to the tool too.
        const int r = std::system((comando + " >" + aspas(saida.string()) + " 2>&1").c_str());
        std::ifstream in(saida);
        // The parentheses around the first iterator keep the line from being parsed as a function
        // declaration.
        const std::string texto((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::filesystem::remove(saida);
        return std::pair{WIFEXITED(r) ? WEXITSTATUS(r) : -1, texto};
    };
    // Arguments the tool must turn down, and the words its message must contain.
    struct Recusa {
        std::vector<std::string> args;
        const char* diz;
    };
    // These run before the successful set: the second case depends on the plant having no
    // registration yet.
    const Recusa recusas[] = {
        {{"set", "SERVER", "--url", "ftp://eco", "--user", "u", "--password", "p"},
         "--url \"ftp://eco\": takes http://"},
        {{"set", "SERVER", "--url", url},
         "the plant has no EcoTrace registration yet: give --url, --user and --password"},
        {{"set", "SERVER", "--url", url, "--user", "u", "--password", "p", "--resource",
          "Envia=/x"},
         "--resource: takes NAME=ADDRESS"},
        {{"set", "SERVER"}, "ecotrace set: nothing to change"},
    };
    for (const Recusa& r : recusas) {
        const auto [status, texto] = ferramenta(r.args);
        // 2 is the tool's status for a refused command line, as against 0 for one carried out.
        EXPECT_EQ(status, 2) << texto;
        EXPECT_NE(texto.find(r.diz), std::string::npos) << r.diz << " in\n" << texto;
    }
    // "-" as password makes the tool read it from standard input, which keeps it off the command
    // line.
    const auto [status, texto] = ferramenta(
        {"set", "SERVER", "--url", url, "--user", "planta@frigo.invalid", "--password", "-"},
        "segredo-eco");
    ASSERT_EQ(status, 0) << texto;
    // The resource line appears although no --resource was given: the tool fills in that address
    // itself.
    EXPECT_EQ(texto, "EcoTrace: " + url +
                         "  user planta@frigo.invalid  password set (not shown)\n"
                         "  EnviaCorrelacionamentoAbate  /api/correlacionamento\n");
    const auto [statusShow, show] = ferramenta({"show", "SERVER"});
    EXPECT_EQ(statusShow, 0);
    // show runs as a separate process, so equal text means that the values were stored and not
    // merely echoed by set.
    EXPECT_EQ(show, texto);
    EXPECT_EQ(show.find("segredo-eco"), std::string::npos);

    // The registration here comes from the tool alone; `registro` is not called in this test.
    confirma();
    EXPECT_EQ(registrados(), 1) << controle("lblMensagem").text << " / "
                                << controle("lblMensagemTecnica").text;
    const auto logins = servico.pedidos("/Ecotrace/Autenticacao");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_NE(logins[0].body.find("\"planta@frigo.invalid\""), std::string::npos) << logins[0].body;
    EXPECT_NE(logins[0].body.find("\"segredo-eco\""), std::string::npos)
        << "the password as typed, read from stdin";
    EXPECT_EQ(servico.pedidos("/api/correlacionamento").size(), 1u);
}

TEST_P(EcoTraceCommitTest, AnUnreachableServiceRegistersNothing) {
    // A port that was free a moment ago: nobody listens there.
    const int fechada = testdb::PortaLocal(false).second;
    registro("http://127.0.0.1:" + std::to_string(fechada));
    confirma();
    EXPECT_EQ(registrados(), 0);
    db::Query q(db(), "SELECT mensagem_retorno FROM velta_mat.integracao_log");
    q.open();
    // A refused connection counts as a failed login and uses up all three attempts, one row each.
    ASSERT_EQ(q.recordCount(), 3u);
    EXPECT_EQ(q.value("mensagem_retorno").toText(),
              "Autenticação falhou: Socket Error - Conexão recusada por 127.0.0.1:" +
                  std::to_string(fechada));
}

TEST_P(EcoTraceCommitTest, ARegistrationWithoutACorrelationIsStoredAndNothingIsSent) {
    testdb::ServicoEcoTrace servico;
    registro("http://127.0.0.1:" + std::to_string(servico.porta));
    // A null `motivo` marks the case that must be sent; the others must be stored without sending.
    struct Caso {
        const char* nome;
        const char* prepara;  // what the plant left out; empty: every piece is there
        const char* motivo;   // what the call-log row and the technical line name
    };
    // The last case is not undone: it comes last.
    const Caso casos[] = {
        {"all pieces", "", nullptr},
        {"no species", "UPDATE velta_pec.parametros SET informa_genero_primeiro_ponto = 0",
         "VELTA_PEC.PARAMETROS.INFORMA_GENERO_PRIMEIRO_PONTO"},
        {"order without property",
         "UPDATE velta_pec.ordem_compra_gado SET id_propriedade_rural = NULL",
         "não tem propriedade rural"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (*c.prepara) sql(c.prepara);
        // The server keeps its requests over the whole loop, so each case is measured against the
        // count before it.
        const auto antes = servico.pedidos("/api/correlacionamento").size();
        confirma();
        EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
        ASSERT_EQ(registrados(), 1) << "the registration is stored either way";
        // Builds the lot number as the request carries it, order id and lot sequence joined by a
        // hyphen, to compare with the body below.
        db::Query r(db(),
                    "SELECT r.id_especie, r.sequencia_abate, CAST(l.id_ordem_compra_gado AS "
                    "VARCHAR(20)) || '-' || "
                    "CAST(l.sequencia AS VARCHAR(20)) lote FROM velta_pec.registro_abate r JOIN "
                    "velta_pec.lote_abate l ON l.id_lote_abate = r.id_lote_abate "
                    "WHERE r.numero_brinco = '1055200018291880'");
        r.open();
        db::Query log(db(), "SELECT * FROM velta_mat.integracao_log");
        log.open();
        // One row in either outcome: data that cannot make a request is not tried again, since a
        // repeat would find the same data.
        ASSERT_EQ(log.recordCount(), 1u);
        const auto envios = servico.pedidos("/api/correlacionamento");
        if (!c.motivo) {
            ASSERT_EQ(envios.size(), antes + 1);
            EXPECT_NE(
                envios.back().body.find("\"v_nr_lote_abate\":\"" + r.value("lote").toText() + "\""),
                std::string::npos)
                << envios.back().body;
            // The comma closes the number; without it, sequence 1 would also be found in 16.
            EXPECT_NE(
                envios.back().body.find("\"v_nr_sequencial\":" +
                                        std::to_string(r.value("sequencia_abate").toInt()) + ","),
                std::string::npos)
                << envios.back().body;
            EXPECT_EQ(log.value("situacao").toText(), "Executada");
        } else {
            EXPECT_EQ(envios.size(), antes) << "nothing is sent";
            if (std::string(c.nome) == "no species") {
                // Shows that switching the parameter off really left the registration without a
                // species, which is the state this case is about.
                EXPECT_TRUE(r.value("id_especie").isNull());
            }
            // With no JSON to keep, the request column holds a notice in its place.
            EXPECT_EQ(log.value("json_envio").toText(),
                      "Problema com a geração do JSON em EnviaCorrelacionamentoAbateMETODO");
            EXPECT_EQ(log.value("situacao").toText(), "Falha na Execução");
            const std::string mensagem = log.value("mensagem_retorno").toText();
            // rfind at position 0 that returns 0 means "starts with". The reason after the
            // sequence number is compared on its own below.
            EXPECT_EQ(mensagem.rfind("Não foi possível gerar o JSON em "
                                     "EnviaCorrelacionamentoAbateMETODO: sequência " +
                                         std::to_string(r.value("sequencia_abate").toInt()) + ": ",
                                     0),
                      0u)
                << mensagem;
            EXPECT_NE(mensagem.find(c.motivo), std::string::npos) << mensagem;
            const ui::Control& tecnica = controle("lblMensagemTecnica");
            EXPECT_EQ(
                tecnica.text.rfind("Mensagem Técnica: EcoTrace: nada foi enviado – sequência ", 0),
                0u)
                << tecnica.text;
            EXPECT_NE(tecnica.text.find(c.motivo), std::string::npos) << tecnica.text;
            EXPECT_EQ(tecnica.fontColor, ui::cores::Vermelho);
        }
        // The next case confirms the same tag and expects a single log row, so both traces of this
        // one go.
        sql("DELETE FROM velta_pec.registro_abate WHERE numero_brinco = '1055200018291880'");
        sql("DELETE FROM velta_mat.integracao_log");
    }
}

TEST_P(EcoTraceCommitTest, RepliesThatAreNotTextKeepTheirRow) {
    testdb::ServicoEcoTrace servico;
    registro("http://127.0.0.1:" + std::to_string(servico.porta));
    struct Caso {
        std::string resposta;
        const char* mensagem;  // as stored: decoded from the code page, NULs dropped
    };
    // A lone 0xff and the pair C0 80 are not valid UTF-8, so they are read byte by byte: ff gives
    // ÿ, c0 gives À and 80 gives €. The explicit length 4 keeps the leading NUL, where a plain
    // literal would end.
    const Caso casos[] = {{"\xff{not json", "ÿ{not json"},
                          {std::string("\x00\xff{x", 4), "ÿ{x"},
                          {"\xc0\x80ok", "À€ok"}};  // an overlong NUL: not UTF-8 for the server
    for (const Caso& c : casos) {
        servico.respostaBruta = c.resposta;
        confirma();
        EXPECT_EQ(registrados(), 1) << "the exchange went through: the registration is stored";
        db::Query log(
            db(), "SELECT situacao, mensagem_retorno, json_retorno FROM velta_mat.integracao_log");
        log.open();
        // A reply that cannot be parsed is still a reply, so there is no second attempt.
        ASSERT_EQ(log.recordCount(), 1u) << c.mensagem;
        EXPECT_EQ(log.value("mensagem_retorno").toText(), c.mensagem);
        EXPECT_EQ(log.value("situacao").toText(), "Falha na Execução");
        // This column stays null because the reply is not JSON; its text is kept in
        // mensagem_retorno instead.
        EXPECT_TRUE(log.value("json_retorno").isNull());
        sql("DELETE FROM velta_pec.registro_abate WHERE numero_brinco = '1055200018291880'");
        sql("DELETE FROM velta_mat.integracao_log");
    }
}

// Only the success the service defines counts as one; every attempt leaves its row and
// a message a person can read; no reply, however long, stops the station.
TEST_P(EcoTraceCommitTest, EveryAnswerIsReadForWhatItSays) {
    testdb::ServicoEcoTrace servico;
    const std::string endereco = servico.url();
    // At least 307,200 bytes, well over the 64 KB limit, so reading stops before the end. The
    // filler looks like secrets so that the log's masking meets it in bulk.
    std::string segredos;
    while (segredos.size() < std::size_t{300} * 1024) segredos += "token=s3gr3do&";
    std::string quase;  // under the reply limit, over what a row or a log line keeps
    while (quase.size() < std::size_t{60} * 1024) quase += "token=s3gr3do&";
    // An unset optional leaves the server's usual answer in place, while one that holds "" makes
    // it send an empty body. The cases "login empty" and "empty body" rely on that difference.
    struct Caso {
        const char* nome;
        std::optional<std::string> resposta, login;
        std::string redireciona;
        bool gravado;
        std::vector<std::string> situacoes;
        std::string mensagem;  // of the last row; empty: not compared
    };
    const std::string cortado = "Resposta de 127.0.0.1:" + std::to_string(servico.porta) +
                                " maior que 64 KB: a troca foi interrompida";
    // Two outcomes alternate here. A reply that is read to its end stores the registration and
    // leaves one row, and of the values tried just true and "true" count as success. A bad login,
    // a redirect or an oversized reply stores nothing and leaves three rows.
    const std::vector<Caso> casos = {
        {"true", R"({"msg":"ok","success":true})", {}, "", true, {"Executada"}, "ok"},
        {"\"true\"", R"({"msg":"ok","success":"true"})", {}, "", true, {"Executada"}, "ok"},
        {"false", R"({"msg":"não","success":false})", {}, "", true, {"Falha na Execução"}, "não"},
        {"0", R"({"msg":"zero","success":0})", {}, "", true, {"Falha na Execução"}, "zero"},
        {"FALSE",
         R"({"msg":"caixa alta","success":"FALSE"})",
         {},
         "",
         true,
         {"Falha na Execução"},
         "caixa alta"},
        {"null", R"({"msg":"nulo","success":null})", {}, "", true, {"Falha na Execução"}, "nulo"},
        {"missing", R"({"msg":"sem campo"})", {}, "", true, {"Falha na Execução"}, "sem campo"},
        {"empty body", "", {}, "", true, {"Falha na Execução"}, "resposta vazia"},
        {"login empty",
         {},
         "",
         "",
         false,
         std::vector<std::string>(3, "Falha na Execução"),
         "Autenticação falhou: resposta vazia"},
        {"login without token",
         {},
         R"({"msg":"bem-vindo"})",
         "",
         false,
         std::vector<std::string>(3, "Falha na Execução"),
         "Autenticação falhou: resposta sem token"},
        {"redirect",
         {},
         {},
         "http://outro.invalid/api",
         false,
         std::vector<std::string>(3, "Falha na Execução"),
         "HTTP 302: redirecionado para http://outro.invalid/api"},
        {"300 KB",
         segredos,
         {},
         "",
         false,
         std::vector<std::string>(3, "Falha na Execução"),
         cortado},
        {"60 KB", quase, {}, "", true, {"Falha na Execução"}, ""},
    };
    // A registry address with a port and a path: the login goes under the path.
    registro(endereco + "/api");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The three settings are assigned in every round, so nothing of the previous case remains
        // in the server.
        servico.respostaBruta = c.resposta;
        servico.respostaLogin = c.login;
        servico.redireciona = c.redireciona;
        confirma();
        EXPECT_EQ(registrados(), c.gravado ? 1 : 0) << controle("lblMensagem").text;
        EXPECT_EQ(situacoes(), c.situacoes);
        // Descending order makes umValor read the last attempt.
        const std::string ultima = umValor(
            "SELECT mensagem_retorno AS V FROM velta_mat.integracao_log ORDER BY id_integracao_log "
            "DESC");
        if (!c.mensagem.empty()) {
            EXPECT_EQ(ultima, c.mensagem);
        }
        // The bound is 8 × 1024 + 64 = 8256 bytes, so the 60 KB reply, which the exchange accepts,
        // must be stored shortened.
        EXPECT_LE(ultima.size(), 8u * 1024 + 64) << "a row keeps what a person can read";
        // The JSON parser's own exception text must not reach the operator.
        EXPECT_EQ(controle("lblMensagemTecnica").text.find("json.exception"), std::string::npos);
        // Two blanks after the colon would mean a status line whose text is empty.
        EXPECT_EQ(controle("lblStatusEcoTrace").text.find("EcoTrace:  "), std::string::npos)
            << controle("lblStatusEcoTrace").text;
        sql("DELETE FROM velta_pec.registro_abate WHERE numero_brinco = '1055200018291880'");
        sql("DELETE FROM velta_mat.integracao_log");
    }
    EXPECT_FALSE(servico.pedidos("/api/Ecotrace/Autenticacao").empty());
    // Read once after the loop, so the two checks below cover the log lines of all cases. The
    // trailing underscore keeps the variable from hiding the method.
    const std::string diario_ = diario();
    EXPECT_EQ(diario_.find("s3gr3do"), std::string::npos)
        << "the station's log masks what looks like a secret";
    EXPECT_NE(diario_.find(" bytes cortados]"), std::string::npos)
        << "and cuts a long reply, saying how much";
}

TEST_P(EcoTraceCommitTest, ATokenWithALineBreakIsAFailedLoginAndSendsNothing) {
    testdb::ServicoEcoTrace servico;
    // The token is meant for a request header, where CR LF would end the line and begin another
    // header. It has to be turned down before the correlation request is made.
    servico.token = "abc\r\nX-Injected: 1";
    registro("http://127.0.0.1:" + std::to_string(servico.porta));
    confirma();
    EXPECT_TRUE(servico.pedidos("/api/correlacionamento").empty());
    EXPECT_EQ(registrados(), 0);
    EXPECT_EQ(controle("lblMensagem").text, "Falha na Integração Ecotrace - Correlacionamento");
    db::Query log(db(), "SELECT mensagem_retorno FROM velta_mat.integracao_log");
    log.open();
    // The bad token counts as a failed login, so it is asked for again until the three attempts
    // are used up.
    ASSERT_EQ(log.recordCount(), 3u);
    EXPECT_EQ(log.value("mensagem_retorno").toText(),
              "Autenticação falhou: o token recebido contém caracteres de controle");
}

TEST_P(EcoTraceCommitTest, AStalledHandOffIsATimeOutAndWhatComesMeanwhileIsRefused) {
    testdb::ServicoEcoTrace servico;
    servico.travadas = 1;
    registro("http://127.0.0.1:" + std::to_string(servico.porta));
    std::string mostrado;
    // Runs while confirma is still inside its F12, which makes the key and the reading below
    // arrive in the middle of the hand-off.
    dialogs.duranteEspera = [&] {
        // Once, while the first login runs: the operator presses F12 again and the
        // reader reads the next animal.
        dialogs.duranteEspera = nullptr;
        // Kept here because the confirmation replaces this text before confirma returns.
        mostrado = controle("lblMensagem").text;
        tecla(teclas::F12);
        tela->ComDataPacketPacket("1055200019748686");
    };
    confirma();
    EXPECT_EQ(mostrado, "Enviando ao EcoTrace… tentativa 1 de 3");
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
    EXPECT_EQ(registrados(), 1);
    db::Query outro(
        db(),
        "SELECT count(*) n FROM velta_pec.registro_abate WHERE numero_brinco = '1055200019748686'");
    outro.open();
    EXPECT_EQ(outro.value("n").toInt(), 0)
        << "the reading that came meanwhile was refused, not kept";
    // The first attempt logs in and stalls on its correlation, and the second does both again: two
    // of each.
    EXPECT_EQ(servico.pedidos("/Ecotrace/Autenticacao").size(), 2u)
        << "one login per attempt, none replayed";
    EXPECT_EQ(servico.pedidos("/api/correlacionamento").size(), 2u);
    EXPECT_EQ(situacoes(), (std::vector<std::string>{"Falha na Execução", "Executada"}));
    // The first row belongs to the attempt that timed out.
    EXPECT_EQ(umValor("SELECT mensagem_retorno AS V FROM velta_mat.integracao_log ORDER BY "
                      "id_integracao_log"),
              "Socket Error - Tempo esgotado: 127.0.0.1:" + std::to_string(servico.porta) +
                  " não respondeu a tempo");
    // Two inputs were refused, the key and the reading, hence at least two beeps.
    EXPECT_GE(dialogs.beeps, 2);
    EXPECT_NE(diario().find("Aguarde o envio ao EcoTrace: a tecla, o clique ou a leitura recebida "
                            "agora foi descartada"),
              std::string::npos);
}

TEST_P(EcoTraceCommitTest, ACommitThatFailsAfterTheCorrelationKeepsItsExecutadaRow) {
    testdb::ServicoEcoTrace servico;
    registro("http://127.0.0.1:" + std::to_string(servico.porta));
    // A check deferred to the commit refuses it, after the correlation went out.
    if (engine() == db::Engine::Postgres) {
        // An exception in a deferred constraint trigger is raised at COMMIT, when the INSERT has
        // long succeeded and the correlation has been sent.
        db().execute(
            "CREATE FUNCTION velta_pec.recusa_commit() RETURNS trigger LANGUAGE plpgsql AS $$ "
            "BEGIN RAISE EXCEPTION 'recusado no commit'; END $$");
        db().execute(
            "CREATE CONSTRAINT TRIGGER recusa AFTER INSERT ON velta_pec.registro_abate "
            "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
            "velta_pec.recusa_commit()");
    } else {
        // Here a deferred foreign key does the refusing: the trigger inserts a child row with
        // parent 1, pai_commit stays empty, and the violation comes up at the commit.
        db().execute("CREATE TABLE pai_commit (id INTEGER PRIMARY KEY)");
        db().execute(
            "CREATE TABLE filho_commit (pai INTEGER REFERENCES pai_commit (id) DEFERRABLE "
            "INITIALLY DEFERRED)");
        db().execute(
            "CREATE TRIGGER recusa AFTER INSERT ON velta_pec.registro_abate BEGIN INSERT INTO "
            "filho_commit VALUES (1); END");
    }
    confirma();
    EXPECT_EQ(controle("lblMensagem").text,
              "NADA FOI GRAVADO: falha ao confirmar a gravação. Confirme de novo (F12).");
    EXPECT_EQ(registrados(), 0);
    // The failed commit does not repeat the hand-off; the correlation goes out once.
    EXPECT_EQ(servico.pedidos("/api/correlacionamento").size(), 1u);
    EXPECT_EQ(situacoes(), std::vector<std::string>{"Executada"})
        << "EcoTrace holds a correlation of an animal that was not stored: the log says so";
}

TEST_P(EcoTraceCommitTest, NoRegistryNoHandOff) {
    confirma();
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
    // Without a registration in the plant the hand-off is skipped altogether, so there is no row,
    // not even a failed one.
    EXPECT_EQ(situacoes().size(), 0u);
}

// Inheriting the fixture does not carry its parameters over: each suite needs its own
// instantiation to run on the engines.
INSTANTIATE_TEST_SUITE_P(Engines, EcoTraceTest, testdb::engines(), testdb::engineLabel);
INSTANTIATE_TEST_SUITE_P(Engines, EcoTraceCommitTest, testdb::engines(), testdb::engineLabel);

TEST(JsonWriter, WritesTheExactTextTheServiceExpects) {
    struct Caso {
        json::Node valor;
        const char* texto;
    };
    // The second put of "a" replaces the value but keeps the first position, hence
    // {"a":-2,"b":null}.
    json::Node objeto = json::Node::object();
    objeto.put("a", json::Node::integer(1))
        .put("b", json::Node::null())
        .put("a", json::Node::integer(-2));
    json::Node lista = json::Node::list();
    const Caso casos[] = {
        {json::Node::text("São Paulo"), "\"S\\u00E3o\\u0020Paulo\""},
        {json::Node::text("a\"b\\c\r\n\t"), "\"a\\\"b\\\\c\\r\\n\\t\""},
        {json::Node::text("</x> a/b"), "\"\\u003C\\/x\\u003E\\u0020a/b\""},
        {json::Node::text("*@._-$!'()"), "\"*@._-$!'()\""},
        {json::Node::decimal(12.5), "\"12.50\""},
        {json::Node::decimal(0.004), "\"0.00\""},
        {json::Node::decimal(250.456), "\"250.46\""},
        {json::Node::boolean(true), "true"},
        {objeto, "{\"a\":-2,\"b\":null}"},
        {lista, "[]"},
    };
    for (const Caso& c : casos) EXPECT_EQ(c.valor.write(), c.texto);
    EXPECT_EQ(ecotrace::TFMXEcoTrace::MontaJSONErro("falhou \"x\""),
              "{\"msg\":\"falhou\\u0020\\\"x\\\"\",\"success\":false}")
        << "an error text with a quote still gives valid JSON";
}

}  // namespace

namespace {

// Error pages of proxies and servers: the call log keeps each page as it came, the
// operator reads its status and first words.
TEST_P(EcoTraceCommitTest, AnErrorPageIsSaidByItsStatusAndFirstWords) {
    testdb::ServicoEcoTrace servico;
    registro(servico.url());
    struct Caso {
        int status;
        std::string pagina;
        const char* tecnica;
    };
    const Caso casos[] = {
        {502,
         "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
         "Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n",
         "HTTP 502 – Bad Gateway …"},
        {500,
         "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>500 Internal "
         "Server Error</title>\n</head><body>\n<h1>Internal Server Error</h1>\n<p>The server "
         "encountered an internal error.</p>\n</body></html>\n",
         "HTTP 500 – Internal Server Error …"},
        {401,
         "<html><head><title>HTTP Status 401 – Unauthorized</title></head><body><h1>HTTP Status "
         "401 – Unauthorized</h1></body></html>",
         "HTTP 401 – Unauthorized …"},
        {503,
         "<html><head><style>h1 { color: red }</style><script>var p = '<b>x</b>';</script>"
         "</head><body><!-- aviso --><h1>Serviço em manutenção</h1><p>Volte em 10&nbsp;minutos "
         "&amp; tente de novo, por favor</p></body></html>",
         "HTTP 503 – Serviço em manutenção Volte em 10 minutos & …"},
        {500, "Erro interno\n  do servidor\n", "HTTP 500 – Erro interno do servidor"},
        {502, "<html><body></body></html>", "HTTP 502 sem mensagem"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tecnica);
        servico.respostaBruta = c.pagina;
        servico.statusBruto = c.status;
        confirma();
        EXPECT_EQ(controle("lblMensagem").text, "Falha na Integração Ecotrace - Correlacionamento");
        EXPECT_EQ(controle("lblMensagemTecnica").text,
                  std::string("Mensagem Técnica: ") + c.tecnica);
        EXPECT_EQ(registrados(), 0);
        db::Query log(db(), "SELECT situacao, mensagem_retorno FROM velta_mat.integracao_log");
        log.open();
        ASSERT_EQ(log.recordCount(), 3u);
        for (log.first(); !log.eof(); log.next()) {
            EXPECT_EQ(log.value("situacao").toText(), "Falha na Execução");
            EXPECT_EQ(log.value("mensagem_retorno").toText(), c.pagina) << "the page as it came";
        }
        sql("DELETE FROM velta_mat.integracao_log");
    }
}

// The reader keeps the last of a name given twice: such a reply says two things and is
// no success. It was answered, so it is not tried again and the registration stays.
TEST_P(EcoTraceCommitTest, AReplyWhoseNamesRepeatIsAFailureNotASuccess) {
    testdb::ServicoEcoTrace servico;
    registro(servico.url());
    struct Caso {
        std::string resposta;
        const char* situacao;
        std::string mensagem;
    };
    const std::string ambigua = "resposta ambígua: o nome \"";
    const std::string vezes = "\" aparece mais de uma vez no mesmo objeto";
    const Caso casos[] = {
        {R"({"success":false,"success":true})", "Falha na Execução",
         R"({"success":false,"success":true} – )" + ambigua + "success" + vezes},
        {R"({"msg":"ok","success":true,"success":true})", "Falha na Execução",
         "ok – " + ambigua + "success" + vezes},
        {R"({"msg":"ok","success":true,"succ\u0065ss":false})", "Falha na Execução",
         "ok – " + ambigua + "success" + vezes},
        {R"({"msg":"ok","success":true,"dados":[{"lote":1,"lote":2}]})", "Falha na Execução",
         "ok – " + ambigua + "lote" + vezes},
        {R"({"msg":"ok","success":true,"a":{"x":1},"b":[{"x":1},{"x":2}]})", "Executada", "ok"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.resposta);
        servico.respostaBruta = c.resposta;
        const auto antes = servico.pedidos("/api/correlacionamento").size();
        confirma();
        EXPECT_EQ(registrados(), 1) << "answered: the registration is stored";
        EXPECT_EQ(servico.pedidos("/api/correlacionamento").size(), antes + 1) << "no retry";
        EXPECT_EQ(situacoes(), std::vector<std::string>{c.situacao});
        db::Query log(db(), "SELECT mensagem_retorno, json_retorno FROM velta_mat.integracao_log");
        log.open();
        EXPECT_EQ(log.value("mensagem_retorno").toText(), c.mensagem);
        EXPECT_EQ(log.value("json_retorno").toText(), c.resposta) << "kept as it came";
        EXPECT_EQ(controle("lblStatusEcoTrace").text.find("Executada") != std::string::npos,
                  std::string(c.situacao) == "Executada")
            << controle("lblStatusEcoTrace").text;
        sql("DELETE FROM velta_pec.registro_abate WHERE numero_brinco = '1055200018291880'");
        sql("DELETE FROM velta_mat.integracao_log");
    }
}

// Replies that echo a secret: the call log keeps them otherwise as they came, and no
// part of the secret reaches a row, the screen or the station's log.
TEST_P(EcoTraceCommitTest, ASecretAReplyEchoesIsMaskedEverywhere) {
    testdb::ServicoEcoTrace servico;
    registro(servico.url());
    struct Caso {
        int status;
        std::string resposta;
        // json_retorno of the last row, when it is the service's reply (not the error
        // document of a failed attempt)
        std::optional<std::string> retorno;
        std::string mensagem;  // mensagem_retorno of the last row
    };
    const Caso casos[] = {
        {200, R"({"msg":"ok","success":true,"token":"s3gr3do"})",
         R"({"msg":"ok","success":true,"token":"****"})", "ok"},
        {200,
         R"({"success":false,"msg":"login=planta&senha=s3gr3do&x=1","dados":{"usuario":{"Password":"s3gr3do","nome":"a"}}})",
         R"({"success":false,"msg":"login=planta&senha=****&x=1","dados":{"usuario":{"Password":"****","nome":"a"}}})",
         "login=planta&senha=****&x=1"},
        {200,
         R"({"success":false,"msg":"Authorization: Bearer s3gr3do","x-access-token":"s3gr3do","AuthToken":"s3gr3do","client_secret":"s3gr3do"})",
         R"({"success":false,"msg":"Authorization: Bearer ****","x-access-token":"****","AuthToken":"****","client_secret":"****"})",
         "Authorization: Bearer ****"},
        {200, R"({"success":false,"msg":"{\"secret\":\"s3gr3do\",\"ok\":1}"})",
         R"({"success":false,"msg":"{\"secret\":\"****\",\"ok\":1}"})",
         R"({"secret":"****","ok":1})"},
        {500, R"({"detail":{"authorization":"Basic s3gr3do"}})", std::nullopt,
         R"({"detail":{"authorization":"****"}})"},
        {500, R"({"error":"senha=s3gr3do recusada"})", std::nullopt, "senha=**** recusada"},
        {401, "<html><body><h1>401 Unauthorized</h1><p>Authorization: Bearer s3gr3do</p></body>",
         std::nullopt, "<html><body><h1>401 Unauthorized</h1><p>Authorization: Bearer ****"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.resposta);
        servico.respostaBruta = c.resposta;
        servico.statusBruto = c.status;
        confirma();
        db::Query log(db(),
                      "SELECT json_envio, json_retorno, mensagem_retorno FROM "
                      "velta_mat.integracao_log ORDER BY id_integracao_log");
        log.open();
        ASSERT_GT(log.recordCount(), 0u);
        std::string retorno, mensagem;  // of the last row
        for (log.first(); !log.eof(); log.next()) {
            for (const char* coluna : {"json_envio", "json_retorno", "mensagem_retorno"})
                EXPECT_EQ(log.value(coluna).toText().find("gr3do"), std::string::npos) << coluna;
            retorno = log.value("json_retorno").toText();
            mensagem = log.value("mensagem_retorno").toText();
        }
        if (c.retorno) {
            EXPECT_EQ(retorno, *c.retorno);
        }
        EXPECT_EQ(mensagem, c.mensagem);
        for (const char* linha : {"lblMensagem", "lblMensagemTecnica", "lblStatusEcoTrace"})
            EXPECT_EQ(controle(linha).text.find("gr3do"), std::string::npos)
                << linha << ": " << controle(linha).text;
        sql("DELETE FROM velta_pec.registro_abate WHERE numero_brinco = '1055200018291880'");
        sql("DELETE FROM velta_mat.integracao_log");
    }
    EXPECT_EQ(diario().find("gr3do"), std::string::npos);
}

// A user or password in the registry's address would be shown and sent: refused
// before anything goes out, the password never on screen or in the log.
TEST_P(EcoTraceCommitTest, AnAddressWithAUserOrPasswordIsRefusedAndNeverShown) {
    testdb::ServicoEcoTrace servico;
    const std::string porta = std::to_string(servico.porta);
    struct Caso {
        std::string url, mostrado;
    };
    const Caso casos[] = {
        {"http://planta:s3gr3do@127.0.0.1:" + porta + "/api",
         "http://planta:****@127.0.0.1:" + porta + "/api"},
        {"http://planta:s3/gr3do@127.0.0.1:" + porta, "http://planta:****@127.0.0.1:" + porta},
        {"http://planta@127.0.0.1:" + porta, "http://planta@127.0.0.1:" + porta},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mostrado);
        sql("DELETE FROM velta_mat.integracao_recurso");
        sql("DELETE FROM velta_mat.integracao_api");
        registro(c.url);
        confirma();
        EXPECT_EQ(controle("lblMensagem").text, "Falha na Integração Ecotrace - Correlacionamento");
        EXPECT_EQ(controle("lblMensagemTecnica").text,
                  "Mensagem Técnica: O endereço da API ECOTRACE (" + c.mostrado +
                      ") traz usuário ou senha: tire-os do endereço e cadastre-os à parte "
                      "(controlpoint-db ecotrace set --user … --password -); nada foi enviado");
        EXPECT_EQ(registrados(), 0);
    }
    EXPECT_TRUE(servico.pedidos("/Ecotrace/Autenticacao").empty());
    EXPECT_TRUE(servico.pedidos("/api/Ecotrace/Autenticacao").empty());
    EXPECT_TRUE(servico.pedidos("/api/correlacionamento").empty());
    EXPECT_EQ(diario().find("gr3do"), std::string::npos);
}

}  // namespace
