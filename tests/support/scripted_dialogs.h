#pragma once
// The operator's answers to modal windows, scripted by a test. Each modal screen
// takes the next answer from the queue; with none left the test fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialogs.h"

namespace testdb {

class ScriptedDialogs final : public ui::Dialogs {
  public:
    using Answer = std::function<void(ui::ScreenModel&, ui::ScreenEvents&)>;

    std::deque<Answer> modalAnswers;
    std::deque<std::optional<std::string>> inputAnswers;
    std::vector<std::string> shownCaptions;  // every modal screen, in order
    std::vector<std::string> warnings;
    std::vector<std::string> inputPrompts;
    int beeps = 0;
    int modelessOpen = 0;
    std::function<void()> lastModelessClosed;

    void showModal(ui::ScreenModel& screen, ui::ScreenEvents& events) override {
        shownCaptions.push_back(screen.caption);
        if (modalAnswers.empty()) {
            ADD_FAILURE() << "no scripted answer for \"" << screen.caption << "\"";
            return;
        }
        Answer answer = std::move(modalAnswers.front());
        modalAnswers.pop_front();
        answer(screen, events);
    }
    void showModeless(ui::ScreenModel& screen, ui::ScreenEvents&,
                      std::function<void()> closed) override {
        shownCaptions.push_back(screen.caption);
        ++modelessOpen;
        lastModelessClosed = [this, closed] {
            --modelessOpen;
            closed();
        };
    }
    void closeAll() override { modelessOpen = 0; }
    void warning(const std::string& text) override { warnings.push_back(text); }
    void warning(const std::string& caption, const std::string& text) override {
        warningCaptions.push_back(caption);
        warnings.push_back(text);
    }
    std::vector<std::string> warningCaptions;
    std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                        const std::string&) override {
        inputPrompts.push_back(caption + "|" + prompt);
        if (inputAnswers.empty()) return std::nullopt;
        auto a = inputAnswers.front();
        inputAnswers.pop_front();
        return a;
    }
    void beep() override { ++beeps; }
    // Runs once at the start of each wait: what the operator does while work runs off
    // the screen's thread.
    std::function<void()> duranteEspera;
    int esperas = 0;
    void wait(const std::function<bool()>& done) override {
        ++esperas;
        if (duranteEspera) duranteEspera();
        ui::Dialogs::wait(done);
    }
    bool playSound(const std::string&) override { return false; }
    // How often the screen let the windows paint while it waited for the database, and
    // what the operator does at the first of those moments (a key to the focused field).
    int pumps = 0;
    std::function<void()> duranteBanco;
    // The longest time between two of those moments since `pumps` was last set to 0:
    // how long a window would have gone without painting.
    long long maiorIntervaloMs = 0;
    void pump() override {
        const auto agora = std::chrono::steady_clock::now();
        if (pumps > 0)
            maiorIntervaloMs = std::max<long long>(
                maiorIntervaloMs,
                std::chrono::duration_cast<std::chrono::milliseconds>(agora - ultimaPump_).count());
        else
            maiorIntervaloMs = 0;
        ultimaPump_ = agora;
        if (pumps++ == 0 && duranteBanco) duranteBanco();
    }

  private:
    std::chrono::steady_clock::time_point ultimaPump_;

  public:
};

// Presses a key on a screen as the operator would: key down, then the character
// for keys that type one.
inline void pressKey(ui::ScreenEvents& events, ui::ScreenModel& screen, int key,
                     ui::Modifiers mods = {}) {
    int k = key;
    events.keyDown(screen.focused(), k, mods);
    if (k == ui::teclas::Enter) {
        char32_t c = U'\r';
        events.keyPress(screen.focused(), c);
    }
}

// An answer that closes the screen by a key (Enter picks, Escape cancels).
inline ScriptedDialogs::Answer answerWithKey(int key) {
    return
        [key](ui::ScreenModel& screen, ui::ScreenEvents& events) { pressKey(events, screen, key); };
}

}  // namespace testdb
