// The EcoTrace registry, logins and the operations the control point does not call
// itself, against a local HTTP server whose answers each test sets.

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "controlpoint/tela_fixture.h"
#include "ecotrace/ecotrace_client.h"
#include "support/servico_ecotrace.h"

using db::Value;

namespace {

// An HTTP server on loopback that lives as long as the test's local variable. A test sets answers
// by path with responde, points the registry at url(), calls the client, then inspects pedidos to
// see what really arrived.
class Servico {
  public:
    using Resposta = std::function<void(const httplib::Request&, httplib::Response&)>;
    // The port is bound before the thread starts, so porta is already set when url() is first
    // called. The wait at the end keeps a test from calling the client before the server is
    // listening.
    Servico() {
        auto trata = [this](const httplib::Request& q, httplib::Response& r) {
            Resposta resposta;
            {
                // The lock covers recording and lookup only. The answer is copied out and run
                // after release, so a Resposta may itself call responde without deadlocking on
                // mutex_.
                std::lock_guard<std::mutex> trava(mutex_);
                // Recorded before the lookup, so a request to a path with no answer, which gets a
                // 404, is counted too.
                pedidos.push_back(q);
                // The path excludes the query string: a request for /codigo?in_nr_lado=1 finds the
                // answer set for "/codigo".
                const auto it = respostas.find(q.path);
                if (it != respostas.end()) resposta = it->second;
            }
            if (resposta)
                resposta(q, r);
            else
                r.status = 404;
        };
        // One handler serves both methods, so an answer is chosen by path alone and a test need
        // not say which method it expects.
        servidor_.Post(".*", trata);
        servidor_.Get(".*", trata);
        porta = servidor_.bind_to_any_port("127.0.0.1");
        linha_ = std::thread([this] { servidor_.listen_after_bind(); });
        while (!servidor_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // stop() makes listen_after_bind return, which ends the thread. Joining first would wait
    // forever, and destroying the thread unjoined would terminate the program.
    ~Servico() {
        servidor_.stop();
        linha_.join();
    }
    // Replaces any earlier answer for the same path, which lets one test walk a single server
    // through 401 and then 200. Both values are captured by copy because the answer runs later, on
    // a server thread.
    void responde(const std::string& caminho, int status, const std::string& corpo) {
        std::lock_guard<std::mutex> trava(mutex_);
        respostas[caminho] = [status, corpo](const httplib::Request&, httplib::Response& r) {
            r.status = status;
            r.set_content(corpo, "application/json");
        };
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(porta); }

    int porta = 0;
    // Requests in order of arrival, logins included. After an operation that logs in first, back()
    // is the operation's own request.
    std::vector<httplib::Request> pedidos;
    std::map<std::string, Resposta> respostas;

  private:
    httplib::Server servidor_;
    std::thread linha_;
    // Guards pedidos and respostas, which the server's threads use while the test thread may be
    // setting answers.
    std::mutex mutex_;
};

class OperacoesTest : public testdb::TelaTest {
  protected:
    // The default id matches the default api of recurso, so registro(url) followed by recurso(id,
    // name, path) gives a linked pair. A second API in the same test needs its own id.
    void registro(const std::string& url, int id = 10, const char* nome = "ECOTRACE") {
        db::Query a(
            db(),
            "INSERT INTO velta_mat.integracao_api (id_integracao_api, nome, usuario, senha, url) "
            "VALUES (:ID, :NOME, 'eco@frigodemo.invalid', 'segredo', :URL)");
        a.param("ID").setInteger(id);
        a.param("NOME").setText(nome);
        a.param("URL").setText(url);
        a.execute();
    }
    // The address goes into the stored_procedure column, which for these resources holds the path
    // that is appended to the API's URL.
    void recurso(int id, const char* nome, const char* endereco, int api = 10) {
        db::Query r(db(),
                    "INSERT INTO velta_mat.integracao_recurso (id_integracao_recurso, "
                    "id_integracao_api, nome_recurso, "
                    "stored_procedure) VALUES (:ID, :API, :NOME, :END)");
        r.param("ID").setInteger(id);
        r.param("API").setInteger(api);
        r.param("NOME").setText(nome);
        r.param("END").setText(endereco);
        r.execute();
    }
    // Each call gives a new client on the fixture's connection, acting for company 1, the row
    // whose cgc the registry test changes.
    std::unique_ptr<ecotrace::TFMXEcoTrace> cliente() {
        auto c = std::make_unique<ecotrace::TFMXEcoTrace>();
        c->CodigoEmpresaAutenticacao = 1;
        c->setSQLConexao(db());
        c->Identificador = "teste";
        return c;
    }
    // Ordered by id, so comparing the whole vector checks the number of log rows and their order
    // as well as the texts.
    std::vector<std::string> mensagens() {
        db::Query q(
            db(),
            "SELECT mensagem_retorno FROM velta_mat.integracao_log ORDER BY id_integracao_log");
        q.open();
        std::vector<std::string> m;
        for (q.first(); !q.eof(); q.next()) m.push_back(q.value("mensagem_retorno").toText());
        return m;
    }
};

// A non-zero id picks the registry row whatever name is passed, hence "IGNORADO"; with id 0 the
// name decides.
TEST_P(OperacoesTest, TheRegistryReadsCredentialsAndAddressesAsStored) {
    // Stored with its punctuation to show that CNPJ comes out as the 14 digits alone.
    sql("UPDATE velta_fis.empresa SET cgc = '12.345.678/0001-90' WHERE codigo_empresa = 1");
    struct Caso {
        const char* url;
        const char* host;
        const char* porta;
    };
    // A URL without a port gives an empty PORTA, not the scheme's default. In the last case the
    // brackets stay in HOST and the colons inside them are not taken for the port separator:
    // "[::1]" and "8080".
    const Caso casos[] = {{"https://svc:8443", "svc", "8443"},
                          {"https://svc:8443/api", "svc", "8443"},
                          {"http://127.0.0.1:56202/api?x=1", "127.0.0.1", "56202"},
                          {"https://svc/api", "svc", ""},
                          {"http://[::1]:8080/api", "[::1]", "8080"}};
    int id = 20;
    for (const Caso& c : casos) {
        // The names run from API20 to API24, so no row is called ECOTRACE yet and the lookup by
        // name further down must fail.
        registro(c.url, id, ("API" + std::to_string(id)).c_str());
        const ecotrace::TFMXAutenticacao a(db(), 1, "IGNORADO", id);
        EXPECT_EQ(a.HOST, c.host) << c.url;
        EXPECT_EQ(a.PORTA, c.porta) << c.url;
        EXPECT_EQ(a.CNPJ, "12345678000190");
        ++id;
    }
    EXPECT_THROW(ecotrace::TFMXAutenticacao(db(), 1, "ECOTRACE", 0), std::runtime_error)
        << "no ECOTRACE row";
    // A row that exists with a blank URL gives its own message, distinct from a missing row;
    // spaces alone count as not informed.
    registro("  ", 30);
    try {
        ecotrace::TFMXAutenticacao a(db(), 1, "ECOTRACE", 0);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Atenção! URL não informada na API ECOTRACE");
    }

    // The row belongs to API 30 and differs from the requested name only in case. Building
    // TFMXRecursosAPI succeeds despite that API's blank URL; the failure comes when the resource
    // is asked for.
    recurso(31, "escalaabate", "/escala", 30);
    ecotrace::TFMXRecursosAPI recursos(db(), "ECOTRACE", 0);
    try {
        recursos.EscalaAbate();
        ADD_FAILURE() << "resource names match exactly";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "EscalaAbate , Recurso não encontrado/não cadastrado");
    }
    // A failed lookup leaves no integration id behind.
    EXPECT_EQ(recursos.ULTIMOIDINTEGRACAO, 0);
}

TEST_P(OperacoesTest, LoginFailuresSayWhatTheServiceSaid) {
    Servico s;
    registro(s.url());
    auto c = cliente();
    s.responde("/Ecotrace/Autenticacao", 401, R"({"error":"senha inválida"})");
    try {
        c->AutenticacaoExceptionEcoTraceMETODO();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "senha inválida");
    }
    s.responde("/Ecotrace/Autenticacao", 401, "negado");
    try {
        c->AutenticacaoExceptionEcoTraceMETODO();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        // A body that is no JSON is said by its status; the call log keeps it as it came.
        EXPECT_STREQ(e.what(), "Autenticação falhou: HTTP 401 – negado");
        EXPECT_EQ(ecotrace::TextoParaLog(e), "Autenticação falhou: negado");
    }
    s.responde("/Ecotrace/Autenticacao", 200, R"({"token":"abc"})");
    EXPECT_EQ(c->AutenticacaoExceptionEcoTraceMETODO(), "abc");
    EXPECT_EQ(c->AutenticacaoEcoTraceMETODO(), "abc");
    EXPECT_TRUE(mensagens().empty());

    s.responde("/auth/get-token", 403, R"({"message":"proibido"})");
    try {
        c->AutenticacaoExceptionEcoTraceMETODO_IA();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Autenticação falhou. Código: 403 Mensagem: proibido");
    }
}

TEST_P(OperacoesTest, TheTolerantLoginLogsEachFailedAttemptAndReturnsNoToken) {
    // The test counts on nothing listening on port 1, so every connection is refused.
    registro("http://127.0.0.1:1");
    auto c = cliente();
    EXPECT_EQ(c->AutenticacaoEcoTraceMETODO(), "");
    // Three rows, one per attempt. The text is logged without the "Autenticação falhou: " prefix
    // that the throwing login adds.
    EXPECT_EQ(mensagens(),
              std::vector<std::string>(3, "Socket Error - Conexão recusada por 127.0.0.1:1"));
}

TEST_P(OperacoesTest, TransportFailuresAreToldApart) {
    // A port nobody listens on, and one whose listener never answers.
    const auto [fechado, fechada] = testdb::PortaLocal(false);
    const auto [mudo, muda] = testdb::PortaLocal(true);
    (void)fechado;
    struct Caso {
        std::string url, texto;
    };
    // Refused, unresolved and timed out, in that order. Names under .invalid are reserved and
    // never resolve, so the second case does not depend on the network.
    const Caso casos[] = {
        {"http://127.0.0.1:" + std::to_string(fechada),
         "Socket Error - Conexão recusada por 127.0.0.1:" + std::to_string(fechada)},
        {"http://nao-existe.invalid:8080", "Socket Error - Servidor não Localizado"},
        {"http://127.0.0.1:" + std::to_string(muda),
         "Socket Error - Tempo esgotado: 127.0.0.1:" + std::to_string(muda) +
             " não respondeu a tempo"},
    };
    // A placeholder, replaced by the UPDATE before each attempt. One client serves all cases, so
    // it must read the URL from the table at each login; a URL kept from the first case would fail
    // the second.
    registro("http://x");
    auto c = cliente();
    for (const Caso& caso : casos) {
        db::Query u(db(),
                    "UPDATE velta_mat.integracao_api SET url = :URL WHERE id_integracao_api = 10");
        u.param("URL").setText(caso.url);
        u.execute();
        try {
            c->AutenticacaoExceptionEcoTraceMETODO();
            ADD_FAILURE() << caso.url;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), "Autenticação falhou: " + caso.texto);
        }
    }
    ::close(mudo);
}

TEST_P(OperacoesTest, BarcodeRequestsGoAsAQueryStringAndStoreTheirDocument) {
    Servico s;
    registro(s.url());
    recurso(40, "SolicitaCodigoBarras", "/codigo");
    s.responde("/Ecotrace/Autenticacao", 200, R"({"token":"t"})");
    // Numbers arrive as text here, and pesoCarcaca is left out on purpose for the last check of
    // the test.
    s.responde(
        "/codigo", 200,
        R"({"success":true,"msg":{"cod_barra":"789","dt_abate":"2024-05-02T00:00:00","nr_sequencial":"16",)"
        R"("nr_lote_abate":"1500-3","tipo_selo":"A","pesoVivo":"450.5","pesoPagadoria":"250","nr_lado":"1"}})");
    auto c = cliente();
    // The column aliases are the names the client reads. id_carcaca_pesagem is not sent to the
    // service; it links the stored document to the weighing.
    db::Query dados(
        db(),
        "SELECT '2024-05-02' AS dt_abate, 16 AS nr_sequencial, '1500-3' AS nr_lote_abate, "
        "1 AS nr_lado, 77 AS id_carcaca_pesagem FROM dual");
    dados.open();
    EXPECT_TRUE(c->SolicitaCodigoBarrasEcotraceMETODO(dados));
    // An assertion that stops the test, since back() on an empty vector is undefined.
    ASSERT_FALSE(s.pedidos.empty());
    const auto& pedido = s.pedidos.back();
    EXPECT_EQ(pedido.path, "/codigo");
    EXPECT_EQ(pedido.get_param_value("in_dt_abate"), "2024-05-02");
    EXPECT_EQ(pedido.get_param_value("in_nr_sequencial"), "16");
    EXPECT_EQ(pedido.get_param_value("in_nr_lote_abate"), "1500-3");
    EXPECT_EQ(pedido.get_param_value("in_nr_lado"), "1");
    db::Query log(
        db(), "SELECT identificador, mensagem_retorno, json_envio FROM velta_mat.integracao_log");
    log.open();
    ASSERT_EQ(log.recordCount(), 1u);
    // Built from the row's sequence, side and lot; it takes the place of the "teste" that
    // cliente() set.
    EXPECT_EQ(log.value("identificador").toText(), "Sequência: 16 Banda: 1 Lote: 1500-3");
    EXPECT_EQ(log.value("mensagem_retorno").toText(), "Código Solicitado com Sucesso");
    // The query string is logged as the payload, although the column is named for JSON.
    EXPECT_EQ(log.value("json_envio").toText(),
              "in_dt_abate=2024-05-02&in_nr_sequencial=16&in_nr_lote_abate=1500-3&in_nr_lado=1");
    db::Query doc(db(), "SELECT * FROM velta_pec.carcaca_pesagem_ecotrace");
    doc.open();
    ASSERT_EQ(doc.recordCount(), 1u);
    // The reply carries no such id, so 77 can only come from the row handed over.
    EXPECT_EQ(doc.value("id_carcaca_pesagem").toInt(), 77);
    // Only the date part is compared, leaving out how the time of day is written.
    EXPECT_EQ(doc.value("data_abate").toText().substr(0, 10), "2024-05-02");
    EXPECT_EQ(doc.value("peso_carcaca").toDouble(), 0) << "a document without pesoCarcaca stores 0";
}

TEST_P(OperacoesTest, TheScheduleGoesAsOneArrayWithPlainAccents) {
    Servico s;
    registro(s.url());
    recurso(50, "EscalaAbate", "/escala");
    s.responde("/Ecotrace/Autenticacao", 200, R"({"token":"t"})");
    s.responde("/escala", 200, R"({"success":true,"msg":"ok"})");
    auto c = cliente();
    // Only two columns are supplied, so the checks below also show what the client sends for
    // fields it has no value for.
    db::Query escala(db(),
                     "SELECT 'OP1' AS NUMERO_ORDEM_PRODUCAO, 'JOSÉ DA SILVA' AS NOME_PRODUTOR FROM "
                     "dual UNION ALL "
                     "SELECT 'OP2', 'ANA' FROM dual");
    escala.open();
    db::Query notas(db(), "SELECT '123' AS NUMERO_NOTA_FISCAL_PRODUTOR FROM dual");
    notas.open();
    EXPECT_TRUE(c->EscalaAbateEcotraceMETODO(escala, notas));
    ASSERT_FALSE(s.pedidos.empty());
    const std::string corpo = s.pedidos.back().body;
    EXPECT_EQ(corpo.front(), '[');
    EXPECT_NE(corpo.find("\"prod_nome_razaosocial\":\"JOSÉ DA SILVA\""), std::string::npos)
        << corpo;
    // A missing text goes as an empty string, while a missing date goes as null.
    EXPECT_NE(corpo.find("\"faz_num_lar_lau\":\"\""), std::string::npos);
    EXPECT_NE(corpo.find("\"dt_alteracao_escala\":null"), std::string::npos);
    // The search text relies on compact JSON with keys in this order. The note has only a number,
    // so chave and serie go empty.
    EXPECT_NE(corpo.find("\"notas_fiscais\":[{\"chave\":\"\",\"numero\":\"123\",\"serie\":\"\"}]"),
              std::string::npos);
    // There is a single note, so its array cannot supply this separator.
    EXPECT_NE(corpo.find("},{"), std::string::npos) << "two schedule rows, one array";
}

TEST_P(OperacoesTest, ASequenceQueryThatFailsThreeTimesReturnsNothing) {
    Servico s;
    registro(s.url());
    recurso(60, "ConsultaSequencial", "/seq");
    s.responde("/auth/get-token", 200, R"({"token":"b"})");
    s.responde("/seq", 500, R"({"message":"fora do ar"})");
    auto c = cliente();
    // Starts non-empty to prove that a failed query clears it instead of leaving the caller's old
    // value.
    std::string retorno = "antes";
    EXPECT_FALSE(
        c->ConsultaSequencialMETODO_IA(db::DateTime::fromCivil(2024, 5, 2), "16", 1, retorno));
    EXPECT_EQ(retorno, "");
    // One row per attempt, each naming the path, the status and the service's message.
    EXPECT_EQ(mensagens(), std::vector<std::string>(
                               3, "O Serviço (/seq) falhou. Código: 500 Mensagem: fora do ar"));
    // The token from /auth/get-token is sent as a bearer header, and the date goes as
    // year-month-day in the query string.
    EXPECT_EQ(s.pedidos.back().get_header_value("Authorization"), "Bearer b");
    EXPECT_EQ(s.pedidos.back().get_param_value("slaughterDt"), "2024-05-02");
}

// The weighing and classification operations the plant defines for its other
// stations: each goes to its own resource with the fields of its map, once, and the
// exchanges with a payload are on record.
TEST_P(OperacoesTest, TheOtherStationsOperationsEachReachTheirOwnResource) {
    struct Caso {
        const char* recurso;
        const char* caminho;
        const char* sql;  // the rows handed over (none for the carcass cancellation)
        std::function<bool(ecotrace::TFMXEcoTrace&, db::Query&)> chama;
        std::vector<std::string> campos;  // in the body sent
        // Call-log rows of a successful exchange: the carcass cancellation, which
        // goes once without retries, logs only a failed login.
        std::size_t registradas = 1;
    };
    // Weights go as text with two decimals, so 250.5 becomes "250.50", while sequence and side go
    // as bare numbers. The CARCACA column is sent as in_nr_banda.
    const Caso casos[] = {
        {"EnviaClassificacaoAbate",
         "/classificacao",
         "SELECT 16 AS nr_sequencial, '1500-3' AS nr_lote_abate, 'BOI' AS st_genero_animal, 2 AS "
         "nr_banda FROM dual",
         [](ecotrace::TFMXEcoTrace& c, db::Query& q) {
             return c.EnviaClassificaoAbateEcotraceMETODO(&q);
         },
         {"\"in_nr_sequencial\":16", "\"in_nr_lote_abate\":\"1500-3\"",
          "\"in_st_genero_animal\":\"BOI\""}},
        {"CancelaPeso",
         "/cancela",
         "SELECT 16 AS SEQUENCIA, 1 AS CARCACA, '1500-3' AS ID_LOTE_ECOTRACE FROM dual UNION ALL "
         "SELECT 17, 2, '1500-3' FROM dual",
         [](ecotrace::TFMXEcoTrace& c, db::Query& q) { return c.CancelaPesoEcotraceMETODO(q); },
         {"\"in_nr_sequencial\":17", "\"in_nr_banda\":2"}},  // the last row is the one cancelled
        {"CancelaPesoMorto",
         "/morto",
         nullptr,
         [](ecotrace::TFMXEcoTrace& c, db::Query&) { return c.CancelaPesoMortoEcotraceMETODO(); },
         {},
         0},
        {"AtualizaPesoResgate",
         "/resgate",
         "SELECT 16 AS SEQUENCIA, 1 AS CARCACA, 250.5 AS PESO, '1500-3' AS ID_LOTE_ECOTRACE FROM "
         "dual",
         [](ecotrace::TFMXEcoTrace& c, db::Query& q) {
             return c.AtualizaPesoResgateEcotraceMETODO(q);
         },
         {"\"in_peso\":\"250.50\"", "\"in_nr_lote_abate\":\"1500-3\""}},
        {"AtualizaPeso",
         "/peso",
         "SELECT 16 AS SEQUENCIA, 1 AS CARCACA, 250.5 AS PESO FROM dual",
         [](ecotrace::TFMXEcoTrace& c, db::Query& q) { return c.AtualizaPesoEcotraceMETODO(q); },
         {"\"in_peso\":\"250.50\"", "\"in_nr_sequencial\":16"}},
    };
    Servico s;
    registro(s.url());
    s.responde("/Ecotrace/Autenticacao", 200, R"({"token":"t"})");
    int id = 70;
    // Every resource is registered before the first call, so an operation that asked for the wrong
    // one would find it and be caught by the path check below.
    for (const Caso& c : casos) recurso(id++, c.recurso, c.caminho);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.recurso);
        s.responde(c.caminho, 200, R"({"success":true,"msg":"ok"})");
        // chama takes a reference, so the case without rows still gets an open query, on a dummy
        // row that it ignores.
        db::Query dados(db(), c.sql ? c.sql : "SELECT 1 AS X FROM dual");
        dados.open();
        // Server and call log are shared by all cases, so both checks work on differences. The log
        // grows 0 to 1, 1 to 2, stays at 2 for CancelaPesoMorto, then 2 to 3 and 3 to 4.
        const std::size_t antes = s.pedidos.size();
        const std::size_t registradas = mensagens().size();
        // The local variable hides the method of the same name, even in its own initializer, so
        // this-> is required.
        auto cliente = this->cliente();
        EXPECT_TRUE(c.chama(*cliente, dados));
        std::vector<std::string> corpos;
        // Filtering by path leaves out the login requests made since antes.
        for (std::size_t i = antes; i < s.pedidos.size(); ++i)
            if (s.pedidos[i].path == c.caminho) corpos.push_back(s.pedidos[i].body);
        // Must stop the test on failure, because corpos[0] is read next. It also catches an
        // operation that sends its request twice.
        ASSERT_EQ(corpos.size(), 1u) << "one request to its own resource";
        for (const std::string& campo : c.campos)
            EXPECT_NE(corpos[0].find(campo), std::string::npos) << corpos[0];
        EXPECT_EQ(mensagens().size(), registradas + c.registradas) << "the exchange is on record";
    }
}

// Runs each test above once for every database engine that testdb::engines() yields.
INSTANTIATE_TEST_SUITE_P(Engines, OperacoesTest, testdb::engines(), testdb::engineLabel);

// The client's own refusals and readings, outside the station's hand-off: an address
// with credentials sends nothing, a login's error page is kept whole in the call log,
// and a barcode document whose names repeat is not stored.
TEST_P(OperacoesTest, CredentialsInAnAddressErrorPagesAndRepeatedNames) {
    Servico s;
    registro("http://planta:s3gr3do@127.0.0.1:" + std::to_string(s.porta));
    s.responde("/Ecotrace/Autenticacao", 200, R"({"token":"t"})");
    auto c = cliente();
    try {
        c->AutenticacaoExceptionEcoTraceMETODO();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Autenticação falhou: Endereço recusado: traz usuário ou senha "
                  "(http://planta:****@127.0.0.1:" +
                      std::to_string(s.porta) + "/Ecotrace/Autenticacao)");
    }
    EXPECT_TRUE(s.pedidos.empty()) << "nothing is sent";

    sql("UPDATE velta_mat.integracao_api SET url = '" + s.url() + "' WHERE id_integracao_api = 10");
    const std::string pagina =
        "<html><head><title>401 Authorization Required</title></head><body><h1>Authorization "
        "Required</h1></body></html>";
    s.responde("/Ecotrace/Autenticacao", 401, pagina);
    try {
        c->AutenticacaoExceptionEcoTraceMETODO();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Autenticação falhou: HTTP 401 – Authorization Required …");
        EXPECT_EQ(ecotrace::TextoParaLog(e), "Autenticação falhou: " + pagina);
    }
    EXPECT_EQ(c->AutenticacaoEcoTraceMETODO(), "");
    EXPECT_EQ(mensagens(), std::vector<std::string>(3, pagina));
    sql("DELETE FROM velta_mat.integracao_log");

    s.responde("/Ecotrace/Autenticacao", 200, R"({"token":"t"})");
    recurso(40, "SolicitaCodigoBarras", "/codigo");
    s.responde(
        "/codigo", 200,
        R"({"success":true,"msg":{"cod_barra":"789","cod_barra":"790","dt_abate":"2024-05-02",)"
        R"("nr_sequencial":"16","nr_lote_abate":"1500-3","tipo_selo":"A","pesoVivo":"450.5",)"
        R"("pesoPagadoria":"250","nr_lado":"1"}})");
    db::Query dados(db(),
                    "SELECT '2024-05-02' AS dt_abate, 16 AS nr_sequencial, '1500-3' AS "
                    "nr_lote_abate, 1 AS nr_lado, 77 AS id_carcaca_pesagem FROM dual");
    dados.open();
    EXPECT_FALSE(c->SolicitaCodigoBarrasEcotraceMETODO(dados));
    db::Query doc(db(), "SELECT count(*) AS n FROM velta_pec.carcaca_pesagem_ecotrace");
    doc.open();
    EXPECT_EQ(doc.value("n").toInt(), 0) << "a document that says two codes is not stored";
    EXPECT_EQ(mensagens(), std::vector<std::string>(3,
                                                    "resposta ambígua: o nome \"cod_barra\" "
                                                    "aparece mais de uma vez no mesmo objeto"));
}

}  // namespace
