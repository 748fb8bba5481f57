#include "ui/num_edit.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using ui::NumEditTexto;
using ui::TNumEdit;

// Types the keys into an edit whose caret follows the text, as the operator would.
std::pair<std::string, int> type(const TNumEdit& edit, const std::string& keys,
                                 const std::string& start = "") {
    NumEditTexto t{start, static_cast<int>(start.size()), static_cast<int>(start.size()), 0};
    int refused = 0;
    for (char k : keys) refused += !edit.keyPress(t, static_cast<char32_t>(k));
    return {t.text, refused};
}

TEST(NumEdit, KeyFilter) {
    TNumEdit duas;
    TNumEdit zero;
    zero.Decimals = 0;
    struct Case {
        const char* why;
        const TNumEdit& edit;
        const char* start;
        const char* keys;
        const char* text;
        int refused;
    };
    const Case cases[] = {
        {"two decimals: the third is refused", duas, "", "1,234", "1,23", 1},
        {"full stop is the decimal separator too", duas, "", "1.5", "1,5", 0},
        {"no decimals: comma and stop refused", zero, "", "12,.3", "123", 2},
        {"letters refused", duas, "", "1a2", "12", 1},
        {"minus toggles the sign", zero, "12", "-", "-12", 0},
        {"minus twice gives the number back", zero, "12", "--", "12", 0},
        {"minus on zero leaves it", zero, "0", "-", "0", 0},
        {"a second separator jumps behind the first", duas, "1,5", ",7", "1,75", 0},
    };
    for (const Case& c : cases) {
        const auto [text, refused] = type(c.edit, c.keys, c.start);
        EXPECT_EQ(text, c.text) << c.why;
        EXPECT_EQ(refused, c.refused) << c.why;
    }
    // Nothing may be typed in front of the minus sign.
    NumEditTexto t{"-12", 0, 0, 0};
    EXPECT_FALSE(zero.keyPress(t, U'5'));
    EXPECT_EQ(t.text, "-12");
    // With the whole text selected, minus replaces it.
    NumEditTexto all{"34", 2, 0, 2};
    EXPECT_TRUE(zero.keyPress(all, U'-'));
    EXPECT_EQ(all.text, "-");
    // Clipboard keys (Ctrl+C, Ctrl+V, Ctrl+X) at the end of complete decimals are
    // refused like a digit; elsewhere they are the edit's own business.
    for (char32_t clip : {U'\x03', U'\x16', U'\x18'}) {
        NumEditTexto cheio{"1,23", 4, 4, 0};
        EXPECT_FALSE(duas.keyPress(cheio, clip)) << static_cast<int>(clip);
        EXPECT_EQ(cheio.text, "1,23");
        NumEditTexto meio{"1,2", 3, 3, 0};
        EXPECT_TRUE(duas.keyPress(meio, clip)) << static_cast<int>(clip);
    }
}

TEST(NumEdit, ValueDisplayAndRange) {
    TNumEdit sequencia;
    sequencia.name = "edtSequenciaAbate";
    sequencia.Decimals = 0;
    EXPECT_EQ(sequencia.displayOf(1234), "1.234");
    EXPECT_EQ(sequencia.displayOf(-1234567), "-1.234.567");
    EXPECT_EQ(sequencia.textOf(1234), "1234");
    EXPECT_EQ(sequencia.valueOf("edtSequenciaAbate"), 0);
    EXPECT_EQ(sequencia.valueOf("-1.234"), -1234);
    EXPECT_EQ(sequencia.valueOf(""), 0);
    TNumEdit duas;
    EXPECT_EQ(duas.valueOf("12,345,6"), 12.3456);
    {
        // The process locale never takes part, whatever its decimal separator.
        const std::string antes = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "pt_BR.UTF-8")) {
            EXPECT_EQ(duas.valueOf("1,23"), 1.23);
            EXPECT_EQ(duas.textOf(1234.5), "1234,50");
            std::setlocale(LC_ALL, antes.c_str());
        }
    }
    EXPECT_EQ(duas.textOf(2.5), "2,50");
    EXPECT_FALSE(duas.outOfRange(1e9));  // both limits 0: no range
    duas.MinValue = 1;
    duas.MaxValue = 10;
    EXPECT_TRUE(duas.outOfRange(0));
    EXPECT_FALSE(duas.outOfRange(10));
}

}  // namespace
