/*
 * Checks the rule that picks a workstation's name from the remote client's name or, failing that,
 * the computer's own, and the form of the real computer's name. The rule takes its inputs as
 * arguments, so the table needs no remote session.
 */
#include "platform/sys/workstation.h"

#include <gtest/gtest.h>

namespace {

TEST(WorkstationName, ClientNameOrComputerName) {
    struct Case {
        const char* why;
        std::optional<std::string> client;
        bool limitTo15;
        const char* expected;
    };
    // Only the exact word "Console" counts as a console session. After trimming, three characters
    // fall back to the computer name and four pass, yet the blanks stay in the result.
    const Case cases[] = {
        {"console session", std::nullopt, true, "PLANTPC01"},
        {"console named so", std::string("Console"), true, "PLANTPC01"},
        {"console compared case included", std::string("console"), true, "CONSOLE"},
        {"three characters are too few", std::string("ab1"), true, "PLANTPC01"},
        {"blank client", std::string("    "), true, "PLANTPC01"},
        {"remote client upper-cased", std::string("balanca-3"), true, "BALANCA-3"},
        {"blanks kept when the trimmed name passes", std::string(" ab12 "), true, " AB12 "},
        {"only a to z upper-cased", std::string("estação1"), true, "ESTAçãO1"},
        {"longer than 15 keeps the first 15", std::string("abcdefghijklmnopq"), true,
         "ABCDEFGHIJKLMNO"},
        {"whole name without the limit", std::string("abcdefghijklmnopq"), false,
         "ABCDEFGHIJKLMNOPQ"},
        {"unrepresentable client name", std::string("est?cao"), false, "PLANTPC01"},
        {"question mark allowed by the short rule", std::string("est?cao"), true, "EST?CAO"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sys::workstationName(c.client, "plantpc01", c.limitTo15), c.expected) << c.why;
}

TEST(WorkstationName, ComputerNameIsShortAndUpperCase) {
    const std::string name = sys::computerName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name.find('.'), std::string::npos);
    // Only a to z is tested, the range that workstationName upper-cases too.
    for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
}

}  // namespace
