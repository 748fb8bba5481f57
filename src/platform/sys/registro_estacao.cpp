/*
 * Appends one line per station event to a daily spdlog file and masks passwords and tokens on the
 * way. An event resolves its folder through PastaRegistro, takes the lock of the one shared
 * Registro, fetches or rebuilds the logger for that folder, and writes the cleaned message.
 * DefineEstacaoRegistro changes the station name under the same lock. Since RegistraEvento
 * swallows every failure, ProblemaPastaRegistro exists to try the same folder and file beforehand
 * and return the cause as text.
 */
#include "platform/sys/registro_estacao.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <regex>

#include <spdlog/logger.h>
#include <spdlog/sinks/daily_file_sink.h>

#include "platform/sys/settings.h"

namespace sys {

namespace {

// State shared by all callers. `trava` guards the other three fields, and `pasta` is the folder
// `logger` was opened for, so the two must change together.
struct Registro {
    std::mutex trava;
    std::filesystem::path pasta;
    std::shared_ptr<spdlog::logger> logger;
    std::string estacao;
};

Registro& registro() {
    // Built on the first call, which the language makes safe between threads, so it does not
    // depend on the initialization order of other globals.
    static Registro r;
    return r;
}

// The logger of `pasta`, made again when the folder changed (a setting changed).
std::shared_ptr<spdlog::logger> loggerDe(Registro& r, const std::filesystem::path& pasta) {
    // The caller must hold r.trava, because this reads and replaces the shared logger.
    if (r.logger && r.pasta == pasta) return r.logger;
    std::error_code erro;
    // The error is dropped here: if the folder is unusable, the sink's constructor throws on
    // opening its file and RegistraEvento catches that.
    std::filesystem::create_directories(pasta, erro);
    constexpr std::uint16_t kDias = 90;
    // The zeros are the hour and minute of rotation (midnight), false appends to a file that is
    // already there, and kDias limits how many day files are kept.
    auto destino = std::make_shared<spdlog::sinks::daily_file_sink_mt>((pasta / "controlpoint.log").string(), 0, 0,
                                                                       false, kDias);
    auto logger = std::make_shared<spdlog::logger>("controlpoint", std::move(destino));
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
    logger->set_level(spdlog::level::info);
    // Few lines a minute, each of which may be the last before a crash.
    logger->flush_on(spdlog::level::info);
    // Stored only once the new logger is complete. An exception above leaves the previous pair
    // intact, and the next event tries again.
    r.pasta = pasta;
    r.logger = std::move(logger);
    return r.logger;
}

std::string ouTraco(const std::string& texto) { return texto.empty() ? "-" : texto; }

}  // namespace

// An empty value counts as unset at each step. With only HOME=/home/op set, the result is
// /home/op/.local/state/controlpoint.
std::filesystem::path PastaRegistro() {
    if (const auto pasta = setting("log_dir"); pasta && !pasta->empty()) return *pasta;
    if (const char* estado = std::getenv("XDG_STATE_HOME"); estado && *estado)
        return std::filesystem::path(estado) / "controlpoint";
    const char* casa = std::getenv("HOME");
    return std::filesystem::path(casa && *casa ? casa : "/tmp") / ".local" / "state" / "controlpoint";
}

std::string ProblemaPastaRegistro() {
    const std::filesystem::path pasta = PastaRegistro();
    const auto configurada = setting("log_dir");
    const std::string origem = configurada && !configurada->empty()
                                   ? "configuração log_dir, definida em " + settingOrigin("log_dir")
                                   : "pasta padrão; outra pode ser escolhida na configuração log_dir";
    auto problema = [&](const std::string& causa) {
        return "Não é possível gravar o registro da estação na pasta " + pasta.string() + " (" + origem +
               "): " + causa;
    };
    std::error_code erro;
    std::filesystem::create_directories(pasta, erro);
    if (erro) return problema(erro.message());
    // The name the daily sink gives the day's file.
    char dia[16];
    const std::time_t agora = std::time(nullptr);
    std::tm local{};
    localtime_r(&agora, &local);
    std::strftime(dia, sizeof dia, "%Y-%m-%d", &local);
    const std::filesystem::path arquivo = pasta / (std::string("controlpoint_") + dia + ".log");
    errno = 0;
    // Append mode creates a missing file but leaves the lines of an existing one untouched.
    std::FILE* f = std::fopen(arquivo.c_str(), "a");
    if (!f) return problema(std::strerror(errno));
    std::fclose(f);
    return {};
}

void DefineEstacaoRegistro(const std::string& estacao) {
    Registro& r = registro();
    const std::lock_guard<std::mutex> guarda(r.trava);
    r.estacao = estacao;
}

std::string SemSegredos(const std::string& texto) {
    // key=value and key: value forms (connection strings, settings), JSON members,
    // bearer tokens, and a password inside a URL.
    static const std::regex chaveValor(R"re(((?:password|passwd|pwd|senha|role_password|token|access_token)\s*[=:]\s*)('[^']*'|[^\s&;,'"}]+))re",
                                       std::regex::icase);
    static const std::regex json(R"re(("(?:password|passwd|senha|token|access_token|accessToken)"\s*:\s*)"(?:[^"\\]|\\.)*")re",
                                 std::regex::icase);
    static const std::regex portador(R"re((bearer\s+)[^\s"']+)re", std::regex::icase);
    static const std::regex url(R"((://[^:/@\s]+:)[^@\s]+@)");
    // Each replacement puts back what its pattern consumed around the secret: the JSON quotes
    // here, the '@' in the URL one. So pwd=abc;x=1 becomes pwd=****;x=1, and ://ana:abc@host
    // becomes ://ana:****@host.
    std::string limpo = std::regex_replace(texto, json, "$1\"****\"");
    limpo = std::regex_replace(limpo, chaveValor, "$1****");
    limpo = std::regex_replace(limpo, portador, "$1****");
    return std::regex_replace(limpo, url, "$1****@");
}

void RegistraEvento(NivelEvento nivel, const ContextoEvento& contexto, const std::string& mensagem) {
    try {
        Registro& r = registro();
        // Resolved before locking, since it may read settings files and other threads need not
        // wait for that.
        const std::filesystem::path pasta = PastaRegistro();
        const std::lock_guard<std::mutex> guarda(r.trava);
        auto logger = loggerDe(r, pasta);
        std::string linha = "estacao=" + ouTraco(r.estacao) + " lote=" + ouTraco(contexto.lote) +
                            " seq=" + ouTraco(contexto.sequencia) + " | " + SemSegredos(mensagem);
        // A line break inside the message would split one event over several lines of the file.
        for (char& c : linha)
            if (c == '\n' || c == '\r') c = ' ';
        switch (nivel) {
            // Passed as a lone string, the line is not taken as a format, so braces in a message
            // are written as they are.
            case NivelEvento::Info: logger->info(linha); break;
            case NivelEvento::Aviso: logger->warn(linha); break;
            case NivelEvento::Erro: logger->error(linha); break;
        }
    } catch (...) {
        // The station goes on without its log line.
    }
}

}  // namespace sys
