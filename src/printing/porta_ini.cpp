/*
 * Reads and writes the printer port name kept in a small text file. The reader cuts the name at a
 * fixed position and does not check the tag, while the writer puts the tag and a blank in front.
 */
#include "printing/porta_ini.h"

#include <fstream>
#include <stdexcept>

#include "platform/sys/encoding.h"
#include "platform/sys/text.h"

namespace printing {

namespace {

using sys::trimmed;

constexpr const char* kEtiqueta = "[PORTA]";

}  // namespace

std::filesystem::path ArquivoPortaIni() {
    return std::filesystem::current_path() / "PORT.INI";
}

std::optional<std::string> LerPortaIni(const std::filesystem::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) return std::nullopt;
    std::string linha;
    std::getline(in, linha);
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    // The name starts at the 8th character, right after the seven of the tag.
    if (linha.size() < 8) return std::string();
    // "[PORTA] LPT1" leaves " LPT1", trimmed to "LPT1". Valid UTF-8 is kept as it is, so only
    // other bytes are converted.
    const std::string bruto = linha.substr(7);
    return trimmed(sys::isValidUtf8(bruto) ? bruto : sys::ansiToUtf8(bruto));
}

void GravarPortaIni(const std::string& porta, const std::filesystem::path& arquivo) {
    std::error_code ignorado;
    // The error is ignored because the file may not exist yet.
    std::filesystem::remove(arquivo, ignorado);
    std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
    out << sys::utf8ToAnsi(std::string(kEtiqueta) + " " + porta);
    out.close();
    // Checked after close, which flushes, so a late write error is noticed too.
    if (!out) throw std::runtime_error("Não foi possível gravar " + arquivo.string());
}

}  // namespace printing
