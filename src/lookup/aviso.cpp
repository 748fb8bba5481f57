/*
 * Builds a modal notice window and records how the operator answered it. The constructor lays out
 * a panel, a centred text and three buttons; a click, or Enter or Escape, ends in one of three
 * answer methods, which store a number in resposta and close the window with the matching result.
 * MostraAviso is the ready-made use: it fills in the text, leaves OK as the one visible button,
 * starts the sound and blocks until the window closes.
 */
#include "aviso.h"

#include <filesystem>

#include "platform/sys/settings.h"

namespace lookup {

namespace {

// Text made of whitespace alone gives an empty string; the early return keeps npos out of substr,
// which would throw.
std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace

TF_Aviso::TF_Aviso(ui::Dialogs& dialogs) : dialogs_(dialogs) {
    using namespace ui;
    tela.caption = "Aviso";
    tela.width = 640;
    tela.height = 320;
    tela.closeButton = false;
    Control painel{
        .name = "pnlAviso", .kind = Kind::Panel, .left = 0, .top = 0, .width = 640, .height = 320};
    painel.color = cores::Menu;
    painel.fontColor = cores::VermelhoEscuro;
    painel.fontSize = 20;
    painel.bold = true;
    tela.add(painel);
    Control texto{.name = "lblAviso",
                  .kind = Kind::Label,
                  .parent = "pnlAviso",
                  .left = 12,
                  .top = 12,
                  .width = 616,
                  .height = 230};
    texto.alignment = Align::Center;
    texto.wordWrap = true;
    texto.color = cores::Menu;
    texto.fontColor = cores::VermelhoEscuro;
    texto.fontSize = 20;
    texto.bold = true;
    tela.add(texto);
    for (auto [nome, legenda, esquerda] :
         {std::tuple{"btnSim", "&Sim", 170}, std::tuple{"btnOk", "OK", 270},
          std::tuple{"btnNao", "&Não", 370}}) {
        Control b{.name = nome,
                  .kind = Kind::Button,
                  .parent = "pnlAviso",
                  .left = esquerda,
                  .top = 260,
                  .width = 100,
                  .height = 40,
                  .text = legenda};
        b.fontSize = 12;
        tela.add(b);
    }
}

void TF_Aviso::FormShow() {
    if (!DisparaSomErro) return;
    // A notice must appear even when the sound cannot be played.
    try {
        const auto arquivo = sys::setting("error_sound").value_or("");
        std::error_code ec;
        // An unset setting, a missing file or a playSound that returns false falls through to the
        // beep. The error_code form of exists returns false on a file system error instead of
        // throwing.
        if (!arquivo.empty() && std::filesystem::exists(arquivo, ec) && dialogs_.playSound(arquivo))
            return;
        dialogs_.beep();
    } catch (...) {
    }
}

void TF_Aviso::btnOkClick() {
    resposta = 1;
    tela.close(ui::resultado::Ok);
}
void TF_Aviso::btnSimClick() {
    resposta = 6;
    tela.close(ui::resultado::Sim);
}
void TF_Aviso::btnNaoClick() {
    resposta = 7;
    tela.close(ui::resultado::Nao);
}

void TF_Aviso::keyDown(const std::string&, int& key, ui::Modifiers) {
    // Enter and Escape answer the notice, as the default button of a message would.
    if ((key == ui::teclas::Enter || key == ui::teclas::Escape) && tela["btnOk"].visible) {
        key = 0;
        btnOkClick();
    }
}

void TF_Aviso::click(const std::string& control) {
    if (control == "btnOk")
        btnOkClick();
    else if (control == "btnSim")
        btnSimClick();
    else if (control == "btnNao")
        btnNaoClick();
}

void MostraAviso(ui::Dialogs& dialogs, const std::string& texto, int tamanhoFonte, bool tocarSom) {
    TF_Aviso aviso(dialogs);
    aviso.tela["lblAviso"].fontSize = tamanhoFonte;
    aviso.tela["lblAviso"].text = trimmed(texto);
    aviso.DisparaSomErro = tocarSom;
    aviso.tela["btnSim"].visible = false;
    aviso.tela["btnNao"].visible = false;
    aviso.tela["btnOk"].visible = true;
    aviso.tela.setFocus("btnOk");
    // The sound has to start before showModal, which blocks until the window closes.
    // DisparaSomErro must be set by now, since FormShow returns at once when it is false.
    aviso.FormShow();
    dialogs.showModal(aviso.tela, aviso);
}

}  // namespace lookup
