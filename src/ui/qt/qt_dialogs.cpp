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

void fonteDeDialogo(QWidget& caixa) {
    QScreen* tela = QGuiApplication::primaryScreen();
    if (!tela) return;
    // Capitals 12 pixels high on a screen 768 high, taller in proportion on a taller one.
    const double alvo = 12.0 * std::max(1.0, tela->availableGeometry().height() / 768.0);
    QFont fonte = caixa.font();
    int pixels = QFontInfo(fonte).pixelSize();
    fonte.setPixelSize(pixels);
    while (QFontMetricsF(fonte).capHeight() < alvo && pixels < 200) fonte.setPixelSize(++pixels);
    caixa.setFont(fonte);
}

void avisa(QWidget* sobre, const QString& titulo, const QString& texto) {
    QMessageBox caixa(QMessageBox::Warning, titulo, texto, QMessageBox::Ok, sobre);
    fonteDeDialogo(caixa);
    caixa.exec();
}

void QtDialogs::warning(const std::string& text) {
    avisa(QApplication::activeWindow(), "Aviso", QString::fromStdString(text));
}

void QtDialogs::warning(const std::string& caption, const std::string& text) {
    avisa(QApplication::activeWindow(), QString::fromStdString(caption),
          QString::fromStdString(text));
}

int larguraParaTitulo(const QString& titulo) {
    // The title bar's font is the window manager's: the platform's bold title font is
    // the nearest measure the program has.
    QFont fonte = QApplication::font("QMdiSubWindowTitleBar");
    fonte.setBold(true);
    return QFontMetrics(fonte).horizontalAdvance(titulo) + kFolgaTitulo;
}

std::optional<std::string> QtDialogs::inputBox(const std::string& caption,
                                               const std::string& prompt,
                                               const std::string& initial) {
    QInputDialog caixa(QApplication::activeWindow());
    caixa.setWindowTitle(QString::fromStdString(caption));
    caixa.setLabelText(QString::fromStdString(prompt));
    caixa.setTextValue(QString::fromStdString(initial));
    fonteDeDialogo(caixa);
    // The box's layout takes its width from its fields, whatever the box's own minimum
    // says: the field is as wide as the whole title needs.
    if (auto* campo = caixa.findChild<QLineEdit*>())
        campo->setMinimumWidth(larguraParaTitulo(caixa.windowTitle()));
    if (caixa.exec() != QDialog::Accepted) return std::nullopt;
    return caixa.textValue().toStdString();
}

void QtDialogs::beep() {
    QApplication::beep();
}

namespace {

// The host asked the program to end: the waits of the module's work give up.
void observaEncerramento() {
    if (!sys::stopRequested() && qApp && qApp->property(sys::kStopProperty).toBool())
        sys::requestStop();
}

// Input dropped while a screen waits. Mouse input always: a click would open a list or
// move the focus under a screen that cannot answer; a press is refused aloud (the
// screen says so, as for a key). Keys too while the database is waited for (each press
// heard being refused); during a hand-off they still reach the screen, which refuses
// them with a message, so a reading typed by a keyboard reader is not lost unseen.
class DescartaEntrada : public QObject {
  public:
    // Filters the whole application for as long as it lives.
    DescartaEntrada(bool teclas, const std::function<void()>& aoRecusar)
        : teclas_(teclas), aoRecusar_(aoRecusar) {
        qApp->installEventFilter(this);
    }
    ~DescartaEntrada() override { qApp->removeEventFilter(this); }
    DescartaEntrada(const DescartaEntrada&) = delete;
    DescartaEntrada& operator=(const DescartaEntrada&) = delete;

  protected:
    bool eventFilter(QObject* alvo, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
                // Eaten where it first arrives (the window, or the widget it was sent
                // to), so each press is refused once.
                recusa();
                return true;
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseButtonRelease:
            case QEvent::Wheel:
                return true;
            case QEvent::KeyPress:
                if (!teclas_) break;
                // Said as well as heard: a reading typed now is lost, and the operator
                // must know to read it again.
                if (!static_cast<QKeyEvent*>(e)->isAutoRepeat()) recusa();
                return true;
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
                if (teclas_) return true;
                break;
            default:
                break;
        }
        return QObject::eventFilter(alvo, e);
    }

  private:
    void recusa() {
        if (recusando_) return;
        recusando_ = true;
        if (aoRecusar_)
            aoRecusar_();
        else
            QApplication::beep();
        recusando_ = false;
    }
    bool teclas_;
    const std::function<void()>& aoRecusar_;
    bool recusando_ = false;
};

}  // namespace

void QtDialogs::pump() {
    paintDroppingInput(inputRefused);
}

void paintDroppingInput(const std::function<void()>& aoRecusar) {
    const DescartaEntrada filtro(true, aoRecusar);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    observaEncerramento();
}

void QtDialogs::refuseQueuedInput() {
    ui::qt::refuseQueuedInput(inputRefused);
}

void refuseQueuedInput(const std::function<void()>& aoRecusar) {
    // Keys go on to the screen, which refuses them while it is still busy; clicks are
    // dropped here, as during a wait.
    const DescartaEntrada filtro(false, aoRecusar);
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
        auto* janela = dynamic_cast<ModelWindow*>(w);
        if (!janela || !janela->isVisible()) continue;
        janela->sync();
        janela->repaint();
    }
}

void waitKeepingWindowsAlive(const std::function<bool()>& done,
                             const std::function<void()>& aoRecusar) {
    if (done()) return;
    QEventLoop laco;
    QTimer confere;
    QObject::connect(&confere, &QTimer::timeout, &laco, [&] {
        observaEncerramento();
        if (done()) laco.quit();
    });
    // Checked often: every exchange of a hand-off waits here, and the answer of a
    // local service comes in well under a millisecond.
    confere.start(1);
    const DescartaEntrada filtro(false, aoRecusar);
    laco.exec();
}

bool QtDialogs::playSound(const std::string& path) {
    // The file comes from the station's settings; it is handed to the player as one
    // argument, never through a shell.
    return QProcess::startDetached("aplay", {"-q", QString::fromStdString(path)});
}

}  // namespace ui::qt
