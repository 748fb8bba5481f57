#pragma once
// The frame every screen of the module shares: a white tool bar across the top with
// an exit button, Enter moving to the next field, centring on the screen.

#include <string>

#include "ui/screen_model.h"

namespace connection {

// Height of the tool-bar panel; screens place their own controls below it.
inline constexpr int kAlturaBarra = 37;

// Adds the root frame (TCF_Global_Form7): tool-bar panel, spacer, tool bar, its first
// separator items and the bevel line.
void TCF_Global_Form7(ui::ScreenModel& tela, int largura, int altura);

// A button of the frame's tool bar: out of the tab order, `tag` placing it on the bar.
ui::Control BotaoDaBarra(const char* nome, const char* texto, const char* dica, int esquerda,
                         int tag, int largura = 75);

// Adds the single-record frame (TCF_Single_Form7): the root frame plus the exit button
// "&Sair" ("Fechar a janela") on the tool bar and the context menu whose "Sair" item
// (Sair1) does what the button does.
void TCF_Single_Form7(ui::ScreenModel& tela, int largura, int altura);

// The frame's key-press rule: Enter is swallowed and moves the focus to the next
// enabled, visible control that takes the tab in the screen's order (wrapping round);
// in a grid it moves the selected column instead (the last wraps to the first).
// Other keys pass untouched.
void FormKeyPress(ui::ScreenModel& tela, char32_t& key);

// Widens the tool bar to the form's width (forms that grow keep it across the top).
void AjustaLarguraBarra(ui::ScreenModel& tela);

}  // namespace connection
