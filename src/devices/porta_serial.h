#pragma once
// A serial reader as the control point sees it: a port with its basic settings that
// delivers bytes, and the packet framer that turns them into readings. The port runs
// on the screen's event loop; tests and the Qt implementation provide it.

#include <functional>
#include <memory>
#include <string>

namespace devices {

// The basic settings of a port, as PORT.INI stores them.
struct ConfiguracaoPorta {
    std::string Port = "COM1";
    int BaudRate = 9600;
    int DataBits = 8;
    std::string StopBits = "1";        // "1", "1.5" or "2"
    std::string Parity = "None";       // "None", "Odd", "Even", "Mark", "Space"
    std::string FlowControl = "None";  // "None", "Hardware", "Software"
};

class PortaSerial {
  public:
    virtual ~PortaSerial() = default;
    ConfiguracaoPorta config;
    // Bytes as they arrive; `silencio` after a short pause without bytes.
    std::function<void(const std::string&)> aoReceber;
    std::function<void()> aoSilencio;

    // Opens the port with `config`; false (and a reason in `erro`) when it cannot.
    virtual bool open(std::string& erro) = 0;
    virtual void close() = 0;
    virtual bool connected() const = 0;
    virtual void clearBuffers() = 0;
};

using FabricaPortas = std::function<std::unique_ptr<PortaSerial>()>;

// Cuts a reader's bytes into packets: the start string (when set) opens a packet and
// is removed, the stop string closes it and is removed. Without a stop string a
// packet ends at a line end (CR or LF) or after a pause of the line (silencio).
// Empty packets are not delivered; a packet longer than kMaximo is discarded up to its
// end; a packet whose stop string is lost (a new start string comes first, or the line
// pauses) is dropped, never joined to the next.
class ComDataPacket {
  public:
    std::string StartString;
    std::string StopString;
    std::function<void(const std::string&)> OnPacket;
    static constexpr std::size_t kMaximo = 4096;

    void recebe(const std::string& bytes);
    void silencio();
    void limpa() { buffer_.clear(), dentro_ = false, descartando_ = false; }

  private:
    void entrega(const std::string& pacote);
    std::string buffer_;
    bool dentro_ = false;
    bool descartando_ = false;
};

}  // namespace devices
