/*
 * Serves the board's page, style sheet, script, JSON, event stream and CSV over HTTP from data a
 * reader thread keeps current. Liga opens the database, takes the first reading, registers the
 * routes, binds the address and starts the reader, in that order; Roda then serves until Para. Le
 * replaces dados_ on each pass and raises versao_ when something besides the clock changed, waking
 * the streams that wait on mudou_. bancoMutex_ guards the connection and dadosMutex_ the data,
 * version and stop flag; where both are held, bancoMutex_ is taken first, and the reverse order
 * could deadlock.
 */
#include "board/servidor.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "board/pagina.h"
#include "board/quadro.h"

namespace quadro {

namespace {

// An open page hears something at least this often, so that a page whose network
// went away is noticed and its thread freed.
constexpr auto kSinalDeVida = std::chrono::seconds(15);

bool loopback(const std::string& endereco) {
    return endereco == "127.0.0.1" || endereco == "::1" || endereco == "localhost" ||
           endereco.rfind("127.", 0) == 0;
}

// The data without its clock: what tells whether anything changed.
std::string semRelogio(const std::string& json) {
    // Relies on the clock being the last field, since everything from its last occurrence on is
    // cut: {"x":1,"agora":50} becomes {"x":1. The error text Le builds has no clock and comes back
    // whole.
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

// The query parameter wins, and the header is read only when it is empty. A browser's EventSource
// cannot send an Authorization header, so the event stream needs the parameter.
bool Servidor::Autorizado(const std::string& token, const std::string& autorizacao) const {
    if (opcoes_.token.empty()) return true;
    std::string dado = token;
    if (dado.empty() && autorizacao.rfind("Bearer ", 0) == 0) dado = autorizacao.substr(7);
    // Compared in a time that does not tell how much of it was right.
    if (dado.size() != opcoes_.token.size()) return false;
    unsigned char diferenca = 0;
    for (std::size_t i = 0; i < dado.size(); ++i)
        diferenca |= static_cast<unsigned char>(dado[i] ^ opcoes_.token[i]);
    return diferenca == 0;
}

void Servidor::Liga() {
    if (!loopback(opcoes_.endereco) && opcoes_.token.empty())
        throw std::runtime_error(
            "O quadro só atende em " + opcoes_.endereco +
            " com um token: defina board_token nas configurações (ou use --address 127.0.0.1)");
    AbreBanco();
    Rotas();
    // Port 0 lets the system choose a free port, which porta() then reports; both branches give -1
    // on failure, so one test covers them.
    if (opcoes_.porta == 0) {
        porta_ = http_->bind_to_any_port(opcoes_.endereco);
    } else {
        porta_ = http_->bind_to_port(opcoes_.endereco, opcoes_.porta) ? opcoes_.porta : -1;
    }
    if (porta_ <= 0)
        throw std::runtime_error("O quadro não conseguiu atender em " + opcoes_.endereco + ":" +
                                 std::to_string(opcoes_.porta) +
                                 " (endereço ou porta em uso ou inválidos)");
    leitor_ = std::thread([this] { Le(); });
}

// The database read-only, with the board's tables, and the first data read from it.
void Servidor::AbreBanco() {
    banco_.params().server = opcoes_.servidor;
    banco_.open();
    SomenteLeitura(banco_);
    try {
        // Returns no row, yet fails when the table is missing or unreadable, so the problem shows
        // at start.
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
    // Runs before any route is matched, so a new route gets the token check and the headers
    // without code of its own, and the 401 carries those headers too.
    http_->set_pre_routing_handler([this](const httplib::Request& q, httplib::Response& r) {
        seguranca(r);
        if (Autorizado(q.get_param_value("token"), q.get_header_value("Authorization")))
            return httplib::Server::HandlerResponse::Unhandled;
        r.status = 401;
        r.set_content("Token do quadro ausente ou errado.", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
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
        // Version 0 differs from the 1 AbreBanco sets, so a new page gets the current data at
        // once. The provider is called again and again, and this pointer keeps the last version
        // sent between calls.
        auto visto = std::make_shared<std::uint64_t>(0);
        ++paginas_;
        r.set_chunked_content_provider(
            "text/event-stream",
            [this, visto](std::size_t, httplib::DataSink& sink) {
                std::string mensagem;
                {
                    std::unique_lock<std::mutex> d(dadosMutex_);
                    mudou_.wait_for(d, kSinalDeVida, [&] { return parando_ || versao_ != *visto; });
                    // Ends the stream, which frees the pool thread so that the server can finish
                    // stopping.
                    if (parando_) return false;
                    if (versao_ != *visto) {
                        *visto = versao_;
                        // The blank line ends the event. dados_ must hold no raw line break, or
                        // the rest would fall outside the data field.
                        mensagem = "data: " + dados_ + "\n\n";
                    } else {
                        mensagem = ": vivo\n\n";
                    }
                }
                // Written after the lock is released, so a slow page holds up neither the reader
                // nor the other pages; a failed write returns false and ends the stream.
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

// Waits before reading because AbreBanco has already read once. The interval runs from the end of
// one pass, so 1000 ms plus a 300 ms read gives a pass about every 1300 ms.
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
        // A lasting failure yields the same text on each pass, so the pages hear of it once; the
        // next good reading differs and wakes them again.
        const std::string chave = semRelogio(json);
        const std::lock_guard<std::mutex> d(dadosMutex_);
        // Stored even when only the clock moved, so /api/quadro answers with the latest agora
        // though no stream is woken.
        dados_ = json;
        if (chave != chave_) {
            chave_ = chave;
            ++versao_;
            mudou_.notify_all();
        }
    }
}

void Servidor::Roda() {
    http_->listen_after_bind();
}

void Servidor::Para() {
    {
        const std::lock_guard<std::mutex> d(dadosMutex_);
        // A second call, such as the destructor's after an explicit Para, finds the reader joined
        // and has nothing left to do.
        if (parando_ && !leitor_.joinable()) return;
        // Set under the mutex the waiters test it with, so none can miss the notice between its
        // test and its sleep.
        parando_ = true;
    }
    mudou_.notify_all();
    if (http_) http_->stop();
    if (leitor_.joinable()) leitor_.join();
}

}  // namespace quadro
