#include "text_case.h"

namespace db::textcase {

namespace {

// Upper-case letters from `first` to `last`, every `step` code points; the lower case
// of each is `offset` further on.
struct Run {
    char32_t first, last, step;
    int offset;
};

constexpr Run kRuns[] = {
    {0x41, 0x5A, 1, 0x20},     // A-Z
    {0xC0, 0xD6, 1, 0x20},     // À-Ö
    {0xD8, 0xDE, 1, 0x20},     // Ø-Þ
    {0x100, 0x12E, 2, 1},      // Ā-Į
    {0x132, 0x136, 2, 1},      // Ĳ-Ķ
    {0x139, 0x147, 2, 1},      // Ĺ-Ň
    {0x14A, 0x176, 2, 1},      // Ŋ-Ŷ
    {0x178, 0x178, 1, -0x79},  // Ÿ, whose lower case ÿ is in Latin-1
    {0x179, 0x17D, 2, 1},      // Ź-Ž
    {0x1A0, 0x1A0, 1, 1},      // Ơ
    {0x1AF, 0x1AF, 1, 1},      // Ư
    {0x1CD, 0x1DB, 2, 1},      // Ǎ-Ǜ
    {0x1DE, 0x1EE, 2, 1},      // Ǟ-Ǯ
    {0x1F4, 0x1F4, 1, 1},      // Ǵ
    {0x1F8, 0x21E, 2, 1},      // Ǹ-Ȟ (Ș and Ț among them)
    {0x1E00, 0x1E94, 2, 1},    // Ḁ-Ẕ
    {0x1EA0, 0x1EFE, 2, 1},    // Ạ-Ỿ
};

char32_t toLower(char32_t c) {
    for (const Run& r : kRuns)
        if (c >= r.first && c <= r.last && (c - r.first) % r.step == 0)
            return static_cast<char32_t>(static_cast<int>(c) + r.offset);
    return c;
}

char32_t toUpper(char32_t c) {
    for (const Run& r : kRuns) {
        const auto first = static_cast<char32_t>(static_cast<int>(r.first) + r.offset);
        const auto last = static_cast<char32_t>(static_cast<int>(r.last) + r.offset);
        if (c >= first && c <= last && (c - first) % r.step == 0)
            return static_cast<char32_t>(static_cast<int>(c) - r.offset);
    }
    return c;
}

bool continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Every letter of the table is below U+1F00: two-byte sequences and the three-byte
// ones that start with E1. Anything else, well formed or not, is copied byte by byte.
template <typename Map>
std::string fold(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            append(out, map(b0));
            ++i;
        } else if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < s.size() &&
                   continuation(static_cast<unsigned char>(s[i + 1]))) {
            append(out, map(static_cast<char32_t>(((b0 & 0x1F) << 6) |
                                                  (static_cast<unsigned char>(s[i + 1]) & 0x3F))));
            i += 2;
        } else if (b0 == 0xE1 && i + 2 < s.size() &&
                   continuation(static_cast<unsigned char>(s[i + 1])) &&
                   continuation(static_cast<unsigned char>(s[i + 2]))) {
            append(out, map(static_cast<char32_t>(
                            0x1000 | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                            (static_cast<unsigned char>(s[i + 2]) & 0x3F))));
            i += 3;
        } else {
            out += s[i];
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string upper(std::string_view utf8) {
    return fold(utf8, toUpper);
}
std::string lower(std::string_view utf8) {
    return fold(utf8, toLower);
}

std::vector<std::pair<char32_t, char32_t>> pairs() {
    std::vector<std::pair<char32_t, char32_t>> all;
    for (const Run& r : kRuns)
        for (char32_t c = r.first; c <= r.last; c += r.step)
            all.emplace_back(c, static_cast<char32_t>(static_cast<int>(c) + r.offset));
    return all;
}

std::vector<PostgresFunction> postgresFunctions(std::string_view serverEncoding) {
    // A database holds only the letters of its encoding; a letter it cannot hold
    // could not even be written into the function.
    const bool utf8 = serverEncoding == "UTF8";
    const bool latin1 =
        serverEncoding == "LATIN1" || serverEncoding == "LATIN9" || serverEncoding == "WIN1252";
    const char32_t highest = utf8 ? 0x10FFFF : latin1 ? 0xFF : 0x7F;
    std::string uppers, lowers;
    for (const auto& [u, l] : pairs()) {
        if (u > highest || l > highest) continue;
        append(uppers, u);
        append(lowers, l);
    }
    // translate() maps character by character whatever the locale; no letter of the
    // table is a quote, so the lists are plain literals.
    auto function = [](const char* name, const std::string& source, const std::string& target) {
        PostgresFunction f;
        f.name = name;
        f.body = " SELECT pg_catalog.translate($1, '" + source + "', '" + target + "') ";
        f.create = std::string("CREATE OR REPLACE FUNCTION velta.") + name +
                   "(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $body$" +
                   f.body + "$body$";
        return f;
    };
    return {function("cp_maiusculas", lowers, uppers), function("cp_minusculas", uppers, lowers)};
}

}  // namespace db::textcase
