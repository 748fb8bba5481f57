#include "platform/sys/station_log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/sys/settings.h"
#include "platform/sys/system_error.h"
#include "platform/sys/text.h"

namespace sys {

namespace {

struct Registro {
    std::mutex trava;
    std::filesystem::path pasta;
    std::shared_ptr<spdlog::logger> logger;
    std::string estacao;
};

Registro& registro() {
    static Registro r;
    return r;
}

// The logger of `pasta`, made again when the folder changed (a setting changed).
std::shared_ptr<spdlog::logger> loggerDe(Registro& r, const std::filesystem::path& pasta) {
    if (r.logger && r.pasta == pasta) return r.logger;
    std::error_code erro;
    std::filesystem::create_directories(pasta, erro);
    constexpr std::uint16_t kDias = 90;
    auto destino = std::make_shared<spdlog::sinks::daily_file_sink_mt>(
        (pasta / "controlpoint.log").string(), 0, 0, false, kDias);
    auto logger = std::make_shared<spdlog::logger>("controlpoint", std::move(destino));
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
    logger->set_level(spdlog::level::info);
    // Few lines a minute, each of which may be the last before a crash.
    logger->flush_on(spdlog::level::info);
    r.pasta = pasta;
    r.logger = std::move(logger);
    return r.logger;
}

// Bytes of a message kept in one line of the log.
constexpr std::size_t kTamanhoLinha = 4096;

std::string ouTraco(const std::string& texto) {
    return texto.empty() ? "-" : texto;
}

}  // namespace

std::filesystem::path logFolder() {
    if (const auto pasta = setting("log_dir"); pasta && !pasta->empty()) return *pasta;
    std::filesystem::path pasta;
    if (const char* estado = std::getenv("XDG_STATE_HOME"); estado && *estado) {
        pasta = std::filesystem::path(estado) / "controlpoint";
    } else {
        const char* casa = std::getenv("HOME");
        pasta = std::filesystem::path(casa && *casa ? casa : "/tmp") / ".local" / "state" /
                "controlpoint";
    }
    // Each station of the machine (--station) logs apart.
    return stationName().empty() ? pasta : pasta / stationName();
}

// Below this the day's lines would soon be lost (a busy day writes a few hundred KB).
constexpr unsigned long long kEspacoMinimoLog = 256ULL * 1024;

std::string logFolderProblem() {
    const std::filesystem::path pasta = logFolder();
    const auto configurada = setting("log_dir");
    const std::string origem =
        configurada && !configurada->empty()
            ? "configuração log_dir, definida em " + settingOrigin("log_dir")
            : "pasta padrão; outra pode ser escolhida na configuração log_dir";
    auto problema = [&](const std::string& causa) {
        return "Não é possível gravar o registro da estação na pasta " + pasta.string() + " (" +
               origem + "): " + causa;
    };
    std::error_code erro;
    std::filesystem::create_directories(pasta, erro);
    if (erro) return problema(systemErrorText(erro.value()));
    // The name the daily sink gives the day's file.
    char dia[16];
    const std::time_t agora = std::time(nullptr);
    std::tm local{};
    localtime_r(&agora, &local);
    std::strftime(dia, sizeof dia, "%Y-%m-%d", &local);
    const std::filesystem::path arquivo = pasta / (std::string("controlpoint_") + dia + ".log");
    errno = 0;
    std::FILE* f = std::fopen(arquivo.c_str(), "a");
    if (!f) return problema(systemErrorText(errno));
    std::fclose(f);
    // A full disk opens the file and loses every line written to it: said at start-up,
    // not found in an empty log after the shift.
    struct statvfs disco {};
    if (::statvfs(pasta.c_str(), &disco) == 0) {
        const unsigned long long livres =
            static_cast<unsigned long long>(disco.f_bavail) * disco.f_frsize;
        if (livres < kEspacoMinimoLog)
            return problema("disco cheio (" + std::to_string(livres / 1024) + " KB livres)");
    }
    return {};
}

void setLogStation(const std::string& estacao) {
    Registro& r = registro();
    const std::lock_guard<std::mutex> guarda(r.trava);
    r.estacao = estacao;
}

namespace {

bool espaco(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char minuscula(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `nome` (lower case) stands at `i`, in any case.
bool comeca(std::string_view t, std::size_t i, std::string_view nome) {
    if (t.size() - i < nome.size()) return false;
    for (std::size_t k = 0; k < nome.size(); ++k)
        if (minuscula(t[i + k]) != nome[k]) return false;
    return true;
}

std::size_t pulaEspacos(std::string_view t, std::size_t i) {
    while (i < t.size() && espaco(t[i])) ++i;
    return i;
}

// How the name of a secret ends, in any case: "x-access-token", "authToken",
// "access_token", "role_password", "client_secret" and "Proxy-Authorization" are all
// secrets' names. The same words serve JSON members, form fields and headers.
constexpr std::string_view kFinsSecretos[] = {"authorization", "password", "passwd", "secret",
                                              "senha",         "token",    "pwd"};

bool nomeSecreto(std::string_view nome) {
    for (std::string_view fim : kFinsSecretos)
        if (nome.size() >= fim.size() && comeca(nome, nome.size() - fim.size(), fim)) return true;
    return false;
}

// The longest JSON member name looked at: a longer one is no secret's.
constexpr std::size_t kNomeMaximo = 64;

// Where a JSON string value that starts at `inicio` ends: at its closing quote, or,
// for a document escaped inside another's string (`escapado`), at the \" that closes
// it. An unterminated value runs to the end of the text.
std::size_t fimDoValor(std::string_view t, std::size_t inicio, bool escapado) {
    std::size_t k = inicio;
    if (!escapado) {
        for (; k < t.size() && t[k] != '"'; ++k)
            if (t[k] == '\\') ++k;
        return std::min(k, t.size());
    }
    for (; k + 1 < t.size(); ++k) {
        if (t[k] != '\\') continue;
        if (t[k + 1] == '"') return k;
        // \\\" is a quote inside the value; any other pair is one escape of the outer string.
        k += t.compare(k + 1, 3, "\\\\\"") == 0 ? 3 : 1;
    }
    return t.size();
}

// A JSON member holding a secret, at the quote that opens its name, in a document or
// in one escaped inside another's string (\"token\":\"…\"): where its value's text
// starts and ends. Only a string value is masked, so the document stays a document.
std::optional<std::pair<std::size_t, std::size_t>> valorJson(std::string_view t, std::size_t i) {
    const bool escapado = i > 0 && t[i - 1] == '\\';
    std::size_t fimNome = i + 1;
    while (fimNome < t.size() && fimNome - i <= kNomeMaximo + 1 && t[fimNome] != '"') ++fimNome;
    if (fimNome >= t.size() || t[fimNome] != '"') return std::nullopt;
    std::string_view nome = t.substr(i + 1, fimNome - i - 1);
    if (escapado) {
        if (nome.empty() || nome.back() != '\\') return std::nullopt;
        nome.remove_suffix(1);
    }
    if (!nomeSecreto(nome)) return std::nullopt;
    std::size_t k = pulaEspacos(t, fimNome + 1);
    if (k >= t.size() || t[k] != ':') return std::nullopt;
    k = pulaEspacos(t, k + 1);
    if (escapado && (k >= t.size() || t[k++] != '\\')) return std::nullopt;
    if (k >= t.size() || t[k] != '"') return std::nullopt;
    return std::pair{k + 1, fimDoValor(t, k + 1, escapado)};
}

// Where an unquoted value starting at `k` ends: at a space, a separator of form text
// or headers, a quote or an escape (the value may stand inside a JSON string).
std::size_t fimDaPalavra(std::string_view t, std::size_t k) {
    while (k < t.size() && !espaco(t[k]) &&
           std::string_view("&;,'\"}\\").find(t[k]) == std::string_view::npos)
        ++k;
    return k;
}

// A key=value or key: value pair holding a secret (form text, connection strings,
// settings, headers), at the key: where its value starts and ends. An
// authorization's scheme ("Bearer", "Basic") stays; its credentials are masked.
std::optional<std::pair<std::size_t, std::size_t>> valorChave(std::string_view t, std::size_t i) {
    for (std::string_view chave : kFinsSecretos) {
        if (!comeca(t, i, chave)) continue;
        std::size_t k = pulaEspacos(t, i + chave.size());
        if (k >= t.size() || (t[k] != '=' && t[k] != ':')) continue;
        k = pulaEspacos(t, k + 1);
        if (k < t.size() && t[k] == '\'') {
            const std::size_t fecha = t.find('\'', k + 1);
            if (fecha != std::string_view::npos) return std::pair{k, fecha + 1};
            continue;
        }
        if (chave == "authorization") {
            std::size_t esquema = k;
            while (esquema < t.size() && std::isalpha(static_cast<unsigned char>(t[esquema])))
                ++esquema;
            const std::size_t credencial = pulaEspacos(t, esquema);
            if (esquema > k && credencial > esquema && fimDaPalavra(t, credencial) > credencial)
                k = credencial;
        }
        const std::size_t fim = fimDaPalavra(t, k);
        if (fim == k) continue;
        return std::pair{k, fim};
    }
    return std::nullopt;
}

}  // namespace

std::string withoutSecrets(const std::string& texto) {
    // key=value and key: value forms (connection strings, settings, form text, headers),
    // JSON members at any depth, bearer tokens, and a password inside a URL. One pass
    // over the text, whatever its length: replies of outside services pass through here.
    const std::string_view t = texto;
    std::string limpo;
    limpo.reserve(t.size());
    std::size_t i = 0;
    auto mascara = [&](std::size_t inicio, std::size_t fim) {
        limpo.append(t.substr(i, inicio - i));
        limpo += "****";
        i = fim;
    };
    while (i < t.size()) {
        const char c = t[i];
        if (c == '"') {
            if (const auto v = valorJson(t, i)) {
                mascara(v->first, v->second);
                continue;
            }
        } else if (c == ':' && t.compare(i, 3, "://") == 0) {
            // user:password@ right after the scheme; a user name or password is short.
            std::size_t k = i + 3;
            const std::size_t limite = std::min(t.size(), i + 3 + 512);
            while (k < limite && !espaco(t[k]) && t[k] != ':' && t[k] != '/' && t[k] != '@') ++k;
            if (k < limite && t[k] == ':' && k > i + 3) {
                std::size_t arroba = k + 1;
                while (arroba < limite && !espaco(t[arroba]) && t[arroba] != '@') ++arroba;
                if (arroba < limite && t[arroba] == '@' && arroba > k + 1) {
                    mascara(k + 1, arroba);
                    continue;
                }
            }
        } else if (minuscula(c) == 'b' && comeca(t, i, "bearer") && i + 6 < t.size() &&
                   espaco(t[i + 6])) {
            const std::size_t k = pulaEspacos(t, i + 6);
            const std::size_t fim = fimDaPalavra(t, k);
            if (fim > k) {
                mascara(k, fim);
                continue;
            }
        } else if (const auto v = valorChave(t, i)) {
            mascara(v->first, v->second);
            continue;
        }
        limpo += c;
        ++i;
    }
    return limpo;
}

void logEvent(EventLevel nivel, const EventContext& contexto, const std::string& mensagem) {
    try {
        Registro& r = registro();
        const std::filesystem::path pasta = logFolder();
        const std::lock_guard<std::mutex> guarda(r.trava);
        auto logger = loggerDe(r, pasta);
        // A line is read by a person: a huge message (an outside service's reply) is cut,
        // after its secrets are masked, so that no part of one survives the cut.
        std::string linha = "estacao=" + ouTraco(r.estacao) + " lote=" + ouTraco(contexto.lot) +
                            " seq=" + ouTraco(contexto.sequence) + " | " +
                            truncated(withoutSecrets(mensagem), kTamanhoLinha);
        for (char& c : linha)
            if (c == '\n' || c == '\r') c = ' ';
        switch (nivel) {
            case EventLevel::Info:
                logger->info(linha);
                break;
            case EventLevel::Warning:
                logger->warn(linha);
                break;
            case EventLevel::Error:
                logger->error(linha);
                break;
        }
    } catch (...) {
        // The station goes on without its log line.
    }
}

}  // namespace sys
