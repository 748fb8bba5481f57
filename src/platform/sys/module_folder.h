#pragma once
// The module's own folder for files that belong to one user's session (PORT.INI, the
// demo's label files): never shared between users of one machine.

#include <filesystem>

namespace sys {

// "CORVANTA" inside the user's temporary folder: $TMPDIR when set, else the user's
// runtime folder ($XDG_RUNTIME_DIR), else "/tmp/CORVANTA-<uid>". Created when missing,
// readable by its owner only.
std::filesystem::path moduleFolder();

}  // namespace sys
