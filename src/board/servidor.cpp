#include "board/servidor.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "board/pagina.h"
#include "board/quadro.h"
#include "platform/db/connection.h"
#include "platform/sys/text.h"

namespace quadro {

namespace {

using Relogio = std::chrono::steady_clock;

// An open page hears something at least this often, so that a page whose network
// went away is noticed and its connection closed, even while the database hangs.
constexpr auto kSinalDeVida = std::chrono::seconds(15);
// A request, headers and body, is whole within this long of the connection opening or
// of its previous answer, however slowly it trickles in; an idle kept-alive
// connection closes after as long.
constexpr auto kPedidoInteiro = std::chrono::seconds(5);
// An answer being sent that makes no progress for this long is given up (longer than
// a page's wait between two signs of life).
constexpr unsigned kSemProgressoSegundos = 20;
// Every page of a control room and then some; the service's LimitNOFILE leaves room.
constexpr unsigned kConexoes = 1500;
// No route takes a body: a small one is read and dropped, a larger one refused unread.
constexpr std::uint64_t kCorpoMax = 1024;
constexpr std::size_t kCabecalhosMax = 100;
constexpr std::size_t kCabecalhosBytes = std::size_t{8} * 1024;
// Database answers wait their turn on one thread; past this many the board says busy.
constexpr std::size_t kConsultasNaFila = 16;

bool loopback(const std::string& endereco) {
    return endereco == "127.0.0.1" || endereco == "::1" || endereco == "localhost" ||
           endereco.rfind("127.", 0) == 0;
}

// The cookie that keeps a browser's pass, and for how long: a bookmark of the board
// keeps working until board_token changes. Browsers send a host's cookies to all its
// ports: the name carries the board's port, so two boards of one machine keep theirs
// apart, and the value is a digest of the token, so another service of the host name
// never receives the token itself.
constexpr std::string_view kBiscoito = "quadro_";
constexpr int kBiscoitoSegundos = 400 * 24 * 3600;

std::string hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char kDigitos[] = "0123456789abcdef";
    std::string h;
    for (std::size_t i = 0; i < n; ++i) {
        h += kDigitos[bytes[i] >> 4];
        h += kDigitos[bytes[i] & 0xF];
    }
    return h;
}

std::string digestoDoToken(const std::string& token) {
    const std::string texto = "controlpoint-board-cookie:" + token;
    unsigned char digesto[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(texto.data(), texto.size(), digesto, &n, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("O quadro não conseguiu calcular o resumo do token");
    return hex(digesto, n);
}

// Compared in a time that does not tell how much of it was right.
bool iguais(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diferenca = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diferenca |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diferenca == 0;
}

char minuscula(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool mesmoNome(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscula(a[i]) != minuscula(b[i])) return false;
    return true;
}

// Whether a Host header names loopback itself, with or without a port. A page of
// another site whose name was made to resolve to 127.0.0.1 still sends its own name.
bool hostLocal(std::string host) {
    for (char& c : host) c = minuscula(c);
    const std::size_t fim = host.rfind(']');
    const std::size_t dois = host.find(':', fim == std::string::npos ? 0 : fim);
    const std::string nome = host.substr(0, dois);
    if (dois != std::string::npos) {
        const std::string porta = host.substr(dois + 1);
        if (porta.empty() || porta.size() > 5 ||
            porta.find_first_not_of("0123456789") != std::string::npos)
            return false;
    }
    in_addr ip{};
    return nome == "localhost" || nome == "[::1]" ||
           (inet_pton(AF_INET, nome.c_str(), &ip) == 1 && (ntohl(ip.s_addr) >> 24) == 127);
}

// A query's name or value as it was meant: %XX and '+' for a space.
std::string decodificado(std::string_view texto) {
    std::string s;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto digito = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        if (texto[i] == '%' && i + 2 < texto.size() && digito(texto[i + 1]) >= 0 &&
            digito(texto[i + 2]) >= 0) {
            s += static_cast<char>(digito(texto[i + 1]) * 16 + digito(texto[i + 2]));
            i += 2;
        } else {
            s += texto[i] == '+' ? ' ' : texto[i];
        }
    }
    return s;
}

// One request as the routes see it: its target as sent, its headers in order and its
// query decoded, each kept with the text it came in.
struct Pedido {
    std::string alvo;
    std::vector<std::pair<std::string, std::string>> cabecalhos;
    struct Parametro {
        std::string nome, valor, cru;
    };
    std::vector<Parametro> parametros;

    std::string cabecalho(std::string_view nome) const {
        for (const auto& [n, v] : cabecalhos)
            if (mesmoNome(n, nome)) return v;
        return {};
    }
    std::optional<std::string> parametro(std::string_view nome) const {
        for (const Parametro& p : parametros)
            if (p.nome == nome) return p.valor;
        return std::nullopt;
    }
    void leConsulta() {
        parametros.clear();
        const std::size_t q = alvo.find('?');
        if (q == std::string::npos) return;
        const std::string_view consulta = std::string_view(alvo).substr(q + 1);
        for (std::size_t i = 0; i <= consulta.size();) {
            const std::size_t fim = std::min(consulta.find('&', i), consulta.size());
            const std::string_view par = consulta.substr(i, fim - i);
            if (!par.empty()) {
                const std::size_t igual = std::min(par.find('='), par.size());
                parametros.push_back({decodificado(par.substr(0, igual)),
                                      decodificado(igual < par.size() ? par.substr(igual + 1) : ""),
                                      std::string(par)});
            }
            i = fim + 1;
        }
    }
};

// The same address without its token, on this board only.
std::string semToken(const Pedido& q) {
    std::string caminho = q.alvo.substr(0, q.alvo.find('?'));
    if (caminho.empty() || caminho[0] != '/' || caminho.rfind("//", 0) == 0 ||
        caminho.find('\\') != std::string::npos)
        caminho = "/";
    std::string resto;
    for (const Pedido::Parametro& p : q.parametros)
        if (p.nome != "token") resto += (resto.empty() ? "" : "&") + p.cru;
    return resto.empty() ? caminho : caminho + "?" + resto;
}

// A page opened from a link on another site's page: a SameSite=Strict cookie comes
// neither with it nor with its redirect, only with what the board's own page asks.
bool deOutroSite(const Pedido& q) {
    return q.cabecalho("Sec-Fetch-Site") == "cross-site" &&
           q.cabecalho("Sec-Fetch-Mode") == "navigate";
}

struct Resposta {
    unsigned status = 200;
    std::string corpo;
    std::string tipo = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> cabecalhos;
};

Resposta texto(unsigned status, std::string corpo) {
    Resposta r;
    r.status = status;
    r.corpo = std::move(corpo);
    return r;
}

// A page that opens `destino` again from the board itself, which brings the cookie.
Resposta reabre(const std::string& destino) {
    // Quotes and angle brackets, which a browser's address never holds raw, cannot end
    // the attribute.
    std::string url;
    for (const char c : destino)
        url += c == '"' ? "%22" : c == '<' ? "%3C" : c == '>' ? "%3E" : std::string(1, c);
    Resposta r;
    r.corpo =
        "<!DOCTYPE html><meta charset=\"utf-8\"><link rel=\"icon\" href=\"data:,\">"
        "<meta http-equiv=\"refresh\" content=\"0; url=" +
        url + "\"><title>Quadro do abate</title><p>Abrindo o quadro…</p>\n";
    r.tipo = "text/html; charset=utf-8";
    return r;
}

std::string ondeAtende(const std::string& endereco, int porta) {
    const bool v6 = endereco.find(':') != std::string::npos;
    return (v6 ? "[" + endereco + "]" : endereco) + ":" + std::to_string(porta);
}

// The data without its clock: what tells whether anything changed.
std::string semRelogio(const std::string& json) {
    // Relies on the clock being the last field, since everything from its last occurrence on is
    // cut: {"x":1,"agora":50} becomes {"x":1. The error text Le builds has no clock and comes back
    // whole.
    const auto i = json.rfind(",\"agora\":");
    return i == std::string::npos ? json : json.substr(0, i);
}

void seguranca(MHD_Response* r) {
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(
        r, "Content-Security-Policy",
        "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
        "frame-ancestors 'none'");
    MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(r, "Cache-Control", "no-store");
}

// The address alone: SO_REUSEADDR lets a board start again at once while its last
// connections close, never beside another listener (no SO_REUSEPORT, so a second
// board cannot share the port and two plants' pages alternate).
int escuta(const std::string& endereco, int porta, int& portaReal) {
    addrinfo dica{};
    dica.ai_family = AF_UNSPEC;
    dica.ai_socktype = SOCK_STREAM;
    dica.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* lista = nullptr;
    const std::string onde = ondeAtende(endereco, porta);
    if (getaddrinfo(endereco.c_str(), std::to_string(porta).c_str(), &dica, &lista) != 0)
        throw std::runtime_error("O quadro não pode atender em " + onde + ": endereço inválido");
    int erro = 0;
    for (const addrinfo* a = lista; a; a = a->ai_next) {
        const int s = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0) {
            erro = errno;
            continue;
        }
        const int sim = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof(sim));
        sockaddr_storage local{};
        socklen_t n = sizeof(local);
        if (bind(s, a->ai_addr, a->ai_addrlen) == 0 && listen(s, SOMAXCONN) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&local), &n) == 0) {
            portaReal = ntohs(local.ss_family == AF_INET6
                                  ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
            freeaddrinfo(lista);
            return s;
        }
        erro = errno;
        close(s);
    }
    freeaddrinfo(lista);
    if (erro == EADDRINUSE)
        throw std::runtime_error("O quadro não pode atender em " + onde +
                                 ": a porta já está em uso (outro quadro ou outro "
                                 "programa); escolha outra com --port");
    throw std::runtime_error(
        "O quadro não pode atender em " + onde + ": " +
        (erro ? std::generic_category().message(erro) : std::string("endereço inválido")));
}

std::optional<db::DateTime> diaPedido(const std::string& texto) {
    if (texto.size() != 10) return std::nullopt;
    return db::DateTime::parse(texto);
}

}  // namespace

// One database answer, prepared on the board's query thread while its connection waits.
struct Consulta {
    MHD_Connection* conexao = nullptr;
    std::function<Resposta()> faz;
    std::optional<Resposta> resposta;
};

// One connection, from its accept to its close: what the watch needs to close it when a
// request takes too long to come in, and the request in course.
struct Conexao {
    int fd = -1;
    Relogio::time_point desde;  // opened, or its last answer ended
    bool respondendo = false;   // an answer is queued or being prepared: no deadline
    bool fechando = false;
    // Of the request in course; the event loop's alone.
    Pedido pedido;
    bool respondido = false;
    std::shared_ptr<Consulta> consulta;
};

// An open event page: what it has been sent, and what it still has to get out.
struct Pagina {
    Servidor::Motor* motor = nullptr;
    MHD_Connection* conexao = nullptr;
    std::uint64_t versao = 0, lido = 0, batida = 0;
    std::string pendente;
    std::size_t enviado = 0;
};

struct Servidor::Motor {
    Motor(const Opcoes& o, const int& porta, std::atomic<int>& paginas)
        : opcoes(o), porta(porta), paginas(paginas) {}

    const Opcoes& opcoes;
    const int& porta;
    std::atomic<int>& paginas;
    int escuta = -1;
    MHD_Daemon* daemon = nullptr;

    db::Connection banco;
    Leitor leitor;
    std::mutex bancoMutex;  // banco and leitor's reads (Hoje, Dia, RegistrosCSV)

    // The published data, the reading's last sign, and who waits for the next.
    std::mutex mutex;
    std::condition_variable mudou;
    std::string dados = "{}";
    std::string chave;
    std::uint64_t versao = 0;
    std::string lido;  // the last "lido" event
    std::uint64_t lidoN = 0;
    std::uint64_t batida = 0;
    Relogio::time_point publicado = Relogio::now();
    Relogio::time_point leituraBoa = Relogio::now();
    std::int64_t lidoEm = 0;  // the board's time of the last good reading
    std::set<Pagina*> suspensas;
    std::condition_variable filaCv;
    std::deque<std::shared_ptr<Consulta>> fila;
    bool parando = false;
    bool rodando = false;

    std::mutex conexoesMutex;
    std::set<Conexao*> conexoes;

    std::thread leitorThread, vigiaThread, consultasThread;
    std::mutex paraMutex;  // one Para at a time: a signal's and the destructor's

    // The event loop's callbacks.
    static void NotificaConexao(void* cls, MHD_Connection*, void** contexto,
                                MHD_ConnectionNotificationCode codigo);
    static void* Alvo(void* cls, const char* uri, MHD_Connection* c);
    static MHD_Result Atende(void* cls, MHD_Connection* c, const char* url, const char* metodo,
                             const char* versao, const char* dados, size_t* tamanho, void** req);
    static void Terminou(void* cls, MHD_Connection* c, void** req,
                         MHD_RequestTerminationCode codigo);
    static ssize_t LeEventos(void* cls, std::uint64_t pos, char* buf, size_t max);
    static void FechaPagina(void* cls);

    static Conexao* conexaoDe(MHD_Connection* c) {
        const MHD_ConnectionInfo* i =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return i ? static_cast<Conexao*>(i->socket_context) : nullptr;
    }

    MHD_Result Trata(MHD_Connection* c, Conexao& k, const char* url, const char* metodo,
                     size_t* tamanho, void** req);
    std::optional<Resposta> Limites(const Conexao& k) const;
    std::optional<Resposta> Barra(const Pedido& q) const;
    bool Autorizado(const Pedido& q) const;
    MHD_Result Envia(MHD_Connection* c, Conexao& k, const Resposta& r);
    MHD_Result Roteia(MHD_Connection* c, Conexao& k, const std::string& url,
                      const std::string& metodo);
    MHD_Result Eventos(MHD_Connection* c, Conexao& k);
    MHD_Result Consulte(MHD_Connection* c, Conexao& k, std::function<Resposta()> faz);
    void Publica(const std::optional<std::string>& json, std::int64_t agora);
    void Acorda();
    void Le();
    void Vigia();
    void Consultas();
    void AbreBanco();
    void Junta();
};

void Servidor::Motor::NotificaConexao(void* cls, MHD_Connection* c, void** contexto,
                                      MHD_ConnectionNotificationCode codigo) {
    auto& m = *static_cast<Motor*>(cls);
    if (codigo == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* k = new Conexao;
        const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        k->fd = i ? i->connect_fd : -1;
        k->desde = Relogio::now();
        *contexto = k;
        const std::lock_guard<std::mutex> g(m.conexoesMutex);
        m.conexoes.insert(k);
        return;
    }
    auto* k = static_cast<Conexao*>(*contexto);
    if (!k) return;
    {
        // The watch closes sockets under this lock: the socket is still this
        // connection's until the loop closes it, after this.
        const std::lock_guard<std::mutex> g(m.conexoesMutex);
        m.conexoes.erase(k);
    }
    delete k;
    *contexto = nullptr;
}

void* Servidor::Motor::Alvo(void*, const char* uri, MHD_Connection* c) {
    if (Conexao* k = conexaoDe(c)) k->pedido.alvo = uri ? uri : "";
    return nullptr;
}

void Servidor::Motor::Terminou(void* cls, MHD_Connection*, void** req, MHD_RequestTerminationCode) {
    auto& m = *static_cast<Motor*>(cls);
    auto* k = static_cast<Conexao*>(*req);
    if (!k) return;
    *req = nullptr;
    k->consulta.reset();
    k->pedido = Pedido{};
    const std::lock_guard<std::mutex> g(m.conexoesMutex);
    k->respondendo = false;
    k->desde = Relogio::now();
}

// A request the board refuses by its size alone, before reading any of its body.
std::optional<Resposta> Servidor::Motor::Limites(const Conexao& k) const {
    const Pedido& q = k.pedido;
    std::size_t bytes = q.alvo.size();
    int comprimentos = 0;
    for (const auto& [nome, valor] : q.cabecalhos) {
        bytes += nome.size() + valor.size() + 4;
        if (mesmoNome(nome, "Content-Length")) ++comprimentos;
    }
    if (q.cabecalhos.size() > kCabecalhosMax || bytes > kCabecalhosBytes)
        return texto(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                     "Cabeçalhos demais ou grandes demais: o quadro aceita até " +
                         std::to_string(kCabecalhosMax) + " linhas e " +
                         std::to_string(kCabecalhosBytes / 1024) + " KB.");
    // Two lengths, or a length beside chunks, are read one way here and another by a
    // proxy in front: never guessed.
    if (comprimentos > 1 || (comprimentos == 1 && !q.cabecalho("Transfer-Encoding").empty()))
        return texto(MHD_HTTP_BAD_REQUEST, "Tamanho do pedido ambíguo (Content-Length repetido).");
    const std::string comprimento = q.cabecalho("Content-Length");
    if (comprimento.find_first_not_of("0123456789") != std::string::npos)
        return texto(MHD_HTTP_BAD_REQUEST, "Content-Length inválido.");
    // A body in chunks has no size to judge before reading it, and the loop cannot
    // answer in the middle of one: none is taken.
    if (comprimento.size() > 12 || (!comprimento.empty() && std::stoull(comprimento) > kCorpoMax) ||
        !q.cabecalho("Transfer-Encoding").empty())
        return texto(MHD_HTTP_CONTENT_TOO_LARGE, "O quadro não recebe conteúdo (até 1 KB).");
    return std::nullopt;
}

// The token as a script sends it, or in the cookie the page's own requests carry.
bool Servidor::Motor::Autorizado(const Pedido& q) const {
    const std::string autorizacao = q.cabecalho("Authorization");
    if (autorizacao.rfind("Bearer ", 0) == 0 && iguais(autorizacao.substr(7), opcoes.token))
        return true;
    const std::string prefixo = std::string(kBiscoito) + std::to_string(porta) + "=";
    const std::string esperado = digestoDoToken(opcoes.token);
    for (const auto& [nome, cabecalho] : q.cabecalhos) {
        if (!mesmoNome(nome, "Cookie")) continue;
        for (std::size_t i = 0; i < cabecalho.size();) {
            const std::size_t fim = std::min(cabecalho.find(';', i), cabecalho.size());
            const std::string par = sys::trimmed(cabecalho.substr(i, fim - i));
            if (par.rfind(prefixo, 0) == 0 && iguais(par.substr(prefixo.size()), esperado))
                return true;
            i = fim + 1;
        }
    }
    return false;
}

// The answer to a request that may not go further (a foreign Host on loopback, no
// token, a token given in the address), if it may not.
std::optional<Resposta> Servidor::Motor::Barra(const Pedido& q) const {
    if (loopback(opcoes.endereco) && !hostLocal(q.cabecalho("Host")))
        return texto(421, "Este quadro só atende pelo endereço local: abra http://127.0.0.1:" +
                              std::to_string(porta) + "/ (ou localhost) neste computador.");
    if (opcoes.token.empty()) return std::nullopt;
    const std::optional<std::string> dado = q.parametro("token");
    if (!dado) {
        if (Autorizado(q)) return std::nullopt;
        if (deOutroSite(q)) return reabre(semToken(q));
    } else if (iguais(*dado, opcoes.token)) {
        // Kept for the page's own requests, out of reach of its scripts and of other
        // sites; the address bar no longer shows it.
        Resposta r = deOutroSite(q) ? reabre(semToken(q)) : texto(303, "");
        if (r.status == 303) r.cabecalhos.emplace_back("Location", semToken(q));
        r.cabecalhos.emplace_back("Set-Cookie",
                                  std::string(kBiscoito) + std::to_string(porta) + "=" +
                                      digestoDoToken(opcoes.token) +
                                      "; Max-Age=" + std::to_string(kBiscoitoSegundos) +
                                      "; Path=/; HttpOnly; SameSite=Strict");
        return r;
    }
    Resposta r =
        texto(401,
              "Token do quadro ausente ou errado. Abra o quadro uma vez pelo endereço com o token, "
              "http://…/?token=… (o valor de board_token); o navegador o guarda. Scripts enviam "
              "\"Authorization: Bearer …\".");
    r.cabecalhos.emplace_back("WWW-Authenticate", "Bearer realm=\"quadro\"");
    return r;
}

MHD_Result Servidor::Motor::Envia(MHD_Connection* c, Conexao& k, const Resposta& r) {
    MHD_Response* resposta = MHD_create_response_from_buffer(
        r.corpo.size(), const_cast<char*>(r.corpo.data()), MHD_RESPMEM_MUST_COPY);
    if (!resposta) return MHD_NO;
    seguranca(resposta);
    MHD_add_response_header(resposta, MHD_HTTP_HEADER_CONTENT_TYPE, r.tipo.c_str());
    for (const auto& [nome, valor] : r.cabecalhos)
        MHD_add_response_header(resposta, nome.c_str(), valor.c_str());
    const MHD_Result feito = MHD_queue_response(c, r.status, resposta);
    MHD_destroy_response(resposta);
    k.respondido = true;
    const std::lock_guard<std::mutex> g(conexoesMutex);
    k.respondendo = true;
    return feito;
}

// The loop's one entry for a request: no exception goes back into the library.
MHD_Result Servidor::Motor::Atende(void* cls, MHD_Connection* c, const char* url,
                                   const char* metodo, const char*, const char*, size_t* tamanho,
                                   void** req) {
    auto& m = *static_cast<Motor*>(cls);
    Conexao* k = conexaoDe(c);
    if (!k) return MHD_NO;
    try {
        return m.Trata(c, *k, url, metodo, tamanho, req);
    } catch (const std::exception& e) {
        if (k->respondido) return MHD_NO;
        return m.Envia(c, *k, texto(500, std::string("Erro do quadro: ") + e.what()));
    } catch (...) {
        return MHD_NO;
    }
}

MHD_Result Servidor::Motor::Trata(MHD_Connection* c, Conexao& k, const char* url,
                                  const char* metodo, size_t* tamanho, void** req) {
    if (!*req) {  // the headers are in
        *req = &k;
        k.respondido = false;
        k.consulta.reset();
        k.pedido.cabecalhos.clear();
        MHD_get_connection_values(
            c, MHD_HEADER_KIND,
            [](void* p, MHD_ValueKind, const char* nome, const char* valor) {
                static_cast<Pedido*>(p)->cabecalhos.emplace_back(nome ? nome : "",
                                                                 valor ? valor : "");
                return MHD_YES;
            },
            &k.pedido);
        k.pedido.leConsulta();
        // A refusal now is sent without reading the body, and closes the connection.
        if (auto recusa = Limites(k)) return Envia(c, k, *recusa);
        // Answered at the request's end (its body, if any, small or refused as it
        // comes), so that the connection may carry the next one.
        return MHD_YES;
    }
    if (*tamanho != 0) {  // a small body of a declared length: dropped
        *tamanho = 0;
        return MHD_YES;
    }
    if (k.respondido) return MHD_YES;
    if (const auto consulta = std::move(k.consulta)) {  // back from the query thread
        std::optional<Resposta> r;
        {
            const std::lock_guard<std::mutex> g(mutex);
            r = std::move(consulta->resposta);
        }
        return Envia(c, k, r ? *r : texto(MHD_HTTP_SERVICE_UNAVAILABLE, "O quadro está parando."));
    }
    return Roteia(c, k, url, metodo);
}

MHD_Result Servidor::Motor::Roteia(MHD_Connection* c, Conexao& k, const std::string& url,
                                   const std::string& metodo) {
    if (auto barrado = Barra(k.pedido)) return Envia(c, k, *barrado);
    if (metodo != "GET" && metodo != "HEAD") {
        Resposta r = texto(MHD_HTTP_METHOD_NOT_ALLOWED, "O quadro só atende GET.");
        r.cabecalhos.emplace_back("Allow", "GET, HEAD");
        return Envia(c, k, r);
    }
    const auto conteudo = [](std::string corpo, const char* tipo) {
        Resposta r;
        r.corpo = std::move(corpo);
        r.tipo = tipo;
        return r;
    };
    if (url == "/")
        return Envia(c, k, conteudo(std::string(kPaginaHtml), "text/html; charset=utf-8"));
    if (url == "/quadro.css")
        return Envia(c, k, conteudo(std::string(kPaginaCss), "text/css; charset=utf-8"));
    if (url == "/quadro.js")
        return Envia(c, k, conteudo(std::string(kPaginaJs), "text/javascript; charset=utf-8"));
    if (url == "/api/eventos") return Eventos(c, k);
    if (url == "/metrics") {
        double idade = 0;
        {
            const std::lock_guard<std::mutex> g(mutex);
            idade = std::chrono::duration<double>(Relogio::now() - leituraBoa).count();
        }
        return Envia(c, k,
                     conteudo(leitor.Metricas(idade), "text/plain; version=0.0.4; charset=utf-8"));
    }
    if (url != "/api/quadro" && url != "/registros.csv")
        return Envia(c, k, texto(MHD_HTTP_NOT_FOUND, "O quadro não tem esta página."));
    const std::optional<std::string> pedido = k.pedido.parametro("dia");
    if (url == "/api/quadro" && !pedido) {
        const std::lock_guard<std::mutex> g(mutex);
        return Envia(c, k, conteudo(dados, "application/json; charset=utf-8"));
    }
    const std::optional<db::DateTime> dia =
        pedido ? diaPedido(*pedido) : std::optional(db::DateTime::now().date());
    if (!dia)
        return Envia(
            c, k,
            texto(MHD_HTTP_BAD_REQUEST, "Data inválida em dia=: use AAAA-MM-DD, por exemplo dia=" +
                                            db::DateTime::now().date().isoDate() + "."));
    if (url == "/api/quadro")
        return Consulte(c, k, [this, d = *dia, conteudo] {
            const std::lock_guard<std::mutex> trava(bancoMutex);
            return conteudo(leitor.Dia(banco, d, db::DateTime::now().seconds()),
                            "application/json; charset=utf-8");
        });
    return Consulte(c, k, [this, d = *dia, conteudo] {
        std::string csv;
        {
            const std::lock_guard<std::mutex> trava(bancoMutex);
            csv = RegistrosCSV(banco, d);
        }
        Resposta r = conteudo(std::move(csv), "text/csv; charset=utf-8");
        r.cabecalhos.emplace_back("Content-Disposition",
                                  "attachment; filename=\"registros-" + d.isoDate() + ".csv\"");
        return r;
    });
}

// A page's live channel: the response's body is written as the data changes; between
// two changes its connection waits suspended, out of the loop, costing nothing.
MHD_Result Servidor::Motor::Eventos(MHD_Connection* c, Conexao& k) {
    auto* p = new Pagina;
    p->motor = this;
    p->conexao = c;
    MHD_Response* r =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &LeEventos, p, &FechaPagina);
    if (!r) {
        delete p;
        return MHD_NO;
    }
    ++paginas;
    seguranca(r);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    MHD_add_response_header(r, "X-Accel-Buffering", "no");
    const MHD_Result feito = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    k.respondido = true;
    const std::lock_guard<std::mutex> g(conexoesMutex);
    k.respondendo = true;
    return feito;
}

ssize_t Servidor::Motor::LeEventos(void* cls, std::uint64_t, char* buf, size_t max) {
    auto* p = static_cast<Pagina*>(cls);
    Motor& m = *p->motor;
    if (p->enviado == p->pendente.size()) {
        p->pendente.clear();
        p->enviado = 0;
        const std::lock_guard<std::mutex> g(m.mutex);
        if (m.parando) return MHD_CONTENT_READER_END_OF_STREAM;
        if (p->versao != m.versao) {
            p->pendente = "data: " + m.dados + "\n\n";
            p->versao = m.versao;
        }
        if (p->lido != m.lidoN) {
            p->pendente += m.lido;
            p->lido = m.lidoN;
        }
        if (p->pendente.empty() && p->batida != m.batida) p->pendente = ": vivo\n\n";
        p->batida = m.batida;
        if (p->pendente.empty()) {
            // Under the lock: whoever publishes next finds it among the suspended.
            m.suspensas.insert(p);
            MHD_suspend_connection(p->conexao);
            return 0;
        }
    }
    const std::size_t n = std::min(max, p->pendente.size() - p->enviado);
    std::copy_n(p->pendente.data() + p->enviado, n, buf);
    p->enviado += n;
    return static_cast<ssize_t>(n);
}

void Servidor::Motor::FechaPagina(void* cls) {
    auto* p = static_cast<Pagina*>(cls);
    {
        const std::lock_guard<std::mutex> g(p->motor->mutex);
        p->motor->suspensas.erase(p);
    }
    --p->motor->paginas;
    delete p;
}

// A database answer off the loop: the connection waits suspended until the query
// thread has it.
MHD_Result Servidor::Motor::Consulte(MHD_Connection* c, Conexao& k, std::function<Resposta()> faz) {
    auto consulta = std::make_shared<Consulta>();
    consulta->conexao = c;
    consulta->faz = std::move(faz);
    {
        const std::lock_guard<std::mutex> g(mutex);
        if (!parando && fila.size() < kConsultasNaFila) {
            fila.push_back(consulta);
            k.consulta = consulta;
            // Before the query thread can take it and resume the connection.
            MHD_suspend_connection(c);
        }
    }
    if (!k.consulta) {
        Resposta r = texto(MHD_HTTP_SERVICE_UNAVAILABLE,
                           "O quadro está ocupado com outras consultas: tente de novo.");
        r.cabecalhos.emplace_back("Retry-After", "1");
        return Envia(c, k, r);
    }
    filaCv.notify_one();
    const std::lock_guard<std::mutex> g(conexoesMutex);
    k.respondendo = true;
    return MHD_YES;
}

void Servidor::Motor::Consultas() {
    for (;;) {
        std::shared_ptr<Consulta> consulta;
        bool faz = false;
        {
            std::unique_lock<std::mutex> g(mutex);
            filaCv.wait(g, [&] { return parando || !fila.empty(); });
            if (fila.empty()) return;
            consulta = std::move(fila.front());
            fila.pop_front();
            faz = !parando;  // a stopping board answers the rest that it is stopping
        }
        if (faz) {
            Resposta r;
            try {
                r = consulta->faz();
            } catch (const std::exception& e) {
                r = texto(500, std::string("Erro do quadro: ") + e.what());
            }
            const std::lock_guard<std::mutex> g(mutex);
            consulta->resposta = std::move(r);
        }
        MHD_resume_connection(consulta->conexao);
    }
}

// The reading just made (or its failure), and its sign of life, to every open page.
void Servidor::Motor::Publica(const std::optional<std::string>& json, std::int64_t agora) {
    {
        const std::lock_guard<std::mutex> g(mutex);
        if (json) {
            lidoEm = agora;
            leituraBoa = Relogio::now();
            dados = *json;
        } else {
            // The pages keep the last data and say the database is not answering.
            dados =
                "{\"erro\":\"Banco de dados não respondeu\",\"lido_em\":" + std::to_string(lidoEm) +
                ",\"agora\":" + std::to_string(agora) + "}";
        }
        std::string c = semRelogio(dados);
        if (c != chave) {
            chave = std::move(c);
            ++versao;
        }
        lido = "event: lido\ndata: {\"lido_em\":" + std::to_string(lidoEm) +
               ",\"agora\":" + std::to_string(agora) + "}\n\n";
        ++lidoN;
        publicado = Relogio::now();
    }
    Acorda();
}

// Out of the lock: a suspended page is touched by nobody else until it is resumed.
void Servidor::Motor::Acorda() {
    std::vector<MHD_Connection*> acordar;
    {
        const std::lock_guard<std::mutex> g(mutex);
        for (Pagina* p : suspensas) acordar.push_back(p->conexao);
        suspensas.clear();
    }
    for (MHD_Connection* c : acordar) MHD_resume_connection(c);
}

void Servidor::Motor::Le() {
    for (;;) {
        {
            std::unique_lock<std::mutex> g(mutex);
            if (mudou.wait_for(g, std::chrono::milliseconds(opcoes.intervaloMs),
                               [&] { return parando; }))
                return;
        }
        const std::int64_t agora = db::DateTime::now().seconds();
        std::optional<std::string> json;
        try {
            const std::lock_guard<std::mutex> trava(bancoMutex);
            json = leitor.Hoje(banco, agora);
        } catch (const std::exception&) {
            json.reset();
        }
        Publica(json, agora);
    }
}

// Closes the connections whose request has not come in whole in time, trickled or
// not, and the idle ones; gives the pages a sign of life while the reading hangs.
void Servidor::Motor::Vigia() {
    for (;;) {
        bool sinal = false;
        {
            std::unique_lock<std::mutex> g(mutex);
            if (mudou.wait_for(g, std::chrono::milliseconds(250), [&] { return parando; })) return;
            if (Relogio::now() - publicado >= kSinalDeVida) {
                ++batida;
                publicado = Relogio::now();
                sinal = true;
            }
        }
        if (sinal) Acorda();
        const auto agora = Relogio::now();
        const std::lock_guard<std::mutex> g(conexoesMutex);
        for (Conexao* k : conexoes) {
            if (k->respondendo || k->fechando || k->fd < 0 || agora - k->desde <= kPedidoInteiro)
                continue;
            // The loop sees the end of the stream and closes it as any other.
            shutdown(k->fd, SHUT_RDWR);
            k->fechando = true;
        }
    }
}

void Servidor::Motor::Junta() {
    for (std::thread* t : {&leitorThread, &vigiaThread, &consultasThread})
        if (t->joinable()) t->join();
}

// The database read-only, with the board's tables, and the first data read from it.
void Servidor::Motor::AbreBanco() {
    banco.params().server = opcoes.servidor;
    // Every session, also the one that replaces a lost one (a server restarted, a
    // standby promoted), reads only.
    banco.setSetupHook([](db::Connection& c) { SomenteLeitura(c); });
    banco.open();
    try {
        banco.execute("SELECT 1 FROM VELTA_PEC.CP_ESTACAO_STATUS WHERE 1 = 0");
    } catch (const db::DatabaseError&) {
        // The connection text may hold a password: it is not repeated.
        throw std::runtime_error(
            "O banco não tem as tabelas do quadro (ou o login não as pode ler): rode "
            "controlpoint-db init nele e, no PostgreSQL, dê ao login o papel cp_quadro");
    }
    const std::int64_t agora = db::DateTime::now().seconds();
    std::string json;
    {
        const std::lock_guard<std::mutex> trava(bancoMutex);
        json = leitor.Hoje(banco, agora);
    }
    Publica(json, agora);
}

Servidor::Servidor(Opcoes opcoes)
    : opcoes_(std::move(opcoes)), motor_(std::make_unique<Motor>(opcoes_, porta_, paginas_)) {}

Servidor::~Servidor() {
    Para();
}

void Servidor::Liga() {
    if (!loopback(opcoes_.endereco) && opcoes_.token.empty())
        throw std::runtime_error(
            "O quadro só atende em " + opcoes_.endereco +
            " com um token: defina board_token nas configurações (ou use --address 127.0.0.1)");
    Motor& m = *motor_;
    m.AbreBanco();
    m.escuta = escuta(opcoes_.endereco, opcoes_.porta, porta_);
    m.leitorThread = std::thread([&m] { m.Le(); });
    m.vigiaThread = std::thread([&m] { m.Vigia(); });
    m.consultasThread = std::thread([&m] { m.Consultas(); });
}

void Servidor::Roda() {
    Motor& m = *motor_;
    {
        const std::lock_guard<std::mutex> g(m.mutex);
        if (m.parando || m.escuta < 0) return;
        m.rodando = true;
    }
    // One thread for every connection, waiting on epoll; a connection whose request
    // is in is answered at once, from memory or by the query thread.
    m.daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr,
        nullptr, &Motor::Atende, &m, MHD_OPTION_LISTEN_SOCKET, m.escuta,
        MHD_OPTION_CONNECTION_LIMIT, kConexoes, MHD_OPTION_CONNECTION_TIMEOUT,
        kSemProgressoSegundos, MHD_OPTION_CONNECTION_MEMORY_LIMIT, std::size_t{32} * 1024,
        MHD_OPTION_NOTIFY_CONNECTION, &Motor::NotificaConexao, &m, MHD_OPTION_NOTIFY_COMPLETED,
        &Motor::Terminou, &m, MHD_OPTION_URI_LOG_CALLBACK, &Motor::Alvo, &m, MHD_OPTION_END);
    std::unique_lock<std::mutex> g(m.mutex);
    if (m.daemon) {
        m.mudou.wait(g, [&] { return m.parando; });
    } else {
        m.parando = true;  // the reading and the watch end too
        m.mudou.notify_all();
        m.filaCv.notify_all();
    }
    g.unlock();
    // Nothing may resume a connection once the loop is gone: the threads first, then
    // every page out of its wait (they end their streams), then the loop.
    m.Junta();
    m.Acorda();
    if (m.daemon) {
        MHD_stop_daemon(m.daemon);  // closes the listening socket too
        m.daemon = nullptr;
        m.escuta = -1;
    }
    g.lock();
    const bool falhou = m.escuta >= 0;
    m.rodando = false;
    m.mudou.notify_all();
    g.unlock();
    if (falhou)
        throw std::runtime_error("O quadro não conseguiu iniciar o atendimento em " +
                                 ondeAtende(opcoes_.endereco, porta_));
}

void Servidor::Para() {
    Motor& m = *motor_;
    const std::lock_guard<std::mutex> so(m.paraMutex);
    std::unique_lock<std::mutex> g(m.mutex);
    m.parando = true;
    m.mudou.notify_all();
    m.filaCv.notify_all();
    m.mudou.wait(g, [&] { return !m.rodando; });
    g.unlock();
    m.Junta();
    if (m.escuta >= 0) {
        close(m.escuta);
        m.escuta = -1;
    }
}

}  // namespace quadro
