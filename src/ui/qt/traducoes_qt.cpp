#include "ui/qt/traducoes_qt.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include "platform/sys/station_log.h"

namespace ui::qt {

namespace {

constexpr const char* kTraducoesQt = "qtbase_pt_BR";

}  // namespace

bool InstalaTraducoesQt(QCoreApplication& app, const QString& pasta) {
    auto* traducao = new QTranslator(&app);
    if (!traducao->load(kTraducoesQt, pasta)) {
        delete traducao;
        // The station goes on: only Qt's standard buttons read "Cancel" instead of "Cancelar".
        sys::logEvent(sys::EventLevel::Warning, {},
                      "Traduções do Qt não encontradas (" +
                          QDir(pasta).filePath(QString(kTraducoesQt) + ".qm").toStdString() +
                          "): os botões padrão das janelas ficam em inglês");
        return false;
    }
    QCoreApplication::installTranslator(traducao);
    return true;
}

void IniciaInterface() {
    // The module may be started many times over one application (each DBSyncXE and
    // screen); a host that makes a new application gets its translations again.
    static QPointer<QCoreApplication> iniciada;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || iniciada == app) return;
    iniciada = app;
    InstalaTraducoesQt(*app, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace ui::qt
