/*
 * Moves bytes between pairs of loopback sockets on one background thread, which also carries out
 * the failures a test asks for. The constructor starts listening and launches laco(), which
 * accepts links, opens a matching connection to the server for each, and forwards in both
 * directions. The test's thread only sets atomic flags or, under the mutex, the trigger, and the
 * loop picks them up as it runs. The list of links belongs to the loop's thread until the
 * destructor has joined it, so it needs no lock.
 */
#include "support/relay_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string_view>

namespace testdb {

namespace {

sockaddr_in local(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Sends all of it; false when the other side is gone.
bool enviaTudo(int fd, const char* dados, ssize_t n) {
    // send may take only part of the data: if 40000 of 65536 bytes go, the next round sends the
    // remaining 25536.
    while (n > 0) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the
        // whole test process.
        const ssize_t feito = ::send(fd, dados, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        if (feito <= 0) return false;
        dados += feito;
        n -= feito;
    }
    return true;
}

}  // namespace

RelayTcp::RelayTcp(int port) : destino_(port) {
    escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int sim = 1;
    ::setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
    // Port 0 lets the system choose a free port, which getsockname reads back into the same
    // structure.
    sockaddr_in a = local(0);
    if (::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(escuta_, 16) != 0)
        throw std::runtime_error("relay: cannot listen");
    socklen_t n = sizeof a;
    ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // Started last, because the loop uses the listening socket at once.
    linha_ = std::thread([this] { laco(); });
}

// The join must come before the closing: after it no other thread can be using the links or the
// listening socket.
RelayTcp::~RelayTcp() {
    fim_ = true;
    linha_.join();
    for (Par& p : pares_) fecha(p);
    ::close(escuta_);
}

// Only leaves the order; the loop's thread closes the links on its next round, so they may still
// be open when this returns.
void RelayTcp::corta() {
    cortarTudo_ = true;
}

// The lock keeps text and failure together as one order. A new call replaces a trigger still
// waiting, and an empty text disarms it.
void RelayTcp::falhaAo(const std::string& texto, Falha falha) {
    const std::lock_guard<std::mutex> guarda(trava_);
    gatilho_ = texto;
    falha_ = falha;
}

void RelayTcp::fecha(Par& par) {
    if (par.estacao >= 0) ::close(par.estacao);
    if (par.servidor >= 0) ::close(par.servidor);
    // The -1 makes a second call harmless and marks the pair for removal by the loop.
    par.estacao = par.servidor = -1;
}

void RelayTcp::laco() {
    char buffer[65536];
    while (!fim_) {
        // Reads and clears the order in one step, ahead of the freeze check, so links can be cut
        // while the relay is frozen.
        if (cortarTudo_.exchange(false)) {
            for (Par& p : pares_) fecha(p);
        }
        // Closed pairs are removed only here, since removing one mid-round would shift the others
        // away from their entries in fds.
        std::erase_if(pares_, [](const Par& p) { return p.estacao < 0; });
        if (congelado_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::vector<pollfd> fds;
        fds.push_back({escuta_, POLLIN, 0});
        for (const Par& p : pares_) {
            fds.push_back({p.estacao, POLLIN, 0});
            fds.push_back({p.servidor, POLLIN, 0});
        }
        // Links accepted in this round have no poll entry yet. With two links fds holds 5 entries,
        // and a third link would look for its own at index 5, past the end.
        const std::size_t quantos = pares_.size();
        if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int estacao = ::accept(escuta_, nullptr, nullptr);
            const int servidor = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = local(destino_);
            if (estacao >= 0 &&
                ::connect(servidor, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                pares_.push_back({estacao, servidor, false});
            } else {
                if (estacao >= 0) ::close(estacao);
                ::close(servidor);
            }
        }
        for (std::size_t i = 0; i < quantos; ++i) {
            Par& p = pares_[i];
            const pollfd& daEstacao = fds[1 + i * 2];
            const pollfd& doServidor = fds[2 + i * 2];
            if (daEstacao.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(p.estacao, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    fecha(p);
                    continue;
                }
                bool disparou = false;
                Falha falha = Falha::CortaAntes;
                {
                    // The text is sought within the bytes of one recv, and clearing it makes each
                    // order fire once.
                    const std::lock_guard<std::mutex> guarda(trava_);
                    if (!gatilho_.empty() &&
                        std::string_view(buffer, static_cast<std::size_t>(n)).find(gatilho_) !=
                            std::string_view::npos) {
                        disparou = true;
                        falha = falha_;
                        gatilho_.clear();
                    }
                }
                if (disparou) ++disparos_;
                if (disparou && falha == Falha::CortaAntes) {
                    fecha(p);
                    continue;
                }
                // The bytes just read are dropped, while those of links not yet visited wait in
                // their sockets until the relay resumes.
                if (disparou && falha == Falha::CongelaAntes) {
                    congelado_ = true;
                    break;
                }
                if (!enviaTudo(p.servidor, buffer, n)) {
                    fecha(p);
                    continue;
                }
                // Set after forwarding, so the server acts on the text; its next bytes are then
                // read, thrown away and the link closed.
                if (disparou && falha == Falha::CortaDepois) p.cortarNaResposta = true;
                if (disparou && falha == Falha::CongelaDepois) {
                    congelado_ = true;
                    break;
                }
            }
            if (p.estacao >= 0 && (doServidor.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(p.servidor, buffer, sizeof buffer, 0);
                if (n <= 0 || p.cortarNaResposta) {
                    fecha(p);
                    continue;
                }
                if (!enviaTudo(p.estacao, buffer, n)) fecha(p);
            }
        }
    }
}

}  // namespace testdb
