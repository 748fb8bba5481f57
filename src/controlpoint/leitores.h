#pragma once
// The station's two serial readers, the ear-tag (barcode) reader and the RFID
// reader: their ports, packet framers and settings, and the order in which their
// readings are handled. The screen decides what a reading means; this only brings
// readings in, one at a time.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/porta_serial.h"
#include "devices/rotinas7.h"
#include "platform/db/connection.h"
#include "ui/dialogs.h"

namespace controlpoint {

// The status strip's word for a reader whose port did not open, with the key that
// opens it again.
inline constexpr const char* kStatusLeitorAusente = "AUSENTE – Ctrl+L";
inline constexpr const char* kStatusRFIDAusente = "AUSENTE – Ctrl+R";

class Leitores {
  public:
    using AoLer = std::function<void(const std::string& pacote)>;

    // Without a factory the station has no serial ports (tests, a keyboard station).
    // Packets reach `brinco` and `rfid` in UTF-8, on the screen's own loop.
    Leitores(const devices::FabricaPortas& fabrica, ui::Dialogs& dialogs, AoLer brinco, AoLer rfid);

    devices::TParametrizacaoPeriferico parametroPeriferico;
    std::unique_ptr<devices::PortaSerial> ComPort, ComPortRFID;
    devices::ComDataPacket ComDataPacket, ComDataPacketRFID;

    // The station's peripheral settings of its company.
    void CarregaParametrizacaoPeriferico(db::Connection& db, int empresa,
                                         const std::string& estacao);
    bool UsaRFID() const { return parametroPeriferico.AtivaLeitor2 == 1; }
    // Opens the readers the settings name (serial ones only). A port that does not open
    // is told in a box and logged at error with its cause; it stays the reader's state
    // (FalhaLeitor, FalhaRFID) until it opens.
    void AbreLeitorCodigoBarras();
    void AbreLeitorRFID();
    // The port dialog of one reader: closes it, lets the operator set it up, stores
    // the settings and opens it again, framing its packets with the station's start and
    // stop strings as before; `depois` runs before the closing ends.
    void ConfiguraAMao(bool rfid, const std::function<void()>& depois);
    // Closes both ports, keeping their settings in PORT.INI.
    void Fecha(const std::function<void()>& depois);
    bool LeitorLigado() const { return ComPort && ComPort->connected(); }
    bool RFIDLigado() const { return ComPortRFID && ComPortRFID->connected(); }
    // Why the reader's port did not open at its last try ("" once it opened, or before
    // any try).
    const std::string& FalhaLeitor() const { return falhaLeitor_; }
    const std::string& FalhaRFID() const { return falhaRFID_; }
    // The screen closes or re-opens a port itself: a lamp going out then is no loss.
    bool FechandoPortas() const { return fechandoPortas_; }

    // Runs `trata` through `executa`, or, when a reading is being handled (a notice of
    // it lets the window's events run), once that one is over, in arrival order.
    void Leitura(const std::function<void()>& trata,
                 const std::function<void(const std::function<void()>&)>& executa);

  private:
    ui::Dialogs& dialogs_;
    bool lendo_ = false;
    bool fechandoPortas_ = false;
    std::string falhaLeitor_, falhaRFID_;
    // Keeps and logs the outcome of a try to open a reader's port.
    void AnotaAbertura(bool rfid, bool aberta, const std::string& motivo);
    std::vector<std::function<void()>> leiturasPendentes_;
};

}  // namespace controlpoint
