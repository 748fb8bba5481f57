#pragma once
// The board's web server: one page, its data as JSON, the same data pushed to every
// open page as server-sent events when it changes, the day's registrations as CSV and
// the board's figures for a scraper. One thread reads the database once a second; the
// pages only get what it read. One event loop serves every connection: an open page
// costs a socket and a few kilobytes, never a thread, and no client, however slow or
// however large its request, holds the others up.

#include <atomic>
#include <memory>
#include <string>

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

    // Opens the database (read only), reads it once and takes the address, alone: a port
    // another program listens on is refused. Raises with a message the supervisor can
    // act on. Connections that arrive before Roda wait for it.
    void Liga();
    // Serves until Para (from another thread or a signal handler's thread), even one
    // called before Roda began.
    void Roda();
    void Para();
    int porta() const { return porta_; }
    // Open pages receiving events.
    int paginas() const { return paginas_.load(); }

    struct Motor;  // the event loop and all that its callbacks share

  private:
    Opcoes opcoes_;
    int porta_ = 0;
    std::atomic<int> paginas_{0};
    std::unique_ptr<Motor> motor_;
};

}  // namespace quadro
