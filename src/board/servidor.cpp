#include "board/servidor.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "board/pagina.h"
#include "board/quadro.h"
#include "platform/sys/text.h"

namespace quadro {

namespace {

// An open page hears something at least this often, so that a page whose network
// went away is noticed and its thread freed.
constexpr auto kSinalDeVida = std::chrono::seconds(15);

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

// Whether a Host header names loopback itself, with or without a port. A page of
// another site whose name was made to resolve to 127.0.0.1 still sends its own name.
bool hostLocal(std::string host) {
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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

// The same address without its token, on this board only.
std::string semToken(const httplib::Request& q) {
    std::string caminho = q.target.substr(0, q.target.find('?'));
    if (caminho.empty() || caminho[0] != '/' || caminho.rfind("//", 0) == 0 ||
        caminho.find('\\') != std::string::npos)
        caminho = "/";
    httplib::Params resto;
    for (const auto& [nome, valor] : q.params)
        if (nome != "token") resto.emplace(nome, valor);
    return resto.empty() ? caminho : caminho + "?" + httplib::detail::params_to_query_str(resto);
}

// A page opened from a link on another site's page: a SameSite=Strict cookie comes
// neither with it nor with its redirect, only with what the board's own page asks.
bool deOutroSite(const httplib::Request& q) {
    return q.get_header_value("Sec-Fetch-Site") == "cross-site" &&
           q.get_header_value("Sec-Fetch-Mode") == "navigate";
}

// A page that opens `destino` again from the board itself, which brings the cookie.
void reabre(httplib::Response& r, const std::string& destino) {
    // Quotes and angle brackets, which a browser's address never holds raw, cannot end
    // the attribute.
    std::string url;
    for (const char c : destino)
        url += c == '"' ? "%22" : c == '<' ? "%3C" : c == '>' ? "%3E" : std::string(1, c);
    r.set_content(
        "<!DOCTYPE html><meta charset=\"utf-8\"><link rel=\"icon\" href=\"data:,\">"
        "<meta http-equiv=\"refresh\" "
        "content=\"0; url=" +
            url +
            "\"><title>Quadro do abate</title>"
            "<p>Abrindo o quadro…</p>\n",
        "text/html; charset=utf-8");
}

std::string ondeAtende(const std::string& endereco, int porta) {
    const bool v6 = endereco.find(':') != std::string::npos;
    return (v6 ? "[" + endereco + "]" : endereco) + ":" + std::to_string(porta);
}

// The data without its clock: what tells whether anything changed.
std::string semRelogio(const std::string& json) {
    const auto i = json.rfind(",\"agora\":");
    return i == std::string::npos ? json : json.substr(0, i);
}

void seguranca(httplib::Response& r) {
    r.set_header("X-Content-Type-Options", "nosniff");
    r.set_header("Content-Security-Policy",
                 "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
                 "frame-ancestors 'none'");
    r.set_header("Referrer-Policy", "no-referrer");
    r.set_header("Cache-Control", "no-store");
}

}  // namespace

Servidor::Servidor(Opcoes opcoes)
    : opcoes_(std::move(opcoes)), http_(std::make_unique<httplib::Server>()) {}

Servidor::~Servidor() {
    Para();
}

bool Servidor::Confere(const std::string& dado) const {
    return iguais(dado, opcoes_.token);
}

// The token as a script sends it, or in the cookie the page's own requests carry.
bool Servidor::Autorizado(const httplib::Request& q) const {
    const std::string autorizacao = q.get_header_value("Authorization");
    if (autorizacao.rfind("Bearer ", 0) == 0 && Confere(autorizacao.substr(7))) return true;
    const std::string prefixo = std::string(kBiscoito) + std::to_string(porta_) + "=";
    const std::string esperado = digestoDoToken(opcoes_.token);
    for (std::size_t n = 0; n < q.get_header_value_count("Cookie"); ++n) {
        const std::string cabecalho = q.get_header_value("Cookie", n);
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

bool Servidor::Barra(const httplib::Request& q, httplib::Response& r) const {
    seguranca(r);
    if (loopback(opcoes_.endereco) && !hostLocal(q.get_header_value("Host"))) {
        r.status = 421;
        r.set_content("Este quadro só atende pelo endereço local: abra http://127.0.0.1:" +
                          std::to_string(porta_) + "/ (ou localhost) neste computador.",
                      "text/plain; charset=utf-8");
        return true;
    }
    if (opcoes_.token.empty()) return false;
    if (!q.has_param("token")) {
        if (Autorizado(q)) return false;
        if (deOutroSite(q)) {
            reabre(r, semToken(q));
            return true;
        }
    } else if (Confere(q.get_param_value("token"))) {
        // Kept for the page's own requests, out of reach of its scripts and of other
        // sites; the address bar no longer shows it.
        r.set_header("Set-Cookie", std::string(kBiscoito) + std::to_string(porta_) + "=" +
                                       digestoDoToken(opcoes_.token) +
                                       "; Max-Age=" + std::to_string(kBiscoitoSegundos) +
                                       "; Path=/; HttpOnly; SameSite=Strict");
        if (deOutroSite(q))
            reabre(r, semToken(q));
        else
            r.set_redirect(semToken(q), 303);
        return true;
    }
    r.status = 401;
    r.set_header("WWW-Authenticate", "Bearer realm=\"quadro\"");
    r.set_content(
        "Token do quadro ausente ou errado. Abra o quadro uma vez pelo endereço com o token, "
        "http://…/?token=… (o valor de board_token); o navegador o guarda. Scripts enviam "
        "\"Authorization: Bearer …\".",
        "text/plain; charset=utf-8");
    return true;
}

void Servidor::Liga() {
    if (!loopback(opcoes_.endereco) && opcoes_.token.empty())
        throw std::runtime_error(
            "O quadro só atende em " + opcoes_.endereco +
            " com um token: defina board_token nas configurações (ou use --address 127.0.0.1)");
    AbreBanco();
    Rotas();
    // One board per port: the library's own options would let a second board share it
    // (SO_REUSEPORT) and two plants' pages alternate. SO_REUSEADDR alone lets a board
    // start again at once while its last connections close, never beside a listener.
    http_->set_socket_options([](socket_t s) {
        const int sim = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof(sim));
    });
    errno = 0;
    if (opcoes_.porta == 0) {
        porta_ = http_->bind_to_any_port(opcoes_.endereco);
    } else {
        porta_ = http_->bind_to_port(opcoes_.endereco, opcoes_.porta) ? opcoes_.porta : -1;
    }
    if (porta_ <= 0) {
        const int erro = errno;
        const std::string onde = ondeAtende(opcoes_.endereco, opcoes_.porta);
        if (erro == EADDRINUSE)
            throw std::runtime_error("O quadro não pode atender em " + onde +
                                     ": a porta já está em uso (outro quadro ou outro "
                                     "programa); escolha outra com --port");
        throw std::runtime_error(
            "O quadro não pode atender em " + onde + ": " +
            (erro ? std::generic_category().message(erro) : std::string("endereço inválido")));
    }
    leitor_ = std::thread([this] { Le(); });
}

// The database read-only, with the board's tables, and the first data read from it.
void Servidor::AbreBanco() {
    banco_.params().server = opcoes_.servidor;
    // Every session, also the one that replaces a lost one (a server restarted, a
    // standby promoted), reads only.
    banco_.setSetupHook([](db::Connection& c) { SomenteLeitura(c); });
    banco_.open();
    try {
        banco_.execute("SELECT 1 FROM VELTA_PEC.CP_ESTACAO_STATUS WHERE 1 = 0");
    } catch (const db::DatabaseError&) {
        // The connection text may hold a password: it is not repeated.
        throw std::runtime_error(
            "O banco não tem as tabelas do quadro (ou o login não as pode ler): rode "
            "controlpoint-db init nele e, no PostgreSQL, dê ao login o papel cp_quadro");
    }
    {
        const std::lock_guard<std::mutex> trava(bancoMutex_);
        const std::string json =
            DadosJSON(banco_, db::DateTime::now().date(), db::DateTime::now().seconds());
        const std::lock_guard<std::mutex> d(dadosMutex_);
        dados_ = json;
        chave_ = semRelogio(json);
        versao_ = 1;
    }
}

void Servidor::Rotas() {
    // Enough threads for every page of a control room and then some; each open page
    // keeps one waiting for news.
    http_->new_task_queue = [] { return new httplib::ThreadPool(160); };
    http_->set_keep_alive_max_count(1000);
    // Small answers go out at once, not after the peer's delayed acknowledgement.
    http_->set_tcp_nodelay(true);
    http_->set_pre_routing_handler([this](const httplib::Request& q, httplib::Response& r) {
        return Barra(q, r) ? httplib::Server::HandlerResponse::Handled
                           : httplib::Server::HandlerResponse::Unhandled;
    });
    http_->Get("/", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(std::string(kPaginaHtml), "text/html; charset=utf-8");
    });
    http_->Get("/quadro.css", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(std::string(kPaginaCss), "text/css; charset=utf-8");
    });
    http_->Get("/quadro.js", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(std::string(kPaginaJs), "text/javascript; charset=utf-8");
    });
    http_->Get("/api/quadro", [this](const httplib::Request&, httplib::Response& r) {
        std::string json;
        {
            const std::lock_guard<std::mutex> d(dadosMutex_);
            json = dados_;
        }
        r.set_content(json, "application/json; charset=utf-8");
    });
    http_->Get("/api/eventos", [this](const httplib::Request&, httplib::Response& r) {
        r.set_header("X-Accel-Buffering", "no");
        auto visto = std::make_shared<std::uint64_t>(0);
        ++paginas_;
        r.set_chunked_content_provider(
            "text/event-stream",
            [this, visto](std::size_t, httplib::DataSink& sink) {
                std::string mensagem;
                {
                    std::unique_lock<std::mutex> d(dadosMutex_);
                    mudou_.wait_for(d, kSinalDeVida, [&] { return parando_ || versao_ != *visto; });
                    if (parando_) return false;
                    if (versao_ != *visto) {
                        *visto = versao_;
                        mensagem = "data: " + dados_ + "\n\n";
                    } else {
                        mensagem = ": vivo\n\n";
                    }
                }
                return sink.write(mensagem.data(), mensagem.size());
            },
            [this](bool) { --paginas_; });
    });
    http_->Get("/registros.csv", [this](const httplib::Request&, httplib::Response& r) {
        const db::DateTime dia = db::DateTime::now().date();
        std::string csv;
        {
            const std::lock_guard<std::mutex> trava(bancoMutex_);
            csv = RegistrosCSV(banco_, dia);
        }
        r.set_header("Content-Disposition",
                     "attachment; filename=\"registros-" + dia.isoDate() + ".csv\"");
        r.set_content(csv, "text/csv; charset=utf-8");
    });
    http_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& r, const std::exception_ptr& erro) {
            std::string texto = "Erro do quadro";
            try {
                if (erro) std::rethrow_exception(erro);
            } catch (const std::exception& e) {
                texto += std::string(": ") + e.what();
            } catch (...) {
            }
            r.status = 500;
            r.set_content(texto, "text/plain; charset=utf-8");
        });
}

void Servidor::Le() {
    for (;;) {
        {
            std::unique_lock<std::mutex> d(dadosMutex_);
            if (mudou_.wait_for(d, std::chrono::milliseconds(opcoes_.intervaloMs),
                                [&] { return parando_; }))
                return;
        }
        std::string json;
        try {
            const std::lock_guard<std::mutex> trava(bancoMutex_);
            json = DadosJSON(banco_, db::DateTime::now().date(), db::DateTime::now().seconds());
        } catch (const std::exception& e) {
            // The pages keep the last data and say the database is not answering.
            json = std::string("{\"erro\":\"") + "Banco de dados não respondeu" + "\"}";
        }
        const std::string chave = semRelogio(json);
        const std::lock_guard<std::mutex> d(dadosMutex_);
        dados_ = json;
        if (chave != chave_) {
            chave_ = chave;
            ++versao_;
            mudou_.notify_all();
        }
    }
}

void Servidor::Roda() {
    {
        const std::lock_guard<std::mutex> d(dadosMutex_);
        if (parando_) return;
        rodando_ = true;
    }
    http_->listen_after_bind();
    const std::lock_guard<std::mutex> d(dadosMutex_);
    rodando_ = false;
    mudou_.notify_all();
}

void Servidor::Para() {
    const std::lock_guard<std::mutex> so(paraMutex_);
    std::unique_lock<std::mutex> d(dadosMutex_);
    parando_ = true;
    mudou_.notify_all();
    // The library ignores a stop that comes before its loop began: stop again until
    // Roda has returned.
    while (rodando_) {
        d.unlock();
        http_->stop();
        d.lock();
        mudou_.wait_for(d, std::chrono::milliseconds(10), [&] { return !rodando_; });
    }
    d.unlock();
    if (leitor_.joinable()) leitor_.join();
}

}  // namespace quadro
