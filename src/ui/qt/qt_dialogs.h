#pragma once
// The dialogs interface on real Qt windows.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/dialogs.h"

namespace ui::qt {

class QtDialogs final : public Dialogs {
  public:
    void showModal(ScreenModel& screen, ScreenEvents& events) override;
    void showModeless(ScreenModel& screen, ScreenEvents& events,
                      std::function<void()> closed) override;
    void closeAll() override;
    void warning(const std::string& text) override;
    void warning(const std::string& caption, const std::string& text) override;
    std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override;
    void beep() override;
    void wait(const std::function<bool()>& done) override;
    void showNow() override;
    void pump() override;
    void refuseQueuedInput() override;
    bool playSound(const std::string& path) override;

  private:
    QList<QPointer<QWidget>> modeless_;
    std::unique_ptr<QObject> pending_ =
        std::make_unique<QObject>();  // context of the queued "closed" calls
};

// What a window's title takes on screen: the title bar's own font (bold) and the
// window manager's buttons beside it. A narrower window has its title cut.
inline constexpr int kTitleRoom = 3 * 32 + 40;
int titleWidth(const QString& title);

// A box of the system's own kind (a warning, a typed value) with its text grown as the
// screens' dialogs grow on this screen.
void growDialogFont(QWidget& box);
// A warning box so grown, shown until the operator answers.
void showWarning(QWidget* parent, const QString& title, const QString& text);

// Runs the windows' events (painting, timers, readers, keys) until `done` is true;
// mouse input meanwhile is dropped, a press told to `onRefused` (else a beep).
void waitKeepingWindowsAlive(const std::function<bool()>& done,
                             const std::function<void()>& onRefused = {});

// Runs the windows' events for a moment (painting, timers, readers), dropping every key
// and click that arrives meanwhile, a key with a beep, a press told to `onRefused`.
void paintDroppingInput(const std::function<void()>& onRefused = {});

// Delivers the input queued so far: keys to the screens (which refuse them while busy),
// clicks dropped and told to `onRefused`.
void refuseQueuedInput(const std::function<void()>& onRefused = {});

}  // namespace ui::qt
