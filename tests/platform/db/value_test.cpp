/*
 * Pins down how Value compares and converts, and how DateTime reads ISO text. Ordering and
 * equality are checked on the same pairs, because they must agree whenever both operands convert.
 * Where a conversion fails they part: compare throws ValueError, while equality answers false.
 */
#include "platform/db/value.h"

#include <gtest/gtest.h>

using db::DateTime;
using db::Value;
using db::ValueError;

namespace {

struct OrderCase {
    const char* name;
    Value a, b;
    int expected;  // sign of a compared with b
};

TEST(Value, OrdersLikeTheRecords) {
    const OrderCase cases[] = {
        {"null equals null", Value(), Value(), 0},
        {"null sorts before a number", Value(), Value(-5), -1},
        {"null sorts before a text", Value(), Value(""), -1},
        {"number against numeric text compares as numbers", Value(10), Value("9"), 1},
        {"numeric text with blanks and decimals", Value("  2.50 "), Value(2.5), 0},
        {"integer and float", Value(3), Value(3.0), 0},
        {"texts compare as texts, not numbers", Value("10"), Value("9"), -1},
        {"dates", Value::date(DateTime::fromCivil(2026, 1, 2)), Value("2026-01-01"), 1},
    };
    for (const auto& c : cases) {
        const auto order = c.a.compare(c.b);
        // compare promises only a sign, so its result is reduced to -1, 0 or 1 before it meets the
        // expected column.
        const int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.expected) << c.name;
        EXPECT_EQ(c.a == c.b, c.expected == 0) << c.name;
    }
}

TEST(Value, RefusesWhatCannotBeConverted) {
    EXPECT_THROW(Value().toDouble(), ValueError);
    EXPECT_THROW(Value().toBool(), ValueError);
    EXPECT_THROW(Value("12A4").toInt(), ValueError);
    // The number on one side makes this a numeric comparison, and "abc" has no numeric value to
    // compare.
    EXPECT_THROW((void)Value("abc").compare(Value(1)), ValueError);
    // Equality never raises: a number and a word simply differ.
    EXPECT_FALSE(Value("abc") == Value(1));
    // Null is a value apart: it equals neither zero nor the empty text, although toText shows it
    // as empty.
    EXPECT_NE(Value(), Value(0));
    EXPECT_NE(Value(), Value(""));
}

TEST(Value, ConvertsForTheScreen) {
    EXPECT_EQ(Value().toText(), "");
    EXPECT_EQ(Value(31).toText(), "31");
    EXPECT_EQ(Value(2.5).toText(), "2.5");
    EXPECT_EQ(Value(5860.0).toText(), "5860");
    EXPECT_EQ(Value("5860").toInt(), 5860);
    // The fraction is dropped, not rounded: 7.9 gives 7.
    EXPECT_EQ(Value(7.9).toInt(), 7);
    EXPECT_TRUE(Value("1").toBool());
    EXPECT_FALSE(Value(0).toBool());
    EXPECT_TRUE(Value("True").toBool());
    EXPECT_THROW(Value("yes").toBool(), ValueError);
}

TEST(DateTimeParse, ReadsIsoFormsAndRefusesImpossibleDates) {
    EXPECT_EQ(DateTime::parse("2024-02-29")->isoDate(), "2024-02-29");
    EXPECT_EQ(DateTime::parse("2026-12-15 08:05:09.123")->isoDateTime(), "2026-12-15 08:05:09");
    EXPECT_EQ(DateTime::parse("2026-12-15T23:59")->isoDateTime(), "2026-12-15 23:59:00");
    // Each text breaks one rule: 2025 is no leap year, month 13, hour 24, day-first order, no text
    // at all, and a trailing character.
    for (const char* bad :
         {"2025-02-29", "2026-13-01", "2026-12-15 24:00", "15/12/2026", "", "2026-12-15x"})
        EXPECT_FALSE(DateTime::parse(bad)) << bad;
    // One hour before the Unix epoch, so adding a day crosses from times before 1970 to times
    // after it.
    const DateTime t = DateTime::fromCivil(1969, 12, 31, 23, 0, 0);
    EXPECT_EQ(t.isoDateTime(), "1969-12-31 23:00:00");
    EXPECT_EQ(t.addDays(1).isoDate(), "1970-01-01");
}

}  // namespace
