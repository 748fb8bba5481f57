#include "platform/sys/module_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sys/settings.h"

namespace sys {

std::filesystem::path moduleFolder() {
    namespace fs = std::filesystem;
    std::error_code failed;
    auto folderIn = [](const char* variable) -> fs::path {
        const char* value = std::getenv(variable);
        if (!value || !*value) return {};
        std::error_code e;
        return fs::is_directory(value, e) ? fs::path(value) : fs::path();
    };
    fs::path folder;
    // Two stations of one user on one machine (--station) keep their files apart.
    const std::string station = stationName().empty() ? "" : "-" + stationName();
    if (fs::path tmp = folderIn("TMPDIR"); !tmp.empty())
        folder = tmp / ("CORVANTA" + station);
    else if (fs::path runtime = folderIn("XDG_RUNTIME_DIR"); !runtime.empty())
        folder = runtime / ("CORVANTA" + station);
    else
        folder = fs::path("/tmp") / ("CORVANTA-" + std::to_string(::getuid()) + station);
    if (fs::create_directories(folder, failed) && !failed) {
        // Only its owner reads a new folder: another user's station must not find it.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, failed);
    }
    return folder;
}

}  // namespace sys
