#include "ui/qt/qt_dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include "ui/qt/model_window.h"

namespace ui::qt {

void QtDialogs::showModal(ScreenModel& screen, ScreenEvents& events) {
    ModelWindow window(screen, events, QApplication::activeWindow());
    window.exec();
}

void QtDialogs::showModeless(ScreenModel& screen, ScreenEvents& events, std::function<void()> closed) {
    auto* window = new ModelWindow(screen, events);
    QObject::connect(window, &QDialog::finished, window, [window, closed] {
        window->deleteLater();
        // The owner may free the screen in `closed`; the window is gone by then.
        if (closed) QTimer::singleShot(0, closed);
    });
    modeless_.append(window);
    window->show();
}

void QtDialogs::closeAll() {
    for (const QPointer<QWidget>& window : modeless_) delete window.data();
    modeless_.clear();
}

void QtDialogs::warning(const std::string& text) {
    QMessageBox::warning(QApplication::activeWindow(), "Aviso", QString::fromStdString(text), QMessageBox::Ok);
}

std::optional<std::string> QtDialogs::inputBox(const std::string& caption, const std::string& prompt,
                                               const std::string& initial) {
    bool ok = false;
    const QString answer = QInputDialog::getText(QApplication::activeWindow(), QString::fromStdString(caption),
                                                 QString::fromStdString(prompt), QLineEdit::Normal,
                                                 QString::fromStdString(initial), &ok);
    if (!ok) return std::nullopt;
    return answer.toStdString();
}

void QtDialogs::beep() { QApplication::beep(); }

bool QtDialogs::playSound(const std::string& path) {
    // The file comes from the station's settings; it is handed to the player as one
    // argument, never through a shell.
    return QProcess::startDetached("aplay", {"-q", QString::fromStdString(path)});
}

}  // namespace ui::qt
