#pragma once
// The port settings file of the graphic-package sender: PORT.INI in the current
// directory, one line "[PORTA] " followed by the port name, in the suite's 8-bit code
// page, with no line end.

#include <filesystem>
#include <optional>
#include <string>

namespace printing {

// PORT.INI in the process's current directory.
std::filesystem::path ArquivoPortaIni();

// The port named by the file: its first line from the 8th character on, trimmed of
// blanks (empty for a shorter line); nothing when the file does not exist.
std::optional<std::string> LerPortaIni(const std::filesystem::path& arquivo = ArquivoPortaIni());

// Replaces the file with the single line for `porta`. Raises when it cannot be written.
void GravarPortaIni(const std::string& porta,
                    const std::filesystem::path& arquivo = ArquivoPortaIni());

}  // namespace printing
