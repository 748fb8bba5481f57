// Case folding of the search dialogs: the module, SQLite and PostgreSQL fold the same
// letters, whatever the database's locale.

#include "platform/db/text_case.h"

#include <gtest/gtest.h>

#include <QChar>
#include <QString>
#include <set>

#include "platform/db/query.h"
#include "support/test_databases.h"

namespace {

namespace textcase = db::textcase;

std::string utf8(char32_t c) {
    return QString::fromUcs4(&c, 1).toStdString();
}

TEST(TextCase, EveryPairIsAUnicodeCasePairAndNoLetterIsMappedTwice) {
    const auto pares = textcase::pairs();
    std::set<char32_t> vistos;
    for (const auto& [u, l] : pares) {
        EXPECT_EQ(QChar::toLower(u), l) << std::hex << static_cast<unsigned>(u);
        EXPECT_EQ(QChar::toUpper(l), u) << std::hex << static_cast<unsigned>(l);
        EXPECT_TRUE(vistos.insert(u).second && vistos.insert(l).second)
            << std::hex << static_cast<unsigned>(u);
        EXPECT_EQ(textcase::upper(utf8(l)), utf8(u));
        EXPECT_EQ(textcase::lower(utf8(u)), utf8(l));
    }
    // Every letter of Latin-1 with a case pair in Latin-1 (and ÿ, whose pair is Ÿ).
    for (char32_t c = 0xC0; c <= 0xFF; ++c) {
        if (c == 0xD7 || c == 0xDF || c == 0xF7) continue;  // ×, ß, ÷
        EXPECT_NE(textcase::upper(utf8(c)) + textcase::lower(utf8(c)), utf8(c) + utf8(c))
            << std::hex << static_cast<unsigned>(c);
    }
}

TEST(TextCase, WordsFoldWholeAndEverythingElseStays) {
    struct Caso {
        const char* texto;
        const char* maiusculas;
        const char* minusculas;
    };
    const Caso casos[] = {
        {"inspeção", "INSPEÇÃO", "inspeção"},
        {"Açaí Ñandú Øre", "AÇAÍ ÑANDÚ ØRE", "açaí ñandú øre"},
        {"őszi șir ệ ÿ", "ŐSZI ȘIR Ệ Ÿ", "őszi șir ệ ÿ"},
        // Kept: sharp s, micro sign, dotless i, digits, wildcards, symbols, emoji.
        {"straße µ ı 12%_ € 😀", "STRAßE µ ı 12%_ € 😀", "straße µ ı 12%_ € 😀"},
        // Bytes that are not UTF-8 stay as they are, and so does what follows them.
        {"a\xE7\xE3o\xC3", "A\xE7\xE3O\xC3", "a\xE7\xE3o\xC3"},
        {"", "", ""},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(textcase::upper(c.texto), c.maiusculas) << c.texto;
        EXPECT_EQ(textcase::lower(c.maiusculas), c.minusculas) << c.texto;
    }
}

// PostgreSQL databases in the plain C locale: the server's own upper() knows ASCII only.
class TextCaseEngineTest : public testdb::EngineTest {
  protected:
    testdb::Locale locale() const override { return testdb::Locale::C; }

    db::Value dobra(const char* funcao, const db::Value& texto) {
        db::Query q(connection(), std::string("SELECT velta.") + funcao + "(:T) AS R FROM dual");
        q.param("T").set(texto);
        q.open();
        return q.value("R");
    }
};

TEST_P(TextCaseEngineTest, TheEnginesFunctionsFoldAsTheModuleDoes) {
    std::string letras = "inspeção INSPEÇÃO straße µ ı 12%_ € 😀 ";
    for (const auto& [u, l] : textcase::pairs()) letras += utf8(u) + utf8(l);
    EXPECT_EQ(dobra("cp_maiusculas", db::Value(letras)).toText(), textcase::upper(letras));
    EXPECT_EQ(dobra("cp_minusculas", db::Value(letras)).toText(), textcase::lower(letras));
    EXPECT_TRUE(dobra("cp_maiusculas", db::Value()).isNull());
    EXPECT_TRUE(dobra("cp_minusculas", db::Value()).isNull());
}

INSTANTIATE_TEST_SUITE_P(Engines, TextCaseEngineTest, testdb::engines(), testdb::engineLabel);

// A Latin-1 database holds only Latin-1 letters: the schema installs, and those fold.
TEST(TextCaseLatin1, ALatin1DatabaseFoldsTheLettersItHolds) {
    if (testdb::postgresAdminServer().empty()) GTEST_SKIP() << "CONTROLPOINT_TEST_PG is not set";
    testdb::ScratchDatabase base(db::Engine::Postgres, testdb::Content::Schema,
                                 testdb::Locale::CLatin1);
    auto c = base.connect();
    db::Query q(*c, "SELECT velta.cp_maiusculas(:T) AS M, velta.cp_minusculas(:T) AS N FROM dual");
    q.param("T").setText("Inspeção Ñandú ÿ");
    q.open();
    EXPECT_EQ(q.value("M").toText(), "INSPEÇÃO ÑANDÚ ÿ") << "Ÿ is no Latin-1 letter";
    EXPECT_EQ(q.value("N").toText(), "inspeção ñandú ÿ");
}

}  // namespace
