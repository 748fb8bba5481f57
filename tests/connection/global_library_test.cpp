/*
 * Covers what the library does when its connection opens, on real engines, and how it writes its
 * log, on real files in a temporary folder. The connection tests set parameters or the environment
 * before opening, because the company and the role are settled at that point. The log tests fix
 * the clock, so that file names and time stamps can be compared exactly.
 */
#include "connection/global_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "connection/shared_routines.h"
#include "platform/db/query.h"
#include "support/test_databases.h"

namespace {

class GlobalLibraryTest : public testdb::EngineTest {
  protected:
    // A null company leaves the parameter absent, while "" sets it to an empty text; the two are
    // separate cases below.
    db::Value openWithCompany(connection::TGlobal_Library& library, const char* company) {
        library.DBXConnection.params().server = database().server();
        if (company) library.DBXConnection.params().custom["DEFAULT COMPANY"] = company;
        library.DBXConnection.open();
        return connection::EmpresaAtual(library.DBXConnection);
    }
};

TEST_P(GlobalLibraryTest, SetUpGivesTheConnectionTheDefaultCompany) {
    struct Case {
        const char* company;
        std::int64_t expected;
    };
    // Absent, empty and non-numeric texts all give company 0, and "7,0" with its decimal comma
    // gives 7.
    for (const Case& c :
         {Case{"3", 3}, Case{nullptr, 0}, Case{"", 0}, Case{"abc", 0}, Case{"7,0", 7}}) {
        connection::TGlobal_Library library;
        EXPECT_EQ(openWithCompany(library, c.company).toInt(), c.expected)
            << (c.company ? c.company : "absent");
    }
    connection::TGlobal_Library library;
    openWithCompany(library, nullptr);
    // Changes the company of a connection that is already open, without reopening it.
    library.SetEmpresa(12);
    EXPECT_EQ(connection::EmpresaAtual(library.DBXConnection).toInt(), 12);
}

TEST_P(GlobalLibraryTest, RolePasswordIsCheckedByTheServer) {
    if (engine() != db::Engine::Postgres) GTEST_SKIP() << "SQLite has no roles";
    {
        // The block ends this session before the library opens its own; only the role's new
        // password remains.
        auto admin = database().connect();
        admin->execute(
            "SELECT velta.define_senha_papel_aplicacao('VELTA_USER', 'senha-da-planta') FROM dual");
    }
    // Clears the variable on every way out, a failed assertion included, so that later tests in
    // the same process do not open with this password.
    struct EnvGuard {
        ~EnvGuard() { unsetenv("CONTROLPOINT_ROLE_PASSWORD"); }
    } guard;
    setenv("CONTROLPOINT_ROLE_PASSWORD", "senha-da-planta", 1);
    connection::TGlobal_Library library;
    openWithCompany(library, "1");
    // In PostgreSQL current_user follows a change of role while session_user keeps the login, so
    // this shows that the role was really taken on.
    db::Query role(library.DBXConnection, "SELECT current_user AS papel FROM dual");
    role.open();
    EXPECT_EQ(role.value("papel").toText(), "velta_user");

    setenv("CONTROLPOINT_ROLE_PASSWORD", "errada", 1);
    connection::TGlobal_Library other;
    other.DBXConnection.params().server = database().server();
    try {
        other.DBXConnection.open();
        FAIL() << "a wrong role password opened the connection";
    } catch (const db::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("invalid password for role"), std::string::npos)
            << e.what();
        EXPECT_EQ(std::string(e.what()).find("errada"), std::string::npos)
            << "the password must not be echoed";
    }
    // A refused role must leave the connection closed, not open under the plain login.
    EXPECT_FALSE(other.DBXConnection.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Engines, GlobalLibraryTest, testdb::engines(), testdb::engineLabel);

class SaveLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test runs side by side apart, and the removal clears what an
        // earlier run with the same id left. The folder is not created here: SaveLog has to do
        // that.
        folder = std::filesystem::temp_directory_path() / ("cp_log_" + std::to_string(::getpid())) /
                 "LogPDV";
        std::filesystem::remove_all(folder.parent_path());
        library.setLogFolder(folder);
        library.setClock(&clock);
    }
    void TearDown() override { std::filesystem::remove_all(folder.parent_path()); }
    std::string read(const std::string& name) {
        // Binary, so the CR LF ends are compared as written. A missing file reads as empty text.
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path folder;
    // Declared before the library, which holds its address, and so destroyed after it.
    sys::FixedClock clock{db::DateTime::fromCivil(2026, 12, 15, 8, 5, 9)};
    connection::TGlobal_Library library;
};

TEST_F(SaveLogTest, WritesTheThreeShapesIntoDailyFiles) {
    // A text starting with INICIO goes out without a time stamp, one starting with FIM also gets a
    // blank line after it, and others are stamped. "INICIO e FIM" holds both words and takes the
    // first shape.
    library.SaveLog("INICIO do turno", "");
    library.SaveLog("Leitor aberto", "");
    library.SaveLog("FIM do turno", "");
    library.SaveLog("INICIO e FIM", "");
    // The second argument replaces the file's usual "Notificacoes_" prefix; the date follows as
    // year, month and day, 261215.
    library.SaveLog("Balança", "Balanca_");
    EXPECT_EQ(read("Notificacoes_261215.txt"),
              "INICIO do turno\r\n15/12/2026 08:05:09 - Leitor aberto\r\nFIM do "
              "turno\r\n\r\nINICIO e FIM\r\n");
    // Text goes out in the suite's 8-bit code page.
    EXPECT_EQ(read("Balanca_261215.txt"),
              "15/12/2026 08:05:09 - Balan\xE7"
              "a\r\n");
    // The same library goes on into the next day and must change files by itself.
    clock.set(db::DateTime::fromCivil(2026, 12, 16));
    library.SaveLog("outro dia", "");
    EXPECT_TRUE(std::filesystem::exists(folder / "Notificacoes_261216.txt"));
}

TEST_F(SaveLogTest, AFolderThatCannotBeCreatedWritesNothing) {
    std::filesystem::create_directories(folder.parent_path());
    // A plain file now holds the folder's name, so creating the folder fails, and SaveLog must
    // keep that failure from its caller.
    std::ofstream(folder) << "a file where the folder should be";
    EXPECT_NO_THROW(library.SaveLog("mensagem", ""));
}

}  // namespace
