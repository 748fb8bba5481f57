#pragma once
// Qt's own texts (standard buttons, input and message boxes) in Portuguese, as the
// operators read everything else.

#include <QString>

class QCoreApplication;

namespace ui::qt {

// Installs Qt's Portuguese translations (qtbase_pt_BR.qm of `folder`) on `app`, which
// owns them from then on. Returns false when the file is missing or cannot be read:
// Qt's texts then stay in English and the station's log says so in one line.
bool installQtTranslations(QCoreApplication& app, const QString& folder);

// What the module's windows need from the application object, done once per
// application: Qt's translations from the folder where the distribution keeps them.
void prepareApplication();

}  // namespace ui::qt
