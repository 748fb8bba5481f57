#pragma once
// What the pieces of the model window share. Private to src/ui/qt: the window's
// users see model_window.h only.

#include <QString>
#include <string>

#include "ui/screen_model.h"

namespace ui::qt::detail {

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

inline QString rgb(const Rgb& c) {
    return QString("rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b);
}

}  // namespace ui::qt::detail
