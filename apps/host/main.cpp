// controlpoint-host: stands in for the suite's main program. It loads the module,
// hands it the credentials and the company, opens control point #1 and releases the
// module before unloading it.
//
//   controlpoint-host --credentials FILE [--company N] [--module PATH] [--modeless]
//   controlpoint-host --server DATABASE [--company N] ...
//
// The credentials file holds "SERVER NAME=", "USER NAME=", "PASSWORD=" and
// "DEFAULT COMPANY=" lines; keep it readable by the station's user only.

#include <dlfcn.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "connection/credentials.h"
#include "connection/global_library.h"
#include "platform/db/query.h"
#include "platform/sys/encoding.h"
#include "suitedb/schema_installer.h"

namespace {

using DBSyncXEFn = void (*)(std::intptr_t, std::intptr_t, const char*);
using SetEmpresaFn = void (*)(double);
using ExFn = void (*)(std::intptr_t, std::intptr_t);
using LibExitFn = void (*)();

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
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
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

int usage() {
    std::cerr << "usage: controlpoint-host (--credentials FILE | --server DATABASE) [--company N] [--module PATH] "
                 "[--modeless]\n";
    return 2;
}

[[noreturn]] void fail(const std::string& message, int code = 1) {
    std::cerr << "controlpoint-host: " << message << "\n";
    std::exit(code);
}

// Checks, before the module is loaded, what would otherwise surface as a cryptic
// statement error on the screen: the database answers, holds the suite's schema and
// knows the company.
void checkDatabase(const connection::Credentials& credentials, double company) {
    db::Connection c;
    c.params().server = credentials.serverName;
    c.params().user = credentials.userName;
    c.params().password = credentials.password;
    c.open();
    if (!suitedb::schemaPresent(c))
        fail("the database " + db::describeServer(credentials.serverName) +
             " does not hold the suite's schema (create it with controlpoint-db init)");
    db::Query q(c, "SELECT count(*) AS n FROM velta_fis.empresa WHERE codigo_empresa = :EMPRESA");
    q.param("EMPRESA").setFloat(company);
    q.open();
    if (q.value("n").toInt() == 0) fail("company " + db::formatNumber(company) + " does not exist in the database");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quitOnTerminate(app);
    std::string credentialsFile, server, modulePath, companyText;
    bool modal = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const std::string a = args[i].toStdString();
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) std::exit(usage());
            return args[++i].toStdString();
        };
        if (a == "--credentials") credentialsFile = value();
        else if (a == "--server") server = value();
        else if (a == "--company") companyText = value();
        else if (a == "--module") modulePath = value();
        else if (a == "--modeless") modal = false;
        else return usage();
    }
    if (credentialsFile.empty() == server.empty()) return usage();

    std::string text;
    if (!credentialsFile.empty()) {
        std::ifstream in(credentialsFile, std::ios::binary);
        if (!in) fail("cannot read the credentials file " + credentialsFile);
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
        // The module takes the suite's 8-bit code page; a UTF-8 file is converted first.
        if (sys::isValidUtf8(text)) text = sys::utf8ToAnsi(text);
    } else {
        text = sys::utf8ToAnsi("SERVER NAME=" + server + "\r\n");
    }
    const connection::Credentials credentials = connection::parseCredentials(sys::ansiToUtf8(text));
    for (const std::string& name : credentials.unknownNames)
        std::cerr << "controlpoint-host: warning: unknown name \"" << name << "\" in the credentials, ignored\n";
    for (const std::string& line : credentials.malformedLines)
        std::cerr << "controlpoint-host: warning: credentials line without '=' ignored: " << line.substr(0, 40) << "\n";
    if (credentials.serverName.empty()) fail("the credentials name no SERVER NAME", 2);

    if (companyText.empty()) companyText = credentials.defaultCompany;
    const auto company = db::parseNumber(companyText.empty() ? "0" : companyText);
    if (!company) fail("the company \"" + companyText + "\" is not a number", 2);

    try {
        checkDatabase(credentials, *company);
    } catch (const std::exception& e) {
        fail(std::string("cannot open the database: ") + e.what());
    }

    if (modulePath.empty()) modulePath = (connection::executableFolder() / "libcontrolpoint.so").string();
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) fail(std::string("cannot load the module: ") + dlerror());
    auto dbSync = reinterpret_cast<DBSyncXEFn>(dlsym(module, "DBSyncXE"));
    auto setEmpresa = reinterpret_cast<SetEmpresaFn>(dlsym(module, "SetEmpresa"));
    auto abre = reinterpret_cast<ExFn>(dlsym(module, "Ex_F_PontoControleRastreabilidade1"));
    auto libExit = reinterpret_cast<LibExitFn>(dlsym(module, "LibExit"));
    if (!dbSync || !setEmpresa || !abre || !libExit) fail("the module lacks one of its four exports");

    int status = 0;
    try {
        dbSync(0, 0, text.c_str());
        setEmpresa(*company);
        abre(0, modal ? 1 : 0);
        if (!modal) status = app.exec();
    } catch (const std::exception& e) {
        std::cerr << "controlpoint-host: " << e.what() << "\n";
        status = 1;
    }
    libExit();
    dlclose(module);
    return status;
}
