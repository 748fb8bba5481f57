#pragma once
// The small printing dialogs: the printer port of the identification label (and of
// the leather label), the port settings of the graphic-package sender, and the choice
// of labels to reprint. Each is a screen model with its rules; Dialogs shows it.

#include <string>
#include <vector>

#include "ui/dialogs.h"

namespace printing {

// What every small dialog does with the keys and events it does not use.
class DialogoSimples : public ui::ScreenEvents {
  public:
    ui::ScreenModel tela;

    void keyDown(const std::string&, int& key, ui::Modifiers) override;
    void keyPress(const std::string&, char32_t& character) override;
    void click(const std::string& control) override;

  protected:
    // Shows the dialog modally; true when it closed with OK.
    bool Mostra(ui::Dialogs& dialogs);
    virtual void Ok() { tela.close(ui::resultado::Ok); }
    void AdicionaOk(const char* nome);
};

// The ports of the control point's printer dialogs, in their order.
const std::vector<std::string>& PortasImpressora();

// "Configurações de Impressão": the port of the identification label.
class TF_Impressora : public DialogoSimples {
  public:
    TF_Impressora();
    // Shows the dialog with `porta` selected (none when it is not in the list); on OK
    // `porta` takes the list's text. Returns whether OK closed it.
    bool Executa(ui::Dialogs& dialogs, std::string& porta);
};

// "Configurações de Impressão" with the leather label's port as well.
class TF_ImpressoraCouro : public DialogoSimples {
  public:
    TF_ImpressoraCouro();
    bool Executa(ui::Dialogs& dialogs, std::string& portaIdentificacao, std::string& portaCouro);
};

// "Porta Impressão": the port of the graphic-package sender, kept in PORT.INI. An empty
// port is refused with "A porta de impressão não foi selecionada!".
class TF_PortaImpressao7 : public DialogoSimples {
  public:
    TF_PortaImpressao7();
    // Reads PORT.INI (when it exists) into the list's text and shows the dialog.
    bool Executa(ui::Dialogs& dialogs);
    void B_OKClick();

  protected:
    void Ok() override { B_OKClick(); }

  private:
    ui::Dialogs* dialogs_ = nullptr;
};

// "Selecionar a Etiqueta para Reimpressão": identification label (ticked) and leather
// label (not ticked).
class TF_SelecionarEtiqueta : public DialogoSimples {
  public:
    TF_SelecionarEtiqueta();
    // Shows the dialog; the boxes as the operator left them when OK closed it, none when
    // Escape, Sair or the window's close did.
    void Executa(ui::Dialogs& dialogs, bool& identificacao, bool& couro);
};

inline constexpr const char* kPortaNaoSelecionada = "A porta de impressão não foi selecionada!";

}  // namespace printing
