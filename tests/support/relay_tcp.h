#pragma once
// A TCP relay on 127.0.0.1 between the station and its database server, which the test
// controls as a failing plant network would behave: it forwards bytes both ways until
// told to freeze (bytes stop, nothing is closed, no error reaches either side), to cut
// every link at once, or to cut a link when the station sends a given text (before it
// reaches the server, or once the server has done it and before its answer comes back).

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testdb {

class RelayTcp {
  public:
    // Forwards to `port` on 127.0.0.1.
    explicit RelayTcp(int port);
    ~RelayTcp();
    RelayTcp(const RelayTcp&) = delete;
    RelayTcp& operator=(const RelayTcp&) = delete;

    // The port the station connects to.
    int port() const { return port_; }
    // Stops (or resumes) moving bytes and taking new links, closing nothing.
    void congela(bool congelado) { congelado_ = congelado; }
    // Closes every link now, both sides.
    void corta();
    enum class Falha {
        CortaAntes,   // the link is cut before the server gets the text
        CortaDepois,  // the server gets it; the link is cut as its answer arrives, the answer lost
        CongelaDepois,  // the server gets it; then the whole relay freezes, the answer held
        CongelaAntes,   // the whole relay freezes and the text is lost: the server never gets it
    };
    // What happens when the station next sends `texto`.
    void falhaAo(const std::string& texto, Falha falha);
    // Times a falhaAo trigger fired.
    int disparos() const { return disparos_; }

  private:
    struct Par {
        int estacao = -1;
        int servidor = -1;
        bool cortarNaResposta = false;
    };
    void laco();
    void fecha(Par& par);

    int destino_;
    int escuta_ = -1;
    int port_ = 0;
    std::atomic<bool> congelado_{false};
    std::atomic<bool> fim_{false};
    std::atomic<bool> cortarTudo_{false};
    std::atomic<int> disparos_{0};
    std::mutex trava_;
    std::string gatilho_;
    Falha falha_ = Falha::CortaAntes;
    std::vector<Par> pares_;
    std::thread linha_;
};

}  // namespace testdb
