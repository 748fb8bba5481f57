// The control point screen as the operator sees it at creation: rows from top to
// bottom (lot, ear tag, messages, badge, sex and age, breed, manual disqualification,
// species and stamp, typification and quality), the generated-sequences panel at the
// right and the tool bar on top. Geometry is relative to each control's parent.

#include <utility>

#include "connection/base_forms.h"
#include "controlpoint/control_point.h"

namespace controlpoint {

using namespace ui;

namespace {

// Width shared by the rows. The right-hand columns are laid out to end on it: 610 + 143 in the ear
// tag row, 620 + 133 in the badge row and 380 + 373 in the species row all give 753. The
// generated-sequences panel takes the same value as its left edge, so a change here moves that
// panel but not the literal positions inside the rows.
constexpr int kLarguraArea = 753;
// A key is 40 wide and what follows it starts at 42, a gap of 2; those 42s are written out in the
// rows and do not follow this constant.
constexpr int kLarguraTecla = 40;

// Adds controls to the model with the defaults of each kind and keeps the vertical cursor of the
// rows. The helpers return the control just added, so the caller sets afterwards what differs.
// Parents are given by name as text: renaming a panel means changing the calls of its children
// too, which the compiler does not check.
struct Montador {
    ScreenModel& tela;
    // Moved on by linha alone. The builder is passed by reference from one function to the next,
    // since a copy would lose the advance and put the next row on top of the last.
    int topo;  // the top of the next row

    Control& painel(const char* nome, const char* pai, int x, int y, int w, int h,
                    Rgb cor = cores::FaceBotao, const char* texto = "") {
        Control c{.name = nome,
                  .kind = Kind::Panel,
                  .parent = pai,
                  .left = x,
                  .top = y,
                  .width = w,
                  .height = h,
                  .text = texto};
        c.color = cor;
        // Panels, like labels and tool bar buttons, stay out of the tab order, which is left to
        // the input fields.
        c.tabStop = false;
        return tela.add(c);
    }

    // Built on painel with the top fixed at 0 and the width at kLarguraTecla; a key that needs
    // another width has it overwritten afterwards, as F12 does.
    Control& tecla(const char* nome, const char* pai, int x, int h, const char* texto) {
        // Unlit keys are dark: the lit one (pale yellow) stands out by its lightness too.
        Control& c = painel(nome, pai, x, 0, kLarguraTecla, h, cores::CinzaEscuro, texto);
        c.fontColor = cores::Branco;
        c.fontSize = 12;
        c.bold = true;
        c.alignment = Align::Center;
        return c;
    }

    Control& rotulo(const char* nome, const char* pai, int x, int y, int w, int h,
                    const char* texto, int fonte = 9) {
        Control c{.name = nome,
                  .kind = Kind::Label,
                  .parent = pai,
                  .left = x,
                  .top = y,
                  .width = w,
                  .height = h,
                  .text = texto};
        c.fontSize = fonte;
        c.tabStop = false;
        return tela.add(c);
    }

    // A large centred value under a small caption. It starts with empty text, and a caller that
    // wants a placeholder such as "?" sets it on the returned label.
    Control& grande(const char* nome, const char* pai, int x, int y, int w, int h, int fonte) {
        Control& c = rotulo(nome, pai, x, y, w, h, "", fonte);
        c.fontColor = cores::Azul;
        c.bold = true;
        c.alignment = Align::Center;
        return c;
    }

    Control& campo(const char* nome, Kind tipo, const char* pai, int x, int y, int w, int h,
                   int fonte) {
        Control c{.name = nome,
                  .kind = tipo,
                  .parent = pai,
                  .left = x,
                  .top = y,
                  .width = w,
                  .height = h};
        c.fontSize = fonte;
        c.fontColor = cores::Azul;
        // Fields start disabled. The ones that must not look or act so from the start (the date,
        // the two legends, the reprint's sequence) are enabled again by their callers.
        c.enabled = false;
        return tela.add(c);
    }

    Control& botao(const char* nome, const char* pai, int x, int w, const char* texto,
                   const char* dica, int tag) {
        Control c{.name = nome,
                  .kind = Kind::Button,
                  .parent = pai,
                  .left = x,
                  .top = 0,
                  .width = w,
                  .height = 26,
                  .text = texto,
                  .hint = dica};
        // Keeps the tool bar out of the way of someone tabbing through the fields.
        c.tabStop = false;
        c.tag = tag;
        c.fontSize = 7;
        return tela.add(c);
    }

    // A row's field: caption above, coloured panel, and the field inside it.
    Control& linhaCampo(const char* pai, int x, int largura, const char* legenda,
                        const char* nomeLegenda, const char* nomePainel, const char* nomeCampo,
                        Kind tipo, int fonte, int altura = 40) {
        // The caption takes the top 16 and the panel lies right below it, so a row needs at least
        // 16 + altura: the default 40 ends at 56, inside the rows of 58, and the ear tag's 68
        // fills its row of 84 exactly.
        rotulo(nomeLegenda, pai, x, 0, largura, 16, legenda);
        painel(nomePainel, pai, x, 16, largura, altura);
        // The field is inset by 2 on each side, which leaves the panel visible as a coloured
        // frame: 560 by 68 gives a field of 556 by 64. The field is what is returned; the caption
        // and the panel are reached by name.
        return campo(nomeCampo, tipo, nomePainel, 2, 2, largura - 4, altura - 4, fonte);
    }

    // A row of the main area, under the one before it.
    Control& linha(const char* nome, int altura, Rgb cor = cores::FaceBotao) {
        // An empty parent name puts the row on the form itself, so topo counts from the form's top
        // and not from another panel.
        Control& c = painel(nome, "", 0, topo, kLarguraArea, altura, cor);
        // The 2 is the gap between rows: a row of 78 moves the next one down by 80.
        topo += altura + 2;
        return c;
    }
};

// Tool bar, left to right by tag after the frame's two separators.
void MontaBarraFerramentas(Montador& m) {
    ScreenModel& tela = m.tela;
    // Each button has a key, shown on it: the operator's hands stay on the keyboard.
    struct Ferramenta {
        const char* nome;
        const char* texto;
        const char* dica;
        const char* tecla;
    };
    // The key text is used twice, as the button's second line and as the shortcut of its menu
    // entry, so the two cannot drift apart.
    const Ferramenta ferramentas[] = {
        {"btnLeitorRFID", "Leitor RFID", "", "Ctrl+R"},
        {"SpeedButton1", "Leitor CodBar", "", "Ctrl+L"},
        {"SpeedButton2", "Segunda Via", "Emitir segunda Via", "Ctrl+S"},
        {"B_Impressora", "Impressora", "Configurar Impressora", "Ctrl+I"},
        {"B_UltimaEtiqueta", "Ultima Etiqueta", "Emitir Última Etiqueta", "Ctrl+U"},
        {"B_CarregarGRF", "Carregar GRF", "Carregar Arquivos GRF", "Ctrl+G"},
    };
    // The six tools take tags 2 to 7; the lights follow with 8 and 9 and the exit button with 10.
    // Those three are literals, so a seventh tool would take tag 8 as well unless they are moved
    // up.
    int ordem = 2;
    for (const Ferramenta& f : ferramentas) {
        // The key on a second line: the caption keeps the width it had.
        m.botao(f.nome, "ToolBar1", 0, 84, (std::string(f.texto) + "\n" + f.tecla).c_str(), f.dica,
                ordem++)
            .fitSample = f.texto;
    }
    // Left is 0 for both lights, as it is for the buttons: the tag, not the coordinate, carries
    // the order along the bar.
    for (auto [nome, tag] : {std::pair{"ComLed1", 8}, std::pair{"ComLedRFID", 9}}) {
        Control luz{.name = nome,
                    .kind = Kind::Light,
                    .parent = "ToolBar1",
                    .left = 0,
                    .top = 5,
                    .width = 20,
                    .height = 16,
                    .hint = "Leitor Ativado"};
        luz.color = cores::Verde;
        luz.tag = tag;
        luz.tabStop = false;
        luz.enabled = false;  // lit while its port is open
        tela.add(luz);
    }
    // B_Sair and the menu's existing entries are not created here: the base form must have been
    // built before this function runs.
    tela["B_Sair"].text = "Sair";
    // Must come before the tools are appended, while the last entry is still the base form's;
    // afterwards back() would be the last tool and would lose its caption.
    tela.contextMenu.back().caption = "Sair";
    // Clears the shortcuts the menu already had. Done after the loop below, it would wipe the
    // tools' own Ctrl keys as well.
    for (MenuItem& item : tela.contextMenu) item.shortcut.clear();
    for (const Ferramenta& f : ferramentas)
        tela.contextMenu.push_back({f.nome, f.texto, true, f.tecla});

    tela["B_Sair"].tag = 10;
}

// 1. Lot.
void MontaLinhaLote(Montador& m) {
    m.linha("pnlLinhaLote", 78);
    m.tecla("pnlF3", "pnlLinhaLote", 0, 78, "F3");
    m.painel("pnlLote", "pnlLinhaLote", 42, 0, 480, 78);
    // Three columns in the panel of 480, with 2 at the edges and 4 between them: 2 to 152, 156 to
    // 366 and 370 to 478. The large values below repeat these positions and widths, so a column is
    // changed in both places.
    for (auto [nome, legenda, x, w] : {std::tuple{"lblSeqLote", "Seq. Lote", 2, 150},
                                       std::tuple{"lblQuantidade", "Quantidade", 156, 210},
                                       std::tuple{"lblHabilitacao", "Habilitação", 370, 108}}) {
        Control& l = m.rotulo(nome, "pnlLote", x, 2, w, 16, legenda, 8);
        l.color = cores::CinzaEscuro;
        l.fontColor = cores::Branco;
        l.alignment = Align::Center;
    }
    m.grande("lblDescricaoLote", "pnlLote", 2, 20, 150, 56, 28).text = "?";
    m.grande("lblDescricaoQtd", "pnlLote", 156, 20, 210, 56, 28).text = "?";
    m.grande("lblDescricaoDestino", "pnlLote", 370, 20, 108, 56, 28).text = "?";
    m.rotulo("lblDataAbate", "pnlLinhaLote", 530, 2, 215, 16, "Data Abate");
    Control& data = m.campo("edtDataAbate", Kind::DateEdit, "pnlLinhaLote", 530, 20, 215, 44, 18);
    data.color = cores::Prata;
    // Display only: enabled again after campo disabled it, but read-only and skipped by Tab.
    data.tabStop = false;
    data.readOnly = true;
    data.enabled = true;
}

// 2. Ear tag.
void MontaLinhaBrinco(Montador& m) {
    m.linha("pnlLinhaBrinco", 84);
    m.tecla("pnlF2", "pnlLinhaBrinco", 0, 84, "F2");
    // The height of 68 replaces the default 40 to make room for the font of 40.
    Control& brinco = m.linhaCampo("pnlLinhaBrinco", 42, 560, "Brinco", "lblBrinco", "pnlBrinco",
                                   "edtBrinco", Kind::Edit, 40, 68);
    brinco.upperCase = true;
    brinco.text = "?";
    // Sixteen digits, the longest numeric tag the sequences grid is also sized for.
    brinco.fitSample = "0000000000000000";
    // Takes the same rectangle as edtBrinco inside pnlBrinco (2, 2, 556 by 64), so showing it
    // replaces the field without moving anything.
    Control& aguardando = m.painel("pnlAguardandoBrinco", "pnlBrinco", 2, 2, 556, 64,
                                   cores::Destaque, "Aguardando Leitura de Brinco ...");
    aguardando.fontSize = 20;
    aguardando.bold = true;
    aguardando.fontColor = cores::Azul;
    aguardando.alignment = Align::Center;
    aguardando.visible = false;
    Control& f12 = m.tecla("pnlF12", "pnlLinhaBrinco", 610, 24, "F12");
    // The key sits above its button here instead of beside it, so it takes the button's width. Its
    // 24 of height plus a gap of 2 give the button's top of 26, and 26 + 58 closes the row at 84.
    f12.width = 143;
    // Not made with botao, which fixes the top, the height and a small font for the tool bar and
    // removes the button from the tab order.
    Control confirma{.name = "btnConfirma",
                     .kind = Kind::Button,
                     .parent = "pnlLinhaBrinco",
                     .left = 610,
                     .top = 26,
                     .width = 143,
                     .height = 58,
                     .text = "Confirma"};
    confirma.fontColor = cores::Verde;
    confirma.bold = true;
    confirma.fontSize = 16;
    confirma.enabled = false;
    m.tela.add(confirma);
}

// The last animal's result, under the ear tag: the largest text of the screen, on a
// filled band, with a symbol and a word, so that it reads from across the line and
// without telling colours apart. The band spans the window (the day grid starts below
// it): "✔ EX GRAVADO SEQ 12345" keeps capitals of 63 pixels on a Full HD screen.
void MontaResultado(Montador& m) {
    // Both the band and the label inside it are marked to fill the width; 753 is just their
    // starting size.
    m.linha("pnlResultado", kAlturaResultado, cores::Branco).fillsWidth = true;
    Control& resultado =
        m.rotulo("lblResultado", "pnlResultado", 0, 0, kLarguraArea, kAlturaResultado, "", 46);
    resultado.fillsWidth = true;
    resultado.singleLine = true;
    resultado.bold = true;
    resultado.alignment = Align::Center;
    resultado.color = cores::Branco;
    resultado.fontColor = cores::Preto;
}

// 3. Messages.
void MontaMensagens(Montador& m) {
    m.linha("pnlMensagem", 60, cores::Branco);
    // Two lines in a row of 60: the operator's message from 2 to 34 and the smaller technical text
    // from 36 to 58.
    Control& mensagem = m.rotulo("lblMensagem", "pnlMensagem", 0, 2, kLarguraArea, 32, "--", 18);
    mensagem.bold = true;
    mensagem.fontColor = cores::Neutra;
    mensagem.color = cores::Branco;
    mensagem.alignment = Align::Center;
    Control& tecnica =
        m.rotulo("lblMensagemTecnica", "pnlMensagem", 0, 36, kLarguraArea, 22, "", 9);
    tecnica.fontColor = cores::Vermelho;
    tecnica.color = cores::Branco;
    tecnica.alignment = Align::Center;
}

// 4. Badge and RFID.
void MontaLinhaCracha(Montador& m) {
    m.linha("pnlLinhaCracha", 58);
    m.tecla("pnlF4", "pnlLinhaCracha", 0, 58, "F4");
    Control& cracha = m.linhaCampo("pnlLinhaCracha", 42, 420, "Crachá\\Etiqueta", "lblCracha",
                                   "pnlCracha", "edtCracha", Kind::Edit, 20);
    cracha.text = "?";
    // Covers exactly the rectangle of pnlCracha (42, 16, 420 by 40) and starts hidden. Moving or
    // resizing the badge field means changing these numbers too.
    Control& ponto2 = m.painel("pnlExecPontoCtrl2", "pnlLinhaCracha", 42, 16, 420, 40,
                               cores::Destaque, "Exec no Ponto de Ctrl #2");
    ponto2.fontSize = 16;
    ponto2.bold = true;
    ponto2.alignment = Align::Center;
    ponto2.visible = false;
    // The caption and field share a container, so the whole RFID block can be shown or hidden
    // through one control.
    m.painel("pnlIdentificadorRFIDContainer", "pnlLinhaCracha", 620, 0, 133, 58);
    m.rotulo("lblIdentificadorRFID", "pnlIdentificadorRFIDContainer", 0, 0, 133, 16,
             "Identificador RFID");
    m.painel("pnlIdentificadorRFID", "pnlIdentificadorRFIDContainer", 0, 16, 133, 40);
    Control& rfid =
        m.campo("edtIdentificadorRFID", Kind::Edit, "pnlIdentificadorRFID", 2, 2, 129, 36, 12);
    // Left disabled by campo and read-only besides: the operator does not type here.
    rfid.readOnly = true;
    rfid.upperCase = true;
    rfid.maxLength = 15;
    rfid.text = "?";
}

// The next sequence, at the right of the sex and age row; its edit box takes a
// reprint's sequence.
void MontaSequenciaAbate(Montador& m) {
    m.rotulo("lblSeqAbate", "pnlLinhaSexoIdade", 610, 0, 143, 16, "Seq. Abate");
    m.grande("lblDescricaoSeqAbate", "pnlLinhaSexoIdade", 610, 16, 143, 60, 28);
    // Lies on the same rectangle as the large sequence label and starts hidden, so the place shows
    // either the next sequence or the box for a reprint.
    Control& reimpressao =
        m.painel("PanelSequenciaAbate", "pnlLinhaSexoIdade", 610, 16, 143, 60, cores::Branco);
    reimpressao.visible = false;
    Control& sequencia =
        m.campo("edtSequenciaAbate", Kind::NumEdit, "PanelSequenciaAbate", 2, 2, 139, 56, 24);
    sequencia.alignment = Align::Right;
    // Can stay enabled from the start because its hidden parent keeps it off the screen.
    sequencia.enabled = true;
    sequencia.text = "0";
}

// 5. Sex, months, age class and the next sequence.
void MontaLinhaSexoIdade(Montador& m) {
    m.linha("pnlLinhaSexoIdade", 116);
    // The key is 56 high, the caption's 16 plus the field's 40, and not the row's 116: the legend
    // lies below the field, from 60 to 114.
    m.tecla("pnlF5", "pnlLinhaSexoIdade", 0, 56, "F5");
    Control& sexo = m.linhaCampo("pnlLinhaSexoIdade", 42, 70, "Sexo", "lblSexo", "pnlSexo",
                                 "edtSexo", Kind::Edit, 24);
    sexo.maxLength = 1;
    sexo.upperCase = true;
    sexo.alignment = Align::Center;
    Control& legendaSexo =
        m.campo("mmLegendaSexo", Kind::Memo, "pnlLinhaSexoIdade", 42, 60, 110, 54, 9);
    legendaSexo.text = "M - Macho\nF - Fêmea";
    legendaSexo.readOnly = true;
    legendaSexo.tabStop = false;
    legendaSexo.enabled = true;
    legendaSexo.fontColor = cores::Preto;
    m.rotulo("lblIdadeMeses", "pnlLinhaSexoIdade", 160, 0, 100, 16, "Idade Meses");
    m.grande("lblDescricaoIdadeMeses", "pnlLinhaSexoIdade", 160, 16, 100, 40, 24);
    m.tecla("pnlF6", "pnlLinhaSexoIdade", 270, 56, "F6");
    Control& idade = m.linhaCampo("pnlLinhaSexoIdade", 312, 70, "Idade Faixa", "lblIdadeFaixa",
                                  "pnlIdade", "edtIdade", Kind::Edit, 24);
    idade.alignment = Align::Center;
    Control& legendaIdade =
        m.campo("mmLegendaIdade", Kind::Memo, "pnlLinhaSexoIdade", 390, 0, 212, 114, 8);
    legendaIdade.text =
        "1 - Até 12 meses\n2 - 13 a 24 meses\n3 - 25 a 36 meses\n4 - 36 a 48 meses\n5 - Maior de "
        "48 meses\n6 - \n7 -\n8 -";
    legendaIdade.readOnly = true;
    legendaIdade.tabStop = false;
    legendaIdade.enabled = true;
    legendaIdade.fontColor = cores::Preto;
    // Called once pnlLinhaSexoIdade exists, since its controls name that row as their parent. It
    // fills the columns from 610 to 753, right of the age legend, which ends at 602.
    MontaSequenciaAbate(m);
}

// 6. Breed, and 7. manual disqualification.
void MontaLinhasRacaDesclassificacao(Montador& m) {
    m.linha("pnlLinhaRaca", 58);
    m.tecla("pnlF7", "pnlLinhaRaca", 0, 58, "F7");
    m.linhaCampo("pnlLinhaRaca", 42, 560, "Raça", "lblRaca", "pnlRaca", "dblkRaca",
                 Kind::LookupList, 16);

    m.linha("pnlLinhaDesclassificacao", 58);
    m.tecla("pnlF8", "pnlLinhaDesclassificacao", 0, 58, "F8");
    // A list with check marks where the breed has a plain lookup, so more than one motive can be
    // ticked.
    m.linhaCampo("pnlLinhaDesclassificacao", 42, 560, "Desclassificação Manual",
                 "lblDesclassificacao", "pnlDesclassificacao", "dblkDesclassificacao",
                 Kind::CheckList, 16)
        .dropDownRows = 6;
}

// 8. Species and stamp, and 9. typification and quality (both optional).
void MontaLinhasOpcionais(Montador& m) {
    m.linha("pnlLinhaGeneroCarimbo", 58);
    // Species and stamp each get a container with positions relative to it. The stamp's field at
    // 42 inside a container at 380 lands on 422, in line with the quality field of the row below,
    // which is placed directly on its row.
    m.painel("pnlGeneroContainer", "pnlLinhaGeneroCarimbo", 0, 0, 370, 58);
    m.tecla("pnlF9", "pnlGeneroContainer", 0, 58, "F9");
    m.linhaCampo("pnlGeneroContainer", 42, 320, "Gênero", "lblGenero", "pnlGenero", "DBLkGenero",
                 Kind::LookupList, 14);
    m.painel("pnlCarimboContainer", "pnlLinhaGeneroCarimbo", 380, 0, 373, 58);
    m.tecla("pnlF10", "pnlCarimboContainer", 0, 58, "F10");
    m.linhaCampo("pnlCarimboContainer", 42, 320, "Carimbo", "lblCarimbo", "pnlCarimbo",
                 "dblkCarimbo", Kind::LookupList, 14);

    m.linha("pnlLinhaTipificacaoQualidade", 58);
    m.tecla("pnlF1", "pnlLinhaTipificacaoQualidade", 0, 58, "F1");
    m.linhaCampo("pnlLinhaTipificacaoQualidade", 42, 320, "Tipificação", "lblTipificacao",
                 "pnlTipificacao", "DBLkTipificacao", Kind::LookupList, 14);
    m.tecla("pnlF11", "pnlLinhaTipificacaoQualidade", 380, 58, "F11");
    m.linhaCampo("pnlLinhaTipificacaoQualidade", 422, 320, "Qualidade", "lblQualidade",
                 "pnlQualidade", "DBLkQualidade", Kind::LookupList, 14);
}

// 10. The status strip, always shown: the database, the last label, the last
// EcoTrace hand-off, the readers, the station and the day's totals.
void MontaStatus(Montador& m) {
    m.linha("pnlStatus", kAlturaStatus, cores::CinzaEscuro);
    const char* estados[] = {"lblStatusBanco",    "lblStatusEtiqueta", "lblStatusEcoTrace",
                             "lblStatusLeitores", "lblStatusEstacao",  "lblTotaisDia"};
    for (int i = 0; i < 6; ++i) {
        Control& e =
            m.rotulo(estados[i], "pnlStatus", 2 + (i % 3) * 250, 1 + (i / 3) * 25, 248, 24, "", 10);
        e.bold = true;
        e.color = cores::CinzaEscuro;
        e.fontColor = cores::Branco;
        e.singleLine = true;
    }
}

// The day's generated sequences, at the right of the main area, under the result band.
void MontaQuadroSequencias(Montador& m) {
    // Wide enough for a 16-digit ear tag and the age class at a readable size.
    constexpr int kLarguraQuadro = 480;
    // Looked up by name, so MontaResultado must have run. The const view picks the read-only
    // operator[], as the band is just measured here.
    const Control& resultado = std::as_const(m.tela)["pnlResultado"];
    const int topo = resultado.top + resultado.height + 2;
    // Fixes the panel's bottom edge at 746 + kAlturaResultado + 2 + kAlturaStatus, whatever its
    // top. The 746 is not derived from the rows, so adding or resizing a row calls for adjusting
    // it here.
    const int altura = 746 + kAlturaResultado + 2 + kAlturaStatus - topo;
    Control& quadro =
        m.painel("pnlSequenciasGeradas", "", kLarguraArea, topo, kLarguraQuadro, altura);
    quadro.visible = false;
    Control& banda = m.rotulo("bndSequenciasGeradas", "pnlSequenciasGeradas", 0, 0, kLarguraQuadro,
                              22, "Sequências Geradas", 10);
    banda.bold = true;
    banda.alignment = Align::Center;
    banda.color = cores::Prata;
    Control grade{.name = "grdSequenciasGeradas",
                  .kind = Kind::Grid,
                  .parent = "pnlSequenciasGeradas",
                  .left = 0,
                  .top = 22,
                  .width = kLarguraQuadro,
                  .height = altura - 22};
    grade.readOnly = true;
    grade.tabStop = false;
    grade.color = cores::Branco;
    grade.selectionColor = cores::Selecao;
    // The column widths add up to 470 of the panel's 480; widening one means taking from another
    // or enlarging kLarguraQuadro.
    grade.columns = {{"SEQUENCIA_ABATE", "Seq.", 50},  {"NUMERO_LOTE", "Lote", 45},
                     {"NUMERO_BRINCO", "Brinco", 130}, {"SIGLA", "Habilitação", 75},
                     {"IDADE_DESCRICAO", "Idade", 75}, {"SEXO", "Sexo", 40},
                     {"RESULTADO", "Result.", 55}};
    m.tela.add(grade);
}

}  // namespace

// Builds the whole screen into the model. The order of the calls is the order of the rows from top
// to bottom, because each one takes the cursor where the last left it.
void MontaTela(ScreenModel& tela) {
    // Comes first because the tool bar code changes the exit button and menu created by the base
    // form. The width covers the rows alone: the sequences panel begins where it ends. Like the
    // panel's 746, the 668 is a literal to adjust when rows change.
    connection::TCF_Single_Form7(tela, kLarguraArea, 668 + kAlturaResultado + 2 + kAlturaStatus);
    tela.caption = kCaption;
    tela.closeButton = false;
    tela.maximizeButtons = true;
    // The rows start below the tool bar.
    Montador m{tela, connection::kAlturaBarra + 3};
    MontaBarraFerramentas(m);
    MontaLinhaLote(m);
    MontaLinhaBrinco(m);
    MontaResultado(m);
    MontaMensagens(m);
    MontaLinhaCracha(m);
    MontaLinhaSexoIdade(m);
    MontaLinhasRacaDesclassificacao(m);
    MontaLinhasOpcionais(m);
    MontaStatus(m);
    // Does not use the cursor: it takes its top from the result band, so it may come last although
    // it sits beside the rows.
    MontaQuadroSequencias(m);
}

}  // namespace controlpoint
