#pragma once
// The operator notice: a modal window with a text in large type and an OK button.

#include <string>

#include "ui/dialogs.h"

namespace lookup {

class TF_Aviso : public ui::ScreenEvents {
  public:
    explicit TF_Aviso(ui::Dialogs& dialogs);

    ui::ScreenModel tela;
    int resposta = 0;  // 1 OK, 6 yes, 7 no
    bool DisparaSomErro = false;

    void FormShow();
    void btnOkClick();
    void btnSimClick();
    void btnNaoClick();

    void keyDown(const std::string& control, int& key, ui::Modifiers modifiers) override;
    void click(const std::string& control) override;

  private:
    ui::Dialogs& dialogs_;
};

// Shows `texto` (trimmed) in the notice with the given font size; `tocarSom` plays the
// error sound first (the file of the "error_sound" setting, else the system beep).
// Returns when the operator closes it.
void MostraAviso(ui::Dialogs& dialogs, const std::string& texto, int tamanhoFonte, bool tocarSom);

}  // namespace lookup
