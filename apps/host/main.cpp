// controlpoint-host: stands in for the suite's main program. It loads the module,
// hands it the credentials and the company, opens control point #1 and releases the
// module before unloading it.
//
//   controlpoint-host --credentials FILE [--company N] [--module PATH] [--modeless]
//   controlpoint-host --server DATABASE [--company N] ...
//   --station NAME: one of several stations of this machine, with its own settings file,
//   module folder and log, looked up by NAME in the plant's station table.
//   --help: the options, on standard output.
// The module is libcontrolpoint.so beside the program (a build) or in ../lib/controlpoint/
// (an installed package).
//
// The credentials file holds "SERVER NAME=", "USER NAME=", "PASSWORD=" and
// "DEFAULT COMPANY=" lines; keep it readable by the station's user only.
//
// A station is often started from a desktop launcher, where nobody reads stderr: a
// start-up that cannot go on says why in a message box, in the station's log and on
// stderr, and exits non-zero. The setting `startup_errors` = stderr (environment
// CONTROLPOINT_STARTUP_ERRORS=stderr) keeps the box away for tests and headless runs;
// so does a platform nobody sees (offscreen, minimal), where the box could never be
// closed.

#include <dlfcn.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "connection/credentials.h"
#include "connection/global_library.h"
#include "platform/db/query.h"
#include "platform/sys/encoding.h"
#include "platform/sys/settings.h"
#include "platform/sys/station_log.h"
#include "platform/sys/stop_request.h"
#include "platform/sys/system_error.h"
#include "suitedb/schema_installer.h"

namespace {

using DBSyncXEFn = void (*)(std::intptr_t, std::intptr_t, const char*);
using SetEmpresaFn = void (*)(double);
using ExFn = void (*)(std::intptr_t, std::intptr_t);
using LibExitFn = void (*)();

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
    // The host's own waits (a database opening at start-up) see it at once.
    sys::requestStop();
    const char byte = 1;
    // Only a write is safe in a signal handler; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

// A request to stop (SIGTERM, SIGINT, SIGHUP: the session ending, the service
// manager) quits the program as its own quit would: the screens close through their
// own closing steps and the module is released, instead of dying mid-work.
void quitOnTerminate(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[1], &byte, 1);
        // Work under way gives up its waits, so the screens can close soon after. A screen
        // still at work refuses to close: it is asked again until it has ended its work.
        qApp->setProperty(sys::kStopProperty, true);
        auto encerra = [] {
            QApplication::closeAllWindows();
            QApplication::quit();
        };
        encerra();
        auto* denovo = new QTimer(qApp);
        QObject::connect(denovo, &QTimer::timeout, qApp, encerra);
        denovo->start(100);
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

constexpr const char* kTituloFalha = "Ponto de Controle – não foi possível iniciar";
constexpr const char* kTituloAviso = "Ponto de Controle – aviso";

// Whether a start-up message also goes to a window: not when told to keep to stderr,
// nor on a platform nobody sees, where a box could never be closed.
bool mostraJanela() {
    if (const auto modo = sys::setting("startup_errors"); modo && *modo == "stderr") return false;
    const QString plataforma = QGuiApplication::platformName();
    return plataforma != "offscreen" && plataforma != "minimal";
}

// One message, said alike in the window, the log and stderr. Texts may carry an
// engine's words, and those may carry a connection string: masked first, everywhere.
void relata(sys::EventLevel nivel, const std::string& mensagem, bool janela) {
    const std::string texto = sys::withoutSecrets(mensagem);
    const bool erro = nivel == sys::EventLevel::Error;
    std::cerr << "controlpoint-host: " << (erro ? "" : "aviso: ") << texto << "\n" << std::flush;
    sys::logEvent(nivel, {}, texto);
    if (!janela || !mostraJanela()) return;
    if (erro)
        QMessageBox::critical(nullptr, kTituloFalha, QString::fromStdString(texto));
    else
        QMessageBox::warning(nullptr, kTituloAviso, QString::fromStdString(texto));
}

void relataFalha(const std::string& mensagem) {
    relata(sys::EventLevel::Error, mensagem, true);
}

[[noreturn]] void fail(const std::string& message, int code = 1) {
    relataFalha(message);
    std::exit(code);
}

constexpr const char* kUso =
    "Uso: controlpoint-host (--credentials ARQUIVO | --server BANCO) [--company N] "
    "[--module CAMINHO] [--station NOME] [--modeless]";

void ajuda() {
    std::cout
        << kUso
        << "\n\n"
           "Abre o ponto de controle #1 da rastreabilidade.\n"
           "  --credentials ARQUIVO  linhas SERVER NAME=, USER NAME=, PASSWORD= e DEFAULT "
           "COMPANY= (chmod 600)\n"
           "  --server BANCO         um arquivo SQLite, uma URL postgresql:// ou uma conexão "
           "chave=valor\n"
           "  --company N            a empresa (senão DEFAULT COMPANY do arquivo)\n"
           "  --module CAMINHO       o módulo (senão libcontrolpoint.so ao lado do programa ou em "
           "../lib/controlpoint/)\n"
           "  --station NOME         uma das estações desta máquina, com configuração, pasta e "
           "registro próprios\n"
           "  --modeless             a tela sem esperar por ela\n"
           "  --help                 esta ajuda\n"
           "Configuração: /etc/controlpoint/controlpoint.conf (ou CONTROLPOINT_SETTINGS) e "
           "variáveis CONTROLPOINT_<NOME>.\n";
}

[[noreturn]] void usage(const std::string& argumento) {
    fail("Argumentos inválidos" + (argumento.empty() ? std::string() : " (\"" + argumento + "\")") +
             ". " + kUso,
         2);
}

// The file or argument the credentials came from, for messages that send IT there.
struct Origem {
    std::string credenciais;  // "arquivo de credenciais FILE" or "argumento --server"
    std::string conexao;      // which lines or argument make the connection
    std::string empresa;      // "--company" or "DEFAULT COMPANY do arquivo de credenciais FILE"
};

// Checks, before the module is loaded, what would otherwise surface as a cryptic
// statement error on the screen: the database answers, holds the suite's schema and
// knows the company.
// Why the database did not open, in Portuguese: a session that never opened is not
// being tried again, so a lost connection's "Tentando novamente…" is left out.
std::string MotivoDeAbertura(const std::exception& e) {
    if (const auto* perdida = dynamic_cast<const db::ConnectionLost*>(&e);
        perdida && !perdida->reason().empty())
        return perdida->reason();
    return db::describeError(e);
}

void checkDatabase(const connection::Credentials& credentials, double company, const Origem& origem,
                   const std::string& estacao) {
    const std::string banco = db::describeServer(credentials.serverName);
    db::Connection c;
    c.params().server = credentials.serverName;
    c.params().user = credentials.userName;
    c.params().password = credentials.password;
    try {
        c.open();
    } catch (const std::exception& e) {
        fail("Não foi possível abrir o banco de dados " + banco + " (" + origem.conexao +
             "): " + MotivoDeAbertura(e));
    }
    // A station's login is NOINHERIT: it reads the plant only once it holds the
    // application role, as the module's own connection will.
    try {
        connection::assumeApplicationRole(c);
    } catch (const db::DatabaseError& e) {
        fail(e.what());
    }
    if (!suitedb::schemaPresent(c)) {
        if (suitedb::schemaClosedToLogin(c))
            fail("O login " + credentials.userName + " (" + origem.credenciais +
                 ") não tem acesso às tabelas do sistema no banco de dados " + banco +
                 ": a estação as lê pelo papel velta_user, que pede a configuração role_password "
                 "(" +
                 sys::settingOrigin("role_password") +
                 ") com a senha definida por velta.define_senha_papel_aplicacao.");
        fail("O banco de dados " + banco + " (" + origem.credenciais +
             ") não contém o esquema do sistema (crie-o com controlpoint-db init).");
    }
    db::Query q(c, "SELECT count(*) AS n FROM velta_fis.empresa WHERE codigo_empresa = :EMPRESA");
    q.param("EMPRESA").setFloat(company);
    q.open();
    if (q.value("n").toInt() == 0)
        fail("A empresa " + db::formatNumber(company) + " (" + origem.empresa +
             ") não existe no banco de dados " + banco + ".");
    // A machine's own name may go without a row (its readers and ports then keep their
    // defaults), but a name given with --station is one IT chose: one the plant does
    // not know is a typing error that would start a station with none of its settings.
    if (estacao.empty()) return;
    const std::string nome = sys::stationNameFromArgument(estacao);
    db::Query e(c,
                "SELECT count(*) AS n FROM velta_pcp.parametro_balanca "
                "WHERE estacao = :ESTACAO AND codigo_empresa = :EMPRESA");
    e.param("ESTACAO").setText(nome);
    e.param("EMPRESA").setFloat(company);
    e.open();
    if (e.value("n").toInt() == 0)
        fail("A estação " + nome + " (--station) não está cadastrada na empresa " +
             db::formatNumber(company) + " do banco de dados " + banco +
             " (cadastre-a com controlpoint-db --station " + nome + " station add).");
}

// What the station needs from outside before anything else: its settings file, its
// code page and its log folder. A log that cannot be written only warns: the line
// registers animals without it, but IT must learn that its record is missing.
void checkStation() {
    if (const std::string problema = sys::settingsFileProblem(); !problema.empty())
        fail(problema +
             ". Sem ele a estação perderia as portas, a pasta do registro e a senha do papel.");
    if (const std::string problema = sys::ansiCodePageProblem(); !problema.empty()) fail(problema);
    if (const std::string problema = sys::logFolderProblem(); !problema.empty())
        relata(sys::EventLevel::Warning,
               problema + ". A estação funciona, mas nada do que acontecer nela ficará registrado.",
               true);
}

// The text of the credentials file, in the suite's code page.
std::string readCredentials(const std::string& arquivo) {
    std::error_code erro;
    if (std::filesystem::is_directory(arquivo, erro))
        fail("Não foi possível ler o arquivo de credenciais " + arquivo + ": é uma pasta");
    errno = 0;
    std::ifstream in(arquivo, std::ios::binary);
    if (!in)
        fail("Não foi possível ler o arquivo de credenciais " + arquivo + ": " +
             (errno != 0 ? sys::systemErrorText(errno) : "erro de leitura"));
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // The module takes the suite's 8-bit code page; a UTF-8 file is converted first.
    if (sys::isValidUtf8(text)) text = sys::utf8ToAnsi(text);
    return text;
}

struct Argumentos {
    std::string credentialsFile, server, modulePath, companyText, estacao;
    bool modal = true;
};

Argumentos lerArgumentos(const QStringList& args) {
    Argumentos r;
    for (int i = 1; i < args.size(); ++i) {
        const std::string a = args[i].toStdString();
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) usage(a);
            return args[++i].toStdString();
        };
        if (a == "--credentials")
            r.credentialsFile = value();
        else if (a == "--server")
            r.server = value();
        else if (a == "--company")
            r.companyText = value();
        else if (a == "--module")
            r.modulePath = value();
        else if (a == "--modeless")
            r.modal = false;
        else if (a == "--station")
            r.estacao = value();
        else
            usage(a);
    }
    if (r.credentialsFile.empty() == r.server.empty()) usage("");
    return r;
}

// The module and its four exports; a module without all four is refused.
struct Modulo {
    void* handle = nullptr;
    DBSyncXEFn dbSync = nullptr;
    SetEmpresaFn setEmpresa = nullptr;
    ExFn abre = nullptr;
    LibExitFn libExit = nullptr;
};

// Beside the program in a build; an installed program keeps it in its own library
// folder, out of the commands' path.
std::filesystem::path moduloPadrao() {
    const std::filesystem::path pasta = connection::executableFolder();
    const std::filesystem::path aoLado = pasta / "libcontrolpoint.so";
    const std::filesystem::path instalado =
        pasta.parent_path() / "lib" / "controlpoint" / "libcontrolpoint.so";
    std::error_code erro;
    return !std::filesystem::exists(aoLado, erro) && std::filesystem::exists(instalado, erro)
               ? instalado
               : aoLado;
}

Modulo carregaModulo(const std::string& modulePath) {
    Modulo m;
    m.handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m.handle) fail("Não foi possível carregar o módulo " + modulePath + ": " + dlerror());
    m.dbSync = reinterpret_cast<DBSyncXEFn>(dlsym(m.handle, "DBSyncXE"));
    m.setEmpresa = reinterpret_cast<SetEmpresaFn>(dlsym(m.handle, "SetEmpresa"));
    m.abre = reinterpret_cast<ExFn>(dlsym(m.handle, "Ex_F_PontoControleRastreabilidade1"));
    m.libExit = reinterpret_cast<LibExitFn>(dlsym(m.handle, "LibExit"));
    if (!m.dbSync || !m.setEmpresa || !m.abre || !m.libExit)
        fail("O módulo " + modulePath +
             " não tem as quatro funções de entrada (DBSyncXE, SetEmpresa, "
             "Ex_F_PontoControleRastreabilidade1, "
             "LibExit).");
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    // Before the window system: the help is read on terminals that have none.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            ajuda();
            return 0;
        }
    QApplication app(argc, argv);
    quitOnTerminate(app);
    auto [credentialsFile, server, modulePath, companyText, estacao, modal] =
        lerArgumentos(app.arguments());
    // Before anything reads a setting: the station's own settings, folder and log.
    if (!estacao.empty()) {
        try {
            sys::useStation(estacao);
        } catch (const std::invalid_argument& e) {
            fail(e.what(), 2);
        }
    }

    std::string text;
    connection::Credentials credentials;
    std::optional<double> company;
    Origem origem;
    try {
        checkStation();
        origem.credenciais = credentialsFile.empty() ? std::string("argumento --server")
                                                     : "arquivo de credenciais " + credentialsFile;
        origem.conexao = credentialsFile.empty()
                             ? origem.credenciais
                             : "SERVER NAME, USER NAME e PASSWORD do " + origem.credenciais;
        text = credentialsFile.empty() ? sys::utf8ToAnsi("SERVER NAME=" + server + "\r\n")
                                       : readCredentials(credentialsFile);
        credentials = connection::parseCredentials(sys::ansiToUtf8(text));
    } catch (const std::exception& e) {
        fail(e.what());
    }
    for (const std::string& name : credentials.unknownNames)
        relata(sys::EventLevel::Warning,
               "nome desconhecido \"" + name + "\" no " + origem.credenciais + ", ignorado", false);
    if (!credentials.malformedLineNumbers.empty()) {
        // The line itself stays unsaid: "PASSWORD secret" without its '=' is one.
        std::string linhas;
        for (const std::size_t n : credentials.malformedLineNumbers)
            linhas += (linhas.empty() ? "" : ", ") + std::to_string(n);
        fail("O " + origem.credenciais + " tem linha sem '=' (linha " + linhas +
                 "; o conteúdo não é mostrado, pois pode conter a senha). Cada linha é NOME=valor, "
                 "com os nomes "
                 "SERVER NAME, USER NAME, PASSWORD e DEFAULT COMPANY.",
             2);
    }
    if (credentials.serverName.empty())
        fail("O " + origem.credenciais + " não informa o banco de dados (linha SERVER NAME=).", 2);

    origem.empresa =
        companyText.empty() ? "DEFAULT COMPANY do " + origem.credenciais : std::string("--company");
    if (companyText.empty()) companyText = credentials.defaultCompany;
    company = db::parseNumber(companyText.empty() ? "0" : companyText);
    if (!company)
        fail("A empresa \"" + companyText + "\" (" + origem.empresa + ") não é um número.", 2);

    try {
        checkDatabase(credentials, *company, origem, estacao);
    } catch (const std::exception& e) {
        fail("Não foi possível consultar o banco de dados " +
             db::describeServer(credentials.serverName) + ": " + e.what());
    }

    if (modulePath.empty()) modulePath = moduloPadrao().string();
    const Modulo modulo = carregaModulo(modulePath);

    // What the module throws (its connection's set-up, a screen that cannot show) goes
    // the same way as the host's own refusals, and the module is still released.
    int status = 0;
    try {
        modulo.dbSync(0, 0, text.c_str());
        modulo.setEmpresa(*company);
        modulo.abre(0, modal ? 1 : 0);
        if (!modal) status = app.exec();
    } catch (const std::exception& e) {
        relataFalha(std::string("O módulo do ponto de controle falhou: ") + e.what());
        status = 1;
    } catch (...) {
        relataFalha("O módulo do ponto de controle falhou com um erro desconhecido.");
        status = 1;
    }
    modulo.libExit();
    dlclose(modulo.handle);
    return status;
}
