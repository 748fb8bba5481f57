/*
 * Builds the shared frame as named controls in a ScreenModel and supplies the Enter rule and the
 * resizing that go with it. TCF_Single_Form7 runs TCF_Global_Form7 first, because its exit button
 * names ToolBar1 as parent. Controls are linked by name alone: FormKeyPress climbs from a control
 * to its parents by name and AjustaLarguraBarra looks up the bar's parts the same way, so a
 * renamed part must be changed in each place.
 */
#include "base_forms.h"

namespace connection {

using namespace ui;

void TCF_Global_Form7(ScreenModel& tela, int largura, int altura) {
    tela.caption = "<Inserir um Título>";
    tela.width = largura;
    tela.height = altura;
    tela.keyPreview = true;
    Control barra{.name = "Panel_ToolBar",
                  .kind = Kind::Panel,
                  .left = 0,
                  .top = 0,
                  .width = largura,
                  .height = kAlturaBarra};
    barra.color = cores::Branco;
    barra.tabStop = false;
    tela.add(barra);
    Control espaco{.name = "Panel_TopToolBar",
                   .kind = Kind::Panel,
                   .parent = "Panel_ToolBar",
                   .left = 0,
                   .top = 0,
                   .width = largura,
                   .height = 5};
    espaco.color = cores::Branco;
    espaco.tabStop = false;
    tela.add(espaco);
    Control ferramentas{.name = "ToolBar1",
                        .kind = Kind::ToolBar,
                        .parent = "Panel_ToolBar",
                        .left = 0,
                        .top = 5,
                        .width = largura,
                        .height = 30};
    ferramentas.color = cores::Branco;
    ferramentas.tabStop = false;
    tela.add(ferramentas);
    Control separador{.name = "Template_Separator1",
                      .kind = Kind::Panel,
                      .parent = "ToolBar1",
                      .left = 0,
                      .top = 0,
                      .width = 4,
                      .height = 26};
    separador.color = cores::Branco;
    separador.tabStop = false;
    separador.tag = 0;
    tela.add(separador);
    Control linha{.name = "Panel_Separator_1",
                  .kind = Kind::Panel,
                  .parent = "ToolBar1",
                  .left = 4,
                  .top = 0,
                  .width = 1,
                  .height = 26};
    linha.color = cores::Branco;
    linha.tabStop = false;
    linha.tag = 1;
    tela.add(linha);
    // Top 34 plus height 3 gives 37, the panel's height in kAlturaBarra, so the bevel closes the
    // panel's lower edge; a change to one needs the other.
    Control bevel{.name = "Bevel_Panel",
                  .kind = Kind::Panel,
                  .parent = "Panel_ToolBar",
                  .left = 0,
                  .top = 34,
                  .width = largura,
                  .height = 3};
    bevel.color = cores::Prata;
    bevel.tabStop = false;
    tela.add(bevel);
}

Control BotaoDaBarra(const char* nome, const char* texto, const char* dica, int esquerda, int tag,
                     int largura) {
    Control b{.name = nome,
              .kind = Kind::Button,
              .parent = "ToolBar1",
              .left = esquerda,
              .top = 0,
              .width = largura,
              .height = 26,
              .text = texto,
              .hint = dica};
    // Also makes FormKeyPress pass the button by, so Enter goes from field to field without
    // stopping on the bar.
    b.tabStop = false;
    b.tag = tag;
    return b;
}

void TCF_Single_Form7(ScreenModel& tela, int largura, int altura) {
    TCF_Global_Form7(tela, largura, altura);
    tela.caption = "<coloque um título aqui>";
    tela.add(BotaoDaBarra("B_Sair", "&Sair", "Fechar a janela", 5, 2, 65));
    // No screen of this module carries a search panel, so the search items stay hidden.
    tela.contextMenu = {{"Localizar", "Localizar", false, "F9"},
                        {"LimparFiltro", "Limpar Filtro", false, "F10"},
                        {"Sair1", "&Sair", true, "Ctrl+F4"}};
}

void FormKeyPress(ScreenModel& tela, char32_t& key) {
    if (key != U'\r') return;
    if (tela.has(tela.focused())) {
        Control& grade = tela[tela.focused()];
        // This branch returns before key is cleared, so in a grid the Enter is left in key for the
        // caller.
        if (grade.kind == Kind::Grid) {
            // In a grid Enter walks the columns, back to the first from the last.
            const int colunas = static_cast<int>(grade.columns.size());
            // With 3 columns, index 2 goes to (2 + 1) % 3 = 0; the test for no columns avoids a
            // remainder by zero.
            grade.columnIndex = colunas > 0 ? (grade.columnIndex + 1) % colunas : 0;
            tela.touch();
            return;
        }
    }
    key = 0;
    const auto& ordem = tela.order();
    if (ordem.empty()) return;
    // With 4 controls this is 3, and the search's first step, (3 + 1) % 4, lands on 0.
    std::size_t atual = ordem.size() - 1;  // nothing focused: start from the first control
    for (std::size_t i = 0; i < ordem.size(); ++i)
        if (ordem[i] == tela.focused()) atual = i;
    auto aceitaFoco = [&](const Control& c) {
        if (!c.tabStop || !c.enabled || !c.visible) return false;
        // Panels and tool bars fall to the default, so they are refused even when their tabStop is
        // set.
        switch (c.kind) {
            case Kind::Edit:
            case Kind::NumEdit:
            case Kind::DateEdit:
            case Kind::LookupList:
            case Kind::CheckBox:
            case Kind::RadioButton:
            case Kind::CheckList:
            case Kind::Button:
            case Kind::Grid:
            case Kind::Memo:
                break;
            default:
                return false;
        }
        // A control inside a hidden or disabled panel cannot take the focus either.
        for (std::string pai = c.parent; !pai.empty(); pai = tela[pai].parent)
            if (!tela[pai].visible || !tela[pai].enabled) return false;
        return true;
    };
    // k reaches the full count, so the focused control itself is tried last: from index 1 of 4 the
    // order is 2, 3, 0, 1. When none accepts, the focus stays where it was.
    for (std::size_t k = 1; k <= ordem.size(); ++k) {
        const std::string& nome = ordem[(atual + k) % ordem.size()];
        if (aceitaFoco(tela[nome])) {
            tela.setFocus(nome);
            return;
        }
    }
}

// Call it after changing tela.width. Parts the screen lacks are skipped, and the items on the bar
// keep their widths and places.
void AjustaLarguraBarra(ScreenModel& tela) {
    for (const char* nome : {"Panel_ToolBar", "Panel_TopToolBar", "ToolBar1", "Bevel_Panel"})
        if (tela.has(nome)) tela[nome].width = tela.width;
    tela.touch();
}

}  // namespace connection
