// The Oracle built-ins must give the same answers on both engines: the SQLite side is
// our C++, the PostgreSQL side our schema script over the server's own functions.

#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "support/test_databases.h"

using db::Value;

namespace {

// Adds a one-expression evaluator to the engine fixture, so a test can compare a function's result
// without writing out the query.
class OracleFunctionsTest : public testdb::EngineTest {
  protected:
    Value evaluate(const std::string& expression, const std::vector<Value>& args = {}) {
        db::Query q(connection(), "SELECT " + expression + " AS r FROM dual");
        // Arguments are matched by position to the parameters in their order of first appearance,
        // and the loop stops at the shorter list. A placeholder used twice takes one argument.
        for (std::size_t i = 0; i < args.size() && i < q.params().size(); ++i)
            q.param(q.params()[i].name).set(args[i]);
        q.open();
        return q.value("r");
    }
};

TEST_P(OracleFunctionsTest, ToCharOfNumbers) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    // The doubled quotes are SQL escapes: the setting reads ',.' with the decimal mark first and
    // the group mark second. Padding is part of the result: '9999990D00' has ten places plus one
    // for the sign, so 1234,50 gets four leading blanks. A 0 in the mask forces a digit where a 9
    // leaves a blank, hence 0.50 against .50. FM drops the padding and the unused trailing 9.
    const Case cases[] = {
        {"TO_CHAR(1234.5, '9999990D00', 'NLS_NUMERIC_CHARACTERS='',.''')", "    1234,50"},
        {"TO_CHAR(1234.5, '9G999G990D00', 'NLS_NUMERIC_CHARACTERS='',.''')", "     1.234,50"},
        {"TRIM(TO_CHAR(-12.345, '99990D00', 'NLS_NUMERIC_CHARACTERS='',.'''))", "-12,35"},
        {"TO_CHAR(0.5, '990D99')", "   0.50"},
        {"TO_CHAR(0.5, '999D99')", "    .50"},
        {"TO_CHAR(7, '000')", " 007"},
        {"TO_CHAR(-7, '999')", "  -7"},
        {"TO_CHAR(0, '999')", "   0"},
        {"TO_CHAR(1.5, 'FM990D99', 'NLS_NUMERIC_CHARACTERS='',.''')", "1,5"},
        {"TO_CHAR(12.5)", "12.5"},
        {"TO_CHAR(0.25)", ".25"},
        {"TO_CHAR(31)", "31"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(c.expression).toText(), c.expected) << c.expression;
}

TEST_P(OracleFunctionsTest, DatesPadsAndMonths) {
    struct Case {
        const char* expression;
        Value expected;
    };
    // Some rows guard an edge: LPAD also cuts text that is too long, the bar after RPAD makes
    // trailing blanks visible, padding a null stays null, and TRUNC goes toward zero, so -2.7
    // gives -2. From 10 February 2024 to 5 March 2026 is 25 months less about five days, roughly
    // 24.86, which truncates to 24.
    const Case cases[] = {
        {"TO_CHAR(:D, 'DD/MM/YYYY HH24:MI:SS')", Value("05/03/2026 14:07:09")},
        {"TO_CHAR(:D, 'YYMMDD')", Value("260305")},
        {"TO_CHAR(:D, 'HH:MI AM')", Value("02:07 PM")},
        {"LPAD(7, 3, 0)", Value("007")},
        {"LPAD('ABCDE', 3)", Value("ABC")},
        {"RPAD('AB', 4) || '|'", Value("AB  |")},
        {"RPAD(NULL, 4)", Value()},
        {"MONTHS_BETWEEN(:D, :D)", Value(0)},
        {"TRUNC(-2.7)", Value(-2)},
        {"TRUNC(2.789, 2)", Value(2.78)},
        {"TRUNC(MONTHS_BETWEEN(:D, :B))", Value(24)},
    };
    // An afternoon hour is needed to tell HH24 (14) from HH with AM (02 PM).
    const Value when = Value::dateTime(db::DateTime::fromCivil(2026, 3, 5, 14, 7, 9));
    const Value birth = Value::date(db::DateTime::fromCivil(2024, 2, 10));
    for (const Case& c : cases) {
        db::Query q(connection(), std::string("SELECT ") + c.expression + " AS r FROM dual");
        // Binds by name because the cases differ in which parameters they use: D gets the
        // timestamp, anything else the birth date.
        for (const auto& p : q.params()) q.bind(p.name, p.name == "D" ? when : birth);
        q.open();
        EXPECT_EQ(q.value("r"), c.expected) << c.expression << " gave " << q.value("r").toText();
    }
}

TEST_P(OracleFunctionsTest, MonthsBetweenFollowsTheMonthEndRule) {
    struct Case {
        db::DateTime a, b;
        double expected;
    };
    using db::DateTime;
    // Two month ends count as whole months, so 31 March against 28 February is exactly 1 and not 1
    // + 3/31. Other leftover days are divided by 31 whatever the month: 16 less 1 gives 15/31. An
    // earlier first date gives a negative result.
    const Case cases[] = {
        {DateTime::fromCivil(2026, 3, 31), DateTime::fromCivil(2026, 2, 28),
         1.0},  // both month ends
        {DateTime::fromCivil(2026, 3, 15), DateTime::fromCivil(2025, 3, 15), 12.0},  // same day
        {DateTime::fromCivil(2026, 3, 16), DateTime::fromCivil(2026, 3, 1), 15.0 / 31},
        {DateTime::fromCivil(2026, 1, 1), DateTime::fromCivil(2026, 2, 1), -1.0},
    };
    for (const Case& c : cases) {
        db::Query q(connection(), "SELECT MONTHS_BETWEEN(:A, :B) AS r FROM dual");
        // One side is bound as a date with time and the other as a plain date, so the function
        // must accept the mix.
        q.param("A").setDateTime(c.a);
        q.param("B").setDate(c.b);
        q.open();
        EXPECT_NEAR(q.value("r").toDouble(), c.expected, 1e-9)
            << c.a.isoDate() << " " << c.b.isoDate();
    }
}

TEST_P(OracleFunctionsTest, StringAggregationJoinsWithCommas) {
    auto& c = connection();
    for (int code : {1, 2, 3})
        c.execute("INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (" + std::to_string(code) +
                  ")");
    db::Query q(
        c,
        "SELECT codigo_empresa, WM_CONCAT(CAST(codigo_empresa AS VARCHAR(10))) OVER () AS todas "
        "  FROM velta_fis.empresa ORDER BY codigo_empresa");
    q.open();
    ASSERT_EQ(q.recordCount(), 3u);
    // OVER () gives every row the full list, so reading the first row is enough. Five characters
    // are three digits and two separators; the order is left open, as the query sets none for the
    // aggregate.
    const std::string all = q.value("todas").toText();
    EXPECT_EQ(all.size(), 5u);
    for (const char* part : {"1", "2", "3"}) EXPECT_NE(all.find(part), std::string::npos) << all;
    db::Query none(c,
                   "SELECT WM_CONCAT(CAST(codigo_empresa AS VARCHAR(10))) AS todas FROM "
                   "velta_fis.empresa WHERE 1 = 0");
    // An aggregate without GROUP BY returns one row even when nothing matches, so there is a row
    // to read and its value is null.
    none.open();
    EXPECT_TRUE(none.value("todas").isNull());
}

TEST_P(OracleFunctionsTest, CompanyOfTheConnectionIsPerSession) {
    auto& c = connection();
    // Stores the company in this session only; the select is run just for that effect.
    c.execute("SELECT velta.pkg_velta_set_empresa(3) FROM dual");
    db::Query q(c, "SELECT velta.pkg_velta_get_empresa() AS EMPRESA FROM dual");
    q.open();
    EXPECT_EQ(q.value("empresa").toInt(), 3);
    EXPECT_EQ(q.fieldType("empresa"), db::FieldType::Integer);
    // A second session on the same database must start with no company, so the value cannot live
    // in a shared table.
    auto other = database().connect();
    db::Query elsewhere(*other, "SELECT velta.pkg_velta_get_empresa() AS EMPRESA FROM dual");
    elsewhere.open();
    EXPECT_TRUE(elsewhere.value("empresa").isNull());
}

// Runs each case above on every engine the generator gives, against the same expected values.
INSTANTIATE_TEST_SUITE_P(Engines, OracleFunctionsTest, testdb::engines(), testdb::engineLabel);

}  // namespace
