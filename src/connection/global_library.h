#pragma once
// The module's database connection module: one per loaded module, owning the
// connection every screen and dialog uses, the set-up the plant's database needs
// after each connect, the company switch and a daily text log.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/db/connection.h"
#include "platform/sys/clock.h"

namespace connection {

class TGlobal_Library {
  public:
    TGlobal_Library();
    TGlobal_Library(const TGlobal_Library&) = delete;
    TGlobal_Library& operator=(const TGlobal_Library&) = delete;

    // The main connection; opening it runs DBXConnectionAfterConnect.
    db::Connection DBXConnection;
    // A second connection the suite's module carries; nothing here opens it.
    db::Connection SQLconectionThreads;

    // Fixes the company of the connection; errors leave to the caller.
    void SetEmpresa(double codigo_empresa);

    // Appends `msg` to the daily log "LogPDV/<Nome or Notificacoes_>yymmdd.txt" in the
    // station's module folder. A folder that cannot be created writes nothing; an error
    // while writing raises.
    void SaveLog(const std::string& msg, const std::string& Nome);

    // Where SaveLog writes and which clock it reads; tests point them elsewhere.
    void setLogFolder(std::filesystem::path folder) { logFolder_ = std::move(folder); }
    void setClock(const sys::Clock* clock) { clock_ = clock; }

  private:
    // Application role (PostgreSQL, when a role password is set), language settings,
    // company from the "DEFAULT COMPANY" parameter.
    void DBXConnectionAfterConnect(db::Connection& connection);

    std::filesystem::path logFolder_;
    std::optional<double> empresaEscolhida_;
    sys::SystemClock systemClock_;
    const sys::Clock* clock_ = &systemClock_;
};

// The company code in a "DEFAULT COMPANY" text: a number with '.' or ',' as the
// decimal separator; an empty or non-numeric text gives 0.
double companyFromText(const std::string& text);

// On PostgreSQL with a role_password setting: the server checks the password, then the
// session takes the application role velta_user. A station's login is NOINHERIT and
// holds no right of its own, so nothing of the plant can be read before this.
void assumeApplicationRole(db::Connection& connection);

// The folder holding the running program's executable.
std::filesystem::path executableFolder();

}  // namespace connection
