/*
 * Trims, re-cases, quotes and cuts strings byte by byte; the UTF-8 routines find character
 * boundaries by spotting continuation bytes, whose top two bits are 10.
 */
#include "platform/sys/text.h"

#include <cctype>

namespace sys {

std::string trimmed(const std::string& text) {
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, hence blank.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t a = 0, b = text.size();
    while (a < b && blank(text[a])) ++a;
    while (b > a && blank(text[b - 1])) --b;
    return text.substr(a, b - a);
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

// Doubling the quote keeps it inside the quoted text: it's becomes 'it''s'.
std::string quoted(const std::string& s, char quote) {
    std::string out(1, quote);
    for (char c : s) {
        out += c;
        if (c == quote) out += quote;
    }
    return out + quote;
}

}  // namespace

std::string sqlIdentifier(const std::string& name) {
    return quoted(name, '"');
}
std::string sqlLiteral(const std::string& text) {
    return quoted(text, '\'');
}

std::size_t charCount(std::string_view text) {
    std::size_t n = 0;
    // "é" is C3 A9: C3 counts, A9 masks to 0x80 and does not, giving 1.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string firstChars(std::string_view text, std::size_t n) {
    std::size_t i = 0, counted = 0;
    while (i < text.size() && counted < n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++counted;
    }
    return std::string(text.substr(0, i));
}

std::string truncated(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // text[end] is the first byte dropped: "aé" with limit 2 steps back from A9 to C3, keeps "a"
    // and reports 2 bytes cut.
    std::size_t end = limit;
    // Back to the first byte of a UTF-8 character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + " … [" + std::to_string(text.size() - end) +
           " bytes cortados]";
}

}  // namespace sys
