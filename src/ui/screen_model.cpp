#include "screen_model.h"

#include <stdexcept>

namespace ui {

Control& ScreenModel::add(Control control) {
    if (controls_.count(control.name)) throw std::logic_error("Duplicate control " + control.name);
    order_.push_back(control.name);
    auto [it, inserted] = controls_.emplace(control.name, std::move(control));
    touch();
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

bool ScreenModel::has(std::string_view name) const { return controls_.find(name) != controls_.end(); }

void ScreenModel::setFocus(std::string_view name) {
    if (!name.empty() && !has(name)) throw std::logic_error("Unknown control " + std::string(name));
    focused_ = name;
    touch();
}

}  // namespace ui
