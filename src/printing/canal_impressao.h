#pragma once
// Labels leave the module as text written to a printer port. A port is a short name:
// "TSPRN" is the workstation's default system printer, the device names (PRN, LPTn,
// COMn) reach their devices, "host:port" a network printer's raw port, and any other
// name is a file.

#include <functional>
#include <memory>
#include <string>

namespace printing {

// What the operator calls the "TSPRN" port in messages.
inline constexpr const char* kImpressoraSistema = "impressora do sistema";

// Where a port name leads on this workstation.
struct DestinoPorta {
    enum class Tipo { ImpressoraSistema, Dispositivo, Arquivo, Rede };
    Tipo tipo = Tipo::Arquivo;
    std::string caminho;  // the device, file or host:port; empty for the system printer
};

// Maps a port name: a setting "port_<name>" (environment CONTROLPOINT_PORT_<NAME>)
// names a device, file or host:port for it, or "cups" for the system printer;
// otherwise "TSPRN" is the default system printer, "LPTn" /dev/usb/lp(n-1), "PRN"
// LPT1's device, "COMn" /dev/ttyS(n-1), "host:port" (a name or address, a colon and
// a port number; "[v6]:port" too) a raw TCP connection, and any other name is a file.
DestinoPorta ResolvePorta(const std::string& porta);

// The port as the operator and the log read it: "impressora do sistema" for the system
// printer, else the name, followed by where a setting sends it when that differs (`curto`:
// a file's name without its folder, for the status strip).
std::string NomeDaPorta(const std::string& porta, bool curto = false);

// Every label write waits at most this long in all (connecting, each answer of a print
// server, each byte a device will not take).
inline constexpr int kEsperaImpressoraMs = 5000;

// How often a label text is tried. A try that failed before a byte of the label went out
// (the port did not open, the printer refused it unsent) is the only one tried again: a
// label sent in part is never sent twice.
inline constexpr int kTentativasEtiqueta = 1;

// How a screen waits for a label write: the write runs inside `espera`, which a
// window-owning screen runs off its thread while it keeps painting. Every write of this
// thread goes through the EsperaImpressao made last, until it is destroyed.
using Espera = std::function<void(const std::function<void()>&)>;
class EsperaImpressao {
  public:
    explicit EsperaImpressao(Espera espera);
    ~EsperaImpressao();
    EsperaImpressao(const EsperaImpressao&) = delete;
    EsperaImpressao& operator=(const EsperaImpressao&) = delete;
};

// Runs other long work of a label (filling a large template) the way a write runs:
// inside the screen's wait, off its thread, its error raised here.
void ForaDaTela(const std::function<void()>& trabalho);

// Sends one label text (a filled template) to a port as one unit: a file receives it
// in UTF-8 followed by CR LF; the system printer gets it as one raw job. A text made
// only of blanks and controls is not sent. Failures raise with the four messages of
// the print channel ("Problemas ao abrir conexão com a porta ...", "Problemas ao
// abrir a porta ...", "Problemas ao enviar dados para a impressora !", "Problemas ao
// fechar a conexão com a impressora !") followed by where the write went and the cause
// ("(TSPRN → /dev/full: Não há espaço disponível no dispositivo)"); an empty port name
// is refused first.
// A network printer or a device is asked for its host status (~HS) before the label,
// unless the setting label_status_<port> (else label_status) is off: a fault it reports
// (no paper, paused, head open, no ribbon, buffer full) or no answer refuses the label
// unsent. It is asked again after the label: a fault or no answer then is returned as
// the warning kNaoConfirmada with its cause (the label may have printed); "" when the
// printer confirmed it or was not asked.
std::string EnviarTextoImpressora(const std::string& texto, const std::string& porta);

// The warning of a label the printer did not confirm after taking it.
inline constexpr const char* kNaoConfirmada = "etiqueta não confirmada pela impressora – confira";

// The line channel of fixed-width labels: each line in the suite's 8-bit code page,
// followed by CR LF. Errors raise with where the write went and the cause
// ("TSPRN → /dev/full: Não há espaço disponível no dispositivo"). Opening names the
// port; closing (or destroying the channel) opens it, sends the lines and ends the
// print job, so a port that cannot be opened fails at the closing.
class CanalLinhas {
  public:
    CanalLinhas();
    ~CanalLinhas();
    CanalLinhas(const CanalLinhas&) = delete;
    CanalLinhas& operator=(const CanalLinhas&) = delete;

    void Open(const std::string& porta);
    // Lines are sent together when the channel closes: one bounded write a label.
    void WriteLine(const std::string& texto);
    void Close();

    struct Saida;

  private:
    std::unique_ptr<Saida> saida_;
    std::string linhas_;
    std::string onde_;
};

// The graphic-file channel: bytes as they are, "TSPRN" and "PRN" to the system
// printer, any other name opened as a device or file.
class CanalBytes {
  public:
    CanalBytes();
    ~CanalBytes();
    CanalBytes(const CanalBytes&) = delete;
    CanalBytes& operator=(const CanalBytes&) = delete;
    // False (nothing raised) when the port cannot be opened.
    bool Abre(const std::string& porta);
    // Raise with where the write went and the cause on failure.
    void Escreve(const std::string& bytes);
    void Fecha();

  private:
    std::unique_ptr<CanalLinhas::Saida> saida_;
    std::string onde_;
};

// The message an empty port name is refused with.
inline constexpr const char* kPortaNaoInformada = "A porta da impressora não foi informada!";

}  // namespace printing
