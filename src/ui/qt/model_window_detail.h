#pragma once
// What the pieces of the model window share. Private to src/ui/qt: the window's
// users see model_window.h only.

#include <QString>
#include <string>
#include <tuple>
#include <type_traits>

#include "ui/screen_model.h"

namespace ui::qt::detail {

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

inline QString rgb(const Rgb& c) {
    return QString("rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b);
}

// What a control looks like: all of it but a grid's rows and their colours, which the
// grid compares itself.
inline auto looks(const Control& c) {
    return std::tie(c.name, c.kind, c.parent, c.left, c.top, c.width, c.height, c.text, c.hint,
                    c.enabled, c.visible, c.readOnly, c.tabStop, c.upperCase, c.checked, c.editable,
                    c.maxLength, c.fitSample, c.fillsWidth, c.singleLine, c.color, c.fontColor,
                    c.fontSize, c.bold, c.alignment, c.wordWrap, c.tag, c.decimals, c.minValue,
                    c.maxValue, c.items, c.itemIndex, c.columnIndex, c.droppedDown, c.dropDownRows,
                    c.columns, c.selectionColor);
}

template <class... T>
std::tuple<std::decay_t<T>...> copyOf(const std::tuple<T&...>& t) {
    return t;
}

// A control as last painted, at the window's scale then and its parent's width (a
// control that spans its parent follows it).
struct Painted {
    decltype(copyOf(looks(std::declval<const Control&>()))) seen;
    double scale = 0, fontScale = 0;
    int offsetX = 0, parentWidth = 0;
};

}  // namespace ui::qt::detail
