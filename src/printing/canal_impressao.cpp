#include "printing/canal_impressao.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
#include <vector>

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

// The channel's errors carry the cause alone; who writes the message says where.
[[noreturn]] void falhaSistema() {
    // The plant reads the cause in its own language, whatever the machine's locale.
    const int numero = errno;
    throw std::runtime_error(sys::systemErrorText(numero));
}

std::string segundos() {
    return std::to_string(kEsperaImpressoraMs / 1000) + " s";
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

// Waits for a descriptor as poll() does, in slices of 100 ms: a request to end the
// program is seen within one of them, not at the label's deadline.
int aguardaPronto(pollfd& p, int ms) {
    for (;;) {
        const int fatia = std::min(ms, 100);
        const int pronto = ::poll(&p, 1, std::max(fatia, 0));
        if (pronto != 0 || fatia >= ms || sys::stopRequested()) return pronto;
        ms -= fatia;
    }
}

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

// A TCP connection to host and port within the write's time: the socket, or -1 with
// errno saying why.
int conectaTcp(const std::string& host, const std::string& porta, const Prazo& prazo) {
    addrinfo dica{};
    dica.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), porta.c_str(), &dica, &lista);
    if (rc != 0)
        throw std::runtime_error(
            rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_AGAIN
                ? std::string("servidor desconhecido (o nome não foi encontrado)")
            : rc == EAI_SYSTEM ? sys::systemErrorText(errno)
                               : "endereço inválido (erro " + std::to_string(rc) + ")");
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guarda(lista, ::freeaddrinfo);
    int ultimo = ECONNREFUSED;
    for (addrinfo* a = lista; a; a = a->ai_next) {
        const int s =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0) {
            ultimo = errno;
            continue;
        }
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
            pollfd p{s, POLLOUT, 0};
            int pronto;
            do pronto = aguardaPronto(p, prazo.restanteMs());
            while (pronto < 0 && errno == EINTR);
            int erro = 0;
            socklen_t tamanho = sizeof erro;
            if (pronto > 0 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &erro, &tamanho) == 0 &&
                erro == 0)
                return s;
            ultimo = pronto == 0 ? ETIMEDOUT : (erro ? erro : errno);
        } else {
            ultimo = errno;
        }
        ::close(s);
    }
    errno = ultimo;
    return -1;
}

// Why the print server took no connection: the library only says that it failed, so
// the server is tried once more by hand (a local socket or a host) to learn the cause.
[[noreturn]] void falhaServidorCups(const Prazo& prazo) {
    const std::string servidor = cupsServer();
    int s = -1;
    if (!servidor.empty() && servidor.front() == '/') {
        s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un local{};
        local.sun_family = AF_UNIX;
        servidor.copy(local.sun_path, sizeof local.sun_path - 1);
        if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            const int erro = errno;
            ::close(s);
            s = -1;
            errno = erro;
        }
    } else {
        s = conectaTcp(servidor, std::to_string(ippPort()), prazo);
    }
    if (s < 0) falhaSistema();
    ::close(s);
    throw std::runtime_error("o servidor de impressão não aceitou a conexão");
}

// The faults a host status answer reports, in the operator's words ("" when none), or
// nothing when the answer is not three strings of the expected fields. The first
// string holds the paper out (2nd field), pause (3rd) and buffer full (6th) flags; the
// second the head up (3rd) and ribbon out (4th) flags.
std::optional<std::string> falhasDoEstado(const std::string& resposta) {
    std::vector<std::vector<std::string>> linhas;
    for (std::size_t de = resposta.find('\x02'); de != std::string::npos;
         de = resposta.find('\x02', de + 1)) {
        const std::size_t ate = resposta.find('\x03', de);
        if (ate == std::string::npos) break;
        std::vector<std::string> campos{""};
        for (std::size_t i = de + 1; i < ate; ++i) {
            if (resposta[i] == ',')
                campos.emplace_back();
            else
                campos.back() += resposta[i];
        }
        linhas.push_back(std::move(campos));
    }
    if (linhas.size() < 2 || linhas[0].size() < 6 || linhas[1].size() < 4) return std::nullopt;
    const struct {
        std::size_t linha, campo;
        const char* texto;
    } sinais[] = {{0, 1, "Impressora sem papel"},
                  {0, 2, "Impressora em pausa"},
                  {1, 2, "Cabeça da impressora aberta"},
                  {1, 3, "Impressora sem fita"},
                  {0, 5, "Memória da impressora cheia"}};
    std::string falhas;
    for (const auto& s : sinais)
        if (sys::trimmed(linhas[s.linha][s.campo]) == "1")
            falhas += (falhas.empty() ? "" : ", ") + std::string(s.texto);
    return falhas;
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

void ForaDaTela(const std::function<void()>& trabalho) {
    naEspera(trabalho);
}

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
    bool leitura = false;  // opened to read the printer's answers too
    // A file is cut to what this label wrote when it closes, not emptied when it opens:
    // emptied at the open, the file system writes the file out at its closing, which cost
    // a tenth of a millisecond per label.
    bool cortaAoFechar = false;
    off_t escritos = 0;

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
            if (!http) falhaServidorCups(prazo);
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
                throw std::runtime_error("o servidor de impressão não respondeu em " + segundos());
            throw std::runtime_error(std::string("o servidor de impressão não respondeu: ") +
                                     cupsLastErrorString());
        }
        ipp_attribute_t* nome = ippFindAttribute(resposta, "printer-name", IPP_TAG_NAME);
        const char* texto = nome ? ippGetString(nome, 0, nullptr) : nullptr;
        if (!texto || !*texto)
            throw std::runtime_error("nenhuma impressora padrão definida no servidor de impressão");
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
        fd = conectaTcp(endereco->first, endereco->second, prazo);
        if (fd < 0) falhaSistema();
    }

    void abre() {
        if (destino.tipo == DestinoPorta::Tipo::ImpressoraSistema) {
            cups = std::make_unique<ConexaoCups>(prazo);
            impressora = impressoraPadrao();
        } else if (destino.tipo == DestinoPorta::Tipo::Rede) {
            conectaRede();
        } else {
            // Devices are never created; a file is created, and holds this label alone
            // once closed. Writes never block without limit (a file ignores the flag; a
            // device or line honours it). A device asked for its status is read as well.
            const int flags =
                destino.tipo == DestinoPorta::Tipo::Dispositivo
                    ? (leitura ? O_RDWR : O_WRONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK
                    : O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
            fd = ::open(destino.caminho.c_str(), flags, 0644);
            if (fd < 0) falhaSistema();
            struct stat st {};
            cortaAoFechar = destino.tipo == DestinoPorta::Tipo::Arquivo && ::fstat(fd, &st) == 0 &&
                            S_ISREG(st.st_mode);
            escritos = 0;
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
            // A network printer's socket is sent to, so that its closing raises no SIGPIPE;
            // a file or a device is written, without a socket call first.
            const ssize_t m =
                destino.tipo == DestinoPorta::Tipo::Rede
                    ? ::send(fd, bytes.data() + feito, bytes.size() - feito, MSG_NOSIGNAL)
                    : ::write(fd, bytes.data() + feito, bytes.size() - feito);
            if (m < 0 && errno == EINTR) continue;
            if (m < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A printer that takes nothing (out of paper, off line) must not stall the
                // station: it gets a while to take the next bytes, then the write fails.
                pollfd p{fd, POLLOUT, 0};
                const int espera = destino.tipo == DestinoPorta::Tipo::Rede ? prazo.restanteMs()
                                                                            : kEsperaEscritaMs;
                const int pronto = aguardaPronto(p, espera);
                if (pronto < 0 && errno == EINTR) continue;
                if (pronto < 0) falhaSistema();
                if (pronto == 0)
                    throw std::runtime_error("a impressora não recebeu os dados em " + segundos());
                continue;
            }
            if (m < 0) falhaSistema();
            feito += static_cast<std::size_t>(m);
            escritos += static_cast<off_t>(m);
        }
    }

    // Asks the printer's host status (~HS) and reads its three strings within the write's
    // time: "" when it reports nothing wrong, the faults it reports, or nothing when it
    // gives no answer that reads (a printer in some faults says nothing at all).
    std::optional<std::string> estado() {
        if (destino.tipo == DestinoPorta::Tipo::Dispositivo) {
            // What a device kept from an earlier question is not this answer (a little of
            // it: some devices never run dry).
            char velho[512];
            for (int i = 0; i < 8 && ::read(fd, velho, sizeof velho) > 0; ++i) {
            }
        }
        escreve("~HS");
        std::string resposta;
        while (std::count(resposta.begin(), resposta.end(), '\x03') < 3) {
            // Three short strings: a device that keeps sending is not answering.
            if (prazo.restanteMs() == 0 || resposta.size() > 4096) return std::nullopt;
            pollfd p{fd, POLLIN, 0};
            const int pronto = aguardaPronto(p, prazo.restanteMs());
            if (pronto < 0 && errno == EINTR) continue;
            if (pronto < 0) falhaSistema();
            if (pronto == 0) return std::nullopt;
            char b[512];
            const ssize_t n = ::read(fd, b, sizeof b);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n < 0) falhaSistema();
            if (n == 0) {
                if (destino.tipo == DestinoPorta::Tipo::Rede)
                    throw std::runtime_error("a impressora fechou a conexão");
                return std::nullopt;
            }
            resposta.append(b, static_cast<std::size_t>(n));
        }
        return falhasDoEstado(resposta);
    }

    void fecha() {
        if (!aberta) return;
        aberta = false;
        if (destino.tipo != DestinoPorta::Tipo::ImpressoraSistema) {
            const int f = fd;
            fd = -1;
            const bool cortou = !cortaAoFechar || ::ftruncate(f, escritos) == 0;
            const int erro = errno;
            if (::close(f) != 0) falhaSistema();
            errno = erro;
            if (!cortou) falhaSistema();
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

namespace {

// Where a write went, as its failure says it: "TSPRN → /dev/full", "127.0.0.1:9100".
std::string ondeFoi(const std::string& porta, const DestinoPorta& d) {
    const std::string destino =
        d.tipo == DestinoPorta::Tipo::ImpressoraSistema
            ? std::string(kImpressoraSistema) + " (servidor " + cupsServer() + ")"
            : d.caminho;
    return destino == porta ? destino : porta + " → " + destino;
}

// Runs one step of a channel, its failure said with where the write went.
void naPorta(const std::string& onde, const std::function<void()>& passo) {
    try {
        passo();
    } catch (const std::exception& e) {
        throw std::runtime_error(onde + ": " + e.what());
    }
}

// The port as the operator knows it: "TSPRN" is a name of the configuration only.
std::string PortaParaOperador(const std::string& porta) {
    return ResolvePorta(porta).tipo == DestinoPorta::Tipo::ImpressoraSistema
               ? std::string("a ") + kImpressoraSistema
               : "a porta " + NomeDaPorta(porta) + " da impressora";
}

// Whether a template label's printer is asked for its status: a network printer or a
// device, unless label_status_<port> (else label_status) says off, for printers that do
// not speak it.
bool perguntaEstado(const std::string& porta, const DestinoPorta& d) {
    if (d.tipo != DestinoPorta::Tipo::Rede && d.tipo != DestinoPorta::Tipo::Dispositivo)
        return false;
    auto valor = sys::setting("label_status_" + porta);
    if (!valor) valor = sys::setting("label_status");
    if (!valor) return true;
    const std::string v = sys::lower(sys::trimmed(*valor));
    return v != "off" && v != "0" && v != "no" && v != "false" && v != "não" && v != "nao";
}

struct Envio {
    std::string falha;
    std::string aviso;
    bool enviada = false;  // some of the label went out
};

// After the label: the printer reporting nothing wrong is its confirmation; a fault or
// no answer leaves the label unconfirmed (it may have printed).
std::string confirmacao(CanalLinhas::Saida& saida, const std::string& onde) {
    std::string causa;
    try {
        const auto depois = saida.estado();
        causa = depois ? *depois : "sem resposta ao pedido de estado em " + segundos();
    } catch (const std::exception& e) {
        causa = e.what();
    }
    return causa.empty() ? "" : std::string(kNaoConfirmada) + " (" + onde + ": " + causa + ")";
}

// One label text, opening to closing; a printer asked for its status is asked before
// the label (a fault refuses it unsent) and after it.
Envio enviaEtiqueta(CanalLinhas::Saida& saida, const std::string& texto, const std::string& porta,
                    const std::string& onde) {
    auto comCausa = [&](const std::string& inicio, const std::string& causa) {
        return inicio + " (" + onde + ": " + causa + ")";
    };
    try {
        saida.abre();
    } catch (const std::exception& e) {
        return {comCausa("Problemas ao abrir " + PortaParaOperador(porta) + " !", e.what()), ""};
    }
    Envio envio;
    try {
        const auto antes = saida.leitura ? saida.estado() : std::optional<std::string>("");
        if (!antes)
            throw std::runtime_error("a impressora não respondeu ao pedido de estado em " +
                                     segundos() + " (confira papel, fita e cabeça)");
        if (!antes->empty()) {
            envio.falha = *antes + ": a etiqueta não foi enviada (" + onde + ")";
        } else {
            envio.enviada = true;
            saida.escreve(texto + "\r\n");
            if (saida.leitura) envio.aviso = confirmacao(saida, onde);
        }
    } catch (const std::exception& e) {
        envio.falha = comCausa("Problemas ao enviar dados para a impressora !", e.what());
    }
    try {
        saida.fecha();
    } catch (const std::exception& e) {
        // The first failure is the real one.
        if (envio.falha.empty())
            envio.falha = comCausa("Problemas ao fechar a conexão com a impressora !", e.what());
    }
    return envio;
}

}  // namespace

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
    onde_ = ondeFoi(porta, saida->destino);
    linhas_.clear();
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
    // Opened, written and closed off the screen's thread in one go: each trip there
    // and back costs the line tens of microseconds.
    naPorta(onde_, [&] {
        naEspera([&] {
            // A port that did not open has had nothing of the label: it may be tried again.
            for (int tentativa = 1;; ++tentativa) {
                try {
                    saida->abre();
                    break;
                } catch (...) {
                    if (tentativa >= kTentativasEtiqueta) throw;
                }
            }
            saida->escreve(linhas);
            saida->fecha();
        });
    });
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

std::string EnviarTextoImpressora(const std::string& texto, const std::string& porta) {
    if (vazio(texto)) return "";
    if (vazio(porta)) throw std::runtime_error(kPortaNaoInformada);
    std::unique_ptr<CanalLinhas::Saida> saida;
    try {
        saida = std::make_unique<CanalLinhas::Saida>(ResolvePorta(porta));
    } catch (const std::exception& e) {
        throw std::runtime_error("Problemas ao abrir conexão com " + PortaParaOperador(porta) +
                                 " ! (" + porta + ": " + e.what() + ")");
    }
    saida->leitura = perguntaEstado(porta, saida->destino);
    const std::string onde = ondeFoi(porta, saida->destino);
    // Each attempt opening to closing, in one wait of the screen.
    Envio envio;
    for (int tentativa = 1;; ++tentativa) {
        naEspera([&] { envio = enviaEtiqueta(*saida, texto, porta, onde); });
        if (envio.falha.empty() || envio.enviada || tentativa >= kTentativasEtiqueta) break;
    }
    if (!envio.falha.empty()) throw std::runtime_error(envio.falha);
    return envio.aviso;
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
    onde_ = ondeFoi(porta, saida->destino);
    saida_ = std::move(saida);
    return true;
}

void CanalBytes::Escreve(const std::string& bytes) {
    naPorta(onde_, [&] { naEspera([&] { saida_->escreve(bytes); }); });
}

void CanalBytes::Fecha() {
    if (!saida_) return;
    auto saida = std::move(saida_);
    naPorta(onde_, [&] { naEspera([&] { saida->fecha(); }); });
}

}  // namespace printing
