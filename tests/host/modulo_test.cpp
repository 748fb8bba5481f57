/*
 * Drives a host module as its host would and checks what comes back: the fixture hands it scripted
 * dialogs and a settable clock, opens its connection through DBSyncXE with credentials text, and
 * the tests then call its screen, company and exit routines. DBSyncXE has to come first, since
 * those calls work on the connection it opens. A second group starts the host executable as a
 * separate process and judges it by exit status and, for refusals, by printed text.
 */
#include "host/modulo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "connection/shared_routines.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"

namespace {

class ModuloTest : public testdb::EngineTest {
  protected:
    testdb::Content content() const override { return testdb::Content::Demo; }

    void SetUp() override {
        EngineTest::SetUp();
        // A skip in the base SetUp returns from that function alone; without this check the lines
        // below would still run.
        if (IsSkipped()) return;
        modulo = std::make_unique<host::Modulo>(dialogs, clock);
        modulo->DBSyncXE("SERVER NAME=" + database().server() + "\r\nDEFAULT COMPANY=1\r\n");
        servidor = connection::DataHoraServidor(modulo->library().DBXConnection);
    }

    // Sets the workstation's clock `segundos` away from the server's.
    void relogioLocal(std::int64_t segundos) {
        // With servidor at 12:00, -10740 s gives a local clock of 09:01, so a negative argument
        // means the server is ahead.
        clock.set(db::DateTime::fromSeconds(servidor.seconds() + segundos));
    }

    // dialogs and clock are declared before modulo and so outlive it; the module is built on both
    // and must see the times set later through clock.
    testdb::ScriptedDialogs dialogs;
    sys::FixedClock clock{db::DateTime::now()};
    std::unique_ptr<host::Modulo> modulo;
    db::DateTime servidor;
};

TEST_P(ModuloTest, ModalScreenOpensOnlyWhenTheClocksAgreeWithinThreeHours) {
    struct Case {
        const char* why;
        std::int64_t localMenosServidor;
        bool abre;
    };
    // The limit lies between the cases at 10800 s: 10740 is accepted and 10860 refused, in both
    // directions.
    const Case cases[] = {
        {"server 2 h 59 min ahead", -(2 * 3600 + 59 * 60), true},
        {"server 2 h 59 min behind", 2 * 3600 + 59 * 60, true},
        {"server 3 h 1 min behind", 3 * 3600 + 60, false},
        {"server 3 h 1 min ahead", -(3 * 3600 + 60), false},
    };
    for (const Case& c : cases) {
        // The server's clock moves on while the test runs; a minute of margin is plenty.
        servidor = connection::DataHoraServidor(modulo->library().DBXConnection);
        relogioLocal(c.localMenosServidor);
        dialogs.shownCaptions.clear();
        dialogs.warnings.clear();
        // Queued for the opening cases alone: an answer left over from a refused case would be
        // waiting for the next case's screen.
        if (c.abre)
            dialogs.modalAnswers.push_back([](ui::ScreenModel& tela, ui::ScreenEvents& events) {
                events.click("B_Sair");
                EXPECT_TRUE(tela.closeRequested);
            });
        modulo->Ex_F_PontoControleRastreabilidade1(true);
        if (c.abre) {
            EXPECT_EQ(dialogs.shownCaptions,
                      std::vector<std::string>{"Ponto de Controle da Rastreabilidade #1"})
                << c.why;
            EXPECT_TRUE(dialogs.warnings.empty()) << c.why;
        } else {
            EXPECT_TRUE(dialogs.shownCaptions.empty()) << c.why;
            EXPECT_EQ(dialogs.warnings, std::vector<std::string>{host::kRelogioDivergente})
                << c.why;
        }
    }
}

TEST_P(ModuloTest, ModelessScreenSkipsTheClockCheckAndLivesUntilClosed) {
    // Ten hours is far beyond what the modal call accepts, so an empty warnings list shows that
    // the check was skipped, not passed.
    relogioLocal(std::int64_t{10} * 3600);
    // Filled by the creation hook; the screen is read through it before lastModelessClosed ends
    // the screen.
    controlpoint::TF_PontoControleRastreabilidade1* aberta = nullptr;
    modulo->aoCriarTela = [&](controlpoint::TF_PontoControleRastreabilidade1& t) { aberta = &t; };
    modulo->Ex_F_PontoControleRastreabilidade1(false);
    EXPECT_TRUE(dialogs.warnings.empty());
    ASSERT_EQ(dialogs.modelessOpen, 1);
    ASSERT_NE(aberta, nullptr);
    EXPECT_EQ(aberta->Parametros.defaultCompany, db::Value(1))
        << "shown, so its parameters are loaded";
    dialogs.lastModelessClosed();
    EXPECT_EQ(dialogs.modelessOpen, 0);
}

TEST_P(ModuloTest, SecondCredentialsReopenAndLibExitReleasesEverything) {
    // Bound before the second DBSyncXE and read after it, so reopening must keep the same
    // connection object; after LibExit it is no longer touched.
    auto& c = modulo->library().DBXConnection;
    EXPECT_EQ(connection::EmpresaAtual(c).toInt(), 1);
    // Lower-case names, bare LF and no final line end must be read like the CR LF text of SetUp.
    modulo->DBSyncXE("server name=" + database().server() + "\ndefault company=2");
    EXPECT_TRUE(c.isOpen());
    EXPECT_EQ(connection::EmpresaAtual(c).toInt(), 2);
    modulo->SetEmpresa(1);
    EXPECT_EQ(connection::EmpresaAtual(c).toInt(), 1);
    modulo->LibExit();
    EXPECT_THROW(modulo->SetEmpresa(1), std::logic_error);
    EXPECT_THROW(modulo->Ex_F_PontoControleRastreabilidade1(true), std::logic_error);
}

TEST_P(ModuloTest, FailuresGoBackToTheHost) {
    // SetUp left a working connection; failed credentials must leave it closed, so SetEmpresa then
    // reports a database error and not the logic_error seen after LibExit.
    EXPECT_THROW(modulo->DBSyncXE("SERVER NAME=\r\n"), db::DatabaseError);
    EXPECT_FALSE(modulo->library().DBXConnection.isOpen());
    EXPECT_THROW(modulo->SetEmpresa(1), db::DatabaseError);
}

INSTANTIATE_TEST_SUITE_P(Engines, ModuloTest, testdb::engines(), testdb::engineLabel);

// The host program refuses, with one clear line, what would otherwise fail inside the screen.
std::pair<int, std::string> runHost(const std::string& arguments) {
    // The shell splits arguments at blanks; offscreen lets Qt start without a display, and 2>&1
    // puts the error output into the text that is searched.
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen ") + CONTROLPOINT_HOST_PATH +
                                " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    const int status = pclose(pipe);
    return {WEXITSTATUS(status), out};
}

TEST(HostProgram, RefusesBadCredentialsBeforeLoadingTheModule) {
    testdb::ScratchDatabase vazio(db::Engine::Sqlite, testdb::Content::Empty);
    testdb::ScratchDatabase demo(db::Engine::Sqlite, testdb::Content::Demo);
    const auto pasta = std::filesystem::path(vazio.server()).parent_path();
    std::ofstream(pasta / "sem-servidor.txt") << "USER NAME=ana\r\nPASSWORD=x\r\n";
    std::ofstream(pasta / "desconhecido.txt")
        << "SERVER NAME=" << demo.server() << "\r\nCOLOR=blue\r\nDEFAULT COMPANY=77\r\n";
    struct Case {
        std::string arguments;
        const char* says;
    };
    const Case cases[] = {
        {"--server " + vazio.server() + " --company 1", "não contém o esquema do sistema"},
        {"--server " + demo.server() + " --company 99", "A empresa 99 (--company) não existe"},
        {"--server " + demo.server() + " --company abc", "não é um número"},
        {"--server " + (pasta / "nada.db").string(), "Banco de dados: arquivo não encontrado"},
        {"--credentials " + (pasta / "sem-servidor.txt").string(), "(linha SERVER NAME=)"},
        {"--credentials " + (pasta / "desconhecido.txt").string(), "nome desconhecido \"COLOR\""},
        {"--credentials " + (pasta / "nao-existe.txt").string(),
         "Não foi possível ler o arquivo de credenciais"},
        {"--nonsense", "Uso: controlpoint-host"},
    };
    for (const Case& c : cases) {
        const auto [code, out] = runHost(c.arguments);
        EXPECT_NE(code, 0) << c.arguments;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.arguments << "\n" << out;
    }
    // SQLite by default creates a missing file when it opens it, so the refusal has to come before
    // that.
    EXPECT_FALSE(std::filesystem::exists(pasta / "nada.db"));
}

// Asked to stop while its screen is open (the session ending, the service manager),
// the host closes the screen through its own steps, releases the module and ends.
TEST(HostProgram, EndsCleanlyWhenAskedToStopWithTheScreenOpen) {
    testdb::ScratchDatabase demo(db::Engine::Sqlite, testdb::Content::Demo);
    for (const char* modo : {"--modeless", ""}) {
        std::vector<std::string> args = {CONTROLPOINT_HOST_PATH, "--server", demo.server(),
                                         "--company", "1"};
        if (*modo) args.push_back(modo);
        std::vector<char*> argv;
        // The pointers lead into args, so it must be complete before this loop and unchanged until
        // execv, which also needs the closing nullptr.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execv(argv[0], argv.data());
            // Reached if execv fails; _exit skips the exit handlers copied from the test process,
            // and 127 fails the status check below.
            _exit(127);
        }
        // Let it open the screen, then ask it to stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(pid, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        // waitpid with WNOHANG returns 0 while the child runs: 200 turns of 50 ms give it about 10
        // s to end.
        for (int i = 0; i < 200 && ended == 0; ++i) {
            ended = waitpid(pid, &status, WNOHANG);
            if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the host did not end after SIGTERM " << modo;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status))
            << "ended by its own quit, not killed by the signal " << modo;
        EXPECT_EQ(WEXITSTATUS(status), 0) << modo;
    }
}

}  // namespace
