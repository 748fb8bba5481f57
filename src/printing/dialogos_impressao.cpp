/*
 * Builds the small modal printing dialogs as screen models and turns the operator's answer into
 * port names or label choices. Constructors lay out the controls once; an Executa loads the
 * current values into them, shows the screen through Mostra and reads the controls back after it
 * closes. Keys and clicks arrive at DialogoSimples during the modal show and end in a Cancel close
 * or in the virtual Ok, which the PORT.INI dialog overrides to check and save first. The controls
 * in tela are the only state between these steps, so values must be loaded before Mostra and read
 * after it.
 */
#include "printing/dialogos_impressao.h"

#include <algorithm>
#include <initializer_list>

#include "connection/base_forms.h"
#include "printing/porta_ini.h"

namespace printing {

using namespace ui;

namespace {

constexpr int kTopo = connection::kAlturaBarra + 10;

// Key and text of an item are the same port name: seleciona searches by key while textoDe returns
// the text, so the two must stay equal for a port to come back as it went in.
void listaPortas(ScreenModel& tela, const char* nome, int topo,
                 const std::vector<std::string>& portas, bool editavel = false) {
    Control lista{.name = nome,
                  .kind = Kind::LookupList,
                  .left = 20,
                  .top = topo,
                  .width = 200,
                  .height = 26};
    lista.fontSize = 11;
    lista.editable = editavel;
    for (const std::string& p : portas) lista.items.push_back({p, p});
    tela.add(lista);
}

void rotulo(ScreenModel& tela, const char* nome, int topo, const char* texto) {
    Control r{.name = nome,
              .kind = Kind::Label,
              .left = 20,
              .top = topo,
              .width = 200,
              .height = 18,
              .text = texto};
    r.tabStop = false;
    tela.add(r);
}

// An empty port leaves the index at -1, which textoDe reads back as "" from a list that is not
// editable. A port added here stays among the items for as long as the dialog object lives, so
// showing it again with the same port finds it instead of adding it twice.
void seleciona(Control& lista, const std::string& porta) {
    lista.itemIndex = -1;
    for (std::size_t i = 0; i < lista.items.size(); ++i)
        if (lista.items[i].key == porta) lista.itemIndex = static_cast<int>(i);
    // A port the list does not offer (a file, a device path of the station's settings)
    // is shown and kept: OK must not empty it.
    if (lista.itemIndex < 0 && !porta.empty()) {
        lista.items.push_back({porta, porta});
        lista.itemIndex = static_cast<int>(lista.items.size()) - 1;
    }
    lista.text = porta;
}

// The dialog grows with its longest port (a device or file path of the station's
// settings), so that the list shows it whole: some 9 pixels a letter at the list's
// font, beside its arrow; the window shrinks the font where that was not enough.
void alargaParaPortas(ScreenModel& tela, std::initializer_list<const char*> listas) {
    // Starts from the normal list width, so ports of up to 18 letters (36 + 9 * 18 = 198) change
    // nothing. A 27-letter path needs 36 + 243 = 279, which makes the window at least 339 wide.
    int largura = 200;
    std::string maior;
    for (const char* nome : listas) {
        for (const ListItem& item : tela[nome].items) {
            int letras = 0;
            // Counts letters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so "ã"
            // counts once.
            for (const char b : item.text) letras += (b & 0xC0) != 0x80 ? 1 : 0;
            if (36 + 9 * letras <= largura) continue;
            largura = 36 + 9 * letras;
            maior = item.text;
        }
    }
    // All the lists named get the width of the longest port among them, so they stay aligned.
    for (const char* nome : listas) {
        tela[nome].width = largura;
        tela[nome].fitSample = maior;
    }
    tela.width = std::max(tela.width, largura + 60);
    connection::AjustaLarguraBarra(tela);
}

// An editable list answers with what was typed, which need not be one of its items; the others
// answer with the selected item, or "" when the index points at none.
std::string textoDe(const Control& lista) {
    if (lista.editable) return lista.text;
    if (lista.itemIndex < 0 || lista.itemIndex >= static_cast<int>(lista.items.size())) return "";
    return lista.items[static_cast<std::size_t>(lista.itemIndex)].text;
}

}  // namespace

const std::vector<std::string>& PortasImpressora() {
    static const std::vector<std::string> portas = {"PRN",  "TSPRN", "LPT1", "LPT2",
                                                    "LPT3", "COM1",  "COM2", "COM3"};
    return portas;
}

// The key is set to 0 once it is used here. The has() test comes first so that tela[control] is
// only looked up for a control the screen holds.
void DialogoSimples::keyDown(const std::string& control, int& key, Modifiers) {
    if (key == teclas::Escape) {
        key = 0;
        tela.close(resultado::Cancel);
    } else if (key == teclas::Enter && !(tela.has(control) && tela[control].droppedDown)) {
        // Enter confirms, as OK does (an open list takes it to pick its item).
        key = 0;
        Ok();
    }
}

void DialogoSimples::keyPress(const std::string&, char32_t& character) {
    connection::FormKeyPress(tela, character);
}

// The name given to AdicionaOk must be one of the two OK names tested here, or the button does
// nothing in a dialog that keeps this handler.
void DialogoSimples::click(const std::string& control) {
    if (control == "B_Sair" || control == "Sair1")
        tela.close(resultado::Cancel);
    else if (control == "btnOk" || control == "B_OK")
        Ok();
}

// The model outlives each showing, so the result and close request of the previous one are cleared
// first; otherwise an old OK could be taken for the new answer.
bool DialogoSimples::Mostra(Dialogs& dialogs) {
    tela.modalResult = 0;
    tela.closeRequested = false;
    dialogs.showModal(tela, *this);
    return tela.modalResult == resultado::Ok;
}

void DialogoSimples::AdicionaOk(const char* nome) {
    Control ok{.name = nome,
               .kind = Kind::Button,
               .parent = "ToolBar1",
               .left = 70,
               .top = 0,
               .width = 65,
               .height = 26,
               .text = "&OK"};
    ok.tabStop = false;
    ok.tag = 3;
    tela.add(ok);
}

TF_Impressora::TF_Impressora() {
    connection::TCF_Single_Form7(tela, 260, 130);
    tela.caption = "Configurações de Impressão";
    AdicionaOk("btnOk");
    rotulo(tela, "lblPorta", kTopo, "Porta");
    listaPortas(tela, "cbPortaImpressao", kTopo + 20, PortasImpressora());
}

// The port is selected before the widths are computed because selecting may add a long path to the
// list. On cancel the caller's `porta` keeps its value.
bool TF_Impressora::Executa(Dialogs& dialogs, std::string& porta) {
    seleciona(tela["cbPortaImpressao"], porta);
    alargaParaPortas(tela, {"cbPortaImpressao"});
    tela.setFocus("cbPortaImpressao");
    if (!Mostra(dialogs)) return false;
    porta = textoDe(tela["cbPortaImpressao"]);
    return true;
}

TF_ImpressoraCouro::TF_ImpressoraCouro() {
    connection::TCF_Single_Form7(tela, 260, 190);
    tela.caption = "Configurações de Impressão";
    AdicionaOk("btnOk");
    rotulo(tela, "lblPorta", kTopo, " Etiqueta Identificação");
    listaPortas(tela, "cbPortaImpressao", kTopo + 20, PortasImpressora());
    rotulo(tela, "lblPortaCouro", kTopo + 60, "Etiqueta Couro");
    listaPortas(tela, "cbPortaImpressaoEtqCouro", kTopo + 80, PortasImpressora());
}

// Both ports are written only after OK, so a cancel never changes just one of them.
bool TF_ImpressoraCouro::Executa(Dialogs& dialogs, std::string& portaIdentificacao,
                                 std::string& portaCouro) {
    seleciona(tela["cbPortaImpressao"], portaIdentificacao);
    seleciona(tela["cbPortaImpressaoEtqCouro"], portaCouro);
    alargaParaPortas(tela, {"cbPortaImpressao", "cbPortaImpressaoEtqCouro"});
    tela.setFocus("cbPortaImpressao");
    if (!Mostra(dialogs)) return false;
    portaIdentificacao = textoDe(tela["cbPortaImpressao"]);
    portaCouro = textoDe(tela["cbPortaImpressaoEtqCouro"]);
    return true;
}

TF_PortaImpressao7::TF_PortaImpressao7() {
    connection::TCF_Single_Form7(tela, 260, 130);
    tela.caption = "Porta Impressão";
    AdicionaOk("B_OK");
    rotulo(tela, "GroupBox1", kTopo, "Porta");
    // This list has its own ports, with LPT4 and COM4 besides those of PortasImpressora, and
    // accepts a typed name.
    listaPortas(tela, "ComboBox1", kTopo + 20,
                {"PRN", "TSPRN", "LPT1", "LPT2", "LPT3", "LPT4", "COM1", "COM2", "COM3", "COM4"},
                true);
}

bool TF_PortaImpressao7::Executa(Dialogs& dialogs) {
    // Kept before the show because B_OKClick runs while Mostra is still waiting and needs it for
    // the warning.
    dialogs_ = &dialogs;
    // Without a file the list keeps its present text; a file whose line names no port clears it.
    if (const auto porta = LerPortaIni()) seleciona(tela["ComboBox1"], *porta);
    tela.setFocus("ComboBox1");
    return Mostra(dialogs);
}

void TF_PortaImpressao7::B_OKClick() {
    const std::string porta = tela["ComboBox1"].text;
    if (porta.empty()) {
        // The previous file stays as it was.
        if (dialogs_) dialogs_->warning(kPortaNaoSelecionada);
        return;
    }
    // Saved before closing: if the write raises, the close is not reached and the dialog does not
    // report OK.
    GravarPortaIni(porta);
    tela.close(resultado::Ok);
}

TF_SelecionarEtiqueta::TF_SelecionarEtiqueta() {
    connection::TCF_Single_Form7(tela, 300, 130);
    tela.caption = "Selecionar a Etiqueta para Reimpressão";
    AdicionaOk("btnOk");
    Control identificacao{.name = "chkEtiquetaIdentificacao",
                          .kind = Kind::CheckBox,
                          .left = 20,
                          .top = kTopo,
                          .width = 250,
                          .height = 24,
                          .text = "Etiqueta Identificação"};
    identificacao.checked = true;
    tela.add(identificacao);
    tela.add({.name = "chkEtiquetaCouro",
              .kind = Kind::CheckBox,
              .left = 20,
              .top = kTopo + 30,
              .width = 250,
              .height = 24,
              .text = "Etiqueta Couro"});
    tela.setFocus("chkEtiquetaIdentificacao");
}

// Both results are written on every path, unlike the port dialogs, which leave the caller's values
// alone on cancel. The ticks are set in the constructor only, so the same object shown again opens
// with the boxes as they were last left.
void TF_SelecionarEtiqueta::Executa(Dialogs& dialogs, bool& identificacao, bool& couro) {
    // Only OK prints: the identification box is ticked when the dialog opens, so a cancel
    // taken as the boxes would print a label that could end on the wrong carcass.
    const bool ok = Mostra(dialogs);
    identificacao = ok && tela["chkEtiquetaIdentificacao"].checked;
    couro = ok && tela["chkEtiquetaCouro"].checked;
}

}  // namespace printing
