#pragma once
// Labels leave the module as text written to a printer port. A port is a short name:
// "TSPRN" is the workstation's default system printer, the device names (PRN, LPTn,
// COMn) reach their devices, and any other name is a file.

#include <memory>
#include <string>

namespace printing {

// What the operator calls the "TSPRN" port in messages.
inline constexpr const char* kImpressoraSistema = "impressora do sistema";

// Where a port name leads on this workstation.
struct DestinoPorta {
    enum class Tipo { ImpressoraSistema, Dispositivo, Arquivo };
    Tipo tipo = Tipo::Arquivo;
    std::string caminho;  // the device or file; empty for the system printer
};

// Maps a port name: a setting "port_<name>" (environment CONTROLPOINT_PORT_<NAME>)
// names a device or file for it, or "cups" for the system printer; otherwise "TSPRN"
// is the default system printer, "LPTn" /dev/usb/lp(n-1), "PRN" LPT1's device, "COMn"
// /dev/ttyS(n-1), and any other name is a file path.
DestinoPorta ResolvePorta(const std::string& porta);

// Sends one label text (a filled template) to a port as one unit: a file receives it
// in UTF-8 followed by CR LF; the system printer gets it as one raw job. A text made
// only of blanks and controls is not sent. Failures raise with the four messages of
// the print channel ("Problemas ao abrir conexão com a porta ...", "Problemas ao
// abrir a porta ...", "Problemas ao enviar dados para a impressora !", "Problemas ao
// fechar a conexão com a impressora !"); an empty port name is refused first.
void EnviarTextoImpressora(const std::string& texto, const std::string& porta);

// The line channel of fixed-width labels: each line in the suite's 8-bit code page,
// followed by CR LF. Errors are the system's, raised with its message. Closing (or
// destroying the channel) ends the print job.
class CanalLinhas {
public:
    CanalLinhas();
    ~CanalLinhas();
    CanalLinhas(const CanalLinhas&) = delete;
    CanalLinhas& operator=(const CanalLinhas&) = delete;

    void Open(const std::string& porta);
    void WriteLine(const std::string& texto);
    void Close();
    bool aberto() const;

    struct Saida;

private:
    std::unique_ptr<Saida> saida_;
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
    // Raise with the system's message on failure.
    void Escreve(const std::string& bytes);
    void Fecha();

private:
    std::unique_ptr<CanalLinhas::Saida> saida_;
};

// The message an empty port name is refused with.
inline constexpr const char* kPortaNaoInformada = "A porta da impressora não foi informada!";

}  // namespace printing
