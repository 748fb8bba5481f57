// The host program at start-up, run as a plant runs it: what it cannot start with
// (settings, code page, log folder, credentials, database) is said in one message
// naming the setting or file, on stderr and in the station's log, never with a secret,
// and the program ends non-zero.

#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/query.h"
#include "platform/sys/system_error.h"
#include "support/test_databases.h"

namespace {

namespace fs = std::filesystem;

// Result of one host run. The -1 stands until the child has been waited for, so a caller sees it
// only when no pipe could be made.
struct Saida {
    int codigo = -1;
    std::string erros;  // stderr
};

// Runs `programa` with `ambiente` laid over this process's environment (an empty value
// removes the variable). A run that does not end is killed: a hung host must fail the
// test, not stall the suite.
Saida executa(const std::vector<std::string>& programa,
              const std::map<std::string, std::string>& ambiente) {
    // Carries the child's stderr to this process. Only that stream is captured; the host's stdout
    // goes wherever the test's own goes.
    int canal[2];
    if (::pipe(canal) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(canal[1], STDERR_FILENO);
        ::close(canal[0]);
        ::close(canal[1]);
        // This happens in the child, after the fork, so the environment of the test process stays
        // as it was for the next case.
        for (const auto& [nome, valor] : ambiente) {
            if (valor.empty())
                ::unsetenv(nome.c_str());
            else
                ::setenv(nome.c_str(), valor.c_str(), 1);
        }
        // The pointers refer to the strings of `programa`, which stay alive until exec replaces
        // the process image. The closing null is how execvp finds the end of the list.
        std::vector<char*> argv;
        for (const std::string& a : programa) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(canal[1]);
    Saida saida;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    char buffer[512];
    // Reading ends at end of file, which comes only when every write end of the pipe is closed.
    // That is why the parent closed its own copy above: with it open, the loop would run into the
    // time limit even after the host had ended.
    for (;;) {
        pollfd p{canal[0], POLLIN, 0};
        // Waits at most 200 ms at a time, so a host that stays silent still brings the loop to the
        // check of the limit. A closed pipe also wakes poll, and the read then returns 0.
        if (::poll(&p, 1, 200) > 0) {
            const auto lidos = ::read(canal[0], buffer, sizeof buffer);
            if (lidos <= 0) break;
            saida.erros.append(buffer, static_cast<std::size_t>(lidos));
        } else if (std::chrono::steady_clock::now() > limite) {
            ::kill(pid, SIGKILL);
            // Leaves a trace in the captured text, so a failed expectation shows that the run was
            // cut off after two minutes and did not end by itself.
            saida.erros += "\n[killed: the host did not end]";
            break;
        }
    }
    ::close(canal[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A run ended by a signal is told as a shell tells it, 128 plus the signal: SIGKILL (9) gives
    // 137. A failed exec gives 127. Both are non-zero, so the exit code alone does not prove a
    // proper refusal; the expected texts do.
    saida.codigo = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return saida;
}

// Reads in binary, so line endings arrive unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string conteudo(const fs::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every day file of the log folder, one after the other.
std::string registro(const fs::path& pasta) {
    std::string texto;
    // With the error code, a folder that does not exist gives an empty text instead of an
    // exception, so the caller's own expectation is what fails.
    std::error_code erro;
    if (fs::is_directory(pasta, erro))
        for (const auto& arquivo : fs::directory_iterator(pasta)) texto += conteudo(arquivo.path());
    return texto;
}

// A folder of its own for a case: its settings, credentials and log.
class Pasta {
  public:
    // The process id keeps apart test programs that run at the same time, and the counter keeps
    // apart the folders made within one of them.
    Pasta()
        : caminho_(fs::temp_directory_path() / ("cp-arranque-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(contador_++))) {
        fs::create_directories(caminho_);
    }
    // Runs after failed assertions too. Both calls take an error code because a destructor must
    // not throw, and most tests here never write ilegivel.conf, so changing its permissions then
    // simply fails unnoticed.
    ~Pasta() {
        std::error_code erro;
        fs::permissions(caminho_ / "ilegivel.conf", fs::perms::owner_all, erro);
        fs::remove_all(caminho_, erro);
    }
    const fs::path& operator*() const { return caminho_; }
    fs::path operator/(const std::string& nome) const { return caminho_ / nome; }
    // Writes the bytes as given, with no newline translation, and returns the full path for use
    // both as an argument and in the expected message. The temporary stream closes at the end of
    // its statement, so the file is complete before any host starts.
    std::string escreve(const std::string& nome, const std::string& texto) const {
        std::ofstream(caminho_ / nome, std::ios::binary) << texto;
        return (caminho_ / nome).string();
    }

  private:
    static inline int contador_ = 0;
    fs::path caminho_;
};

// One start that must fail. The cases are filled in by position, so the order of the fields
// matters; the last two may be left out, but to set `registrado` a case must also give `segredos`,
// if only as {}.
struct Caso {
    std::string why;
    std::vector<std::string> argumentos;
    std::map<std::string, std::string> ambiente;
    std::vector<std::string> diz;         // each must be in the message
    std::vector<std::string> segredos{};  // none may be on stderr or in the log
    bool registrado = true;               // the log folder takes the message
};

// Runs each case with the window kept away, on a settings file of the case's own (a
// missing one unless the case names one) and a log folder of its own.
void confere(const std::vector<Caso>& casos, const Pasta& pasta) {
    for (const Caso& c : casos) {
        // The case's place in the vector names its log folder, so the third case writes to log-2
        // and no message of one case can satisfy another. The subtraction needs `c` to be a
        // reference to the element, not a copy.
        const fs::path log = *pasta / ("log-" + std::to_string(&c - casos.data()));
        // Starting values for each case. The two empty ones remove the variable in the child, so a
        // code page or role password set in the tester's own shell cannot change the outcome.
        std::map<std::string, std::string> ambiente = {
            {"QT_QPA_PLATFORM", "offscreen"},
            {"CONTROLPOINT_STARTUP_ERRORS", "stderr"},
            {"CONTROLPOINT_SETTINGS", (*pasta / "nenhum.conf").string()},
            {"CONTROLPOINT_LOG_DIR", log.string()},
            {"CONTROLPOINT_ANSI_CODEPAGE", ""},
            {"CONTROLPOINT_ROLE_PASSWORD", ""},
        };
        // Entries of the case replace the starting values. A case that moves the log folder leaves
        // `log` uncreated and `gravado` empty, which is why it also sets `registrado` to false.
        for (const auto& [nome, valor] : c.ambiente) ambiente[nome] = valor;
        std::vector<std::string> programa = {CONTROLPOINT_HOST_PATH};
        programa.insert(programa.end(), c.argumentos.begin(), c.argumentos.end());
        const Saida saida = executa(programa, ambiente);
        const std::string gravado = registro(log);
        // These checks are expectations, not assertions, so one failing case does not keep the
        // later ones from running.
        EXPECT_NE(saida.codigo, 0) << c.why << "\n" << saida.erros;
        for (const std::string& texto : c.diz) {
            EXPECT_NE(saida.erros.find(texto), std::string::npos)
                << c.why << ": stderr lacks " << texto << "\n"
                << saida.erros;
            if (c.registrado) {
                EXPECT_NE(gravado.find(texto), std::string::npos)
                    << c.why << ": the log lacks " << texto << "\n"
                    << gravado;
            }
        }
        if (c.registrado) {
            EXPECT_NE(gravado.find("[error]"), std::string::npos) << c.why << "\n" << gravado;
        }
        // The failure text here leaves out the output itself, unlike the checks above, since
        // printing it would repeat the secret in the test report.
        for (const std::string& segredo : c.segredos) {
            EXPECT_EQ(saida.erros.find(segredo), std::string::npos)
                << c.why << ": stderr shows a secret";
            EXPECT_EQ(gravado.find(segredo), std::string::npos)
                << c.why << ": the log shows a secret";
        }
    }
}

// Runs on a SQLite demo database, so it needs no server. Each case breaks one thing, apart from
// the log folder case, which breaks two to show that both are told in the same run.
TEST(HostStartup, SaysWhatItCannotStartWithNamingTheSettingOrFile) {
    testdb::ScratchDatabase demo(db::Engine::Sqlite, testdb::Content::Demo);
    const Pasta pasta;
    // The content is an ordinary setting, so what stands in the way is the permission taken away
    // on the next line.
    const std::string naoLegivel = pasta.escreve("ilegivel.conf", "log_dir = /tmp\n");
    fs::permissions(naoLegivel, fs::perms::none);
    // A path that goes on below a plain file fails with ENOTDIR, whatever the rights of the user,
    // so the log folder case works for the superuser too.
    const std::string arquivoComum = pasta.escreve("arquivo-comum", "");
    const std::string comPagina =
        pasta.escreve("pagina.conf", "# da planta\nansi_codepage = XPTO-77\n");
    // The PASSWORD line has a space where the '=' belongs and is the second line, hence "linha 2"
    // in the expected message. The case looks for s3gr3do, only the first part of the password, so
    // a message quoting a shortened line is caught as well.
    const std::string semIgual =
        pasta.escreve("sem-igual.txt", "SERVER NAME=" + demo.server() +
                                           "\r\nPASSWORD s3gr3do-Kx9\r\nDEFAULT COMPANY=1\r\n");
    const std::string semServidor =
        pasta.escreve("sem-servidor.txt", "USER NAME=ana\r\nPASSWORD=x-Segredo-71\r\n");
    // The server is right and only the company, 77, is unknown, so the host has to get as far as
    // reading the database before it can refuse.
    const std::string outraEmpresa = pasta.escreve(
        "outra-empresa.txt", "SERVER NAME=" + demo.server() + "\r\nDEFAULT COMPANY=77\r\n");
    const std::string naoExiste = (pasta / "nao-existe.txt").string();
    // Only the name is built here; no file is made. The end of the test relies on that.
    const std::string semBanco = (pasta / "nada.db").string();
    // Options that are complete and valid, for the cases where a setting, not the command line, is
    // at fault.
    const std::vector<std::string> demo1 = {"--server", demo.server(), "--company", "1"};

    // Wording that belongs to the operating system is asked of systemErrorText rather than spelt
    // out, so it follows the system the test runs on. The station is given as linha-99 and
    // expected as LINHA-99: the message must show the name in capitals, also in the command it
    // suggests.
    std::vector<Caso> casos = {
        {"code page from the environment",
         demo1,
         {{"CONTROLPOINT_ANSI_CODEPAGE", "NAO-EXISTE-9"}},
         {"ansi_codepage", "\"NAO-EXISTE-9\"", "variável de ambiente CONTROLPOINT_ANSI_CODEPAGE"}},
        {"code page from the settings file",
         demo1,
         {{"CONTROLPOINT_SETTINGS", comPagina}},
         {"ansi_codepage", "\"XPTO-77\"", "arquivo de configurações " + comPagina}},
        {"settings file that is a folder",
         demo1,
         {{"CONTROLPOINT_SETTINGS", (*pasta).string()}},
         {"arquivo de configurações " + (*pasta).string(), "é uma pasta"}},
        {"log folder under a plain file, then a database that is not there",
         {"--server", semBanco},
         {{"CONTROLPOINT_LOG_DIR", arquivoComum + "/registro"}},
         {"pasta " + arquivoComum + "/registro", "log_dir",
          "variável de ambiente CONTROLPOINT_LOG_DIR", sys::systemErrorText(ENOTDIR), "nada.db"},
         {},
         false},
        {"credentials file not there",
         {"--credentials", naoExiste},
         {},
         {"arquivo de credenciais " + naoExiste, sys::systemErrorText(ENOENT)}},
        {"a credentials line without '=' holding the password",
         {"--credentials", semIgual},
         {},
         {"arquivo de credenciais " + semIgual, "linha 2"},
         {"s3gr3do"}},
        {"credentials without SERVER NAME",
         {"--credentials", semServidor},
         {},
         {"arquivo de credenciais " + semServidor, "SERVER NAME"},
         {"x-Segredo-71"}},
        {"company of the command line unknown",
         {"--server", demo.server(), "--company", "99"},
         {},
         {"A empresa 99 (--company) não existe no banco de dados " + demo.server()}},
        {"company of the credentials unknown",
         {"--credentials", outraEmpresa},
         {},
         {"A empresa 77 (DEFAULT COMPANY do arquivo de credenciais " + outraEmpresa +
          ") não existe"}},
        {"a station named on the command line that the plant does not know",
         {"--station", "linha-99", "--server", demo.server(), "--company", "1"},
         {},
         {"A estação LINHA-99 (--station) não está cadastrada na empresa 1",
          "controlpoint-db --station LINHA-99 station add"}},
        {"SQLite database file not there",
         {"--server", semBanco},
         {},
         {"Não foi possível abrir o banco de dados " + semBanco, "argumento --server",
          "Banco de dados: arquivo não encontrado"}},
    };
    // Permissions do not keep the superuser out.
    if (::geteuid() != 0)
        casos.push_back({"settings file without read permission",
                         demo1,
                         {{"CONTROLPOINT_SETTINGS", naoLegivel}},
                         {"arquivo de configurações " + naoLegivel, sys::systemErrorText(EACCES)}});
    confere(casos, pasta);
    // SQLite by default creates a file that it is asked to open. Checked after all the cases
    // because two of them are given this path.
    EXPECT_FALSE(fs::exists(semBanco)) << "a mistyped name never makes an empty database";
}

TEST(HostStartup, SaysWhatThePostgresServerRefusedWithoutItsSecrets) {
    if (testdb::postgresAdminServer().empty()) GTEST_SKIP() << "CONTROLPOINT_TEST_PG is not set";
    testdb::ScratchDatabase demo(db::Engine::Postgres, testdb::Content::Demo);
    const Pasta pasta;
    const std::string admin = testdb::postgresAdminServer();
    // Takes the administrator's password out of the connection string, to watch for it in the
    // output. In "host=h password=abc user=u" the word is found at 7, the value starts at 7 + 9 =
    // 16 and the next space is at 19, which leaves 3 characters, "abc". With no space after it,
    // the length becomes huge and substr stops at the end of the string.
    const std::size_t inicio = admin.find("password=");
    const std::string senhaAdmin =
        inicio == std::string::npos
            ? std::string()
            : admin.substr(inicio + 9, admin.find(' ', inicio) - inicio - 9);
    std::vector<std::string> segredos = {"Errada-55", "Papel-Errado-3", "Nada-8"};
    // An empty string is found in any text, so adding one would make every check for secrets fail.
    if (!senhaAdmin.empty()) segredos.push_back(senhaAdmin);
    const std::string senhaErrada =
        pasta.escreve("senha-errada.txt", "SERVER NAME=" + demo.server() +
                                              "\r\nPASSWORD=Errada-55\r\nDEFAULT COMPANY=1\r\n");
    // Port 1 of the local machine stands for a server that does not answer. The password sits
    // inside the SERVER NAME value itself, so the host has to leave it out when it names the
    // database; the expected text stops at dbname=planta.
    const std::string foraDoAr = pasta.escreve("fora-do-ar.txt",
                                               "SERVER NAME=host=127.0.0.1 port=1 dbname=planta "
                                               "user=cp password=Nada-8\r\nDEFAULT COMPANY=1\r\n");

    // Each case is checked against the whole list of secrets, not just its own, so the
    // administrator's password is looked for in all of them.
    const std::vector<Caso> casos = {
        {"wrong password",
         {"--credentials", senhaErrada},
         {},
         {"Não foi possível abrir o banco de dados",
          "PASSWORD do arquivo de credenciais " + senhaErrada, "o servidor recusou a senha"},
         segredos},
        {"server down",
         {"--credentials", foraDoAr},
         {},
         {"Não foi possível abrir o banco de dados host=127.0.0.1 port=1 dbname=planta",
          "arquivo de credenciais " + foraDoAr},
         segredos},
        {"wrong role password",
         {"--server", demo.server(), "--company", "1"},
         {{"CONTROLPOINT_ROLE_PASSWORD", "Papel-Errado-3"}},
         {"Não foi possível assumir o papel velta_user com a configuração role_password",
          "variável de ambiente CONTROLPOINT_ROLE_PASSWORD",
          "missing or invalid password for role"},
         segredos},
    };
    confere(casos, pasta);
}

// IT reads the options on a terminal, where there may be no window system at all.
TEST(HostStartup, HelpGoesToStandardOutputWithoutAWindowSystem) {
    // Takes away the display variables and any Qt platform choice, so that nothing helps the host
    // to a window system. Since stderr is thrown away, the text found below can only have come
    // from standard output.
    const std::string comando =
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
        CONTROLPOINT_HOST_PATH + " --help 2>/dev/null";
    FILE* saida = ::popen(comando.c_str(), "r");
    ASSERT_NE(saida, nullptr);
    std::string texto;
    char buffer[512];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, saida))
        texto.append(buffer, n);
    // pclose waits for the command and returns a wait status, not an exit code, hence the macros
    // on the next line.
    const int status = ::pclose(saida);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << texto;
    for (const char* parte : {"Uso: controlpoint-host", "--credentials", "--station", "--help"})
        EXPECT_NE(texto.find(parte), std::string::npos) << parte << " in\n" << texto;
}

// A station's login made as the README says (NOINHERIT, a member of velta_user) holds
// no right of its own: the host must take the role before it looks at the plant, or the
// plant looks empty to it and IT is sent to re-create a schema that is there.
TEST(HostStartup, AStationLoginWithoutRightsOfItsOwnOpensTheScreenThroughTheRolePassword) {
    if (testdb::postgresAdminServer().empty()) GTEST_SKIP() << "CONTROLPOINT_TEST_PG is not set";
    testdb::ScratchDatabase demo(db::Engine::Postgres, testdb::Content::Demo);
    auto admin = demo.connect();
    // A PostgreSQL role belongs to the whole server and not to the scratch database, so the
    // process id keeps runs that share a server from colliding.
    const std::string login = "cp_linha_host_" + std::to_string(::getpid());
    admin->execute("CREATE ROLE " + login + " LOGIN NOINHERIT PASSWORD 'Linha-77'");
    // Drops the role however the test ends; it would otherwise outlive the scratch database. It is
    // declared after `admin` and so destroyed before it, while the connection is still open.
    struct Apaga {
        db::Connection& c;
        std::string papel;
        ~Apaga() { c.execute("DROP ROLE IF EXISTS " + papel); }
    } apaga{*admin, login};
    admin->execute("GRANT velta_user TO " + login);
    // The second run below hands this same password to the host in CONTROLPOINT_ROLE_PASSWORD.
    admin->execute(
        "SELECT velta.define_senha_papel_aplicacao('VELTA_USER', 'Senha-Do-Papel-9') FROM dual");
    const Pasta pasta;
    const std::string credenciais = pasta.escreve(
        "linha.txt", "SERVER NAME=" + demo.server() + " user=" + login + "\r\nUSER NAME=" + login +
                         "\r\nPASSWORD=Linha-77\r\nDEFAULT COMPANY=1\r\n");

    // confere removes CONTROLPOINT_ROLE_PASSWORD from the environment, so the host logs in but
    // cannot take the role. The message must point to the setting, not to an empty plant.
    confere({{"no role password",
              {"--credentials", credenciais},
              {},
              {"O login " + login, "não tem acesso às tabelas do sistema", "role_password"},
              {"Linha-77"}}},
            pasta);

    // With the role password the screen opens: its first state reaches the board's
    // table, which only the application role may write.
    const fs::path log = pasta / "log-aberta";
    // Started by hand and not through executa, which waits for the program to end: this host is
    // meant to stay open while the database is watched.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("CONTROLPOINT_STARTUP_ERRORS", "stderr", 1);
        ::setenv("CONTROLPOINT_SETTINGS", (pasta / "nenhum.conf").c_str(), 1);
        ::setenv("CONTROLPOINT_LOG_DIR", log.c_str(), 1);
        ::setenv("CONTROLPOINT_ROLE_PASSWORD", "Senha-Do-Papel-9", 1);
        ::setenv("TMPDIR", (*pasta).c_str(), 1);
        ::execl(CONTROLPOINT_HOST_PATH, CONTROLPOINT_HOST_PATH, "--credentials",
                credenciais.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::int64_t estados = 0;
    int status = 0;
    bool terminou = false;
    // Looks about every 100 ms, up to 300 times, and stops early when a row appears or the host
    // ends, so a host that fails at once does not cost the full wait.
    for (int i = 0; i < 300 && estados == 0 && !terminou; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // With WNOHANG the call returns 0 while the host runs and its pid once it has ended. The
        // result is kept because a process can be waited for only once; the code after the loop
        // must not do it again.
        terminou = ::waitpid(pid, &status, WNOHANG) == pid;
        // Asked through the administrator's connection, so the count does not depend on the rights
        // of the login under test.
        db::Query q(*admin, "SELECT count(*) AS n FROM velta_pec.cp_estacao_status");
        q.open();
        estados = q.value("n").toInt();
    }
    if (!terminou) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_EQ(estados, 1) << "the screen never opened:\n" << registro(log);
    // After SIGTERM the host must end by itself with 0. The signal's default action would end it
    // without a normal exit, and WIFEXITED would be false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << registro(log);
}

// Asks the shell, whose `command -v` succeeds only for a name it can run. The name goes into the
// command line unquoted, so it must be a plain word, as it is in the calls here.
bool temPrograma(const std::string& nome) {
    return std::system(("command -v " + nome + " >/dev/null 2>&1").c_str()) == 0;
}

// On a real screen, with nothing set, the failure waits in a window until the operator
// closes it; the program ends only then.
TEST(HostStartup, ShowsTheFailureInAWindowUntilTheOperatorClosesIt) {
    if (!temPrograma("Xvfb") || !temPrograma("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    // Picks a display number from 180 to 239 by process id, so 1234 gives 180 + 34 = 214, then
    // moves up past those whose socket or lock file shows them to be taken.
    int numero = 180 + ::getpid() % 60;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(numero)) ||
           fs::exists("/tmp/.X" + std::to_string(numero) + "-lock"))
        ++numero;
    const std::string tela = ":" + std::to_string(numero);
    const pid_t xvfb = ::fork();
    if (xvfb == 0) {
        ::execlp("Xvfb", "Xvfb", tela.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Stops and collects the X server on each way out of the test, including a failed assertion
    // and the early return near the end.
    struct Encerra {
        pid_t pid;
        ~Encerra() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } encerraXvfb{xvfb};
    // The socket shows that the server accepts connections. A host started before that would fail
    // for want of a display and not for the missing credentials; the wait is about 10 seconds at
    // most.
    for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(numero)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists("/tmp/.X11-unix/X" + std::to_string(numero))) << "Xvfb did not start";

    const Pasta pasta;
    const std::string naoExiste = (pasta / "nao-existe.txt").string();
    // This host runs without CONTROLPOINT_STARTUP_ERRORS, which the other tests set to stderr, so
    // the failure takes its normal way into a window.
    const pid_t host = ::fork();
    if (host == 0) {
        ::setenv("DISPLAY", tela.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::unsetenv("CONTROLPOINT_STARTUP_ERRORS");
        ::setenv("CONTROLPOINT_SETTINGS", (pasta / "nenhum.conf").c_str(), 1);
        ::setenv("CONTROLPOINT_LOG_DIR", (pasta / "log").c_str(), 1);
        ::execl(CONTROLPOINT_HOST_PATH, CONTROLPOINT_HOST_PATH, "--credentials", naoExiste.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string xdotool = "DISPLAY=" + tela + " xdotool ";
    // xdotool reads the name as a regular expression; the ^ and $ make it match the whole title
    // only.
    const std::string procura =
        xdotool + "search --name '^Ponto de Controle – não foi possível iniciar$'";
    std::string janela;
    for (int i = 0; i < 300 && janela.empty(); ++i) {
        if (FILE* saida = ::popen((procura + " 2>/dev/null").c_str(), "r")) {
            char linha[64] = {};
            // xdotool prints one window number per line and the first is taken. Turning it into a
            // number and back drops the newline, which would otherwise cut the later shell command
            // in two. With no match nothing is read and the search goes on.
            if (std::fgets(linha, sizeof linha, saida))
                janela = std::to_string(std::strtoul(linha, nullptr, 10));
            ::pclose(saida);
        }
        if (janela.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int status = 0;
    // A result of 0 means the host is still running. Had it ended, this call would have collected
    // it, which is why `fim` below then starts as `host` and no further wait is made.
    const bool aindaAberto = ::waitpid(host, &status, WNOHANG) == 0;
    EXPECT_FALSE(janela.empty())
        << "no window titled \"Ponto de Controle – não foi possível iniciar\"";
    EXPECT_TRUE(aindaAberto) << "the host waits for the operator";
    if (!janela.empty() && aindaAberto) {
        // The window gets the focus explicitly because the test starts no window manager that
        // would give it. The command's own result is ignored: what counts is whether the host ends
        // afterwards.
        [[maybe_unused]] const int r = std::system(
            (xdotool + "windowfocus " + janela + " key Return >/dev/null 2>&1").c_str());
    }
    pid_t fim = aindaAberto ? 0 : host;
    for (int i = 0; i < 200 && fim == 0; ++i) {
        fim = ::waitpid(host, &status, WNOHANG);
        if (fim == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (fim == 0) {
        ::kill(host, SIGKILL);
        ::waitpid(host, &status, 0);
        // Leaves here because the status of a host killed by the test says nothing about how it
        // would have ended.
        ADD_FAILURE() << "Return did not close the window";
        return;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    // What the window showed must be in the station's log as well, naming the same file.
    EXPECT_NE(registro(pasta / "log").find("arquivo de credenciais " + naoExiste),
              std::string::npos);
}

}  // namespace
