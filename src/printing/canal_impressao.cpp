#include "printing/canal_impressao.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/sys/encoding.h"
#include "platform/sys/settings.h"
#include "platform/sys/texto.h"

namespace printing {

namespace {

// "LPT1" → 1 when the name is the prefix followed by a number, else 0.
int numeroDe(const std::string& nome, const char* prefixo) {
    const std::size_t n = std::strlen(prefixo);
    if (nome.size() <= n || nome.compare(0, n, prefixo) != 0) return 0;
    int numero = 0;
    for (std::size_t i = n; i < nome.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(nome[i])) || numero > 999) return 0;
        numero = numero * 10 + (nome[i] - '0');
    }
    return numero;
}

using sys::maiusculas;

bool vazio(const std::string& texto) { return sys::aparado(texto).empty(); }

// How long a device may take nothing before a label write to it fails.
constexpr int kEsperaEscritaMs = 5000;

[[noreturn]] void falhaSistema(const std::string& onde) {
    throw std::system_error(errno, std::generic_category(), onde);
}

}  // namespace

DestinoPorta ResolvePorta(const std::string& porta) {
    const std::string nome = maiusculas(porta);
    std::string chave = "port_" + porta;
    for (char& c : chave) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const auto mapeada = sys::setting(chave); mapeada && !mapeada->empty()) {
        if (maiusculas(*mapeada) == "CUPS") return {DestinoPorta::Tipo::ImpressoraSistema, ""};
        const bool dispositivo = mapeada->rfind("/dev/", 0) == 0;
        return {dispositivo ? DestinoPorta::Tipo::Dispositivo : DestinoPorta::Tipo::Arquivo, *mapeada};
    }
    if (nome == "TSPRN") return {DestinoPorta::Tipo::ImpressoraSistema, ""};
    if (nome == "PRN") return ResolvePorta("LPT1");
    if (const int lpt = numeroDe(nome, "LPT"))
        return {DestinoPorta::Tipo::Dispositivo, "/dev/usb/lp" + std::to_string(lpt - 1)};
    if (const int com = numeroDe(nome, "COM"))
        return {DestinoPorta::Tipo::Dispositivo, "/dev/ttyS" + std::to_string(com - 1)};
    return {DestinoPorta::Tipo::Arquivo, porta};
}

// What a channel writes into: a file or device, or a raw job of the system printer
// that is handed to the spooler when it closes.
struct CanalLinhas::Saida {
    DestinoPorta destino;
    int fd = -1;
    std::string trabalho;  // the system printer's job, sent whole at close
    bool aberta = false;

    explicit Saida(DestinoPorta d) : destino(std::move(d)) {}
    ~Saida() {
        if (fd >= 0) ::close(fd);
    }

    // A connection to the print server whose every wait (connecting, each answer) ends
    // after the label's limit: a server that accepts and never answers must not
    // freeze the station.
    struct ConexaoCups {
        http_t* http = nullptr;
        ConexaoCups() {
            http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kEsperaEscritaMs,
                                nullptr);
            if (!http) {
                errno = EHOSTUNREACH;
                falhaSistema(std::string("impressora do sistema (servidor ") + cupsServer() + ")");
            }
            httpSetTimeout(http, kEsperaEscritaMs / 1000.0, [](http_t*, void*) { return 0; }, nullptr);
        }
        ~ConexaoCups() { httpClose(http); }
        ConexaoCups(const ConexaoCups&) = delete;
        ConexaoCups& operator=(const ConexaoCups&) = delete;
    };

    // The default destination must exist before anything is written for it.
    static std::string impressoraPadrao(ConexaoCups& cups) {
        cups_dest_t* destinos = nullptr;
        const int quantos = cupsGetDests2(cups.http, &destinos);
        if (quantos == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
            cupsFreeDests(quantos, destinos);
            throw std::runtime_error(std::string("A impressora do sistema não respondeu: ") + cupsLastErrorString());
        }
        cups_dest_t* padrao = cupsGetDest(nullptr, nullptr, quantos, destinos);
        std::string nome = padrao ? padrao->name : "";
        cupsFreeDests(quantos, destinos);
        return nome;
    }

    void abre() {
        if (destino.tipo == DestinoPorta::Tipo::ImpressoraSistema) {
            ConexaoCups cups;
            if (impressoraPadrao(cups).empty()) {
                errno = ENODEV;
                falhaSistema("no default printer");
            }
        } else {
            // Devices are never created; a file is created or emptied. Writes never block
            // without limit (a file ignores the flag; a device or line honours it).
            const int flags = destino.tipo == DestinoPorta::Tipo::Dispositivo
                                  ? O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK
                                  : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
            fd = ::open(destino.caminho.c_str(), flags, 0644);
            if (fd < 0) falhaSistema(destino.caminho);
        }
        aberta = true;
    }

    void escreve(const std::string& bytes) {
        if (destino.tipo == DestinoPorta::Tipo::ImpressoraSistema) {
            trabalho += bytes;
            return;
        }
        std::size_t feito = 0;
        while (feito < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A printer that takes nothing (out of paper, off line) must not stall the
                // station: it gets a while to take the next bytes, then the write fails.
                pollfd p{fd, POLLOUT, 0};
                const int pronto = ::poll(&p, 1, kEsperaEscritaMs);
                if (pronto < 0 && errno == EINTR) continue;
                if (pronto <= 0) {
                    errno = ETIMEDOUT;
                    falhaSistema(destino.caminho);
                }
                continue;
            }
            if (n < 0) falhaSistema(destino.caminho);
            feito += static_cast<std::size_t>(n);
        }
    }

    void fecha() {
        if (!aberta) return;
        aberta = false;
        if (destino.tipo != DestinoPorta::Tipo::ImpressoraSistema) {
            const int f = fd;
            fd = -1;
            if (::close(f) != 0) falhaSistema(destino.caminho);
            return;
        }
        ConexaoCups cups;
        const std::string impressora = impressoraPadrao(cups);
        if (impressora.empty()) {
            errno = ENODEV;
            falhaSistema("no default printer");
        }
        const int job = cupsCreateJob(cups.http, impressora.c_str(), "Etiqueta", 0, nullptr);
        if (job <= 0) throw std::runtime_error(cupsLastErrorString());
        if (cupsStartDocument(cups.http, impressora.c_str(), job, "Etiqueta", CUPS_FORMAT_RAW, 1) !=
                HTTP_STATUS_CONTINUE ||
            cupsWriteRequestData(cups.http, trabalho.data(), trabalho.size()) != HTTP_STATUS_CONTINUE ||
            cupsFinishDocument(cups.http, impressora.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
            const std::string erro = cupsLastErrorString();
            cupsCancelJob2(cups.http, impressora.c_str(), job, 0);
            throw std::runtime_error(erro);
        }
        trabalho.clear();
    }
};

CanalLinhas::CanalLinhas() = default;

CanalLinhas::~CanalLinhas() {
    try {
        Close();
    } catch (...) {
        // A channel dropped after an error is closed quietly: the first error stands.
    }
}

void CanalLinhas::Open(const std::string& porta) {
    if (vazio(porta)) throw std::runtime_error(kPortaNaoInformada);
    saida_ = std::make_unique<Saida>(ResolvePorta(porta));
    saida_->abre();
}

void CanalLinhas::WriteLine(const std::string& texto) { saida_->escreve(sys::utf8ToAnsi(texto) + "\r\n"); }

void CanalLinhas::Close() {
    if (!saida_) return;
    auto saida = std::move(saida_);
    saida->fecha();
}

bool CanalLinhas::aberto() const { return saida_ && saida_->aberta; }

namespace {
// The port as the operator knows it: "TSPRN" is a name of the configuration only.
std::string PortaParaOperador(const std::string& porta) {
    return porta == "TSPRN" ? std::string("a ") + kImpressoraSistema : "a porta " + porta + " da impressora";
}
}  // namespace

void EnviarTextoImpressora(const std::string& texto, const std::string& porta) {
    if (vazio(texto)) return;
    if (vazio(porta)) throw std::runtime_error(kPortaNaoInformada);
    std::unique_ptr<CanalLinhas::Saida> saida;
    try {
        saida = std::make_unique<CanalLinhas::Saida>(ResolvePorta(porta));
    } catch (...) {
        throw std::runtime_error("Problemas ao abrir conexão com " + PortaParaOperador(porta) + " !");
    }
    try {
        saida->abre();
    } catch (...) {
        throw std::runtime_error("Problemas ao abrir " + PortaParaOperador(porta) + " !");
    }
    bool escreveu = true;
    try {
        saida->escreve(texto + "\r\n");
    } catch (...) {
        escreveu = false;
    }
    try {
        saida->fecha();
    } catch (...) {
        throw std::runtime_error("Problemas ao fechar a conexão com a impressora !");
    }
    if (!escreveu) throw std::runtime_error("Problemas ao enviar dados para a impressora !");
}

CanalBytes::CanalBytes() = default;

CanalBytes::~CanalBytes() {
    try {
        Fecha();
    } catch (...) {
        // Dropped after an error: the first error stands.
    }
}

bool CanalBytes::Abre(const std::string& porta) {
    if (vazio(porta)) return false;
    const std::string nome = maiusculas(porta);
    DestinoPorta destino = ResolvePorta(porta);
    // The graphic channel hands "PRN" to the system printer as well, unless the station maps it.
    if (nome == "PRN" && !sys::setting("port_prn")) destino = DestinoPorta{DestinoPorta::Tipo::ImpressoraSistema, ""};
    auto saida = std::make_unique<CanalLinhas::Saida>(destino);
    try {
        saida->abre();
    } catch (...) {
        return false;
    }
    saida_ = std::move(saida);
    return true;
}

void CanalBytes::Escreve(const std::string& bytes) { saida_->escreve(bytes); }

void CanalBytes::Fecha() {
    if (!saida_) return;
    auto saida = std::move(saida_);
    saida->fecha();
}

}  // namespace printing
