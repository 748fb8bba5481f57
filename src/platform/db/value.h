#pragma once
// The nullable value of the control point's records and of every database field:
// null, a whole number, a fractional number, a text, a date or a date-time.

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace db {

// A civil (time-zone free) moment with one-second resolution. The database and
// the screen both work in the plant's local time, so no zone is carried.
class DateTime {
  public:
    DateTime() = default;
    static DateTime fromCivil(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0);
    static DateTime fromSeconds(std::int64_t secondsSinceEpoch);
    // Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" or the same with a "T";
    // returns nothing for any other text or an impossible date.
    static std::optional<DateTime> parse(std::string_view text);
    // The local clock of this machine.
    static DateTime now();

    std::int64_t seconds() const { return seconds_; }
    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    // Days since 1970-01-01, negative before.
    std::int64_t dayNumber() const;
    DateTime date() const;  // midnight of the same day
    DateTime addDays(std::int64_t days) const { return fromSeconds(seconds_ + days * 86400); }
    bool hasTime() const { return seconds_ - date().seconds_ != 0; }

    std::string isoDate() const;      // YYYY-MM-DD
    std::string isoDateTime() const;  // YYYY-MM-DD HH:MM:SS

    auto operator<=>(const DateTime&) const = default;

  private:
    std::int64_t seconds_ = 0;
};

bool isValidCivilDate(int year, int month, int day);

// Raised when a value cannot be turned into what the caller asked for (a null into a
// number, a non-numeric text into a number, two values that cannot be ordered).
class ValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class ValueKind { Null, Integer, Float, Text, Date, DateTime };

class Value {
  public:
    Value() = default;  // null
    Value(std::nullptr_t) {}
    Value(int v) : data_(std::int64_t{v}) {}
    Value(long v) : data_(std::int64_t{v}) {}
    Value(long long v) : data_(std::int64_t{v}) {}
    Value(double v) : data_(v) {}
    Value(std::string v) : data_(std::move(v)) {}
    Value(std::string_view v) : data_(std::string(v)) {}
    Value(const char* v) : data_(std::string(v)) {}
    static Value date(DateTime d) { return Value(Stamp{d.date(), true}); }
    static Value dateTime(DateTime d) { return Value(Stamp{d, false}); }

    ValueKind kind() const;
    bool isNull() const { return std::holds_alternative<std::monostate>(data_); }
    bool isNumber() const;  // integer or float, not numeric text
    bool isText() const { return std::holds_alternative<std::string>(data_); }

    // Conversions. Null or a text that holds no number raises ValueError.
    double toDouble() const;
    std::int64_t toInt() const;  // fractions are truncated toward zero
    // Null raises; numbers are true when non-zero; texts "true"/"false" or numbers.
    bool toBool() const;
    // Null gives ""; numbers in plain decimal, fractions with up to 15 significant digits.
    std::string toText() const;
    // Dates and date-times, or a text in one of the forms DateTime::parse reads.
    DateTime toDateTime() const;
    // The number the value holds or spells, if any.
    std::optional<double> numeric() const;

    // Ordering of the records: null equals null and sorts first; numbers and numeric
    // texts compare as numbers; dates compare with dates and date texts. Any other
    // mix of kinds raises ValueError.
    std::strong_ordering compare(const Value& other) const;
    // Equality never raises: values that cannot be ordered against each other differ.
    bool operator==(const Value& other) const;

  private:
    struct Stamp {
        DateTime at;
        bool dateOnly;
        bool operator==(const Stamp&) const = default;
    };
    explicit Value(Stamp s) : data_(s) {}

    std::variant<std::monostate, std::int64_t, double, std::string, Stamp> data_;
};

// Parses a whole text as a decimal number (optional sign, digits, one '.', optional
// exponent, surrounding blanks allowed); nothing for anything else.
std::optional<double> parseNumber(std::string_view text);
// Plain decimal text of a number, as a person would write it: 12, 12.5, -0.25.
std::string formatNumber(double v);

}  // namespace db
