#pragma once
// The board's web server: one page, its data as JSON, the same data pushed to every
// open page as server-sent events when it changes, and the day's registrations as
// CSV. One thread reads the database once a second; the pages only get what it read.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/db/connection.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quadro {

struct Opcoes {
    std::string servidor;  // the plant database
    std::string endereco = "127.0.0.1";
    int porta = 8080;
    // Required of every request when set; a server bound to another address than
    // loopback refuses to start without one. A browser gives it once in the address
    // (?token=…) and keeps it in a cookie; scripts send "Authorization: Bearer …".
    std::string token;
    int intervaloMs = 1000;
};

class Servidor {
  public:
    explicit Servidor(Opcoes opcoes);
    ~Servidor();
    Servidor(const Servidor&) = delete;
    Servidor& operator=(const Servidor&) = delete;

    // Opens the database (read only) and takes the address, alone: a port another
    // program listens on is refused. Raises with a message the supervisor can act on.
    void Liga();
    // Serves until Para (from another thread or a signal handler's thread), even one
    // called before Roda began.
    void Roda();
    void Para();
    int porta() const { return porta_; }
    // Open pages receiving events.
    int paginas() const { return paginas_.load(); }

  private:
    void AbreBanco();
    void Rotas();
    void Le();
    // Answers a request that may not go further (a foreign Host on loopback, no token,
    // a token given in the address) and says whether it did.
    bool Barra(const httplib::Request& q, httplib::Response& r) const;
    bool Autorizado(const httplib::Request& q) const;
    bool Confere(const std::string& dado) const;

    Opcoes opcoes_;
    int porta_ = 0;
    std::unique_ptr<httplib::Server> http_;
    db::Connection banco_;
    std::mutex bancoMutex_;

    // The last data read, its version, and who waits for the next.
    std::mutex dadosMutex_;
    std::condition_variable mudou_;
    std::string dados_ = "{}";
    std::string chave_;
    std::uint64_t versao_ = 0;
    bool parando_ = false;
    bool rodando_ = false;  // Roda is in the library's loop, or about to be
    std::mutex paraMutex_;  // one Para at a time: a signal's and the destructor's
    std::thread leitor_;
    std::atomic<int> paginas_{0};
};

}  // namespace quadro
