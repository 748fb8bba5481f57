#pragma once
// The numeric edit control's rules: reading and writing its value, the key filter
// and the range check. The widget (or a test) keeps the text, caret and selection and
// lets these rules decide what a key does.

#include <string>

namespace ui {

// The plant's number format: decimal comma, thousands full stop.
inline constexpr char kSeparadorDecimal = ',';
inline constexpr char kSeparadorMilhar = '.';

struct NumEditTexto {
    std::string text;  // single-byte: digits, separators and '-'
    int caret = 0;
    int selStart = 0;
    int selLength = 0;
};

class TNumEdit {
  public:
    std::string name;
    int Decimals = 2;
    bool ShowSeparator = true;
    double MinValue = 0;
    double MaxValue = 0;

    // The number the text holds: its digits and first decimal separator, negative when
    // the text starts with '-'; 0 for an empty text or the control's own name.
    double valueOf(const std::string& text) const;
    // The text for a value: fixed notation with `Decimals` places, no thousands separators.
    std::string textOf(double value) const;
    // What the control shows without the focus: with thousands separators when
    // ShowSeparator is set, else as textOf.
    std::string displayOf(double value) const;

    // Applies one typed character (8 backspace, 3/22/24 the clipboard keys) to the
    // text. Returns false when the key is refused: the control then beeps and the text
    // is unchanged. Backspace and the clipboard keys are left to the edit itself
    // (returns true without changing anything), but a clipboard key at the end of
    // complete decimals is refused like any other character.
    bool keyPress(NumEditTexto& t, char32_t key) const;

    // True when a range is set (not both limits 0) and the value lies outside it.
    bool outOfRange(double value) const;
};

}  // namespace ui
