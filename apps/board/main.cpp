// controlpoint-board: the supervisor's board of the kill floor, in the browser.
//
//   controlpoint-board [--address A] [--port N] SERVER
//
// Serves one page on 127.0.0.1:8080 by default, there only to the names of loopback
// itself. On any other address it requires the token of the setting board_token: a
// browser opens /?token=… once and keeps it in a cookie; scripts send
// "Authorization: Bearer …". A port already in use stops the start with status 1.
// SERVER is an SQLite file, a postgresql:// URL or a key=value connection string; on
// PostgreSQL use a login of the role cp_quadro, which may only read.

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "board/servidor.h"
#include "platform/sys/settings.h"

namespace {

void uso(std::ostream& saida) {
    saida << "usage: controlpoint-board [--address ADDRESS] [--port PORT] SERVER\n"
             "  --address  where to listen (default 127.0.0.1; another address needs the setting "
             "board_token)\n"
             "  --port     the port (default 8080)\n"
             "SERVER: an SQLite file, a postgresql:// URL or a key=value connection string\n";
}

int erro(const std::string& texto) {
    std::cerr << "controlpoint-board: " << texto << "\n";
    uso(std::cerr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    quadro::Opcoes opcoes;
    std::string servidor;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            uso(std::cout);
            return 0;
        }
        if (a == "--address" || a == "--port") {
            if (i + 1 >= argc) return erro(a + " needs a value");
            const std::string v = argv[++i];
            if (a == "--address") {
                opcoes.endereco = v;
            } else {
                int porta = 0;
                const auto [fim, e] = std::from_chars(v.data(), v.data() + v.size(), porta);
                if (e != std::errc() || fim != v.data() + v.size() || porta < 0 || porta > 65535)
                    return erro("--port " + v + " is not a port number");
                opcoes.porta = porta;
            }
        } else if (a.rfind("--", 0) == 0) {
            return erro("unknown option " + a);
        } else if (servidor.empty()) {
            servidor = a;
        } else {
            return erro("one SERVER only");
        }
    }
    if (servidor.empty()) return erro("SERVER is missing");
    opcoes.servidor = servidor;
    if (const auto token = sys::setting("board_token")) opcoes.token = *token;

    // SIGINT and SIGTERM end the board in order: a thread waits for them.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    // A socket for each open page: a control room's pages and then some, whatever
    // the shell's or the service manager's default soft limit.
    rlimit arquivos{};
    if (getrlimit(RLIMIT_NOFILE, &arquivos) == 0 && arquivos.rlim_cur < 4096) {
        arquivos.rlim_cur = std::min<rlim_t>(4096, arquivos.rlim_max);
        setrlimit(RLIMIT_NOFILE, &arquivos);
    }

    quadro::Servidor quadroServidor(opcoes);
    try {
        quadroServidor.Liga();
    } catch (const std::exception& e) {
        std::cerr << "controlpoint-board: " << e.what() << "\n";
        return 1;
    }
    std::thread espera([&] {
        int sinal = 0;
        sigwait(&sinais, &sinal);
        quadroServidor.Para();
    });
    espera.detach();
    std::cout << "Quadro em http://" << opcoes.endereco << ":" << quadroServidor.porta() << "/"
              << std::endl;
    try {
        quadroServidor.Roda();
    } catch (const std::exception& e) {
        std::cerr << "controlpoint-board: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
