/*
 * Does the date arithmetic, number reading and conversions behind a value that is null, an
 * integer, a float, text or a stamp. A moment is one count of seconds from 1970-01-01 without a
 * time zone, and its calendar fields are worked out from that count on demand. Text is read by
 * DateTime::parse and parseNumber, which answer bad input with an empty optional, while the Value
 * conversions built on them throw ValueError. compare finds the common ground of two values (null,
 * date, text or number), and operator== rests on it.
 */
#include "value.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace db {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian), and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so the leap day falls at its end and the month lengths
    // before it never shift.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to land in the right
    // 400-year era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * mp + 2) / 5 gives the days before a month counted from March: 0, 31, 61, 92 and so
    // on.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the day number of 1970-01-01 counted from 0000-03-01.
    // That date gives era 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t y;
    unsigned m, d;
};

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365; without that the last days of an era would
    // spill into a year too many.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they get the year added back.
    return {y + (m <= 2), m, d};
}

// Rounds down where / rounds toward zero: one second before 1970 is day -1, not day 0, which keeps
// the time of day between 0 and 86399.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Takes exactly count digits, with no sign or blank, and leaves out untouched on failure.
bool readDigits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > s.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool isValidCivilDate(int year, int month, int day) {
    // The month is checked first because it indexes the table below.
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Does no checking of its own; parse validates the fields before calling it.
DateTime DateTime::fromCivil(int year, int month, int day, int hour, int minute, int second) {
    DateTime t;
    t.seconds_ =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
    return t;
}

DateTime DateTime::fromSeconds(std::int64_t s) {
    DateTime t;
    t.seconds_ = s;
    return t;
}

// Accepts "2024-05-01", optionally followed by a blank or T and hh:mm, then seconds, then a
// fraction that is dropped. A date alone means midnight, and a zone suffix or other trailing text
// is refused.
std::optional<DateTime> DateTime::parse(std::string_view text) {
    const std::string_view s = trimmed(text);
    int y, mo, d, h = 0, mi = 0, sec = 0;
    // The length test must come first, since the fixed positions are indexed directly.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !readDigits(s, 0, 4, y) ||
        !readDigits(s, 5, 2, mo) || !readDigits(s, 8, 2, d) || !isValidCivilDate(y, mo, d))
        return std::nullopt;
    if (s.size() > 10) {
        if ((s[10] != ' ' && s[10] != 'T') || s.size() < 16 || s[13] != ':' ||
            !readDigits(s, 11, 2, h) || !readDigits(s, 14, 2, mi))
            return std::nullopt;
        std::size_t pos = 16;
        if (s.size() > 16) {
            if (s[16] != ':' || !readDigits(s, 17, 2, sec)) return std::nullopt;
            pos = 19;
            if (pos < s.size() && s[pos] == '.') {
                ++pos;
                while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
            }
        }
        if (pos != s.size() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
    }
    return fromCivil(y, mo, d, h, mi, sec);
}

// Keeps the local wall-clock fields as they are, so the result compares with stored local times
// but is not a UTC instant.
DateTime DateTime::now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return fromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec);
}

std::int64_t DateTime::dayNumber() const {
    return floorDiv(seconds_, 86400);
}
DateTime DateTime::date() const {
    return fromSeconds(dayNumber() * 86400);
}
int DateTime::year() const {
    return static_cast<int>(civilFromDays(dayNumber()).y);
}
int DateTime::month() const {
    return static_cast<int>(civilFromDays(dayNumber()).m);
}
int DateTime::day() const {
    return static_cast<int>(civilFromDays(dayNumber()).d);
}
int DateTime::hour() const {
    return static_cast<int>((seconds_ - dayNumber() * 86400) / 3600);
}
int DateTime::minute() const {
    return static_cast<int>((seconds_ - dayNumber() * 86400) % 3600 / 60);
}
int DateTime::second() const {
    return static_cast<int>((seconds_ - dayNumber() * 86400) % 60);
}

std::string DateTime::isoDate() const {
    const Civil c = civilFromDays(dayNumber());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(c.y), c.m, c.d);
    return buf;
}

std::string DateTime::isoDateTime() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", hour(), minute(), second());
    return isoDate() + buf;
}

std::optional<double> parseNumber(std::string_view text) {
    const std::string_view s = trimmed(text);
    if (s.empty()) return std::nullopt;
    // strtod accepts hex, inf and nan, which no person means by a number on a label.
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
    }
    if (!digits) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        bool exp = false;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, exp = true;
        if (!exp) return std::nullopt;
    }
    // The whole text must be a number: "12 kg" is refused, while "5." and ".5" pass.
    if (i != s.size()) return std::nullopt;
    // Never through the process locale: a decimal comma locale would stop at the point.
    const std::string_view number = s[0] == '+' ? s.substr(1) : s;
    double v = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), v);
    // from_chars reports too large and too small with the same code and leaves v unset, so the
    // text itself has to be looked at.
    if (error == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is no number.
        bool anyNonZero = false;
        for (char c : number) {
            if (c == 'e' || c == 'E') break;
            anyNonZero = anyNonZero || (c >= '1' && c <= '9');
        }
        const auto e = number.find_first_of("eE");
        if (e != std::string_view::npos && number.size() > e + 1 && number[e + 1] == '-')
            return 0.0;
        if (!anyNonZero) return 0.0;
        return std::nullopt;
    }
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return v;
}

std::string formatNumber(double v) {
    // Whole numbers print without point or exponent, 3.0 as "3"; the bound also keeps the cast
    // within long long.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        return std::to_string(static_cast<long long>(v));
    }
    char buf[64];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as "0.3".
    const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, result.ptr);
}

ValueKind Value::kind() const {
    // The case numbers are the positions of the alternatives in data_, here and in toText;
    // reordering the variant means changing both.
    switch (data_.index()) {
        case 0:
            return ValueKind::Null;
        case 1:
            return ValueKind::Integer;
        case 2:
            return ValueKind::Float;
        case 3:
            return ValueKind::Text;
        default:
            return std::get<Stamp>(data_).dateOnly ? ValueKind::Date : ValueKind::DateTime;
    }
}

bool Value::isNumber() const {
    return std::holds_alternative<std::int64_t>(data_) || std::holds_alternative<double>(data_);
}

// Text counts when parseNumber accepts it; null and stamps give nothing.
std::optional<double> Value::numeric() const {
    if (auto i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&data_)) return *d;
    if (auto s = std::get_if<std::string>(&data_)) return parseNumber(*s);
    return std::nullopt;
}

double Value::toDouble() const {
    if (isNull()) throw ValueError("Could not convert a null value into a number");
    if (auto n = numeric()) return *n;
    throw ValueError("Could not convert \"" + toText() + "\" into a number");
}

std::int64_t Value::toInt() const {
    // Integers return directly, because a double would round those beyond 2^53.
    if (auto i = std::get_if<std::int64_t>(&data_)) return *i;
    const double d = toDouble();
    // Written as a negation so that NaN fails too; the limit sits just under 2^63, where the cast
    // stops being defined. Fractions are cut, so 12.9 gives 12.
    if (!(std::fabs(d) < 9.2e18)) throw ValueError("Number " + toText() + " is out of range");
    return static_cast<std::int64_t>(d);
}

bool Value::toBool() const {
    if (isNull()) throw ValueError("Could not convert a null value into a Boolean");
    // The words are matched in any case and with blanks around them; other text must read as a
    // number, so "0" is false and "2" is true.
    if (auto s = std::get_if<std::string>(&data_)) {
        std::string lower;
        for (char c : trimmed(*s))
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "true") return true;
        if (lower == "false") return false;
    }
    if (auto n = numeric()) return *n != 0;
    throw ValueError("Could not convert \"" + toText() + "\" into a Boolean");
}

std::string Value::toText() const {
    switch (data_.index()) {
        case 0:
            return {};
        case 1:
            return std::to_string(std::get<std::int64_t>(data_));
        case 2:
            return formatNumber(std::get<double>(data_));
        case 3:
            return std::get<std::string>(data_);
        default: {
            const Stamp& s = std::get<Stamp>(data_);
            return s.dateOnly ? s.at.isoDate() : s.at.isoDateTime();
        }
    }
}

DateTime Value::toDateTime() const {
    if (auto s = std::get_if<Stamp>(&data_)) return s->at;
    if (isNull()) throw ValueError("Could not convert a null value into a date");
    if (auto t = std::get_if<std::string>(&data_)) {
        if (auto d = DateTime::parse(*t)) return *d;
    }
    throw ValueError("Could not convert \"" + toText() + "\" into a date");
}

std::strong_ordering Value::compare(const Value& other) const {
    if (isNull() || other.isNull()) {
        // Null sorts before everything else and equals another null.
        return static_cast<int>(!isNull()) <=> static_cast<int>(!other.isNull());
    }
    const bool stampA = std::holds_alternative<Stamp>(data_);
    const bool stampB = std::holds_alternative<Stamp>(other.data_);
    if (stampA || stampB) {
        // Text beside a stamp is read as a date and throws if it is not one; a number beside a
        // stamp always throws. The dateOnly flag plays no part, so a date equals the same day's
        // midnight.
        if ((stampA || isText()) && (stampB || other.isText())) {
            return toDateTime() <=> other.toDateTime();
        }
        throw ValueError("Could not compare \"" + toText() + "\" with \"" + other.toText() + "\"");
    }
    if (isText() && other.isText()) {
        // Two texts compare byte by byte even when both look like numbers: "10" comes before "9",
        // though the integer 10 is greater than the text "9".
        const int c = std::get<std::string>(data_).compare(std::get<std::string>(other.data_));
        return c <=> 0;
    }
    auto a = std::get_if<std::int64_t>(&data_);
    auto b = std::get_if<std::int64_t>(&other.data_);
    // Two integers skip the doubles below, which could make large neighbours look equal.
    if (a && b) return *a <=> *b;
    const auto x = numeric();
    const auto y = other.numeric();
    if (!x || !y) {
        throw ValueError("Could not compare \"" + toText() + "\" with \"" + other.toText() + "\"");
    }
    if (*x < *y) return std::strong_ordering::less;
    if (*x > *y) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// Values that cannot be compared are unequal rather than an error. The integer 5 equals the text
// "5.0", but the texts "5" and "5.0" differ.
bool Value::operator==(const Value& other) const {
    try {
        return compare(other) == 0;
    } catch (const ValueError&) {
        return false;
    }
}

}  // namespace db
