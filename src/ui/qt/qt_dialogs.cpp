#include "ui/qt/qt_dialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include "platform/sys/stop_request.h"
#include "ui/qt/model_window.h"

namespace ui::qt {

void QtDialogs::showModal(ScreenModel& screen, ScreenEvents& events) {
    ModelWindow window(screen, events, QApplication::activeWindow(),
                       [this](const std::string& text) { warning(text); });
    window.exec();
}

void QtDialogs::showModeless(ScreenModel& screen, ScreenEvents& events,
                             std::function<void()> closed) {
    auto* window = new ModelWindow(screen, events, nullptr,
                                   [this](const std::string& text) { warning(text); });
    QObject::connect(window, &QDialog::finished, window, [this, window, closed] {
        window->deleteLater();
        // The owner may free the screen in `closed`; the window is gone by then. The
        // call is tied to `pending_` so that closeAll can cancel it.
        if (closed) {
            QTimer::singleShot(0, pending_.get(), [this, closed] {
                try {
                    closed();
                } catch (const std::exception& e) {
                    warning(e.what());
                }
            });
        }
    });
    modeless_.append(window);
    window->show();
}

void QtDialogs::closeAll() {
    // The module is going away: each screen closes through its own closing steps now,
    // and nothing is left queued to run in code about to be unloaded.
    for (const QPointer<QWidget>& window : modeless_) {
        if (!window) continue;
        QObject::disconnect(static_cast<QDialog*>(window.data()), &QDialog::finished, nullptr,
                            nullptr);
        window->close();
        delete window.data();
    }
    modeless_.clear();
    // Calls still queued for closed screens would run in code about to be unloaded:
    // they go with their context.
    pending_ = std::make_unique<QObject>();
}

void growDialogFont(QWidget& box) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // Capitals 12 pixels high on a screen 768 high, taller in proportion on a taller one.
    const double target = 12.0 * std::max(1.0, screen->availableGeometry().height() / 768.0);
    QFont font = box.font();
    int pixels = QFontInfo(font).pixelSize();
    font.setPixelSize(pixels);
    while (QFontMetricsF(font).capHeight() < target && pixels < 200) font.setPixelSize(++pixels);
    box.setFont(font);
}

void showWarning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    growDialogFont(box);
    box.exec();
}

void QtDialogs::warning(const std::string& text) {
    showWarning(QApplication::activeWindow(), "Aviso", QString::fromStdString(text));
}

void QtDialogs::warning(const std::string& caption, const std::string& text) {
    showWarning(QApplication::activeWindow(), QString::fromStdString(caption),
                QString::fromStdString(text));
}

int titleWidth(const QString& title) {
    // The title bar's font is the window manager's: the platform's bold title font is
    // the nearest measure the program has.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleRoom;
}

std::optional<std::string> QtDialogs::inputBox(const std::string& caption,
                                               const std::string& prompt,
                                               const std::string& initial) {
    QInputDialog box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(caption));
    box.setLabelText(QString::fromStdString(prompt));
    box.setTextValue(QString::fromStdString(initial));
    growDialogFont(box);
    // The box's layout takes its width from its fields, whatever the box's own minimum
    // says: the field is as wide as the whole title needs.
    if (auto* field = box.findChild<QLineEdit*>())
        field->setMinimumWidth(titleWidth(box.windowTitle()));
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return box.textValue().toStdString();
}

void QtDialogs::beep() {
    QApplication::beep();
}

namespace {

// The host asked the program to end: the waits of the module's work give up.
void noticeStopRequest() {
    if (!sys::stopRequested() && qApp && qApp->property(sys::kStopProperty).toBool())
        sys::requestStop();
}

// Input dropped while a screen waits. Mouse input always: a click would open a list or
// move the focus under a screen that cannot answer; a press is refused aloud (the
// screen says so, as for a key). Keys too while the database is waited for (each press
// heard being refused); during a hand-off they still reach the screen, which refuses
// them with a message, so a reading typed by a keyboard reader is not lost unseen.
class InputDropper : public QObject {
  public:
    // Filters the whole application for as long as it lives.
    InputDropper(bool keys, const std::function<void()>& onRefused)
        : keys_(keys), onRefused_(onRefused) {
        qApp->installEventFilter(this);
    }
    ~InputDropper() override { qApp->removeEventFilter(this); }
    InputDropper(const InputDropper&) = delete;
    InputDropper& operator=(const InputDropper&) = delete;

  protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
                // Eaten where it first arrives (the window, or the widget it was sent
                // to), so each press is refused once.
                refuse();
                return true;
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseButtonRelease:
            case QEvent::Wheel:
                return true;
            case QEvent::KeyPress:
                if (!keys_) break;
                // Said as well as heard: a reading typed now is lost, and the operator
                // must know to read it again.
                if (!static_cast<QKeyEvent*>(e)->isAutoRepeat()) refuse();
                return true;
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
                if (keys_) return true;
                break;
            default:
                break;
        }
        return QObject::eventFilter(target, e);
    }

  private:
    void refuse() {
        if (refusing_) return;
        refusing_ = true;
        if (onRefused_)
            onRefused_();
        else
            QApplication::beep();
        refusing_ = false;
    }
    bool keys_;
    const std::function<void()>& onRefused_;
    bool refusing_ = false;
};

}  // namespace

void QtDialogs::pump() {
    paintDroppingInput(inputRefused);
}

void paintDroppingInput(const std::function<void()>& onRefused) {
    const InputDropper dropper(true, onRefused);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    noticeStopRequest();
}

void QtDialogs::refuseQueuedInput() {
    ui::qt::refuseQueuedInput(inputRefused);
}

void refuseQueuedInput(const std::function<void()>& onRefused) {
    // Keys go on to the screen, which refuses them while it is still busy; clicks are
    // dropped here, as during a wait.
    const InputDropper dropper(false, onRefused);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtDialogs::wait(const std::function<bool()>& done) {
    waitKeepingWindowsAlive(done, inputRefused);
}

void QtDialogs::showNow() {
    // Painted here and now, without running the event loop (whose timers would reach
    // the screen in the middle of its work).
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<ModelWindow*>(w);
        if (!window || !window->isVisible()) continue;
        window->sync();
        window->repaint();
    }
}

void waitKeepingWindowsAlive(const std::function<bool()>& done,
                             const std::function<void()>& onRefused) {
    if (done()) return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        noticeStopRequest();
        if (done()) loop.quit();
    });
    // Checked often: every exchange of a hand-off waits here, and the answer of a
    // local service comes in well under a millisecond.
    poll.start(1);
    const InputDropper dropper(false, onRefused);
    loop.exec();
}

bool QtDialogs::playSound(const std::string& path) {
    // The file comes from the station's settings; it is handed to the player as one
    // argument, never through a shell.
    return QProcess::startDetached("aplay", {"-q", QString::fromStdString(path)});
}

}  // namespace ui::qt
