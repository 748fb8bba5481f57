#pragma once
// The workstation's peripheral parameters (VELTA_PCP.PARAMETRO_BALANCA) and the
// routines that set up, open, remember and close a serial reader.

#include <filesystem>
#include <optional>
#include <string>

#include "devices/porta_serial.h"
#include "platform/db/connection.h"
#include "ui/dialogs.h"

namespace devices {

enum class TParidadePeriferico : unsigned char { ppNenhum, ppPar, ppImpar, ppMarca, ppEspaco };
enum class TControleFluxo : unsigned char { cfNenhum, cfHardware, cfSoftware };

// Parity and flow-control texts of the parameters, compared upper-cased: "NENHUM",
// "PAR", "ÍMPAR", "MARCA", anything else space parity; "NENHUM", "HARDWARE",
// "SOFTWARE", anything else no flow control.
TParidadePeriferico ParidadeDe(const std::string& texto);
TControleFluxo ControleFluxoDe(const std::string& texto);

struct TParametrizacaoPeriferico {
    bool Parametrizado = false;
    bool ArmazenaBuffer = false;
    std::string Balanca;
    std::string PortaComunicacao;
    int TempoEspera = 0;
    std::string CaracterEstab;
    std::string CaracterOsc;
    std::string MascaraStringPeso;
    int UtilizaEstabilizacaoBalanca = 1;
    int UtilizaEstabilizacaoBalancao = 1;
    int TamanhoString = 0;
    int NumeroDecimais = 0;
    int CaracterInicio = 0;
    int CaracterFim = 0;
    int PosicoesInicioPeso = 0;
    int PosicoesInicioEstab = 0;
    int QuantidadeVerificacaoPeso = 0;
    double VariacaoVerificacaoPeso = 0;
    int BitsSegundos = 0;
    int BitsDados = 0;
    double BitsParada = 0;
    TParidadePeriferico Paridade = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxo = TControleFluxo::cfNenhum;
    std::string PortaComunicacaoLeitor;
    std::string TipoLeitor;
    std::string StringInicioLeitor;
    std::string StringFimLeitor;
    int BitsSegundosLeitor = 0;
    int BitsDadosLeitor = 0;
    double BitsParadaLeitor = 0;
    TParidadePeriferico ParidadeLeitor = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxoLeitor = TControleFluxo::cfNenhum;
    int EnviarFeedBackLeitorSerial = 0;
    int AtivaLeitor2 = 0;
    std::string PortaComunicacaoLeitor2;
    std::string TipoLeitor2;
    std::string StringInicioLeitor2;
    std::string StringFimLeitor2;
    int BitsSegundosLeitor2 = 0;
    int BitsDadosLeitor2 = 0;
    double BitsParadaLeitor2 = 0;
    TParidadePeriferico ParidadeLeitor2 = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxoLeitor2 = TControleFluxo::cfNenhum;
    int EnviarFeedBackLeitorSerial2 = 0;
    std::string PortaComunicacaoLeitorPH;
    std::string TipoLeitorPH;
    int BitsSegundosLeitorPH = 0;
    int BitsDadosLeitorPH = 0;
    double BitsParadaLeitorPH = 0;
    TParidadePeriferico ParidadeLeitorPH = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxoLeitorPH = TControleFluxo::cfNenhum;
    int TerminalPossuiLeitorPH = 0;
    std::string StringInicioLeitorPH;
    std::string StringFimLeitorPH;
    int TamanhoMedicaoPH = 0;
    int PosicaoInicioMedicaoPH = 0;
    int NumeroDecimaisMedicaoPH = 0;
    bool UsaSpoolImpressaoEtiqueta = false;
    int TerminalSemPortaSerial = 0;
    int terminalDIF = 0;
};

// The station's row for the company, or the defaults when there is none. Port names
// are upper-cased, except device paths ("/dev/..."), which name a file as they are.
TParametrizacaoPeriferico CarregaParametrizacaoPeriferico(db::Connection& c, int codigoEmpresa,
                                                          const std::string& nomeEstacao);

// The module's folder in the temporary folder, "CORVANTA/" (created when missing).
std::filesystem::path PastaTemporaria();

// The device of a serial port name: a setting "port_<name>" when there is one, a
// path as it is, COMn as /dev/ttyS(n-1).
std::string DispositivoSerial(const std::string& porta);

// Whether the port's device can be opened for exclusive use now: a missing device or
// one in use by another program counts as missing.
bool PortaExiste(const std::string& porta);
// Why it cannot, in Portuguese ("/dev/ttyUSB0: Arquivo ou diretório inexistente",
// "/dev/ttyS2: em uso por outro programa"); "" when it can.
std::string MotivoPortaIndisponivel(const std::string& porta);

// The basic settings of a port kept in an INI file, section = the port component's
// name ("ComPort", "ComPortRFID"). Writing never raises; reading gives nothing when
// the file or the section is missing.
void GravaConfiguracaoPorta(const ConfiguracaoPorta& config, const std::string& secao,
                            const std::filesystem::path& pasta = {},
                            const std::string& arquivo = "PORT.INI");
std::optional<ConfiguracaoPorta> LeConfiguracaoPorta(const std::string& secao,
                                                     const std::filesystem::path& pasta = {},
                                                     const std::string& arquivo = "PORT.INI");

// Applies the parameters of the first reader (or the RFID reader) to a port's
// settings, with the mappings of the parameters: rates other than 2400 to 38400 keep
// the current rate, data bits other than 5 to 8 keep the current ones, stop bits other
// than 1 and 1.5 give two.
void AplicaParametros(ConfiguracaoPorta& config, const std::string& porta, int bits, int dados,
                      double parada, TParidadePeriferico paridade, TControleFluxo fluxo);

// Closes an open port, writing its settings into PastaTemporaria()/PORT.INI first
// (a failure to write is ignored).
void FechaPorta(PortaSerial& porta, const std::string& secao);

// Sets up and opens the first reader: the station's parameters (or, for a station
// without a row, the port's section of PORT.INI), the framer's start and stop strings
// (kept for the port even when it does not open now, so that opening it later by hand
// frames its packets as the station says), the exclusive-use check with its warning.
// True when the port opened; otherwise `motivo`, when given, says why in Portuguese
// (a failure after the check shows no warning).
bool ConfiguraLeitor(PortaSerial& porta, ComDataPacket& framer, const TParametrizacaoPeriferico& p,
                     ui::Dialogs& dialogs, const std::string& secao, std::string* motivo = nullptr);
// The same for the RFID reader: no exclusive-use check, start and stop strings only
// when set, and a failure to open shows the warning.
bool ConfiguraLeitor2(PortaSerial& porta, ComDataPacket& framer, const TParametrizacaoPeriferico& p,
                      ui::Dialogs& dialogs, const std::string& secao,
                      std::string* motivo = nullptr);

// The warning of a port that does not exist or is busy.
std::string AvisoPortaIndisponivel(const std::string& porta);
inline constexpr const char* kTituloAdvertencia = ".:: Advertência ::.";

}  // namespace devices
