/*
 * Converts a numeric edit field between text and number, and decides what each typed character
 * does to the text. valueOf parses leniently, textOf writes the plain form with Decimals places,
 * and displayOf adds thousands separators to that form. keyPress leaves the field's settings alone
 * and edits only the text, caret and selection handed to it, calling valueOf to learn the sign.
 * Range checking is separate, so a keystroke can produce a value that outOfRange rejects.
 */
#include "num_edit.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ui {

namespace {

// ASCII digits only, which lets keyPress narrow an accepted digit to one char.
bool digito(char32_t c) {
    return c >= U'0' && c <= U'9';
}

}  // namespace

double TNumEdit::valueOf(const std::string& text) const {
    // A text equal to the control's own name counts as zero, even if the name contains digits.
    if (text == name) return 0;
    std::string numero;
    bool separador = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            numero += c;
        } else if (c == kSeparadorDecimal && !separador) {
            // Only the first separator counts and other characters are skipped, so grouped text
            // parses too: with a comma as separator, "1.234,5" becomes "1234.5".
            numero += '.';
            separador = true;
        }
    }
    if (numero.empty() || numero == ".") return 0;
    if (numero.front() == '.') numero.insert(0, "0");
    if (numero.back() == '.') numero.pop_back();
    // Read without the process locale, whose decimal separator may be a comma.
    double v = 0;
    std::from_chars(numero.data(), numero.data() + numero.size(), v);
    // The sign counts only as the very first character; a minus further in was skipped above.
    return !text.empty() && text.front() == '-' ? -v : v;
}

std::string TNumEdit::textOf(double value) const {
    char buffer[512];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, Decimals);
    // A number too long for the buffer gives an empty text, not a truncated one.
    std::string s(buffer, written.ec == std::errc() ? written.ptr : buffer);
    for (char& c : s)
        if (c == '.') c = kSeparadorDecimal;
    return s;
}

std::string TNumEdit::displayOf(double value) const {
    std::string plano = textOf(value);
    if (!ShowSeparator) return plano;
    const bool negativo = !plano.empty() && plano.front() == '-';
    // The sign comes off before grouping, or "-123456" would count seven characters and get a
    // separator right after the minus.
    if (negativo) plano.erase(0, 1);
    const std::size_t ponto = plano.find(kSeparadorDecimal);
    std::string inteiro = plano.substr(0, ponto);
    const std::string resto = ponto == std::string::npos ? "" : plano.substr(ponto);
    std::string agrupado;
    for (std::size_t i = 0; i < inteiro.size(); ++i) {
        // A separator goes in wherever a multiple of three digits remains: 1234567 splits before
        // indexes 1 and 4, as 1, 234, 567.
        if (i > 0 && (inteiro.size() - i) % 3 == 0) agrupado += kSeparadorMilhar;
        agrupado += inteiro[i];
    }
    return (negativo ? "-" : "") + agrupado + resto;
}

bool TNumEdit::outOfRange(double value) const {
    // Both limits at zero mean no limit; otherwise the limits themselves are in range.
    if (MinValue == 0 && MaxValue == 0) return false;
    return value < MinValue || value > MaxValue;
}

// True accepts the key, false refuses it with the text untouched. Backspace and clipboard keys are
// accepted without being applied here.
bool TNumEdit::keyPress(NumEditTexto& t, char32_t key) const {
    if (key == U',' || key == U'.') key = static_cast<char32_t>(kSeparadorDecimal);
    const bool separador = key == static_cast<char32_t>(kSeparadorDecimal);
    const bool teclaEdicao = key == 8 || key == 3 || key == 22 || key == 24;
    if (!digito(key) && !separador && key != U'-' && !teclaEdicao) return false;
    const bool tudoSelecionado = t.selLength > 0 && t.selLength >= static_cast<int>(t.text.size());
    const bool negativo = valueOf(t.text) < 0 || (!t.text.empty() && t.text.front() == '-');
    // Nothing may be typed in front of the minus sign.
    if (negativo && t.caret == 0 && t.selLength == 0 && key != U'-') return false;
    if (separador && Decimals == 0) return false;
    if (key == 8) return true;
    if (teclaEdicao) {
        // A clipboard key after complete decimals, at the end, is refused like a digit.
        const std::size_t sep = t.text.find(kSeparadorDecimal);
        const bool cheio = sep != std::string::npos && t.selLength == 0 &&
                           t.caret > static_cast<int>(sep) &&
                           static_cast<int>(t.text.size() - sep - 1) >= Decimals;
        return !(cheio && t.caret >= static_cast<int>(t.text.size()));
    }

    // With no selection this inserts at selStart, which must then equal the caret.
    auto substituiSelecao = [&](const std::string& por) {
        t.text.replace(static_cast<std::size_t>(t.selStart), static_cast<std::size_t>(t.selLength),
                       por);
        t.caret = t.selStart + static_cast<int>(por.size());
        t.selStart = t.caret;
        t.selLength = 0;
    };

    if (key == U'-') {
        if (tudoSelecionado) {
            substituiSelecao("-");
            return true;
        }
        if (!t.text.empty() && t.text.front() == '-') {
            t.text.erase(0, 1);
            if (t.caret > 0) --t.caret;
        } else if (valueOf(t.text) > 0) {
            // Minus toggles the sign: "12" becomes "-12", then "12" again. Zero or empty text
            // stays unchanged, though the key is accepted.
            t.text.insert(0, "-");
            ++t.caret;
        }
        t.selStart = t.caret;
        t.selLength = 0;
        return true;
    }

    const std::size_t existente = t.text.find(kSeparadorDecimal);
    if (separador) {
        if (existente != std::string::npos && !tudoSelecionado) {
            // A second separator is never inserted; the caret jumps behind the existing one.
            t.caret = static_cast<int>(existente) + 1;
            t.selStart = t.caret;
            t.selLength = 0;
            return true;
        }
        if (existente == std::string::npos) {
            // The digits behind the caret become the decimals: keep at most Decimals of them.
            const std::size_t depois =
                static_cast<std::size_t>(t.selStart) + static_cast<std::size_t>(t.selLength);
            // With two decimals, a separator typed after the 1 of "12345" cuts the text to "123",
            // then gives "1,23".
            if (t.text.size() > depois + static_cast<std::size_t>(Decimals))
                t.text.erase(depois + static_cast<std::size_t>(Decimals));
        }
        substituiSelecao(std::string(1, kSeparadorDecimal));
        return true;
    }

    // A digit after the separator when the decimals are already complete.
    if (existente != std::string::npos && t.selLength == 0 &&
        t.caret > static_cast<int>(existente)) {
        const int decimais = static_cast<int>(t.text.size() - existente - 1);
        if (decimais >= Decimals) {
            if (t.caret >= static_cast<int>(t.text.size())) return false;
            // The last decimal makes room: 9 typed right after the separator of "1,23" gives
            // "1,92".
            t.text.pop_back();
        }
    }
    substituiSelecao(std::string(1, static_cast<char>(key)));
    return true;
}

}  // namespace ui
