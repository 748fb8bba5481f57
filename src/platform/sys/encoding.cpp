#include "encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "settings.h"

namespace sys {

namespace {

// The same words wherever the code page fails: at start-up, and in a conversion
// that runs first (the credentials), so IT always learns which setting to mend.
std::string unknownCodePage(const std::string& codePage) {
    return "A configuração ansi_codepage tem o valor \"" + codePage +
           "\", que não é uma página de código conhecida por este sistema (definida em " +
           settingOrigin("ansi_codepage") + ").";
}

// Converts with iconv, replacing what cannot be converted by `replacement` (in the
// target encoding) and skipping one input unit.
std::string convert(std::string_view text, const std::string& from, const std::string& to,
                    std::string_view replacement, std::size_t skip) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    // iconv's own failure value.
    if (cd == reinterpret_cast<iconv_t>(-1))  // NOLINT(performance-no-int-to-ptr)
        throw std::runtime_error(unknownCodePage(from == "UTF-8" ? to : from));
    std::string out;
    std::string input(text);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            out.append(replacement);
            // Skip one whole UTF-8 character, or one byte of an 8-bit text.
            std::size_t step = std::min(skip == 0 ? std::size_t{1} : skip, inLeft);
            if (from == "UTF-8") {
                step = 1;
                while (step < inLeft && (static_cast<unsigned char>(in[step]) & 0xC0) == 0x80)
                    ++step;
            }
            in += step;
            inLeft -= step;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string ansiCodePage() {
    const auto v = setting("ansi_codepage");
    return v && !v->empty() ? *v : "WINDOWS-1252";
}

std::string ansiCodePageProblem() {
    const std::string codePage = ansiCodePage();
    for (const auto& [source, target] :
         {std::pair{codePage, std::string("UTF-8")}, std::pair{std::string("UTF-8"), codePage}}) {
        const iconv_t cd = iconv_open(target.c_str(), source.c_str());
        // iconv's own failure value.
        if (cd == reinterpret_cast<iconv_t>(-1))  // NOLINT(performance-no-int-to-ptr)
            return unknownCodePage(codePage);
        iconv_close(cd);
    }
    return {};
}

std::string ansiToUtf8(std::string_view text) {
    return convert(text, ansiCodePage(), "UTF-8", "\xEF\xBF\xBD", 1);
}

std::string utf8ToAnsi(std::string_view text) {
    return convert(text, "UTF-8", ansiCodePage(), "?", 1);
}

// Strictly (RFC 3629): overlong forms, surrogates and code points past U+10FFFF are
// not UTF-8, and the server engine refuses them.
bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        unsigned least;
        unsigned codePoint;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0)
            n = 1, least = 0x80, codePoint = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            n = 2, least = 0x800, codePoint = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            n = 3, least = 0x10000, codePoint = c & 0x07;
        else
            return false;
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (d & 0x3F);
        }
        if (codePoint < least || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::string validText(std::string_view bytes) {
    std::string texto = isValidUtf8(bytes) ? std::string(bytes) : ansiToUtf8(bytes);
    std::erase(texto, '\0');
    return texto;
}

std::string codePointToUtf8(char32_t c) {
    std::string u;
    if (c < 0x80) {
        u += static_cast<char>(c);
    } else if (c < 0x800) {
        u += static_cast<char>(0xC0 | (c >> 6));
        u += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) return "";
        u += static_cast<char>(0xE0 | (c >> 12));
        u += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        u += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        u += static_cast<char>(0xF0 | (c >> 18));
        u += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        u += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        u += static_cast<char>(0x80 | (c & 0x3F));
    }
    return u;
}

}  // namespace sys
