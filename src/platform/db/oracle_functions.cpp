#include "oracle_functions.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace db::oracle {

namespace {

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::vector<std::string_view> characters(std::string_view s) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t j = i + 1;
        while (j < s.size() && isContinuation(s[j])) ++j;
        out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

bool startsWithNoCase(std::string_view s, std::size_t pos, std::string_view word) {
    if (pos + word.size() > s.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(s[pos + i])) != word[i]) return false;
    }
    return true;
}

// Reads the decimal and group characters out of "NLS_NUMERIC_CHARACTERS=',.'"
// (or the bare two characters).
std::pair<std::string, std::string> nlsCharacters(std::string_view nls) {
    std::string decimal = ".", group = ",";
    if (nls.empty()) return {decimal, group};
    const std::size_t eq = nls.find('=');
    std::string_view v = eq == std::string_view::npos ? nls : nls.substr(eq + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\'')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\'')) v.remove_suffix(1);
    const auto chars = characters(v);
    if (chars.size() != 2)
        throw ValueError("ORA-12705: invalid or unknown NLS parameter value specified");
    return {std::string(chars[0]), std::string(chars[1])};
}

}  // namespace

std::optional<std::string> pad(std::string_view text, long long length, std::string_view fill,
                               bool left) {
    if (length <= 0 || fill.empty()) return std::nullopt;
    const auto chars = characters(text);
    std::string out;
    if (static_cast<long long>(chars.size()) >= length) {
        for (long long i = 0; i < length; ++i) out += chars[static_cast<std::size_t>(i)];
    } else {
        const auto fillChars = characters(fill);
        std::string padding;
        for (long long i = 0, n = length - static_cast<long long>(chars.size()); i < n; ++i)
            padding += fillChars[static_cast<std::size_t>(i) % fillChars.size()];
        out = left ? padding + std::string(text) : std::string(text) + padding;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::string toCharNumber(double value) {
    std::string s = formatNumber(value);
    if (s.starts_with("0."))
        s.erase(0, 1);
    else if (s.starts_with("-0."))
        s.erase(1, 1);
    return s;
}

std::string toCharNumber(double value, std::string_view format, std::string_view nls) {
    const auto [nlsDecimal, nlsGroup] = nlsCharacters(nls);

    struct Element {
        enum Kind { Digit9, Digit0, Decimal, Group, Literal } kind;
        std::string text;  // separator or literal output
    };
    std::vector<Element> elements;
    bool fillMode = false, signLeading = false, signTrailing = false, minusTrailing = false;
    std::size_t i = 0;
    if (startsWithNoCase(format, 0, "FM")) fillMode = true, i = 2;
    if (i < format.size() && (format[i] == 'S' || format[i] == 's')) signLeading = true, ++i;
    for (; i < format.size(); ++i) {
        const char c = format[i];
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == '9')
            elements.push_back({Element::Digit9, {}});
        else if (c == '0')
            elements.push_back({Element::Digit0, {}});
        else if (u == 'D')
            elements.push_back({Element::Decimal, nlsDecimal});
        else if (c == '.')
            elements.push_back({Element::Decimal, "."});
        else if (u == 'G')
            elements.push_back({Element::Group, nlsGroup});
        else if (c == ',')
            elements.push_back({Element::Group, ","});
        else if (u == 'S' && i + 1 == format.size() && !signLeading)
            signTrailing = true;
        else if (startsWithNoCase(format, i, "MI") && i + 2 == format.size())
            minusTrailing = true, ++i;
        else
            throw ValueError("ORA-01481: invalid number format model");
    }

    int intDigits = 0, fracDigits = 0, decimals = 0;
    int firstZero = -1;  // index among integer digit positions of the first forced zero
    for (const Element& e : elements) {
        if (e.kind == Element::Decimal) {
            if (++decimals > 1) throw ValueError("ORA-01481: invalid number format model");
        } else if (e.kind == Element::Digit9 || e.kind == Element::Digit0) {
            if (decimals) {
                ++fracDigits;
            } else {
                if (e.kind == Element::Digit0 && firstZero < 0) firstZero = intDigits;
                ++intDigits;
            }
        }
    }

    const bool negative = std::signbit(value) && value != 0;
    const double scaled = std::round(std::fabs(value) * std::pow(10.0, fracDigits));
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", scaled);
    std::string digits = buf;
    if (static_cast<int>(digits.size()) <= fracDigits)
        digits.insert(0, static_cast<std::size_t>(fracDigits + 1 - static_cast<int>(digits.size())),
                      '0');
    std::string intPart = digits.substr(0, digits.size() - static_cast<std::size_t>(fracDigits));
    const std::string fracPart =
        digits.substr(digits.size() - static_cast<std::size_t>(fracDigits));
    if (intPart == "0") intPart.clear();
    // A zero integer part with no fraction still shows one digit.
    if (intPart.empty() && fracDigits == 0 && firstZero < 0) intPart = "0";

    std::size_t width = 1;  // the sign position
    for (const Element& e : elements)
        width += (e.kind == Element::Decimal || e.kind == Element::Group) ? e.text.size() : 1;
    if (static_cast<int>(intPart.size()) > intDigits) {
        return std::string(width, '#');
    }

    // Integer part, right to left over its format positions.
    std::vector<std::string> cells;
    int remaining = static_cast<int>(intPart.size());
    int position = intDigits;  // digit positions still to fill, counted from the left
    std::size_t decimalIndex = elements.size();
    for (std::size_t k = 0; k < elements.size(); ++k)
        if (elements[k].kind == Element::Decimal) decimalIndex = k;
    for (std::size_t k = decimalIndex; k-- > 0;) {
        const Element& e = elements[k];
        if (e.kind == Element::Group) {
            cells.push_back(remaining > 0 || (firstZero >= 0 && position > firstZero) ? e.text
                                                                                      : " ");
            continue;
        }
        --position;
        if (remaining > 0) {
            cells.push_back(std::string(1, intPart[static_cast<std::size_t>(--remaining)]));
        } else if (firstZero >= 0 && position >= firstZero) {
            cells.push_back("0");
        } else {
            cells.push_back(" ");
        }
    }
    std::string integer;
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) integer += *it;

    // The sign floats to just left of the first printed character.
    const std::size_t firstPrinted = integer.find_first_not_of(' ');
    const std::string blanks =
        integer.substr(0, firstPrinted == std::string::npos ? integer.size() : firstPrinted);
    std::string body = integer.substr(blanks.size());
    std::string fraction;
    std::size_t fracIndex = 0;
    for (std::size_t k = decimalIndex; k < elements.size(); ++k) {
        const Element& e = elements[k];
        if (e.kind == Element::Decimal || e.kind == Element::Group)
            fraction += e.text;
        else
            fraction += fracPart[fracIndex++];
    }
    if (fillMode) {
        // Trailing zeros in '9' positions after the point are dropped.
        std::size_t keep = fraction.size();
        std::size_t digitIndex = fracDigits;
        for (std::size_t k = elements.size(); k-- > decimalIndex && digitIndex > 0;) {
            if (elements[k].kind == Element::Digit9 && fraction[keep - 1] == '0') {
                --keep;
                --digitIndex;
            } else {
                break;
            }
        }
        fraction.resize(keep);
    }
    std::string out;
    if (signLeading)
        out = blanks + (negative ? "-" : "+") + body + fraction;
    else if (signTrailing)
        out = blanks + body + fraction + (negative ? "-" : "+");
    else if (minusTrailing)
        out = blanks + body + fraction + (negative ? "-" : " ");
    else
        out = blanks + (negative ? "-" : " ") + body + fraction;
    if (fillMode) {
        const std::size_t a = out.find_first_not_of(' ');
        const std::size_t b = out.find_last_not_of(' ');
        out = a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
    }
    return out;
}

std::string toCharDate(const DateTime& t, std::string_view format) {
    std::string out;
    bool fillMode = false;
    auto number = [&](int v, int width) {
        char buf[16];
        if (fillMode)
            std::snprintf(buf, sizeof buf, "%d", v);
        else
            std::snprintf(buf, sizeof buf, "%0*d", width, v);
        out += buf;
    };
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (c == '"') {
            const std::size_t end = format.find('"', i + 1);
            const std::size_t stop = end == std::string_view::npos ? format.size() : end;
            out.append(format.substr(i + 1, stop - i - 1));
            i = stop + 1;
        } else if (startsWithNoCase(format, i, "FM")) {
            fillMode = !fillMode, i += 2;
        } else if (startsWithNoCase(format, i, "YYYY") || startsWithNoCase(format, i, "RRRR")) {
            number(t.year(), 4), i += 4;
        } else if (startsWithNoCase(format, i, "YY") || startsWithNoCase(format, i, "RR")) {
            number(t.year() % 100, 2), i += 2;
        } else if (startsWithNoCase(format, i, "MM")) {
            number(t.month(), 2), i += 2;
        } else if (startsWithNoCase(format, i, "DD")) {
            number(t.day(), 2), i += 2;
        } else if (startsWithNoCase(format, i, "HH24")) {
            number(t.hour(), 2), i += 4;
        } else if (startsWithNoCase(format, i, "HH12")) {
            number(t.hour() % 12 == 0 ? 12 : t.hour() % 12, 2), i += 4;
        } else if (startsWithNoCase(format, i, "HH")) {
            number(t.hour() % 12 == 0 ? 12 : t.hour() % 12, 2), i += 2;
        } else if (startsWithNoCase(format, i, "MI")) {
            number(t.minute(), 2), i += 2;
        } else if (startsWithNoCase(format, i, "SS")) {
            number(t.second(), 2), i += 2;
        } else if (startsWithNoCase(format, i, "AM") || startsWithNoCase(format, i, "PM")) {
            out += t.hour() < 12 ? "AM" : "PM", i += 2;
        } else if (std::string_view("-/,.;: ").find(c) != std::string_view::npos) {
            out += c, ++i;
        } else {
            throw ValueError("ORA-01821: date format not recognized");
        }
    }
    return out;
}

double monthsBetween(const DateTime& a, const DateTime& b) {
    auto lastDay = [](const DateTime& d) { return d.addDays(1).month() != d.month(); };
    const double months = (a.year() - b.year()) * 12.0 + (a.month() - b.month());
    if (a.day() == b.day() || (lastDay(a) && lastDay(b))) return months;
    const double dayA = a.day() + (a.seconds() - a.date().seconds()) / 86400.0;
    const double dayB = b.day() + (b.seconds() - b.date().seconds()) / 86400.0;
    return months + (dayA - dayB) / 31.0;
}

double truncNumber(double value, int places) {
    const double factor = std::pow(10.0, places);
    return std::trunc(value * factor) / factor;
}

}  // namespace db::oracle
