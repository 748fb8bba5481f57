#pragma once
// The settings dialog of a serial reader ("Leitor CodBar", "Leitor RFID"): port,
// rate, data bits, stop bits, parity and flow control of the port.

#include "devices/porta_serial.h"
#include "printing/dialogos_impressao.h"

namespace devices {

class TF_ConfiguraPorta : public printing::DialogoSimples {
  public:
    TF_ConfiguraPorta();
    // Shows the port's settings; OK writes them back into `config`.
    bool Executa(ui::Dialogs& dialogs, ConfiguracaoPorta& config);
};

}  // namespace devices
