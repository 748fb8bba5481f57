/*
 * Keeps a screen's controls in a map by name, with a separate list for the order in which they
 * were added. Non-const access counts as a change: it moves the version before the caller writes
 * anything, so a view repaints even if nothing was altered. Code that only reads should go through
 * a const model.
 */
#include "screen_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ui {

namespace {

double luminancia(Rgb c) {
    // Turns a 0 to 255 channel into linear light, so that black weighs 0 and white 1.
    auto canal = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * canal(c.r) + 0.7152 * canal(c.g) + 0.0722 * canal(c.b);
}

}  // namespace

double cores::contraste(Rgb a, Rgb b) {
    const double la = luminancia(a), lb = luminancia(b);
    // White on black gives (1 + 0.05) / (0 + 0.05) = 21, in either argument order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Control& ScreenModel::add(Control control) {
    if (controls_.count(control.name)) throw std::logic_error("Duplicate control " + control.name);
    order_.push_back(control.name);
    auto [it, inserted] = controls_.emplace(control.name, std::move(control));
    touch();
    // Map nodes do not move, so this reference stays valid while more controls are added.
    return it->second;
}

Control& ScreenModel::operator[](std::string_view name) {
    auto it = controls_.find(name);
    if (it == controls_.end()) throw std::logic_error("Unknown control " + std::string(name));
    touch();
    return it->second;
}

const Control& ScreenModel::operator[](std::string_view name) const {
    auto it = controls_.find(name);
    if (it == controls_.end()) throw std::logic_error("Unknown control " + std::string(name));
    return it->second;
}

bool ScreenModel::has(std::string_view name) const {
    return controls_.find(name) != controls_.end();
}

void ScreenModel::setFocus(std::string_view name) {
    // Checked before the focus changes, so a wrong name leaves the old focus in place.
    if (!name.empty() && !has(name)) throw std::logic_error("Unknown control " + std::string(name));
    focused_ = name;
    touch();
}

}  // namespace ui
