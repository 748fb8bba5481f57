// The module's four exports with C linkage. On a 32-bit x86 build they follow the
// suite's conventions: the first three integer or pointer arguments in EAX, EDX and
// ECX (regparm 3), and SetEmpresa's double on the stack, removed by the callee.
// Exceptions are not caught here: they go back to the host.

#include <QApplication>
#include <cstdint>
#include <memory>

#include "devices/porta_serial_qt.h"
#include "host/modulo.h"
#include "platform/sys/encoding.h"
#include "ui/qt/qt_dialogs.h"
#include "ui/qt/qt_translations.h"

#if defined(__i386__)
#define CP_REGISTER __attribute__((regparm(3)))
#define CP_STACK __attribute__((stdcall))
#else
#define CP_REGISTER
#define CP_STACK
#endif
#define CP_EXPORT __attribute__((visibility("default")))

namespace {

struct Estado {
    sys::SystemClock clock;
    ui::qt::QtDialogs dialogs;
    std::unique_ptr<host::Modulo> modulo;
    std::unique_ptr<QApplication> aplicacao;
};

Estado* estado = nullptr;

// Start-up at load: the objects that live while the module is loaded.
__attribute__((constructor)) void carregaModulo() {
    estado = new Estado;
    estado->modulo = std::make_unique<host::Modulo>(estado->dialogs, estado->clock);
    estado->modulo->portas = devices::FabricaPortasQt();
}

__attribute__((destructor)) void descarregaModulo() {
    // The host may unload without LibExit; the application object outlives no window.
    if (estado) {
        estado->modulo.reset();
        estado->aplicacao.reset();
        delete estado;
        estado = nullptr;
    }
}

// The module's windows need an application object; a host without one gets ours.
void garanteAplicacao() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char nome[] = "controlpoint";
        static char* argv[] = {nome, nullptr};
        estado->aplicacao = std::make_unique<QApplication>(argc, argv);
    }
    ui::qt::prepareApplication();
}

host::Modulo& modulo() {
    if (!estado || !estado->modulo) throw std::logic_error("O módulo já foi liberado (LibExit)");
    return *estado->modulo;
}

}  // namespace

extern "C" {

CP_EXPORT CP_REGISTER void DBSyncXE(std::intptr_t, std::intptr_t, const char* credenciais) {
    garanteAplicacao();
    modulo().DBSyncXE(sys::ansiToUtf8(credenciais ? credenciais : ""));
}

CP_EXPORT CP_STACK void SetEmpresa(double codigoEmpresa) {
    modulo().SetEmpresa(codigoEmpresa);
}

CP_EXPORT CP_REGISTER void Ex_F_PontoControleRastreabilidade1(std::intptr_t, std::intptr_t modal) {
    garanteAplicacao();
    modulo().Ex_F_PontoControleRastreabilidade1((modal & 0xFF) != 0);
}

CP_EXPORT void LibExit() {
    if (estado && estado->modulo) estado->modulo->LibExit();
}

}  // extern "C"
