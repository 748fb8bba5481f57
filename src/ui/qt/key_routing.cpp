// Which control a key, a focus change or a key in an open popup is reported under,
// and what is left for the widget itself.

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>

#include "ui/qt/model_window.h"

namespace ui::qt {

namespace {

Modifiers modifiersOf(const QKeyEvent* k) {
    return {(k->modifiers() & Qt::ShiftModifier) != 0, (k->modifiers() & Qt::ControlModifier) != 0,
            (k->modifiers() & Qt::AltModifier) != 0};
}

bool isFunctionKey(int code) {
    return code >= teclas::F1 && code <= teclas::F12;
}

}  // namespace

int ModelWindow::keyCode(int k) {
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return 112 + (k - Qt::Key_F1);
    switch (k) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return teclas::Enter;
        case Qt::Key_Escape:
            return teclas::Escape;
        case Qt::Key_Backspace:
            return teclas::Backspace;
        case Qt::Key_Tab:
            return teclas::Tab;
        case Qt::Key_Up:
            return 38;
        case Qt::Key_Down:
            return 40;
        case Qt::Key_Left:
            return 37;
        case Qt::Key_Right:
            return 39;
        case Qt::Key_Delete:
            return 46;
        default:
            break;
    }
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return k;
    return 0;
}

bool ModelWindow::reportKey(const std::string& name, QKeyEvent* k, QWidget* target) {
    const Modifiers mods = modifiersOf(k);
    // Alt+Enter: full screen and back, for a screen that may grow.
    if (resizable_ && mods.alt && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
        return true;
    }
    if (const int code = keyCode(k->key())) {
        int key = code;
        events_.keyDown(name, key, mods);
        // Function keys belong to the screen: no control acts on them (a drop-down
        // list would open on F4), once the rules have seen them.
        if (key == 0 || model_.closeRequested || isFunctionKey(code)) {
            afterEvent();
            return true;
        }
    }
    const QString text = k->text();
    if (!text.isEmpty() && !(mods.ctrl && !text.at(0).isPrint())) {
        char32_t ch = text.toUcs4().value(0);
        const char32_t typed = ch;
        events_.keyPress(name, ch);
        if (ch == 0 || model_.closeRequested) {
            afterEvent();
            return true;
        }
        if (ch != typed) {
            // The rules changed the character (upper case, say): type theirs.
            if (auto* e = qobject_cast<QLineEdit*>(target)) {
                e->insert(QString::fromUcs4(&ch, 1));
                emit e->textEdited(e->text());
                afterEvent();
                return true;
            }
        }
    }
    afterEvent();
    return false;
}

bool ModelWindow::eventFilter(QObject* watched, QEvent* event) {
    if (closing_) return QDialog::eventFilter(watched, event);
    if (const auto popup = popupViews_.find(watched); popup != popupViews_.end()) {
        // An open list's popup: the rules see the key under the list's name; what they
        // leave (Space ticks, arrows move, Enter and Escape close) the popup does.
        if (event->type() == QEvent::KeyPress) {
            const std::string name = popup.value();
            if (reportKey(name, static_cast<QKeyEvent*>(event), nullptr)) {
                event->accept();
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }
    const auto it = names_.find(watched);
    if (it == names_.end()) return QDialog::eventFilter(watched, event);
    const std::string name = it.value();
    auto* target = static_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // The tool-bar keys are the window's own, wherever the focus is: a field that
            // would take one for itself (a line edit's Ctrl+U) does not get it.
            auto* k = static_cast<QKeyEvent*>(event);
            const QKeySequence sequence(k->keyCombination());
            for (QObject* shortcut : shortcuts_)
                if (static_cast<QShortcut*>(shortcut)->key() == sequence) {
                    event->ignore();
                    return true;
                }
            return QDialog::eventFilter(watched, event);
        }
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            // The window may have handed the focus to a control on its own (coming back
            // from a dialog, say) where the screen has none: the key goes where the
            // screen's focus is.
            syncFocus();
            if (focusWidget() != target) {
                QWidget* now = focusWidget();
                const auto owner = names_.find(now);
                if (owner == names_.end() || now == nullptr) {
                    reportKey("", k, nullptr);
                } else if (!reportKey(owner.value(), k, now) && !closing_) {
                    static_cast<QObject*>(now)->event(event);
                }
                event->accept();
                return true;
            }
            if (!reportKey(name, k, target) && !closing_) {
                // The control acts on the key here and the key ends here: left to travel
                // up, it would reach the parent panels and the rules would see it again.
                static_cast<QObject*>(target)->event(event);
            }
            event->accept();
            return true;
        }
        case QEvent::FocusIn: {
            // Focus that comes back with the window, or from a popup, is no entry.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (!syncing_ && reason != Qt::ActiveWindowFocusReason &&
                reason != Qt::PopupFocusReason) {
                model_.setFocus(name);
                lastFocused_ = name;
                events_.enter(name);
                afterEvent();
            }
            break;
        }
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (!syncing_ && lastFocused_ == name && reason != Qt::ActiveWindowFocusReason &&
                reason != Qt::PopupFocusReason) {
                // The focus is on its way to another control: the screen's focus follows
                // once it arrives, not before (pulling it back here would undo the move).
                focusMoving_ = true;
                events_.exit(name);
                afterEvent();
                focusMoving_ = false;
            }
            break;
        }
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

void ModelWindow::keyPressEvent(QKeyEvent* event) {
    // Keys that reach the window itself (no control has the focus) go to the form.
    reportKey("", event, nullptr);
    event->accept();
}

}  // namespace ui::qt
