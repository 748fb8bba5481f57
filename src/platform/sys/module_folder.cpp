#include "platform/sys/module_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sys/settings.h"

namespace sys {

std::filesystem::path moduleFolder() {
    namespace fs = std::filesystem;
    std::error_code erro;
    auto pastaDe = [](const char* variavel) -> fs::path {
        const char* valor = std::getenv(variavel);
        if (!valor || !*valor) return {};
        std::error_code e;
        return fs::is_directory(valor, e) ? fs::path(valor) : fs::path();
    };
    fs::path pasta;
    // Two stations of one user on one machine (--station) keep their files apart.
    const std::string estacao = stationName().empty() ? "" : "-" + stationName();
    if (fs::path tmp = pastaDe("TMPDIR"); !tmp.empty())
        pasta = tmp / ("CORVANTA" + estacao);
    else if (fs::path runtime = pastaDe("XDG_RUNTIME_DIR"); !runtime.empty())
        pasta = runtime / ("CORVANTA" + estacao);
    else
        pasta = fs::path("/tmp") / ("CORVANTA-" + std::to_string(::getuid()) + estacao);
    if (fs::create_directories(pasta, erro) && !erro) {
        // Only its owner reads a new folder: another user's station must not find it.
        fs::permissions(pasta, fs::perms::owner_all, fs::perm_options::replace, erro);
    }
    return pasta;
}

}  // namespace sys
