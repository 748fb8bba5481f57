/*
 * Ties the module's connection, search dialogs and control point screens to one lifetime. The
 * library object is made first and the dialogs and screens are built on its connection, so release
 * runs in the opposite order. The credentials open that connection, and the modal path then reads
 * the server's clock through it. After LibExit the accessor raises instead of returning a freed
 * object.
 */
#include "host/modulo.h"

#include "connection/credentials.h"
#include "connection/shared_routines.h"

namespace host {

Modulo::Modulo(ui::Dialogs& dialogs, const sys::Clock& clock)
    : dialogs_(dialogs), clock_(clock), library_(std::make_unique<connection::TGlobal_Library>()) {
    F_PesquisaGlobal7 =
        std::make_unique<lookup::TF_PesquisaGlobal7>(library_->DBXConnection, dialogs_);
    F_PesquisaGlobal7Report =
        std::make_unique<lookup::TF_PesquisaGlobal7Report>(library_->DBXConnection, dialogs_);
}

Modulo::~Modulo() = default;

connection::TGlobal_Library& Modulo::library() {
    if (!library_) throw std::logic_error("O módulo já foi liberado (LibExit)");
    return *library_;
}

void Modulo::DBSyncXE(const std::string& credenciais) {
    connection::TGlobal_Library& l = library();
    connection::applyCredentials(connection::parseCredentials(credenciais),
                                 l.DBXConnection.params());
    // A second call reopens the connection with the new parameters.
    l.DBXConnection.open();
}

void Modulo::SetEmpresa(double codigoEmpresa) {
    library().SetEmpresa(codigoEmpresa);
}

void Modulo::Ex_F_PontoControleRastreabilidade1(bool modal) {
    db::Connection& db = library().DBXConnection;
    auto tela = std::make_unique<controlpoint::TF_PontoControleRastreabilidade1>(
        controlpoint::Servicos{db, dialogs_, clock_, "", portas});
    if (aoCriarTela) aoCriarTela(*tela);
    if (!modal) {
        tela->FormShow();
        auto* propria = tela.get();
        modeless_.push_back(std::move(tela));
        // List iterators stay valid while other screens come and go, so the close callback can
        // erase exactly its own entry.
        auto posicao = std::prev(modeless_.end());
        dialogs_.showModeless(propria->tela, *propria,
                              [this, posicao] { modeless_.erase(posicao); });
        return;
    }
    // Day counts with the time as a fraction, as the suite compares them: a difference
    // of exactly three hours still passes.
    const double servidor =
        static_cast<double>(connection::DataHoraServidor(db).seconds()) / 86400.0;
    const double local = static_cast<double>(clock_.now().seconds()) / 86400.0;
    // 0.125 of a day is three hours: with the server at 10:00, a local 13:00 passes, while 13:01
    // warns and discards the screen unshown.
    if (servidor - 0.125 > local || servidor + 0.125 < local) {
        dialogs_.warning(kRelogioDivergente);
        return;
    }
    tela->FormShow();
    dialogs_.showModal(tela->tela, *tela);
}

void Modulo::LibExit() {
    // Windows close first, then the screens and dialogs go, and the connection they were built on
    // goes last.
    dialogs_.closeAll();
    modeless_.clear();
    F_PesquisaGlobal7.reset();
    F_PesquisaGlobal7Report.reset();
    library_.reset();
}

}  // namespace host
