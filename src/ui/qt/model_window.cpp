// The window itself: built from the model, repainted after every event, scaled with
// its size, closed only through the screen's rules. Its controls, lists, grids and
// key routing have files of their own.

#include "ui/qt/model_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmapCache>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <cmath>

#include "platform/sys/settings.h"
#include "ui/qt/model_window_detail.h"
#include "ui/qt/qt_dialogs.h"

namespace ui::qt {

using detail::q;

namespace {

// Whether a screen that may grow opens full screen: the setting "fullscreen" when it
// says yes or no, else when the screen is Full HD or larger, where the layout read from
// across the line needs the whole screen.
bool opensFullScreen() {
    if (const auto value = sys::setting("fullscreen")) {
        const QString v = q(*value).trimmed().toLower();
        if (v == "1" || v == "true" || v == "sim") return true;
        if (v == "0" || v == "false" || v == "nao" || v == "não") return false;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->geometry().width() >= 1920 && screen->geometry().height() >= 1080;
}

}  // namespace

ModelWindow::ModelWindow(ScreenModel& model, ScreenEvents& events, QWidget* parent,
                         GuardedEvents::ErrorSink onError)
    : QDialog(parent),
      model_(model),
      events_(events, onError ? std::move(onError)
                              : GuardedEvents::ErrorSink([this](const std::string& text) {
                                    showWarning(this, "Aviso", q(text));
                                })) {
    // With style sheets every repaint hands the style a palette of its own, so the
    // style's cache of drawn pieces (the whole application's) never finds one and
    // keeps adding: measured, the heap grew by some 50 KB an animal and did not level
    // off within 3,000. The pieces are cheap to draw again.
    QPixmapCache::setCacheLimit(0);
    setObjectName("form");
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (model.closeButton) flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    if (model.maximizeButtons) flags |= Qt::WindowMinMaxButtonsHint;
    setWindowFlags(flags);
    resizable_ = model.maximizeButtons;
    // Alt+Enter toggles full screen.
    const bool fullScreen = resizable_ && opensFullScreen();
    if (fullScreen) QTimer::singleShot(0, this, [this] { showFullScreen(); });
    for (const std::string& name : model.order()) {
        const Control& c = model[name];
        QWidget* parentWidget = c.parent.empty() ? this : widgets_.value(q(c.parent)).data();
        QWidget* w = create(c, parentWidget ? parentWidget : this);
        w->setObjectName(q(name));
        widgets_.insert(q(name), w);
        order_.push_back({&c, w});
        names_.insert(w, name);
        w->installEventFilter(this);
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        for (const MenuItem& item : model_.contextMenu) {
            if (!item.visible) continue;
            const std::string name = item.name;
            QAction* action = menu.addAction(q(item.caption));
            action->setObjectName(q(name));
            connect(action, &QAction::triggered, this, [this, name] {
                events_.click(name);
                afterEvent();
            });
        }
        if (!menu.isEmpty()) menu.exec(mapToGlobal(at));
    });
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        if (resizable_) {
            smallScreen_ = model_.width > area.width() || model_.height > area.height();
        } else {
            scale_ = fontScale_ = dialogScale({model_.width, model_.height});
        }
    }
    sync();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centred, but never with its title above the screen's top.
        move(std::max(area.left(), area.center().x() - width() / 2),
             std::max(area.top(), area.center().y() - height() / 2));
        // A plant PC of 1366x768 cannot show the screen at its designed size: maximised,
        // nothing of it falls off the screen.
        if (smallScreen_ && !fullScreen) QTimer::singleShot(0, this, [this] { showMaximized(); });
    }
    // Timers and readers change the model between the operator's events.
    connect(&poll_, &QTimer::timeout, this, [this] {
        if (closing_) return;
        // The window manager frames the window after it is shown: the outer size
        // stays the model's once the frame is known.
        if (!resizable_ && size() != innerSize()) setFixedSize(innerSize());
        if (resizable_) rescale();
        events_.tick();
        afterEvent();
    });
    poll_.start(50);
}

QWidget* ModelWindow::widget(const std::string& name) const {
    return widgets_.value(q(name)).data();
}

QSize ModelWindow::layoutSize() const {
    // The model's size counts a frame and a title the layout does not fill; full screen
    // there are none, and the layout takes the height they had.
    int right = 0, bottom = 0;
    for (const auto& entry : order_) {
        const Control& c = *entry.first;
        if (!c.parent.empty() || !c.visible || c.fillsWidth) continue;
        right = std::max(right, c.left + c.width);
        bottom = std::max(bottom, c.top + c.height);
    }
    return right > 0 && bottom > 0 ? QSize(right, bottom) : innerSize();
}

void ModelWindow::rescale() {
    const QSize base = resizable_ ? layoutSize() : innerSize();
    double scale = 1.0, fontScale = 1.0;
    if (resizable_ && base.width() > 0 && base.height() > 0) {
        const double sx = static_cast<double>(width()) / base.width();
        const double sy = static_cast<double>(height()) / base.height();
        // The layout fills the window along one axis, whole: a window a few pixels
        // narrower than the layout (its frame) shrinks it by as much.
        scale = std::max(0.5, std::min(sx, sy));
        // Fonts may grow up to 15 % past the boxes: labels shrink back to fit, and the
        // text fills more of a screen whose shape differs from the layout's.
        fontScale = std::max(smallScreen_ ? 0.5 : 1.0, std::min(std::max(sx, sy), scale * 1.15));
    }
    const int offset = std::max(0, static_cast<int>((width() - base.width() * scale) / 2));
    if (scale == scale_ && fontScale == fontScale_ && offset == offsetX_) return;
    scale_ = scale;
    fontScale_ = fontScale;
    offsetX_ = offset;
    repaintAll_ = true;
}

void ModelWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!resizable_ || closing_) return;
    rescale();
    if (repaintAll_) sync();
}

QSize ModelWindow::innerSize() const {
    // The model gives the outer size, frame and title included; once the window
    // manager has framed the window its frame is known.
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const int extraWidth = isVisible() ? std::max(0, outer.width() - inner.width()) : 0;
    const int extraHeight = isVisible() ? std::max(0, outer.height() - inner.height()) : 0;
    const double k = resizable_ ? 1.0 : scale_;
    int width = static_cast<int>(std::lround(model_.width * k)) - extraWidth;
    // A dialog is at least as wide as its title, which the window manager cuts otherwise.
    if (!resizable_) width = std::max(width, titleWidth(q(model_.caption)) - extraWidth);
    return {std::max(1, width),
            std::max(1, static_cast<int>(std::lround(model_.height * k)) - extraHeight)};
}

double ModelWindow::dialogScale(QSize designed) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || designed.isEmpty()) return 1.0;
    const QRect area = screen->availableGeometry();
    double scale = std::clamp(area.height() / 600.0, 1.0, 2.0);
    // Never larger than the screen can show whole.
    scale = std::min(
        {scale, 0.9 * area.width() / designed.width(), 0.9 * area.height() / designed.height()});
    return std::max(1.0, scale);
}

void ModelWindow::syncFocus() {
    if (focusMoving_) return;
    QWidget* wanted = widget(model_.focused());
    if (!wanted || !wanted->isVisibleTo(this) || !wanted->isEnabled()) wanted = this;
    if (focusWidget() == wanted || (wanted == this && !focusWidget())) return;
    // The screen moved the focus itself (its enter and exit handlers have run).
    const bool wasSyncing = syncing_;
    syncing_ = true;
    wanted->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(wanted)) e->selectAll();
    syncing_ = wasSyncing;
}

void ModelWindow::sync() {
    if (lastVersion_ == model_.version() && !repaintAll_) return;
    syncing_ = true;
    const bool first = lastVersion_ == ~0ull;
    setWindowTitle(q(model_.caption));
    const QSize inner = innerSize();
    if (!resizable_) {
        if (size() != inner) setFixedSize(inner);
    } else {
        // The designed size is the least; a window at its designed size follows it
        // when the screen changes its size (the day grid shown or hidden).
        const bool atDesign = !isMaximized() && !isFullScreen() && size() == lastInner_;
        // On a screen smaller than the layout the window may be as small as the screen.
        setMinimumSize(smallScreen_ ? inner / 2 : inner);
        if (first || atDesign) resize(inner);
        lastInner_ = inner;
        rescale();
    }
    const bool all = first || repaintAll_;
    repaintAll_ = false;
    for (const auto& [control, w] : order_)
        if (w) apply(*control, w, all);
    syncFocus();
    lastFocused_ = model_.focused();
    if (first || shortcuts_.isEmpty()) {
        for (const MenuItem& item : model_.contextMenu) {
            if (item.shortcut.empty()) continue;
            auto* shortcut = new QShortcut(QKeySequence(q(item.shortcut)), this);
            const std::string itemName = item.name;
            connect(shortcut, &QShortcut::activated, this, [this, itemName] {
                for (const MenuItem& m : model_.contextMenu)
                    if (m.name == itemName && m.visible && !m.shortcut.empty())
                        events_.click(itemName);
                afterEvent();
            });
            shortcuts_.append(shortcut);
        }
    }
    lastVersion_ = model_.version();
    syncing_ = false;
}

void ModelWindow::afterEvent() {
    if (closing_) return;
    if (model_.closeRequested) {
        closing_ = true;
        poll_.stop();
        events_.closed();
        done(model_.modalResult);
        return;
    }
    sync();
    syncFocus();
}

void ModelWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Coming back from a dialog the window picks a control of its own: put the focus
    // back where the screen has it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !closing_ && !syncing_)
        QTimer::singleShot(0, this, [this] {
            if (!closing_) syncFocus();
        });
}

void ModelWindow::reject() {
    // Escape belongs to the rules; only they close the window.
}

void ModelWindow::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // The operator's own close (the window manager's button, Alt+F4) obeys the screen;
    // a close asked by the program (the host quitting, the module unloading) always
    // ends the screen properly.
    if (event->spontaneous() && (!model_.closeButton || !events_.closeQuery())) {
        event->ignore();
        return;
    }
    closing_ = true;
    poll_.stop();
    events_.closed();
    event->accept();
    QDialog::done(model_.modalResult);
}

}  // namespace ui::qt
