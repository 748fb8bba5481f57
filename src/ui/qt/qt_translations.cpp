#include "ui/qt/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include "platform/sys/station_log.h"

namespace ui::qt {

namespace {

constexpr const char* kQtTranslations = "qtbase_pt_BR";

}  // namespace

bool installQtTranslations(QCoreApplication& app, const QString& folder) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(kQtTranslations, folder)) {
        delete translator;
        // The station goes on: only Qt's standard buttons read "Cancel" instead of "Cancelar".
        sys::logEvent(sys::EventLevel::Warning, {},
                      "Traduções do Qt não encontradas (" +
                          QDir(folder).filePath(QString(kQtTranslations) + ".qm").toStdString() +
                          "): os botões padrão das janelas ficam em inglês");
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void prepareApplication() {
    // The module may be started many times over one application (each DBSyncXE and
    // screen); a host that makes a new application gets its translations again.
    static QPointer<QCoreApplication> prepared;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || prepared == app) return;
    prepared = app;
    installQtTranslations(*app, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace ui::qt
