/*
 * Trims, changes case, quotes for SQL and measures or cuts UTF-8 text, all without shared state.
 * The UTF-8 routines rely on continuation bytes having the form 10xxxxxx, so they test (byte &
 * 0xC0) == 0x80 and do not check that the text is valid.
 */
#include "platform/sys/text.h"

#include <cctype>

namespace sys {

std::string trimmed(const std::string& texto) {
    // Without the cast, bytes of accented letters would be negative where char is signed, and
    // would be trimmed as blanks.
    auto branco = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t a = 0, b = texto.size();
    while (a < b && branco(texto[a])) ++a;
    while (b > a && branco(texto[b - 1])) --b;
    return texto.substr(a, b - a);
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

namespace {

// Doubles each inner quote: d'agua becomes 'd''agua'.
std::string cercado(const std::string& s, char aspa) {
    std::string out(1, aspa);
    for (char c : s) {
        out += c;
        if (c == aspa) out += aspa;
    }
    return out + aspa;
}

}  // namespace

std::string sqlIdentifier(const std::string& nome) {
    return cercado(nome, '"');
}
std::string sqlLiteral(const std::string& texto) {
    return cercado(texto, '\'');
}

std::size_t charCount(std::string_view texto) {
    std::size_t n = 0;
    // Counts every byte except continuation bytes: "água" has 5 bytes and gives 4.
    for (char c : texto) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string firstChars(std::string_view texto, std::size_t n) {
    std::size_t i = 0, contados = 0;
    while (i < texto.size() && contados < n) {
        ++i;
        while (i < texto.size() && (static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) ++i;
        ++contados;
    }
    return std::string(texto.substr(0, i));
}

std::string truncated(std::string_view texto, std::size_t limite) {
    if (texto.size() <= limite) return std::string(texto);
    // "aéb" has 4 bytes; with limite 2 the cut falls inside "é", moves back to 1, and gives "a …
    // [3 bytes cortados]". The mark comes on top of the limit.
    std::size_t fim = limite;
    // Back to the first byte of a UTF-8 character.
    while (fim > 0 && (static_cast<unsigned char>(texto[fim]) & 0xC0) == 0x80) --fim;
    return std::string(texto.substr(0, fim)) + " … [" + std::to_string(texto.size() - fim) +
           " bytes cortados]";
}

}  // namespace sys
