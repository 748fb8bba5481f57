#pragma once
// Everything modal goes through this interface: the Qt implementation shows real
// windows, tests answer for the operator.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ui/aside_worker.h"
#include "ui/screen_model.h"

namespace ui {

namespace resultado {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Sim = 6;
inline constexpr int Nao = 7;
}  // namespace resultado

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // Shows a screen modally and returns when the rules close it (or the operator
    // closes its window, which leaves `modalResult` as it is, normally 0).
    virtual void showModal(ScreenModel& screen, ScreenEvents& events) = 0;
    // Shows a screen without waiting; `closed` runs once the window has closed.
    virtual void showModeless(ScreenModel& screen, ScreenEvents& events,
                              std::function<void()> closed) = 0;
    // Closes every window shown without waiting, at once (the module is going away).
    virtual void closeAll() = 0;
    // A warning with one OK button.
    virtual void warning(const std::string& text) = 0;
    // The same with a caption of its own.
    virtual void warning(const std::string& caption, const std::string& text) {
        (void)caption;
        warning(text);
    }
    // An input box; nothing when the operator cancels.
    virtual std::optional<std::string> inputBox(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& initial) = 0;
    virtual void beep() = 0;
    // Paints what the screens changed, at once, before the screen goes on with work
    // that may keep it busy (waiting for another station's lock, say).
    virtual void showNow() {}
    // Lets the windows paint and their timers run for a moment while the screen's thread
    // waits for the database. What the operator types or clicks meanwhile is dropped
    // with a beep: kept, it would run once the wait ends, against the next animal.
    virtual void pump() {}
    // Told of a click the windows dropped while the screen worked (the screen says so,
    // as it does for a key); without it the drop only beeps.
    std::function<void()> inputRefused;
    // Delivers what the operator did while the screen's thread worked without letting
    // the windows run (queued by the window system), now, while the screen still counts
    // as busy: refused, never replayed once the screen takes input again.
    virtual void refuseQueuedInput() {}
    // Keeps the windows alive (painting, timers, readers) until `done` is true, while
    // the screen waits for work running off its thread. What the operator does
    // meanwhile reaches the screens, which refuse it. Without windows it just waits.
    virtual void wait(const std::function<bool()>& done) {
        while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Runs `work` on a thread of its own and returns once it has ended, the windows
    // kept alive meanwhile (wait). `work` must not raise. Work that ends within
    // `graceMs` (a label to a file) is waited for without the window loop, whose
    // polling would cost the line a millisecond or more each time; anything slower is
    // waited for with the windows painting. Keys that come during the grace queue up
    // and are refused with the others when the screen's work ends.
    void runAside(const std::function<void()>& work, int graceMs = 0) {
        if (const std::uint64_t ticket = aside_.post(work)) {
            if (graceMs > 0 && aside_.waitFor(ticket, graceMs)) return;
            wait([&] { return aside_.ended(ticket); });
            return;
        }
        // Work asked for while earlier work still runs (from inside its wait) gets a
        // thread of its own.
        std::mutex m;
        std::condition_variable cv;
        std::atomic<bool> ended{false};
        std::thread aside([&] {
            work();
            const std::lock_guard<std::mutex> lock(m);
            ended = true;
            cv.notify_one();
        });
        struct Join {
            std::thread& t;
            ~Join() { t.join(); }
        } join{aside};
        if (graceMs > 0) {
            std::unique_lock<std::mutex> lock(m);
            if (cv.wait_for(lock, std::chrono::milliseconds(graceMs), [&] { return ended.load(); }))
                return;
        }
        wait([&] { return ended.load(); });
    }
    // Plays a sound file; false when it cannot.
    virtual bool playSound(const std::string& path) = 0;

  private:
    AsideWorker aside_;
};

}  // namespace ui
