/*
 * Parses credential texts and compares the values, the lists of lines that could not be used, and
 * the effect on a set of connection parameters. No database is opened, so what is checked is text
 * handling alone.
 */
#include "connection/credentials.h"

#include <gtest/gtest.h>

namespace {

TEST(Credentials, ReadsTheFourNamesWhateverTheCaseAndLineEnds) {
    struct Case {
        const char* why;
        const char* text;
        const char* server;
        const char* user;
        const char* password;
        const char* company;
    };
    // The name is trimmed and compared without regard to case; the value is everything after the
    // first '=' up to the line end, blanks included. So "PASSWORD=a=b=" gives "a=b=".
    const Case cases[] = {
        {"upper case, CR LF",
         "SERVER NAME=plant\r\nUSER NAME=ana\r\nPASSWORD=x\r\nDEFAULT COMPANY=3\r\n", "plant",
         "ana", "x", "3"},
        {"lower case, LF", "server name=plant\nuser name=ana\npassword=x\ndefault company=3",
         "plant", "ana", "x", "3"},
        {"old Mac line ends", "SERVER NAME=plant\rUSER NAME=ana\rPASSWORD=x", "plant", "ana", "x",
         ""},
        {"only the first '=' separates",
         "SERVER NAME=host=db port=5432\nPASSWORD=a=b=", "host=db port=5432", "", "a=b=", ""},
        {"missing lines give empty values", "USER NAME=ana", "", "ana", "", ""},
        {"blanks around the name", "  Server Name =plant", "plant", "", "", ""},
        {"value keeps its blanks", "PASSWORD= s p ", "", "", " s p ", ""},
    };
    for (const Case& c : cases) {
        const auto r = connection::parseCredentials(c.text);
        EXPECT_EQ(r.serverName, c.server) << c.why;
        EXPECT_EQ(r.userName, c.user) << c.why;
        EXPECT_EQ(r.password, c.password) << c.why;
        EXPECT_EQ(r.defaultCompany, c.company) << c.why;
    }
}

// LANGUAGE has an '=' but no known name, while "garbage line" has no '=' at all, so they land in
// different lists. The blank fourth line lands in neither, and the password after it is still
// read.
TEST(Credentials, ReportsUnknownNamesAndMalformedLinesWithoutFailing) {
    const auto r =
        connection::parseCredentials("SERVER NAME=p\nLANGUAGE=pt\ngarbage line\n\nPASSWORD=x");
    EXPECT_EQ(r.serverName, "p");
    EXPECT_EQ(r.password, "x");
    EXPECT_EQ(r.unknownNames, std::vector<std::string>{"LANGUAGE"});
    EXPECT_EQ(r.malformedLines, std::vector<std::string>{"garbage line"});
    EXPECT_EQ(r.malformedLineNumbers, std::vector<std::size_t>{3});
}

// The number is what a host may show of a malformed line, so it must point at the
// line an editor shows, whatever the line ends and with blank lines counted.
TEST(Credentials, NumbersMalformedLinesAsAnEditorDoes) {
    const auto r =
        connection::parseCredentials("SERVER NAME=p\r\n\r\nPASSWORD segredo\rUSER NAME=a\n\nlixo");
    EXPECT_EQ(r.malformedLines, (std::vector<std::string>{"PASSWORD segredo", "lixo"}));
    EXPECT_EQ(r.malformedLineNumbers, (std::vector<std::size_t>{3, 6}));
}

// The repeat counts even in another case, and it is dropped without being listed as an unknown
// name.
TEST(Credentials, ANameGivenTwiceKeepsItsFirstLine) {
    const auto r = connection::parseCredentials(
        "SERVER NAME=primeiro\r\nserver name=segundo\r\nPASSWORD=a\r\nPASSWORD=b");
    EXPECT_EQ(r.serverName, "primeiro");
    EXPECT_EQ(r.password, "a");
    EXPECT_TRUE(r.unknownNames.empty());
}

TEST(Credentials, EmptyCompanyRemovesTheCustomParameter) {
    db::ConnectionParams params;
    params.custom["DEFAULT COMPANY"] = "9";
    // An empty company erases the 9 set before, so a company from earlier settings does not
    // survive.
    connection::applyCredentials(connection::parseCredentials("SERVER NAME=p\nDEFAULT COMPANY="),
                                 params);
    EXPECT_EQ(params.server, "p");
    // Set in upper case and asked for in lower: this check means something only because the map
    // ignores case, which the last lookup confirms.
    EXPECT_EQ(params.custom.count("default company"), 0u);
    connection::applyCredentials(connection::parseCredentials("DEFAULT COMPANY=4"), params);
    EXPECT_EQ(params.custom.at("Default Company"), "4");
}

}  // namespace
