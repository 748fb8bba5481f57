#include "global_library.h"

#include <fstream>

#include "connection/credentials.h"
#include "platform/db/query.h"
#include "platform/sys/encoding.h"
#include "platform/sys/module_folder.h"
#include "platform/sys/settings.h"

namespace connection {

namespace {

constexpr const char* kSetEmpresa = "SELECT velta.pkg_velta_set_empresa(:EMPRESA) FROM dual";
constexpr const char* kSetNlsParameters = "SELECT velta.set_nls_parameters() FROM dual";
constexpr const char* kIniciaSessao = "SELECT velta.inicia_sessao() FROM dual";
// The server checks the role password before the session takes the role, so the
// password never travels inside a SET statement that server logs could keep.
constexpr const char* kHabilitaPapel =
    "SELECT velta.habilita_papel_aplicacao('VELTA_USER', :SENHA) FROM dual";
constexpr const char* kSetRole = "SET ROLE velta_user";

std::string twoDigits(int v) {
    return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
}

}  // namespace

double companyFromText(const std::string& text) {
    std::string normalized = text;
    for (char& c : normalized)
        if (c == ',') c = '.';
    return db::parseNumber(normalized).value_or(0);
}

std::filesystem::path executableFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// With the station's other files: beside an installed program the station's user may
// not write, and two stations of one machine would share it.
TGlobal_Library::TGlobal_Library() : logFolder_(sys::moduleFolder() / "LogPDV") {
    DBXConnection.setSetupHook([this](db::Connection& c) { DBXConnectionAfterConnect(c); });
    SQLconectionThreads.close();
}

void assumeApplicationRole(db::Connection& connection) {
    if (connection.engine() != db::Engine::Postgres) return;
    const auto password = sys::setting("role_password");
    if (!password || password->empty()) return;
    try {
        db::Query papel(connection, kHabilitaPapel);
        papel.param("SENHA").setText(*password);
        papel.open();
        connection.execute(kSetRole);
    } catch (const db::ConnectionLost&) {
        throw;
    } catch (const db::DatabaseError& e) {
        // The server's words alone do not say which of the station's settings to mend,
        // and the setting lives outside the database.
        throw db::DatabaseError(
            "Não foi possível assumir o papel velta_user com a configuração role_password (" +
            sys::settingOrigin("role_password") + "): " + e.what());
    }
}

void TGlobal_Library::DBXConnectionAfterConnect(db::Connection& connection) {
    assumeApplicationRole(connection);
    connection.execute(kSetNlsParameters);
    connection.execute(kIniciaSessao);
    const auto it = connection.params().custom.find(kDefaultCompany);
    db::Query empresa(connection, kSetEmpresa);
    // A new session after a lost one keeps the company the host chose since.
    empresa.param("EMPRESA").setFloat(
        empresaEscolhida_ && connection.lost()
            ? *empresaEscolhida_
            : companyFromText(it == connection.params().custom.end() ? "" : it->second));
    empresa.open();
}

void TGlobal_Library::SetEmpresa(double codigo_empresa) {
    empresaEscolhida_ = codigo_empresa;
    db::Query empresa(DBXConnection, kSetEmpresa);
    empresa.param("EMPRESA").setFloat(codigo_empresa);
    empresa.open();
}

void TGlobal_Library::SaveLog(const std::string& msg, const std::string& Nome) {
    std::error_code ec;
    std::filesystem::create_directories(logFolder_, ec);
    if (!std::filesystem::is_directory(logFolder_)) return;
    const db::DateTime now = clock_->now();
    const std::string day =
        twoDigits(now.year() % 100) + twoDigits(now.month()) + twoDigits(now.day());
    const auto file =
        logFolder_ / ((Nome.empty() ? std::string("Notificacoes_") : Nome) + day + ".txt");

    std::string text;
    if (msg.find("INICIO") != std::string::npos) {
        text = msg + "\r\n";
    } else if (msg.find("FIM") != std::string::npos) {
        text = msg + "\r\n\r\n";
    } else {
        text = twoDigits(now.day()) + "/" + twoDigits(now.month()) + "/" +
               std::to_string(now.year()) + " " + twoDigits(now.hour()) + ":" +
               twoDigits(now.minute()) + ":" + twoDigits(now.second()) + " - " + msg + "\r\n";
    }
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out) throw std::runtime_error("Não foi possível abrir o arquivo de log " + file.string());
    out << sys::utf8ToAnsi(text);
    out.close();
    if (!out) throw std::runtime_error("Não foi possível gravar o arquivo de log " + file.string());
}

}  // namespace connection
