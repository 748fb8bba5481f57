// The database tool as plant IT runs it: the real program, on both engines.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "connection/global_library.h"
#include "controlpoint/control_point.h"
#include "platform/db/query.h"
#include "platform/sys/clock.h"
#include "suitedb/demo_plant.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"

namespace {

namespace fs = std::filesystem;

// A status of -1 means that the tool did not end by itself, which no expected exit status in these
// tests can match.
struct Saida {
    int status = -1;
    std::string texto;  // stdout and stderr together, as the person at the console reads them
};

// Quotes one argument for the shell. Inside single quotes only the quote itself is special, so
// each one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string aspas(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the tool through the shell with every argument quoted, collects its output in a temporary
// file and returns it with the exit status. The child inherits this process's environment, which
// is how the tests hand it a station name and a settings file.
Saida ferramenta(const std::vector<std::string>& args) {
    // One name per process is enough, because the calls run one after another and each removes the
    // file when done.
    const fs::path arquivo =
        fs::temp_directory_path() / ("cp-tool-" + std::to_string(::getpid()) + ".out");
    std::string comando = aspas(CONTROLPOINT_DB_TOOL);
    for (const std::string& a : args) comando += " " + aspas(a);
    comando += " >" + aspas(arquivo.string()) + " 2>&1";
    Saida s;
    // Returns only after the tool has ended, so the file read below is complete.
    const int r = std::system(comando.c_str());
    // The result of system is a wait status, not an exit code; a tool killed by a signal has no
    // exit code and is reported as -1.
    s.status = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    std::ifstream in(arquivo);
    std::stringstream texto;
    texto << in.rdbuf();
    s.texto = texto.str();
    fs::remove(arquivo);
    return s;
}

// The workstation the tool and the screen both take this process for.
class NomeDeEstacao {
  public:
    // Keeps the earlier value before overwriting it, as a copy, since the text getenv points to
    // may change with the next setenv.
    explicit NomeDeEstacao(const char* nome) {
        if (const char* v = std::getenv("ClientName")) antes_ = v;
        ::setenv("ClientName", nome, 1);
    }
    // Runs on an early return from a failed ASSERT too, so the next test does not inherit this
    // name.
    ~NomeDeEstacao() {
        if (antes_)
            ::setenv("ClientName", antes_->c_str(), 1);
        else
            ::unsetenv("ClientName");
    }

  private:
    // Empty when the variable was not set, which the destructor restores by unsetting it rather
    // than by setting an empty text.
    std::optional<std::string> antes_;
};

// Reads the station table directly through the test's own connection, so that what the tool claims
// to have written is checked in the database and not only in its output.
class EstacoesTest : public testdb::EngineTest {
  protected:
    // The demo content supplies company 1 and the station DEMO-PC, which the tests below count on.
    testdb::Content content() const override { return testdb::Content::Demo; }

    // Returns one column of a station's row as text. A missing row and a null get markers of their
    // own, so neither can pass for an empty text. The column name is joined into the SQL because a
    // parameter can stand only for a value.
    std::string coluna(const std::string& estacao, const std::string& nome) {
        db::Query q(connection(),
                    "SELECT " + nome + " AS v FROM velta_pcp.parametro_balanca WHERE estacao = :E");
        q.param("E").setText(estacao);
        q.open();
        return q.eof() ? "<no row>" : q.value("v").isNull() ? "<null>" : q.value("v").toText();
    }
    long long estacoes() {
        db::Query q(connection(), "SELECT count(*) AS n FROM velta_pcp.parametro_balanca");
        q.open();
        return q.value("n").toInt();
    }
};

// Follows one row through add, list and change, and then lets the real screen look it up by the
// same workstation name.
TEST_P(EstacoesTest, AddListAndChangeAStationThatTheScreenThenFinds) {
    // Given in lower case on purpose: the tool and the table must both show LINHA-07.
    const NomeDeEstacao nome("linha-07");
    const std::string server = database().server();

    Saida nomeDesta = ferramenta({"station", "name"});
    EXPECT_EQ(nomeDesta.texto, "LINHA-07\n") << "the name the screen looks itself up by";

    // No station name is passed, so the row is added under this workstation's own. The start and
    // stop texts reach the tool as typed escapes, and --reader-stop uses the form with an equals
    // sign, so both ways of giving a value are covered.
    Saida add = ferramenta({"station", "add", server, "--reader", "serial", "--reader-port",
                            "/dev/ttyUSB0", "--reader-start", "\\x02", "--reader-stop=\\r",
                            "--rfid", "com3", "--resolution", "300"});
    ASSERT_EQ(add.status, 0) << add.texto;
    EXPECT_NE(
        add.texto.find(
            "Added: 1  LINHA-07  reader serial /dev/ttyUSB0 9600 bps start \"\\x02\" stop \"\\r\""),
        std::string::npos)
        << add.texto;
    EXPECT_EQ(coluna("LINHA-07", "tipo_leitor"), "S");
    // The column holds the one decoded character, while the tool's message above shows the escape
    // again.
    EXPECT_EQ(coluna("LINHA-07", "string_inicio_leitor"), "\x02");
    EXPECT_EQ(coluna("LINHA-07", "string_fim_leitor"), "\r");
    EXPECT_EQ(coluna("LINHA-07", "porta_leitor_2"), "COM3");
    EXPECT_EQ(coluna("LINHA-07", "ativa_leitor_2"), "1");
    // The column holds a code and not the dots per inch: 300 is stored as 2, and 203 below as 1.
    EXPECT_EQ(coluna("LINHA-07", "resolucao_impressora_zebra"), "2");

    Saida lista = ferramenta({"station", "list", server});
    ASSERT_EQ(lista.status, 0) << lista.texto;
    for (const char* linha :
         {"1  DEMO-PC  reader keyboard", "1  LINHA-07  reader serial /dev/ttyUSB0",
          "RFID COM3 9600 bps", "labels 300 dpi", "This workstation is LINHA-07"})
        EXPECT_NE(lista.texto.find(linha), std::string::npos) << linha << " in\n" << lista.texto;

    // Here the station is named, in mixed case, and must still find the row LINHA-07.
    Saida muda = ferramenta({"station", "change", server, "Linha-07", "--reader", "keyboard",
                             "--rfid", "off", "--resolution", "203"});
    ASSERT_EQ(muda.status, 0) << muda.texto;
    EXPECT_EQ(coluna("LINHA-07", "tipo_leitor"), "L");
    // Turning RFID off clears the active flag, so the result is "0" and not a missing row.
    EXPECT_EQ(coluna("LINHA-07", "ativa_leitor_2"), "0");
    EXPECT_EQ(coluna("LINHA-07", "resolucao_impressora_zebra"), "1");
    EXPECT_EQ(coluna("LINHA-07", "porta_leitor"), "/dev/ttyUSB0") << "what was not asked stays";

    // The screen of this workstation, started with no name of its own, finds the row:
    // a keyboard station puts the ear-tag field in focus once the lot is chosen.
    connection().execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
    // The screen gets scripted dialogs, so it can run with nobody there to answer a question.
    testdb::ScriptedDialogs dialogs;
    sys::SystemClock clock;
    controlpoint::TF_PontoControleRastreabilidade1 tela({connection(), dialogs, clock, ""});
    // The parameters checked below are read after the screen has been shown, the step that starts
    // it.
    tela.FormShow();
    EXPECT_EQ(tela.Parametros.estacao, db::Value("LINHA-07"));
    EXPECT_EQ(tela.Parametros.tipo_leitor, db::Value("L"));
}

// Runs a table of wrong commands and then compares the station table with its state before them. A
// command that wrote first and checked later would show up here.
TEST_P(EstacoesTest, ABadValueIsRefusedByNameAndNothingIsWritten) {
    const NomeDeEstacao nome("LINHA-08");
    const std::string server = database().server();
    // LINHA-09 serves as the target of the change cases and as the name already taken in the add
    // case.
    ASSERT_EQ(ferramenta({"station", "add", server, "LINHA-09"}).status, 0);
    // Counted after LINHA-09 was added, so only the refused commands can alter the number.
    const long long antes = estacoes();
    const std::string tipoAntes = coluna("LINHA-09", "tipo_leitor");
    struct Caso {
        std::vector<std::string> args;
        // A part of the message, searched for anywhere in the output; it names the option or
        // station at fault and mostly what is accepted instead.
        const char* diz;
    };
    // Several cases sit just past a limit: 9601 beside the standard rate 9600, 21 characters where
    // 20 fit, and \x0 with one hexadecimal digit where two are needed. Others are valid by
    // themselves but clash with the station, such as a serial rate for a keyboard reader.
    const Caso casos[] = {
        {{"add", server, "--reader", "usb"}, "--reader \"usb\": takes keyboard or serial"},
        {{"add", server, "--reader-port", "LPT1"}, "--reader-port \"LPT1\": takes COM1 to COM256"},
        {{"add", server, "--reader-baud", "9601"}, "--reader-baud \"9601\": takes a standard rate"},
        {{"add", server, "--resolution", "250"},
         "--resolution \"250\": takes the printer's dots per inch"},
        {{"add", server, "--reader-stop", "\\x0"},
         "--reader-stop \"\\x0\": takes text, with \\xNN"},
        {{"add", server, "--reader-start", std::string(21, '@')}, "takes at most 20 characters"},
        {{"add", server, "--label-port", "TSPRN"}, "--label-port \"TSPRN\": takes NAME=DEVICE"},
        {{"add", server, "--reader", "serial"}, "--reader serial: the station has no reader port"},
        {{"add", server, "ESTACAO-DA-LINHA-2"},
         "station name \"ESTACAO-DA-LINHA-2\": 1 to 15 characters"},
        {{"add", server, "LINHA-09"},
         "station LINHA-09 of company 1 already exists: use station change"},
        {{"add", server, "--company", "7"}, "company 7 is not in the database"},
        {{"change", server, "LINHA-10", "--reader", "keyboard"},
         "there is no station LINHA-10 of company 1"},
        {{"change", server, "LINHA-09", "--label-port", "TSPRN=cups"},
         "label ports are settings of the workstation itself; run the command on LINHA-09 (this "
         "workstation is LINHA-08)"},
        {{"change", server, "LINHA-09", "--speed", "9600"},
         "--speed is not an option of a station"},
        // Options the station would not use, and a change that changes nothing.
        {{"change", server, "LINHA-09"},
         "station change LINHA-09: nothing to change; give at least one option"},
        {{"add", server, "--reader-baud", "19200"},
         "--reader-baud: the station's reader is keyboard, which has no serial settings; add "
         "--reader serial"},
        {{"change", server, "LINHA-09", "--rfid-stop", "\\r"},
         "--rfid-stop: the station has no RFID reader; add --rfid PORT"},
        {{"add", server, "--leather-port", "couro.prn"},
         "--leather-port \"couro.prn\": takes cups (the system printer)"},
        {{"change", server, "LINHA-09", "--leather-port", "cups"},
         "--leather-port: label ports are settings of the workstation itself; run the command on "
         "LINHA-09"},
        {{"remove", server, "LINHA-10"}, "there is no station LINHA-10 of company 1"},
        {{"remove", server, "LINHA-09", "--resolution", "300"},
         "station remove takes no options but --company"},
        {{"frobnicate", server}, "station: unknown command \"frobnicate\""},
    };
    for (const Caso& caso : casos) {
        // The cases leave out the leading word station, which they all share.
        std::vector<std::string> args{"station"};
        args.insert(args.end(), caso.args.begin(), caso.args.end());
        const Saida s = ferramenta(args);
        // Status 2 stands for a command that was refused as given; a failure while running, as in
        // the demo tests below, gives 1.
        EXPECT_EQ(s.status, 2) << caso.diz;
        EXPECT_NE(s.texto.find(caso.diz), std::string::npos)
            << "expected: " << caso.diz << "\ngot: " << s.texto;
    }
    EXPECT_EQ(estacoes(), antes);
    // The add cases without a name were meant for this workstation, so a row written by mistake
    // would bear its name.
    EXPECT_EQ(coluna("LINHA-08", "estacao"), "<no row>");
    // The row count cannot show a change to an existing row, so the reader type of LINHA-09 is
    // compared as well.
    EXPECT_EQ(coluna("LINHA-09", "tipo_leitor"), tipoAntes);
}

// Starts from a file with a comment, a password and an old port, and checks that only the ports
// asked for differ afterwards.
TEST_P(EstacoesTest, LabelPortsGoIntoThisWorkstationsSettingsKeepingTheRest) {
    const NomeDeEstacao nome("LINHA-11");
    const fs::path pasta =
        fs::temp_directory_path() / ("cp-settings-" + std::to_string(::getpid()));
    fs::create_directories(pasta);
    const fs::path arquivo = pasta / "controlpoint.conf";
    std::ofstream(arquivo)
        << "# plant settings\nrole_password = segredo\nport_tsprn = /dev/usb/lp9\n";
    // Set before the tool runs, because the check below is that rewriting the file keeps these
    // permissions and does not fall back to the defaults.
    fs::permissions(arquivo, fs::perms::owner_read | fs::perms::owner_write);
    const char* antes = std::getenv("CONTROLPOINT_SETTINGS");
    ::setenv("CONTROLPOINT_SETTINGS", arquivo.c_str(), 1);

    // Port names are accepted in either case: tsprn and LPT2 both end up as lower-case keys in the
    // file.
    const Saida s = ferramenta({"station", "add", database().server(), "--label-port",
                                "tsprn=/dev/usb/lp0", "--label-port", "LPT2=etiquetadora-1:9100",
                                "--leather-port", "/var/lib/couro.prn"});
    // Put back before the first ASSERT, which would leave the function and let later tests use
    // this file.
    if (antes)
        ::setenv("CONTROLPOINT_SETTINGS", antes, 1);
    else
        ::unsetenv("CONTROLPOINT_SETTINGS");
    ASSERT_EQ(s.status, 0) << s.texto;
    std::ifstream in(arquivo);
    std::stringstream texto;
    texto << in.rdbuf();
    // port_tsprn is replaced where it stood, the two new keys follow at the end in the order
    // given, and the comment and the password line stay as they were.
    EXPECT_EQ(texto.str(),
              "# plant settings\nrole_password = segredo\nport_tsprn = /dev/usb/lp0\n"
              "port_lpt2 = etiquetadora-1:9100\nleather_port = /var/lib/couro.prn\n");
    EXPECT_EQ(fs::status(arquivo).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "the file holds the role password";
    // The tool reads and rewrites the password line but must not print it.
    EXPECT_EQ(s.texto.find("segredo"), std::string::npos);
    // No reader was asked for, so the new station is a keyboard one, stored as L.
    EXPECT_EQ(coluna("LINHA-11", "tipo_leitor"), "L");
    fs::remove_all(pasta);
}

TEST_P(EstacoesTest, HelpGoesToStandardOutputAndAStationCanBeRemoved) {
    const NomeDeEstacao nome("LINHA-12");
    const std::string server = database().server();
    // Help asked for is an answer, not an error: standard output, status 0.
    const fs::path arquivo = fs::temp_directory_path() / ("cp-help-" + std::to_string(::getpid()));
    // Standard error is thrown away here, unlike in ferramenta, so only help written to standard
    // output can satisfy the checks.
    const int r = std::system(
        (aspas(CONTROLPOINT_DB_TOOL) + " --help >" + aspas(arquivo.string()) + " 2>/dev/null")
            .c_str());
    std::ifstream in(arquivo);
    std::stringstream ajuda;
    ajuda << in.rdbuf();
    fs::remove(arquivo);
    EXPECT_EQ(WIFEXITED(r) ? WEXITSTATUS(r) : -1, 0);
    EXPECT_NE(ajuda.str().find("controlpoint-db station remove SERVER NAME"), std::string::npos)
        << ajuda.str();
    EXPECT_NE(ajuda.str().find("--leather-port"), std::string::npos) << ajuda.str();
    // A wrong command says what was wrong before the usage.
    const Saida errado = ferramenta({"inti", server});
    EXPECT_EQ(errado.status, 2);
    // rfind with position 0 matches only at the very start, so the error has to come before the
    // usage.
    EXPECT_EQ(errado.texto.rfind("controlpoint-db: unknown command \"inti\"\nusage:", 0), 0u)
        << errado.texto;

    ASSERT_EQ(ferramenta({"station", "add", server}).status, 0);
    // Counted after the add, so the removal must bring the number down by exactly one.
    const long long antes = estacoes();
    // Given in lower case; the answer names the row as it is stored.
    const Saida remove = ferramenta({"station", "remove", server, "linha-12"});
    ASSERT_EQ(remove.status, 0) << remove.texto;
    EXPECT_EQ(remove.texto, "Removed: station LINHA-12 of company 1\n");
    EXPECT_EQ(estacoes(), antes - 1);
    EXPECT_EQ(coluna("LINHA-12", "estacao"), "<no row>");
    EXPECT_EQ(coluna("DEMO-PC", "tipo_leitor"), "L") << "the other stations stay";
}

// Two stations on one machine: --station gives each its name and its own settings
// file, so each sends its leather labels to a file of its own.
TEST_P(EstacoesTest, TwoStationsOnOneMachineKeepTheirOwnSettings) {
    const fs::path pasta = fs::temp_directory_path() / ("cp-duas-" + std::to_string(::getpid()));
    fs::create_directories(pasta);
    // Holds the password alone, so any leather port found later must come from a station's file.
    std::ofstream(pasta / "controlpoint.conf") << "role_password = da-planta\n";
    const char* antes = std::getenv("CONTROLPOINT_SETTINGS");
    ::setenv("CONTROLPOINT_SETTINGS", (pasta / "controlpoint.conf").c_str(), 1);
    const std::string server = database().server();
    std::vector<Saida> saidas;
    // The runs are only collected here and judged after the environment is restored, since a
    // failing ASSERT would skip the restoring.
    for (const char* estacao : {"linha-21", "linha-22"})
        saidas.push_back(
            ferramenta({"--station", estacao, "station", "add", server, "--leather-port",
                        (pasta / (std::string(estacao) + "-couro.prn")).string()}));
    const Saida nome = ferramenta({"--station", "linha-22", "station", "name"});
    // The blank makes the name invalid, and the option must be refused before the command after it
    // is carried out.
    const Saida ruim = ferramenta({"--station", "linha 23", "station", "name"});
    if (antes)
        ::setenv("CONTROLPOINT_SETTINGS", antes, 1);
    else
        ::unsetenv("CONTROLPOINT_SETTINGS");
    // Gives an empty text for a file that cannot be opened, so a settings file that was not
    // created fails the comparison below.
    auto le = [](const fs::path& f) {
        std::ifstream in(f);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const Saida& s : saidas) ASSERT_EQ(s.status, 0) << s.texto;
    EXPECT_EQ(coluna("LINHA-21", "tipo_leitor"), "L");
    EXPECT_EQ(coluna("LINHA-22", "tipo_leitor"), "L");
    // The station's file holds just its own port; the role password is not copied into it from the
    // plant's.
    EXPECT_EQ(le(pasta / "controlpoint-linha-21.conf"),
              "leather_port = " + (pasta / "linha-21-couro.prn").string() + "\n");
    EXPECT_EQ(le(pasta / "controlpoint-linha-22.conf"),
              "leather_port = " + (pasta / "linha-22-couro.prn").string() + "\n");
    EXPECT_EQ(le(pasta / "controlpoint.conf"), "role_password = da-planta\n")
        << "the plant's file is left alone";
    EXPECT_EQ(nome.texto, "LINHA-22\n");
    EXPECT_EQ(ruim.status, 2);
    EXPECT_NE(ruim.texto.find("--station \"linha 23\": takes the station's name"),
              std::string::npos)
        << ruim.texto;
    fs::remove_all(pasta);
}

// A station's login, set up as the README says (NOINHERIT, a member of the application
// role), has no rights of its own: the plant cannot be changed with it, and the screen
// gets the application's rights only once the server has checked the role password.
TEST_P(EstacoesTest, AStationLoginHasTheApplicationsRightsOnlyThroughTheRolePassword) {
    if (GetParam() != db::Engine::Postgres) GTEST_SKIP() << "SQLite has no logins";
    const std::string server = database().server();
    // PostgreSQL roles belong to the whole server and not to one database, so one left by an
    // earlier run would make CREATE ROLE fail.
    connection().execute("DROP ROLE IF EXISTS cp_linha");
    // With NOINHERIT, being a member of velta_user gives no rights until the session switches to
    // that role.
    connection().execute("CREATE ROLE cp_linha LOGIN NOINHERIT PASSWORD 'linha-senha'");
    connection().execute("GRANT velta_user TO cp_linha");
    connection().execute(
        "SELECT velta.define_senha_papel_aplicacao('VELTA_USER', 'segredo-do-papel') FROM dual");
    // Drops the role at the end of the test even when an ASSERT or an exception ends it early.
    struct Apaga {
        db::Connection& c;
        ~Apaga() { c.execute("DROP ROLE IF EXISTS cp_linha"); }
    } apaga{connection()};
    const std::string estacao = server + " user=cp_linha password=linha-senha";

    const Saida s = ferramenta({"station", "add", estacao, "LINHA-13"});
    EXPECT_NE(s.status, 0) << s.texto;
    EXPECT_NE(s.texto.find("permission denied"), std::string::npos) << s.texto;
    // Read through the test's own connection, which may see the table, to confirm that the refused
    // command left no row.
    EXPECT_EQ(coluna("LINHA-13", "estacao"), "<no row>");

    ::setenv("CONTROLPOINT_ROLE_PASSWORD", "segredo-do-papel", 1);
    {
        // The block closes this connection before the password variable is taken away.
        connection::TGlobal_Library biblioteca;
        biblioteca.DBXConnection.params().server = estacao;
        biblioteca.DBXConnection.open();
        // current_user names the role in force and not the login, so velta_user here shows that
        // the switch took place; the count shows that the table can then be read.
        db::Query q(biblioteca.DBXConnection,
                    "SELECT current_user AS papel, (SELECT count(*) FROM "
                    "velta_pcp.parametro_balanca) AS n FROM dual");
        q.open();
        EXPECT_EQ(q.value("papel").toText(), "velta_user");
        EXPECT_GT(q.value("n").toInt(), 0);
    }
    ::unsetenv("CONTROLPOINT_ROLE_PASSWORD");
}

// Runs the TEST_P cases above once for each engine in testdb::engines().
INSTANTIATE_TEST_SUITE_P(Engines, EstacoesTest, testdb::engines(), testdb::engineLabel);

// The demo opened on a later day keeps the old file and has today's lots again.
TEST(DemoTool, ADemoOfAnEarlierDayIsKeptAsideAndSeededAgain) {
    const fs::path pasta = fs::temp_directory_path() / ("cp-demo-" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by an earlier run may bear the same name.
    fs::remove_all(pasta);
    fs::create_directories(pasta);
    const fs::path arquivo = pasta / "plant.db";
    // The time of day is dropped, so stepping back one day gives a plain date that also fits the
    // kept file's name.
    const db::DateTime hoje = db::DateTime::now().date();
    const db::DateTime ontem = hoje.addDays(-1);
    {
        // The scope closes the connection, so the file is no longer in use when the tool moves it
        // aside.
        db::Connection c;
        c.params().server = arquivo.string();
        c.setCreateIfMissing(true);
        c.open();
        suitedb::seedDemo(c, ontem);
        // Marks this file's data, so the kept copy can be told from one that was merely seeded
        // again.
        c.execute("UPDATE velta_pec.lote_abate SET numero_lote = 9999 WHERE id_lote_abate = 1");
    }
    const Saida s = ferramenta({"demo", arquivo.string()});
    ASSERT_EQ(s.status, 0) << s.texto;
    // The kept name is built from the day the demo was seeded for and not from the day it was set
    // aside.
    const fs::path guardado = pasta / ("plant-" + ontem.isoDate() + ".db");
    EXPECT_NE(s.texto.find("The demo plant was dated " + ontem.isoDate() + "; kept as " +
                           guardado.string()),
              std::string::npos)
        << s.texto;
    ASSERT_TRUE(fs::exists(guardado));
    db::Connection novo, velho;
    novo.params().server = arquivo.string();
    velho.params().server = guardado.string();
    novo.open();
    velho.open();
    // The original path now holds a plant of today, while the copy must still show the mark.
    EXPECT_EQ(suitedb::demoDay(novo)->isoDate(), hoje.isoDate());
    db::Query q(velho, "SELECT numero_lote FROM velta_pec.lote_abate WHERE id_lote_abate = 1");
    q.open();
    EXPECT_EQ(q.value("numero_lote").toInt(), 9999) << "the earlier day's file is kept as it was";

    // A second run on the same day finds today's plant and must leave it, not set it aside again.
    const Saida deNovo = ferramenta({"demo", arquivo.string()});
    EXPECT_NE(deNovo.texto.find("already present"), std::string::npos)
        << "today's demo stays: " << deNovo.texto;
    fs::remove_all(pasta);
}

// A PostgreSQL database that does not exist yet is made by a login that may, and a
// login that may not is told in one line what to run.
TEST(DemoTool, AMissingPostgresDatabaseIsCreatedOrExplained) {
    const std::string admin = testdb::postgresAdminServer();
    if (admin.empty()) GTEST_SKIP() << "CONTROLPOINT_TEST_PG is not set";
    db::Connection c;
    c.params().server = admin;
    c.open();
    // The process id keeps the name apart from that of another test process on the same server.
    const std::string base = "cp_nova_" + std::to_string(::getpid());
    c.execute("DROP DATABASE IF EXISTS " + base);
    c.execute("DROP ROLE IF EXISTS cp_sem_criar");
    c.execute("CREATE ROLE cp_sem_criar LOGIN PASSWORD 'sem-criar' NOCREATEDB");

    const Saida recusada =
        ferramenta({"demo", admin + " user=cp_sem_criar password=sem-criar dbname=" + base});
    // Status 1, not 2: the command was well formed, but the server did not allow it.
    EXPECT_EQ(recusada.status, 1);
    EXPECT_NE(recusada.texto.find("the database \"" + base +
                                  "\" does not exist and cp_sem_criar may not create it"),
              std::string::npos)
        << recusada.texto;
    // The advice is a command ready to run, with the login as owner of the new database.
    EXPECT_NE(recusada.texto.find("createdb -O cp_sem_criar " + base), std::string::npos)
        << recusada.texto;
    EXPECT_EQ(recusada.texto.find("sem-criar dbname"), std::string::npos)
        << "the password is masked";

    // A server whose own databases refuse the login (their access rules): the tool
    // cannot create the plant's, and says who can.
    c.execute("ALTER ROLE cp_sem_criar CREATEDB");
    // The revoke below affects the whole server and not just this test, so the right is given back
    // even when the test ends early.
    struct Devolve {
        db::Connection& c;
        ~Devolve() {
            for (const char* b : {"postgres", "template1"})
                c.execute(std::string("GRANT CONNECT ON DATABASE ") + b + " TO PUBLIC");
        }
    } devolve{c};
    // CREATE DATABASE has to be sent from a session in some existing database; with both of these
    // closed to the login, its right to create is of no use.
    for (const char* b : {"postgres", "template1"})
        c.execute(std::string("REVOKE CONNECT ON DATABASE ") + b + " FROM PUBLIC");
    const Saida semAcesso =
        ferramenta({"demo", admin + " user=cp_sem_criar password=sem-criar dbname=" + base});
    // Given back as soon as the tool has run. The destructor grants it once more, which changes
    // nothing when the right is already there.
    for (const char* b : {"postgres", "template1"})
        c.execute(std::string("GRANT CONNECT ON DATABASE ") + b + " TO PUBLIC");
    EXPECT_EQ(semAcesso.status, 1);
    for (const std::string& parte :
         {"database \"" + base + "\" does not exist",
          std::string("the server refused cp_sem_criar on its own \"postgres\" and \"template1\""),
          "createdb -O cp_sem_criar " + base})
        EXPECT_NE(semAcesso.texto.find(parte), std::string::npos) << parte << " in\n"
                                                                  << semAcesso.texto;

    // The admin's own login this time, on the same missing database: it is created and then seeded
    // in one command.
    const Saida criada = ferramenta({"demo", admin + " dbname=" + base});
    EXPECT_EQ(criada.status, 0) << criada.texto;
    EXPECT_NE(criada.texto.find("Database created on"), std::string::npos) << criada.texto;
    EXPECT_NE(criada.texto.find("Demo plant for"), std::string::npos) << criada.texto;
    // This session is connected through the admin's server text and not to the new database, which
    // PostgreSQL would otherwise refuse to drop.
    c.execute("DROP DATABASE IF EXISTS " + base);
    c.execute("DROP ROLE IF EXISTS cp_sem_criar");
}

}  // namespace
