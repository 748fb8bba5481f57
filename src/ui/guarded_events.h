#pragma once
// The screen's handlers as the window calls them: an error inside any handler of any
// screen or dialog ends that handler only. The error goes to `onError` (the window's
// warning box) and the screen stays as the handler left it, so the operator can go on.

#include <exception>
#include <functional>
#include <string>

#include "platform/sys/station_log.h"
#include "ui/screen_model.h"

namespace ui {

class GuardedEvents : public ScreenEvents {
  public:
    using ErrorSink = std::function<void(const std::string&)>;

    GuardedEvents(ScreenEvents& inner, ErrorSink onError)
        : inner_(inner), onError_(std::move(onError)) {}

    void keyDown(const std::string& c, int& key, Modifiers m) override {
        if (!guard([&] { inner_.keyDown(c, key, m); })) key = 0;
    }
    void keyPress(const std::string& c, char32_t& ch) override {
        if (!guard([&] { inner_.keyPress(c, ch); })) ch = 0;
    }
    void enter(const std::string& c) override {
        guard([&] { inner_.enter(c); });
    }
    void exit(const std::string& c) override {
        guard([&] { inner_.exit(c); });
    }
    void change(const std::string& c) override {
        guard([&] { inner_.change(c); });
    }
    void click(const std::string& c) override {
        guard([&] { inner_.click(c); });
    }
    void closeUp(const std::string& c) override {
        guard([&] { inner_.closeUp(c); });
    }
    void doubleClick(const std::string& c) override {
        guard([&] { inner_.doubleClick(c); });
    }
    void titleClick(const std::string& c, int column) override {
        guard([&] { inner_.titleClick(c, column); });
    }
    // A failed range check keeps the focus where it is, as a refusal would.
    bool outOfRange(const std::string& c) override {
        bool handled = true;
        guard([&] { handled = inner_.outOfRange(c); });
        return handled;
    }
    void tick() override {
        guard([&] { inner_.tick(); });
    }
    // A screen whose closing check fails may still be closed: the operator must never
    // be locked in a window.
    bool closeQuery() override {
        bool mayClose = true;
        guard([&] { mayClose = inner_.closeQuery(); });
        return mayClose;
    }
    void closed() override {
        guard([&] { inner_.closed(); });
    }

  private:
    // Runs one handler; false when it failed (the key it was given is then used up).
    template <typename F>
    bool guard(F&& handler) {
        try {
            handler();
            return true;
        } catch (const std::exception& e) {
            report(e.what());
        } catch (...) {
            report("Erro inesperado.");
        }
        return false;
    }

    void report(const std::string& text) {
        sys::logEvent(sys::EventLevel::Error, {}, text);
        if (!onError_) return;
        try {
            onError_(text);
        } catch (...) {
            // Showing the error failed too; the handler has ended either way.
        }
    }

    ScreenEvents& inner_;
    ErrorSink onError_;
};

}  // namespace ui
