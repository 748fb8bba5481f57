#pragma once
// What the module's four exports do, without the C calling conventions: the host's
// credentials open the connection, the company is set, the control point screen opens
// (modally after the clock check, or modelessly) and everything is released at exit.

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "connection/global_library.h"
#include "controlpoint/control_point.h"
#include "devices/porta_serial.h"
#include "lookup/pesquisa_global.h"
#include "ui/dialogs.h"

namespace host {

inline constexpr const char* kRelogioDivergente =
    "Data/hora do servidor é muito diferente do computador local.";
// The module's short date format, fixed at load.
inline constexpr const char* ShortDateFormat = "dd/mm/yyyy";

class Modulo {
  public:
    // Start-up at load: the connection module is created; no database work happens.
    Modulo(ui::Dialogs& dialogs, const sys::Clock& clock);
    ~Modulo();

    // The credentials text, already converted from the host's code page.
    void DBSyncXE(const std::string& credenciais);
    void SetEmpresa(double codigoEmpresa);
    void Ex_F_PontoControleRastreabilidade1(bool modal);
    // Releases the module's objects; nothing else may be called afterwards.
    void LibExit();

    connection::TGlobal_Library& library();

    // The global search dialog, made at load and released by LibExit.
    std::unique_ptr<lookup::TF_PesquisaGlobal7> F_PesquisaGlobal7;
    std::unique_ptr<lookup::TF_PesquisaGlobal7Report> F_PesquisaGlobal7Report;

    // Makes the serial ports of the screens' readers (none: no serial reader opens).
    devices::FabricaPortas portas;

    // Runs with each new screen before it is shown (the host's tests look at it).
    std::function<void(controlpoint::TF_PontoControleRastreabilidade1&)> aoCriarTela;

  private:
    ui::Dialogs& dialogs_;
    const sys::Clock& clock_;
    std::unique_ptr<connection::TGlobal_Library> library_;
    // Screens opened without waiting live until the operator closes them.
    std::list<std::unique_ptr<controlpoint::TF_PontoControleRastreabilidade1>> modeless_;
};

}  // namespace host
