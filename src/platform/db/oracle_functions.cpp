/*
 * Computes Oracle's text, date and number built-ins in plain C++. Formatting a number by a model
 * is a pipeline: the separators are read first, the model is parsed into a NumberFormat, the value
 * is rounded and split into digit strings, and then the integer part, the fraction and the sign
 * are rendered separately and joined. The NumberFormat is what these steps share, and it does not
 * change once parsed. Dates need no parsed form, since their model is matched and printed in one
 * pass. Bad models raise ValueError, while a number too large for its model comes back as '#'s.
 */
#include "oracle_functions.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace db::oracle {

namespace {

// UTF-8 bytes after the first of a character have the form 10xxxxxx.
bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Splits UTF-8 text into one view per character: the bytes C3 A9 31 give two views, of 2 and 1
// bytes. The views point into `s`, so its storage must outlive them. Malformed input loses
// nothing, because a stray continuation byte at the start simply becomes the first character.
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

// Only `s` is upper-cased, so `word` must be passed in capitals. A word that would run past the
// end is no match.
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
    // Counted in characters, not bytes, so a multi-byte separator is accepted.
    const auto chars = characters(v);
    if (chars.size() != 2)
        throw ValueError("ORA-12705: invalid or unknown NLS parameter value specified");
    return {std::string(chars[0]), std::string(chars[1])};
}

// One position of the model. Sign markers and FM are not elements; they become flags of
// NumberFormat.
struct FormatElement {
    enum Kind { Digit9, Digit0, Decimal, Group, Literal } kind;
    std::string text;  // separator or literal output
};

// The parsed model. At most one of signLeading and signTrailing is set, and signTrailing excludes
// minusTrailing because each must end the model.
struct NumberFormat {
    std::vector<FormatElement> elements;
    bool fillMode = false, signLeading = false, signTrailing = false, minusTrailing = false;
    int intDigits = 0, fracDigits = 0;
    int firstZero = -1;            // index among integer digit positions of the first forced zero
    std::size_t decimalIndex = 0;  // the point's element, or the end when there is none
};

// A second decimal point makes the model invalid.
void countDigitPositions(NumberFormat& f) {
    int decimals = 0;
    for (const FormatElement& e : f.elements) {
        if (e.kind == FormatElement::Decimal) {
            if (++decimals > 1) throw ValueError("ORA-01481: invalid number format model");
        } else if (e.kind == FormatElement::Digit9 || e.kind == FormatElement::Digit0) {
            if (decimals) {
                ++f.fracDigits;
            } else {
                // Counts digits only, so separators do not shift it: 9G990 gives firstZero 3.
                // Zeros after the point are not recorded here, as the fraction prints its digits
                // in either kind of position.
                if (e.kind == FormatElement::Digit0 && f.firstZero < 0) f.firstZero = f.intDigits;
                ++f.intDigits;
            }
        }
    }
    // Without a point the index stays at the end, so renderInteger covers the whole model and
    // renderFraction yields nothing.
    f.decimalIndex = f.elements.size();
    for (std::size_t k = 0; k < f.elements.size(); ++k)
        if (f.elements[k].kind == FormatElement::Decimal) f.decimalIndex = k;
}

// Turns the model text into elements and flags, then counts the digit positions. FM is accepted
// only at the very start, with a leading S after it.
NumberFormat parseNumberFormat(std::string_view format, const std::string& nlsDecimal,
                               const std::string& nlsGroup) {
    NumberFormat f;
    std::size_t i = 0;
    if (startsWithNoCase(format, 0, "FM")) f.fillMode = true, i = 2;
    if (i < format.size() && (format[i] == 'S' || format[i] == 's')) f.signLeading = true, ++i;
    // D and G take the NLS characters, while '.' and ',' stand for themselves whatever the NLS
    // setting. A later S or MI is valid only as the last thing in the model; MI takes an extra
    // step of `i` for its second letter.
    for (; i < format.size(); ++i) {
        const char c = format[i];
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == '9')
            f.elements.push_back({FormatElement::Digit9, {}});
        else if (c == '0')
            f.elements.push_back({FormatElement::Digit0, {}});
        else if (u == 'D')
            f.elements.push_back({FormatElement::Decimal, nlsDecimal});
        else if (c == '.')
            f.elements.push_back({FormatElement::Decimal, "."});
        else if (u == 'G')
            f.elements.push_back({FormatElement::Group, nlsGroup});
        else if (c == ',')
            f.elements.push_back({FormatElement::Group, ","});
        else if (u == 'S' && i + 1 == format.size() && !f.signLeading)
            f.signTrailing = true;
        else if (startsWithNoCase(format, i, "MI") && i + 2 == format.size())
            f.minusTrailing = true, ++i;
        else
            throw ValueError("ORA-01481: invalid number format model");
    }
    countDigitPositions(f);
    return f;
}

// The value's digits rounded to the model's decimals, split at the point; the integer
// part is empty where the model shows no digit for a zero.
std::pair<std::string, std::string> splitDigits(double value, const NumberFormat& f) {
    // Rounding happens before the split so that a carry reaches the integer part: 9.996 under 9D99
    // becomes 1000, hence "10" and "00", which the caller then finds too wide.
    const double scaled = std::round(std::fabs(value) * std::pow(10.0, f.fracDigits));
    // The largest double has 309 digits before the point, and "%.0f" writes them all without an
    // exponent.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", scaled);
    std::string digits = buf;
    // Guarantees one digit before the point so that the cuts below stay in range: 0.05 with two
    // decimals gives "5", padded to "005" and split into "0" and "05".
    if (static_cast<int>(digits.size()) <= f.fracDigits)
        digits.insert(
            0, static_cast<std::size_t>(f.fracDigits + 1 - static_cast<int>(digits.size())), '0');
    std::string intPart = digits.substr(0, digits.size() - static_cast<std::size_t>(f.fracDigits));
    std::string fracPart = digits.substr(digits.size() - static_cast<std::size_t>(f.fracDigits));
    // A zero is dropped here so that renderInteger decides between a blank and a forced '0'.
    if (intPart == "0") intPart.clear();
    // A zero integer part with no fraction still shows one digit.
    if (intPart.empty() && f.fracDigits == 0 && f.firstZero < 0) intPart = "0";
    return {intPart, fracPart};
}

// What the model prints, the sign position included: the width of an overflow's '#'s.
std::size_t formatWidth(const NumberFormat& f) {
    std::size_t width = 1;  // the sign position
    for (const FormatElement& e : f.elements)
        width += (e.kind == FormatElement::Decimal || e.kind == FormatElement::Group)
                     ? e.text.size()
                     : 1;
    return width;
}

// Integer part, right to left over its format positions.
std::string renderInteger(const NumberFormat& f, const std::string& intPart) {
    std::vector<std::string> cells;
    int remaining = static_cast<int>(intPart.size());
    int position = f.intDigits;  // digit positions still to fill, counted from the left
    for (std::size_t k = f.decimalIndex; k-- > 0;) {
        const FormatElement& e = f.elements[k];
        // A separator shows only when a digit or a forced zero lies to its left: 12 prints blanks
        // before it under 9G999 but "0,012" under 0G999. Here `position` is the number of digit
        // places to the left, hence '>' against firstZero; for a digit it has already been
        // decremented to that digit's own index, hence '>='.
        if (e.kind == FormatElement::Group) {
            cells.push_back(remaining > 0 || (f.firstZero >= 0 && position > f.firstZero) ? e.text
                                                                                          : " ");
            continue;
        }
        --position;
        if (remaining > 0) {
            cells.push_back(std::string(1, intPart[static_cast<std::size_t>(--remaining)]));
        } else if (f.firstZero >= 0 && position >= f.firstZero) {
            cells.push_back("0");
        } else {
            cells.push_back(" ");
        }
    }
    // Cells were collected from the right, so they are joined in reverse. Each is a string because
    // a separator may take several bytes.
    std::string integer;
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) integer += *it;
    return integer;
}

// Starts at the point's own element. `fracPart` must hold exactly f.fracDigits characters, as
// splitDigits delivers, because it is indexed without a check.
std::string renderFraction(const NumberFormat& f, const std::string& fracPart) {
    std::string fraction;
    std::size_t fracIndex = 0;
    for (std::size_t k = f.decimalIndex; k < f.elements.size(); ++k) {
        const FormatElement& e = f.elements[k];
        if (e.kind == FormatElement::Decimal || e.kind == FormatElement::Group)
            fraction += e.text;
        else
            fraction += fracPart[fracIndex++];
    }
    if (f.fillMode) {
        // Trailing zeros in '9' positions after the point are dropped.
        std::size_t keep = fraction.size();
        // Counts the digits that may still go, so the point itself survives: FM9D99 prints 2 as
        // "2." and 1.5 as "1.5". A '0' position ends the trimming at once.
        std::size_t digitIndex = f.fracDigits;
        for (std::size_t k = f.elements.size(); k-- > f.decimalIndex && digitIndex > 0;) {
            if (f.elements[k].kind == FormatElement::Digit9 && fraction[keep - 1] == '0') {
                --keep;
                --digitIndex;
            } else {
                break;
            }
        }
        fraction.resize(keep);
    }
    return fraction;
}

// Joins the parts around the sign. S prints '+' for values that are not negative; MI and the
// default print a blank instead, which keeps the width the same for both signs.
std::string placeSign(const NumberFormat& f, bool negative, const std::string& integer,
                      const std::string& fraction) {
    // The sign floats to just left of the first printed character.
    const std::size_t firstPrinted = integer.find_first_not_of(' ');
    // An integer part of blanks alone is all padding, so the sign lands next to the point: -0.5
    // under 99D9 gives "  -.5".
    const std::string blanks =
        integer.substr(0, firstPrinted == std::string::npos ? integer.size() : firstPrinted);
    std::string body = integer.substr(blanks.size());
    if (f.signLeading) return blanks + (negative ? "-" : "+") + body + fraction;
    if (f.signTrailing) return blanks + body + fraction + (negative ? "-" : "+");
    if (f.minusTrailing) return blanks + body + fraction + (negative ? "-" : " ");
    return blanks + (negative ? "-" : " ") + body + fraction;
}

}  // namespace

// Lengths count characters. `left` matters only for padding; cutting keeps the start of the text
// either way.
std::optional<std::string> pad(std::string_view text, long long length, std::string_view fill,
                               bool left) {
    // An empty fill gives null even when the text is already long enough. It also means the
    // modulus below never meets an empty list.
    if (length <= 0 || fill.empty()) return std::nullopt;
    const auto chars = characters(text);
    std::string out;
    if (static_cast<long long>(chars.size()) >= length) {
        for (long long i = 0; i < length; ++i) out += chars[static_cast<std::size_t>(i)];
    } else {
        // The fill repeats from its first character and may stop midway: "7" padded on the left to
        // 4 with "ab" gives "aba7".
        const auto fillChars = characters(fill);
        std::string padding;
        for (long long i = 0, n = length - static_cast<long long>(chars.size()); i < n; ++i)
            padding += fillChars[static_cast<std::size_t>(i) % fillChars.size()];
        out = left ? padding + std::string(text) : std::string(text) + padding;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Drops the zero before the point, after the minus if there is one: "0.5" becomes ".5" and "-0.5"
// becomes "-.5". A plain "0" matches neither prefix and stays.
std::string toCharNumber(double value) {
    std::string s = formatNumber(value);
    if (s.starts_with("0."))
        s.erase(0, 1);
    else if (s.starts_with("-0."))
        s.erase(1, 1);
    return s;
}

// Example: 1234.5 under 9G999D99 splits into "1234" and "50", renders as "1,234" and ".50", and
// comes out as " 1,234.50" with the sign's blank in front.
std::string toCharNumber(double value, std::string_view format, std::string_view nls) {
    const auto [nlsDecimal, nlsGroup] = nlsCharacters(nls);
    const NumberFormat f = parseNumberFormat(format, nlsDecimal, nlsGroup);
    // Zero is excluded so that a negative zero prints without a minus.
    const bool negative = std::signbit(value) && value != 0;
    const auto [intPart, fracPart] = splitDigits(value, f);
    // Tested on the rounded digits and before rendering, which relies on them fitting. The '#'s
    // keep the model's full width even under FM.
    if (static_cast<int>(intPart.size()) > f.intDigits) {
        return std::string(formatWidth(f), '#');
    }
    const std::string integer = renderInteger(f, intPart);
    const std::string fraction = renderFraction(f, fracPart);
    std::string out = placeSign(f, negative, integer, fraction);
    // FM removes the padding blanks and also the blank that stands for a plus sign.
    if (f.fillMode) {
        const std::size_t a = out.find_first_not_of(' ');
        const std::size_t b = out.find_last_not_of(' ');
        out = a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
    }
    return out;
}

// Takes the first element that matches at each position, so longer names must be tested before
// their prefixes: with HH ahead of HH24, the "24" left over would be rejected. 5 March 2024 gives
// "05/03/2024" for DD/MM/YYYY and "5/3/2024" for FMDD/MM/YYYY.
std::string toCharDate(const DateTime& t, std::string_view format) {
    std::string out;
    bool fillMode = false;
    // Captures fillMode by reference, so an FM met midway affects the numbers after it.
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
            // A quote that is never closed takes the rest of the model as literal text.
            const std::size_t end = format.find('"', i + 1);
            const std::size_t stop = end == std::string_view::npos ? format.size() : end;
            out.append(format.substr(i + 1, stop - i - 1));
            i = stop + 1;
        } else if (startsWithNoCase(format, i, "FM")) {
            // A second FM brings the zero padding back.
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
            // The 12-hour clock has no zero: hour 0 and hour 12 both print 12, and 13 prints 01.
            number(t.hour() % 12 == 0 ? 12 : t.hour() % 12, 2), i += 4;
        } else if (startsWithNoCase(format, i, "HH")) {
            number(t.hour() % 12 == 0 ? 12 : t.hour() % 12, 2), i += 2;
        } else if (startsWithNoCase(format, i, "MI")) {
            number(t.minute(), 2), i += 2;
        } else if (startsWithNoCase(format, i, "SS")) {
            number(t.second(), 2), i += 2;
        } else if (startsWithNoCase(format, i, "AM") || startsWithNoCase(format, i, "PM")) {
            // The hour decides what is printed; AM and PM in the model are interchangeable.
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
    // A day is the last of its month when the next day falls in another month, which covers leap
    // years too.
    auto lastDay = [](const DateTime& d) { return d.addDays(1).month() != d.month(); };
    const double months = (a.year() - b.year()) * 12.0 + (a.month() - b.month());
    // Whole months ignore the time of day, even when the two times differ.
    if (a.day() == b.day() || (lastDay(a) && lastDay(b))) return months;
    // Day of the month plus the elapsed part of the day, so noon on the 15th is 15.5.
    const double dayA = a.day() + static_cast<double>(a.seconds() - a.date().seconds()) / 86400.0;
    const double dayB = b.day() + static_cast<double>(b.seconds() - b.date().seconds()) / 86400.0;
    // The remainder may be negative and then lowers the count: 1 March against 15 January gives 2
    // - 14/31, about 1.55.
    return months + (dayA - dayB) / 31.0;
}

double truncNumber(double value, int places) {
    // Negative places give a factor below 1 and clear digits before the point: 1234 with -2 goes
    // through 12.34 and 12 to 1200.
    const double factor = std::pow(10.0, places);
    return std::trunc(value * factor) / factor;
}

}  // namespace db::oracle
