#pragma once
// A local stand-in of the EcoTrace service for tests, and the registry rows that name it.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/query.h"
#include "platform/json/json_writer.h"

namespace testdb {

// The service: a token for every login (or `respostaLogin` as it is); the correlation
// answers after `falhas` refusals (or never, with `sempreFalha`), stalls past the
// client's time-out for the first `travadas` calls, answers `respostaBruta` as it is
// (with `statusBruto`) when one is set, for the first `brutas` calls when that is not
// negative, after `atrasoBrutaMs`; `redireciona` answers 302 to that address. A login
// under any path prefix is taken, as a registry address with a path sends it.
class ServicoEcoTrace {
  public:
    ServicoEcoTrace() {
        servidor_.Post(
            R"(.*/Ecotrace/Autenticacao)", [this](const httplib::Request& q, httplib::Response& r) {
                registra(q);
                std::lock_guard<std::mutex> trava(mutex_);
                if (respostaLogin) return r.set_content(*respostaLogin, "application/json");
                r.set_content("{\"token\":" + json::quoted(token) + "}", "application/json");
            });
        servidor_.Post(
            "/api/correlacionamento", [this](const httplib::Request& q, httplib::Response& r) {
                registra(q);
                if (travadas > 0) {
                    --travadas;
                    for (int i = 0; i < 300 && !parando_; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                {
                    std::unique_lock<std::mutex> trava(mutex_);
                    if (!redireciona.empty()) {
                        r.status = 302;
                        r.set_header("Location", redireciona);
                        return;
                    }
                    if (respostaBruta && brutas != 0) {
                        if (brutas > 0) --brutas;
                        const std::string corpo = *respostaBruta;
                        trava.unlock();
                        if (atrasoBrutaMs > 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(atrasoBrutaMs));
                        r.status = statusBruto;
                        r.set_content(corpo, "application/json");
                        return;
                    }
                }
                if (sempreFalha || falhas > 0) {
                    --falhas;
                    r.status = 500;
                    r.set_content(R"({"error":"serviço indisponível"})", "application/json");
                    return;
                }
                r.set_content(R"({"msg":"ok","success":true})", "application/json");
            });
        porta = servidor_.bind_to_any_port("127.0.0.1");
        linha_ = std::thread([this] { servidor_.listen_after_bind(); });
        while (!servidor_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~ServicoEcoTrace() {
        parando_ = true;
        servidor_.stop();
        linha_.join();
    }
    std::vector<httplib::Request> pedidos(const std::string& caminho) {
        std::lock_guard<std::mutex> trava(mutex_);
        std::vector<httplib::Request> r;
        for (const auto& p : pedidos_)
            if (p.path == caminho) r.push_back(p);
        return r;
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(porta); }

    int porta = 0;
    std::atomic<int> falhas{0};
    std::atomic<bool> sempreFalha{false};
    std::atomic<int> travadas{0};
    std::string token = "tok-1";
    std::optional<std::string> respostaLogin;
    std::optional<std::string> respostaBruta;
    int statusBruto = 200;
    int brutas = -1;
    int atrasoBrutaMs = 0;
    std::string redireciona;

  private:
    void registra(const httplib::Request& q) {
        std::lock_guard<std::mutex> trava(mutex_);
        pedidos_.push_back(q);
    }
    httplib::Server servidor_;
    std::thread linha_;
    std::mutex mutex_;
    std::vector<httplib::Request> pedidos_;
    std::atomic<bool> parando_{false};
};

// A loopback port of this test: nobody listens on it (`escutando` false, the socket
// closed again), or a listener that never answers. Returns the socket and the port.
inline std::pair<int, int> PortaLocal(bool escutando) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("no loopback port for the test");
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    if (escutando)
        ::listen(s, 4);
    else
        ::close(s);
    return {s, static_cast<int>(ntohs(a.sin_port))};
}

// The registry naming the stand-in at `url` (the correlation at /api/correlacionamento).
inline void RegistraEcoTrace(db::Connection& c, const std::string& url) {
    db::Query a(
        c,
        "INSERT INTO velta_mat.integracao_api (id_integracao_api, nome, usuario, senha, url) "
        "VALUES (10, 'ECOTRACE', 'eco@frigodemo.invalid', 'segredo', :URL)");
    a.param("URL").setText(url);
    a.execute();
    c.execute(
        "INSERT INTO velta_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, "
        "nome_recurso, "
        "stored_procedure) VALUES (11, 10, 'EnviaCorrelacionamentoAbate', ' /api/correlacionamento "
        "')");
}

}  // namespace testdb
