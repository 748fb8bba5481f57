#include "printing/canal_impressao.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/sys/encoding.h"
#include "platform/sys/settings.h"
#include "platform/sys/stop_request.h"
#include "platform/sys/system_error.h"
#include "platform/sys/text.h"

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

using sys::upper;

bool vazio(const std::string& texto) {
    return sys::trimmed(texto).empty();
}

// How long a device may take nothing before a label write to it fails.
constexpr int kEsperaEscritaMs = kEsperaImpressoraMs;

[[noreturn]] void falhaSistema(const std::string& onde) {
    // The plant reads the cause in its own language, whatever the machine's locale.
    const int numero = errno;
    throw std::runtime_error(onde + ": " + sys::systemErrorText(numero));
}

// The end of one label write's time.
struct Prazo {
    std::chrono::steady_clock::time_point fim =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kEsperaImpressoraMs);
    int restanteMs() const {
        // The program is ending: the label fails now rather than at its deadline.
        if (sys::stopRequested()) return 0;
        const auto r = std::chrono::duration_cast<std::chrono::milliseconds>(
            fim - std::chrono::steady_clock::now());
        return r.count() > 0 ? static_cast<int>(r.count()) : 0;
    }
};

// "host:port" or "[v6]:port": the host and the port; nothing for any other name.
std::optional<std::pair<std::string, std::string>> enderecoDeRede(const std::string& nome) {
    const auto dois = nome.rfind(':');
    if (dois == std::string::npos || dois == 0 || dois + 1 >= nome.size() ||
        nome.size() - dois - 1 > 5)
        return std::nullopt;
    const std::string porta = nome.substr(dois + 1);
    for (const char c : porta)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    if (std::stoi(porta) < 1 || std::stoi(porta) > 65535) return std::nullopt;
    std::string host = nome.substr(0, dois);
    if (host.front() == '[' && host.back() == ']')
        return std::pair{host.substr(1, host.size() - 2), porta};
    for (const char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return std::nullopt;
    return std::pair{host, porta};
}

// The screen's way of waiting for a write, while one is set on this thread, and whose
// it is: screens are not always destroyed in the order they were made.
thread_local Espera esperaAtual;
thread_local const EsperaImpressao* donoEspera = nullptr;

// Runs a write through the screen's wait (off its thread), its error raised here.
void naEspera(const std::function<void()>& escrita) {
    if (!esperaAtual) return escrita();
    std::exception_ptr erro;
    esperaAtual([&] {
        try {
            escrita();
        } catch (...) {
            erro = std::current_exception();
        }
    });
    if (erro) std::rethrow_exception(erro);
}

}  // namespace

EsperaImpressao::EsperaImpressao(Espera espera) {
    esperaAtual = std::move(espera);
    donoEspera = this;
}

EsperaImpressao::~EsperaImpressao() {
    if (donoEspera != this) return;
    esperaAtual = nullptr;
    donoEspera = nullptr;
}

DestinoPorta ResolvePorta(const std::string& porta) {
    const std::string nome = upper(porta);
    std::string chave = "port_" + porta;
    for (char& c : chave) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const auto mapeada = sys::setting(chave); mapeada && !mapeada->empty()) {
        if (upper(*mapeada) == "CUPS") return {DestinoPorta::Tipo::ImpressoraSistema, ""};
        if (enderecoDeRede(*mapeada)) return {DestinoPorta::Tipo::Rede, *mapeada};
        const bool dispositivo = mapeada->rfind("/dev/", 0) == 0;
        return {dispositivo ? DestinoPorta::Tipo::Dispositivo : DestinoPorta::Tipo::Arquivo,
                *mapeada};
    }
    if (nome == "TSPRN" || nome == "CUPS") return {DestinoPorta::Tipo::ImpressoraSistema, ""};
    // A printer's raw port on the network, never a file of that name.
    if (enderecoDeRede(porta)) return {DestinoPorta::Tipo::Rede, porta};
    if (nome == "PRN") return ResolvePorta("LPT1");
    if (const int lpt = numeroDe(nome, "LPT"))
        return {DestinoPorta::Tipo::Dispositivo, "/dev/usb/lp" + std::to_string(lpt - 1)};
    if (const int com = numeroDe(nome, "COM"))
        return {DestinoPorta::Tipo::Dispositivo, "/dev/ttyS" + std::to_string(com - 1)};
    return {DestinoPorta::Tipo::Arquivo, porta};
}

// What a channel writes into: a file, a device, a printer's raw TCP port, or a raw job
// of the system printer that is handed to the spooler when it closes. One write of a
// label, from opening to closing, gets kEsperaImpressoraMs for every wait together.
struct CanalLinhas::Saida {
    DestinoPorta destino;
    Prazo prazo;
    int fd = -1;
    std::string trabalho;  // the system printer's job, sent whole at close
    bool aberta = false;

    explicit Saida(DestinoPorta d) : destino(std::move(d)) {}
    ~Saida() {
        if (fd >= 0) ::close(fd);
    }

    // A connection to the print server whose every wait (connecting, each answer) ends
    // with the write's time: a server that accepts and never answers must not freeze
    // the station.
    struct ConexaoCups {
        http_t* http = nullptr;
        explicit ConexaoCups(Prazo& prazo) {
            http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                std::max(prazo.restanteMs(), 1), nullptr);
            if (!http) {
                errno = EHOSTUNREACH;
                falhaSistema(std::string(kImpressoraSistema) + " (servidor " + cupsServer() + ")");
            }
            // Looked at every little while: the write's time is for all its waits together.
            httpSetTimeout(
                http, 0.2,
                [](http_t*, void* p) { return static_cast<Prazo*>(p)->restanteMs() > 0 ? 1 : 0; },
                &prazo);
        }
        ~ConexaoCups() { httpClose(http); }
        ConexaoCups(const ConexaoCups&) = delete;
        ConexaoCups& operator=(const ConexaoCups&) = delete;
    };
    std::unique_ptr<ConexaoCups> cups;

    // The default destination must exist before anything is written for it: named by
    // the environment (LPDEST, PRINTER) or asked of the server in one request, so that
    // the write's time bounds it (the library's list of destinations asks more than once).
    std::string impressoraPadrao() {
        for (const char* variavel : {"LPDEST", "PRINTER"})
            if (const char* v = std::getenv(variavel); v && *v)
                return confirmaImpressora(v, variavel);
        ipp_t* pedido = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
        ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        ipp_t* resposta = cupsDoRequest(cups->http, pedido, "/");
        std::unique_ptr<ipp_t, decltype(&ippDelete)> guarda(resposta, ippDelete);
        if (!resposta) {
            if (prazo.restanteMs() == 0)
                throw std::runtime_error(std::string("A impressora do sistema não respondeu em ") +
                                         std::to_string(kEsperaImpressoraMs / 1000) +
                                         " s (servidor " + cupsServer() + ")");
            throw std::runtime_error(std::string("A impressora do sistema não respondeu: ") +
                                     cupsLastErrorString());
        }
        ipp_attribute_t* nome = ippFindAttribute(resposta, "printer-name", IPP_TAG_NAME);
        const char* texto = nome ? ippGetString(nome, 0, nullptr) : nullptr;
        if (!texto || !*texto) {
            errno = ENODEV;
            falhaSistema("no default printer");
        }
        return texto;
    }
    // A printer named by the environment is asked for on this connection first: left to
    // the library, the job's creation looks the name up on connections of its own, whose
    // waits are a minute long, and a server that never answers held the label that long.
    std::string confirmaImpressora(const std::string& nome, const char* variavel) {
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                         ippPort(), "/printers/%s", nome.c_str());
        ipp_t* pedido = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "printer-state");
        ipp_t* resposta = cupsDoRequest(cups->http, pedido, "/");
        std::unique_ptr<ipp_t, decltype(&ippDelete)> guarda(resposta, ippDelete);
        const std::string qual = std::string(kImpressoraSistema) + " " + nome + " (" + variavel +
                                 ", servidor " + cupsServer() + ")";
        if (!resposta && prazo.restanteMs() == 0)
            throw std::runtime_error(qual + " não respondeu em " +
                                     std::to_string(kEsperaImpressoraMs / 1000) + " s");
        if (!resposta || ippGetStatusCode(resposta) > IPP_STATUS_OK_EVENTS_COMPLETE)
            throw std::runtime_error(qual + ": " + cupsLastErrorString());
        return nome;
    }
    std::string impressora;

    void conectaRede() {
        const auto endereco = enderecoDeRede(destino.caminho);
        addrinfo dica{};
        dica.ai_socktype = SOCK_STREAM;
        addrinfo* lista = nullptr;
        const int rc =
            ::getaddrinfo(endereco->first.c_str(), endereco->second.c_str(), &dica, &lista);
        if (rc != 0)
            throw std::runtime_error(
                destino.caminho + ": " +
                (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_AGAIN
                     ? std::string("servidor desconhecido (o nome não foi encontrado)")
                 : rc == EAI_SYSTEM ? sys::systemErrorText(errno)
                                    : "endereço inválido (erro " + std::to_string(rc) + ")"));
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guarda(lista, ::freeaddrinfo);
        int ultimo = ECONNREFUSED;
        for (addrinfo* a = lista; a; a = a->ai_next) {
            const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                   a->ai_protocol);
            if (s < 0) {
                ultimo = errno;
                continue;
            }
            if (::connect(s, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
                pollfd p{s, POLLOUT, 0};
                int pronto;
                do pronto = ::poll(&p, 1, prazo.restanteMs());
                while (pronto < 0 && errno == EINTR);
                int erro = 0;
                socklen_t tamanho = sizeof erro;
                if (pronto > 0 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &erro, &tamanho) == 0 &&
                    erro == 0) {
                    fd = s;
                    return;
                }
                ultimo = pronto == 0 ? ETIMEDOUT : (erro ? erro : errno);
            } else {
                ultimo = errno;
            }
            ::close(s);
        }
        errno = ultimo;
        falhaSistema(destino.caminho);
    }

    void abre() {
        if (destino.tipo == DestinoPorta::Tipo::ImpressoraSistema) {
            cups = std::make_unique<ConexaoCups>(prazo);
            impressora = impressoraPadrao();
        } else if (destino.tipo == DestinoPorta::Tipo::Rede) {
            conectaRede();
        } else {
            // Devices are never created; a file is created or emptied. Writes never block
            // without limit (a file ignores the flag; a device or line honours it).
            const int flags =
                destino.tipo == DestinoPorta::Tipo::Dispositivo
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
            const ssize_t n = ::send(fd, bytes.data() + feito, bytes.size() - feito, MSG_NOSIGNAL);
            const ssize_t m = n < 0 && errno == ENOTSOCK
                                  ? ::write(fd, bytes.data() + feito, bytes.size() - feito)
                                  : n;
            if (m < 0 && errno == EINTR) continue;
            if (m < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A printer that takes nothing (out of paper, off line) must not stall the
                // station: it gets a while to take the next bytes, then the write fails.
                pollfd p{fd, POLLOUT, 0};
                const int espera = destino.tipo == DestinoPorta::Tipo::Rede ? prazo.restanteMs()
                                                                            : kEsperaEscritaMs;
                const int pronto = ::poll(&p, 1, espera);
                if (pronto < 0 && errno == EINTR) continue;
                if (pronto <= 0) {
                    errno = ETIMEDOUT;
                    falhaSistema(destino.caminho);
                }
                continue;
            }
            if (m < 0) falhaSistema(destino.caminho);
            feito += static_cast<std::size_t>(m);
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
        // The same connection that found the printer takes the job, within the same time.
        auto conexao = std::move(cups);
        const int job = cupsCreateJob(conexao->http, impressora.c_str(), "Etiqueta", 0, nullptr);
        if (job <= 0) throw std::runtime_error(cupsLastErrorString());
        if (cupsStartDocument(conexao->http, impressora.c_str(), job, "Etiqueta", CUPS_FORMAT_RAW,
                              1) != HTTP_STATUS_CONTINUE ||
            cupsWriteRequestData(conexao->http, trabalho.data(), trabalho.size()) !=
                HTTP_STATUS_CONTINUE ||
            cupsFinishDocument(conexao->http, impressora.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
            const std::string erro = cupsLastErrorString();
            cupsCancelJob2(conexao->http, impressora.c_str(), job, 0);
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
    auto saida = std::make_unique<Saida>(ResolvePorta(porta));
    linhas_.clear();
    naEspera([&] { saida->abre(); });
    saida_ = std::move(saida);
}

void CanalLinhas::WriteLine(const std::string& texto) {
    linhas_ += sys::utf8ToAnsi(texto) + "\r\n";
}

void CanalLinhas::Close() {
    if (!saida_) return;
    auto saida = std::move(saida_);
    std::string linhas = std::move(linhas_);
    linhas_.clear();
    naEspera([&] {
        saida->escreve(linhas);
        saida->fecha();
    });
}

bool CanalLinhas::aberto() const {
    return saida_ && saida_->aberta;
}

std::string NomeDaPorta(const std::string& porta, bool curto) {
    const DestinoPorta d = ResolvePorta(porta);
    if (d.tipo == DestinoPorta::Tipo::ImpressoraSistema) return kImpressoraSistema;
    const bool caminho =
        d.tipo != DestinoPorta::Tipo::Rede && d.caminho.find('/') != std::string::npos;
    const std::string onde =
        curto && caminho ? d.caminho.substr(d.caminho.rfind('/') + 1) : d.caminho;
    return d.caminho == porta ? onde : porta + " (" + onde + ")";
}

namespace {
// The port as the operator knows it: "TSPRN" is a name of the configuration only.
std::string PortaParaOperador(const std::string& porta) {
    return ResolvePorta(porta).tipo == DestinoPorta::Tipo::ImpressoraSistema
               ? std::string("a ") + kImpressoraSistema
               : "a porta " + NomeDaPorta(porta) + " da impressora";
}
}  // namespace

void EnviarTextoImpressora(const std::string& texto, const std::string& porta) {
    if (vazio(texto)) return;
    if (vazio(porta)) throw std::runtime_error(kPortaNaoInformada);
    std::unique_ptr<CanalLinhas::Saida> saida;
    try {
        saida = std::make_unique<CanalLinhas::Saida>(ResolvePorta(porta));
    } catch (...) {
        throw std::runtime_error("Problemas ao abrir conexão com " + PortaParaOperador(porta) +
                                 " !");
    }
    // One attempt, opening to closing, in one wait of the screen.
    std::string falha;
    naEspera([&] {
        try {
            saida->abre();
        } catch (...) {
            falha = "Problemas ao abrir " + PortaParaOperador(porta) + " !";
            return;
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
            falha = "Problemas ao fechar a conexão com a impressora !";
            return;
        }
        if (!escreveu) falha = "Problemas ao enviar dados para a impressora !";
    });
    if (!falha.empty()) throw std::runtime_error(falha);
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
    const std::string nome = upper(porta);
    DestinoPorta destino = ResolvePorta(porta);
    // The graphic channel hands "PRN" to the system printer as well, unless the station maps it.
    if (nome == "PRN" && !sys::setting("port_prn"))
        destino = DestinoPorta{DestinoPorta::Tipo::ImpressoraSistema, ""};
    auto saida = std::make_unique<CanalLinhas::Saida>(destino);
    try {
        naEspera([&] { saida->abre(); });
    } catch (...) {
        return false;
    }
    saida_ = std::move(saida);
    return true;
}

void CanalBytes::Escreve(const std::string& bytes) {
    naEspera([&] { saida_->escreve(bytes); });
}

void CanalBytes::Fecha() {
    if (!saida_) return;
    auto saida = std::move(saida_);
    naEspera([&] { saida->fecha(); });
}

}  // namespace printing
