#pragma once
// The EcoTrace client: logins, the two ways of sending a request, the call log and
// the operations that build a payload with a field map and try three times.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ecotrace/dados_para_json.h"
#include "ecotrace/registro_api.h"
#include "platform/db/query.h"
#include "platform/http/http_client.h"

namespace ecotrace {

// How often every exchange with the service is tried (a login and its request each
// time), and how long each step of one exchange may take: the station waits this long
// at most for a hand-off that inside the day's lock holds every other station.
inline constexpr int kTentativasEcoTrace = 3;
inline constexpr int kConexaoEcoTraceMs = 1000;   // to connect
inline constexpr int kSilencioEcoTraceMs = 1000;  // without a byte of the answer

enum class TIntegracao {
    tiCorrelacionamento,
    tiClassificacaoAbate,
    tiCodigoDeBarra,
    tiPesoResgate,
    tiEscalaAbate,
    tiCancelaPeso,
    tiCancelaPesoMorto,
    tiAtualizaPeso,
    tiConsultaSequencialIA
};

// One row of the call log.
struct LinhaLog {
    int recurso = 0;
    std::string datahora, identificador, situacao, envio;
    std::optional<std::string> retorno;
    std::string mensagem;
    // False when the write inside the caller's transaction failed.
    bool gravada = true;
};

// Writes a row; raises on a database error.
void InsereLog(db::Connection& c, const LinhaLog& linha);

class TFMXEcoTrace {
  public:
    // The base URL and port are accepted and not kept: every address is the registry's.
    TFMXEcoTrace(const std::string& baseURL = "", int porta = 0);

    // Binds the client to a connection and makes its resource registry.
    void setSQLConexao(db::Connection& conexao);
    db::Connection* SQLConexao = nullptr;
    int CodigoEmpresaAutenticacao = 0;
    int IdApiIntegracao = 0;
    std::string Identificador;
    std::string SeqCodBarras, BandaCodBarras, LoteCodBarras;
    std::string MSGRetorno;
    // What the caller knows about a correlation query without a row (what the
    // registration lacks): named in the payload-failure row instead of sending nulls.
    std::string MotivoSemDados;
    // Told the number (1 to kTentativasEcoTrace) of each attempt as it starts.
    std::function<void(int)> aoTentar;
    // Runs each blocking exchange (see http::Client::runBlocking); set before the first call.
    void defineAguarda(std::function<void(const std::function<void()>&)> aguarda) {
        http_.runBlocking = std::move(aguarda);
    }

    // Logins: one attempt that raises; kTentativasEcoTrace attempts that log and never raise (an
    // empty token when all fail); the second API style's login.
    std::string AutenticacaoExceptionEcoTraceMETODO();
    std::string AutenticacaoEcoTraceMETODO();
    std::string AutenticacaoExceptionEcoTraceMETODO_IA();

    bool EnviaRequisicao(const std::string& token, const std::string& payload,
                         std::string& retorno);
    bool EnviaRequisicaoREST(const std::string& token, const std::string& consulta,
                             std::string& retorno);
    // {"msg":"<text>","success":false}, the text's secrets masked and it escaped as a
    // JSON string.
    static std::string MontaJSONErro(const std::string& texto);
    // One call-log row for a non-empty reply. Never raises.
    void GravaLogEcoTrace(const std::string& enviado, const std::string& retorno);

    bool EnviaCorrelacionamentoAbateEcotraceMETODO(db::Query& dados);
    bool EnviaClassificaoAbateEcotraceMETODO(db::Query* dados);
    bool CancelaPesoEcotraceMETODO(db::Query& dados);
    bool CancelaPesoMortoEcotraceMETODO();
    bool AtualizaPesoResgateEcotraceMETODO(db::Query& dados);
    bool AtualizaPesoEcotraceMETODO(db::Query& dados);
    bool SolicitaCodigoBarrasEcotraceMETODO(db::Query& dados);
    bool EscalaAbateEcotraceMETODO(db::Query& escala, db::Query& notas);
    bool ConsultaSequencialMETODO_IA(const db::DateTime& dataAbate, const std::string& sequencia,
                                     int banda, std::string& retorno);
    // Barcode requests: the query string of a payload (and the log label's parts), and
    // the stored document of a reply.
    std::string MontaConsultaCodigoBarras(const std::string& payload);
    void GravaCodigoBarras(const std::string& retorno, const db::Value& idCarcacaPesagem);

    http::Client& cliente() { return http_; }
    // The rows this client wrote (or failed to write) inside the caller's transaction,
    // in order: a caller that rolls back writes them again, so the attempts stay on record.
    std::vector<LinhaLog> linhasNaTransacao;
    TFMXRecursosAPI& recursos() { return *FRecursoAPI; }

  private:
    // The call step of a kind: resource lookup, request, reply into MSGRetorno.
    bool Chama(TIntegracao tipo, const std::string& token, const std::string& payload);
    std::string Recurso(TIntegracao tipo);
    // MSGRetorno as the call log takes it: an empty reply is logged as a failure saying so.
    std::string RespostaParaLog() const;
    // Up to kTentativasEcoTrace attempts of login, call and log; false (or the last
    // error raised, with `lanca`) after the last failure.
    bool Tentativas(TIntegracao tipo, const std::string& payload, bool lanca);
    // The payload-failure row; `motivo` (when known) says what was missing.
    void FalhaPayload(const std::string& rotulo, bool sucessoTexto, const std::string& motivo = "");
    // One row's payload by a map, POSTed with the attempt loop (a failure row when empty).
    bool EnviaRegistro(TIntegracao tipo, const Mapa& mapa, const std::string& rotulo,
                       db::Query& dados);
    // The plant's login request (headers set on the client): where it goes and its body.
    struct PedidoLogin {
        std::string url;
        std::string corpo;
    };
    PedidoLogin MontaLogin();

    http::Client http_;
    std::string FServico;
    TIntegracao FIntegracao = TIntegracao::tiCorrelacionamento;
    std::unique_ptr<TFMXRecursosAPI> FRecursoAPI;
};

// A failure the call log keeps otherwise than the operator reads it: an error page is
// kept whole in the log (`log`), and said on screen by its status and first words.
class FalhaComPagina : public std::runtime_error {
  public:
    FalhaComPagina(const std::string& tela, std::string log)
        : std::runtime_error(tela), log(std::move(log)) {}
    std::string log;
};

// The text of a failure for the call log: a page's whole text, else the message.
std::string TextoParaLog(const std::exception& e);

// The first words of a page (tags, scripts and styles dropped, entities read): its
// title when it has one, as a browser names it, else its text; words that only repeat
// "HTTP <status>" left out; " …" when the page says more. Empty for a page without text.
std::string ResumoDaPagina(const std::string& pagina, long status = 0);

// The text of an error as the call log and the operator read it: a transport failure
// as the socket error it was (not found, refused, out of reach, timed out,
// interrupted); another error naming a socket error as "Socket Error - Servidor não
// Localizado"; else the error's own message.
std::string TextoDoErro(const std::exception& e);

}  // namespace ecotrace
