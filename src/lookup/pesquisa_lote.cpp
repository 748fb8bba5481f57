/*
 * Builds a modal grid of lots from one query and keeps the query's cursor on the row the operator
 * stands on, so a caller can read the chosen lot's fields straight from the query. The constructor
 * lays out the screen, AbreConsulta loads the rows, and ShowModal runs the dialog and reports the
 * choice; they are meant to be called in that order, with the query's parameters set before the
 * load. Screen events arrive by control name and are routed to a few handlers that either close
 * the screen with a result or move the cursor. Grid and query share no key: they are matched by
 * position alone.
 */
#include "pesquisa_lote.h"

#include "connection/base_forms.h"

namespace lookup {

namespace {

// Lots of the slaughter date whose purchase order belongs to the company, with the
// display texts of the suite's lot routines.
constexpr const char* kPesquisaLote = R"(
SELECT L.ID_LOTE_ABATE,
       L.SEQUENCIA SEQUENCIA_LOTE,
       L.NUMERO_LOTE,
       L.RASTREADO,
       CASE WHEN L.RASTREADO = 1 THEN 'RASTR.' ELSE '' END DESCRICAO_RASTREADO,
       SUBSTR(VELTA_PEC.PKG_LOTE_ABATE_CURRAIS(L.ID_LOTE_ABATE), 1, 40) CURRAL,
       (SELECT SUM(C.QUANTIDADE)
          FROM VELTA_PEC.RECEBIMENTO_GADO R
          JOIN VELTA_PEC.ITEM_RECEBIMENTO_GADO IT ON IT.ID_RECEBIMENTO_GADO = R.ID_RECEBIMENTO_GADO
          JOIN VELTA_PEC.LOTE_ABATE_CURRAL C ON C.ID_ITEM_RECEBIMENTO_GADO = IT.ID_ITEM_RECEBIMENTO_GADO
         WHERE R.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
           AND C.ID_LOTE_ABATE = L.ID_LOTE_ABATE) QUANTIDADE_CABECAS,
       COALESCE((SELECT SUM(C.QUANTIDADE)
                   FROM VELTA_PEC.RECEBIMENTO_GADO R
                   JOIN VELTA_PEC.ITEM_RECEBIMENTO_GADO IT ON IT.ID_RECEBIMENTO_GADO = R.ID_RECEBIMENTO_GADO
                   JOIN VELTA_PEC.ESPECIE_GADO E ON E.ID_ESPECIE_GADO = IT.ID_ESPECIE_GADO
                   JOIN VELTA_PEC.LOTE_ABATE_CURRAL C ON C.ID_ITEM_RECEBIMENTO_GADO = IT.ID_ITEM_RECEBIMENTO_GADO
                  WHERE R.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
                    AND C.ID_LOTE_ABATE = L.ID_LOTE_ABATE
                    AND E.SEXO = 'M'), 0) QTDE_MACHO,
       COALESCE((SELECT SUM(C.QUANTIDADE)
                   FROM VELTA_PEC.RECEBIMENTO_GADO R
                   JOIN VELTA_PEC.ITEM_RECEBIMENTO_GADO IT ON IT.ID_RECEBIMENTO_GADO = R.ID_RECEBIMENTO_GADO
                   JOIN VELTA_PEC.ESPECIE_GADO E ON E.ID_ESPECIE_GADO = IT.ID_ESPECIE_GADO
                   JOIN VELTA_PEC.LOTE_ABATE_CURRAL C ON C.ID_ITEM_RECEBIMENTO_GADO = IT.ID_ITEM_RECEBIMENTO_GADO
                  WHERE R.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
                    AND C.ID_LOTE_ABATE = L.ID_LOTE_ABATE
                    AND E.SEXO = 'F'), 0) QTDE_FEMEA,
       (SELECT COUNT(*)
          FROM VELTA_PEC.REGISTRO_ABATE RA
         WHERE RA.ID_LOTE_ABATE = L.ID_LOTE_ABATE
           AND RA.DATA_ABATE = :DATA_ABATE) QUANTIDADE_CABECAS_ABATIDAS,
       L.ID_ORDEM_COMPRA_GADO,
       SUBSTR(COALESCE(VELTA_PEC.PKG_LOTE_ABATE_NOME_PECUARISTA_LOTE(L.ID_LOTE_ABATE),
                       CASE WHEN O.ID_ENTIDADE_PROPRIETARIO IS NULL THEN AC.NOME END,
                       VELTA_PEC.PKG_LOTE_ABATE_NOME_PECUARISTA(O.ID_ORDEM_COMPRA_GADO)), 1, 200) PECUARISTA,
       SUBSTR(COALESCE(VELTA_PEC.PKG_LOTE_ABATE_PROPRIEDADE_RURAL_LOTE(L.ID_LOTE_ABATE),
                       VELTA_PEC.PKG_LOTE_ABATE_PROPRIEDADE_RURAL(O.ID_ORDEM_COMPRA_GADO)), 1, 200) PROCEDENCIA,
       PR.DESCRICAO PROPRIEDADE_RURAL,
       D.SIGLA SIGLA_DESTINO,
       D.UTILIZA_CRONOLOGIA DESTINO_UTILIZA_CRONOLOGIA,
       D.FORMA_CLASSIFICACAO_CRONOLOGIA,
       D.EXIGENCIA_CRONOLOGIA,
       D.MES_MININO_CRONOLOGIA,
       D.MES_MAXIMO_CRONOLOGIA,
       D.MOTIVO_DESCLASS_CRONOLOGIA,
       (SELECT COUNT(DISTINCT IT.ID_ESPECIE_GADO)
          FROM VELTA_PEC.RECEBIMENTO_GADO R
          JOIN VELTA_PEC.ITEM_RECEBIMENTO_GADO IT ON IT.ID_RECEBIMENTO_GADO = R.ID_RECEBIMENTO_GADO
          JOIN VELTA_PEC.LOTE_ABATE_CURRAL C ON C.ID_ITEM_RECEBIMENTO_GADO = IT.ID_ITEM_RECEBIMENTO_GADO
         WHERE R.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
           AND C.ID_LOTE_ABATE = L.ID_LOTE_ABATE) QUANTIDADE_ESPECIE,
       SUBSTR(VELTA_PEC.PKG_ESPECIE_GADO_ESPECIE_GADO(O.ID_ORDEM_COMPRA_GADO, NULL, L.ID_LOTE_ABATE), 1, 200) ESPECIE,
       L.ID_DESTINO_ABATE_REBAIXADO,
       COALESCE(DR.SIGLA, D.SIGLA) SIGLA_DESTINO_REBAIXADA,
       CASE WHEN COALESCE(P.IMPRIMIR_ETIQUETA_COURO_P1, 0) = 0 THEN 0
            ELSE COALESCE(O.IMPRIMIR_ETIQUETA_COURO, 0)
       END IMPRIMIR_ETIQUETA_COURO
  FROM (SELECT LA.ID_LOTE_ABATE, LA.SEQUENCIA, LA.NUMERO_LOTE, LA.RASTREADO, LA.ID_ORDEM_COMPRA_GADO,
               LA.ID_DESTINO_ABATE,
               VELTA_PEC.PKG_HISTORICO_ANOMALIA_DIA_RETORNA_PROXIMA_PROCEDENCIA(0, 0, LA.ID_LOTE_ABATE)
                 ID_DESTINO_ABATE_REBAIXADO
          FROM VELTA_PEC.LOTE_ABATE LA
         WHERE LA.DATA = :DATA_ABATE) L
  JOIN VELTA_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
  JOIN VELTA_PEC.PARAMETROS P ON P.CODIGO_EMPRESA = O.CODIGO_EMPRESA
  LEFT JOIN VELTA_VEN.ENTIDADE AC ON AC.ID_ENTIDADE = O.ID_ENTIDADE_ACESSOR
  LEFT JOIN VELTA_PEC.PROPRIEDADE_RURAL PR ON PR.ID_PROPRIEDADE_RURAL = O.ID_PROPRIEDADE_RURAL
  LEFT JOIN VELTA_PEC.DESTINO_ABATE D ON D.ID_DESTINO_ABATE = L.ID_DESTINO_ABATE
  LEFT JOIN VELTA_PEC.DESTINO_ABATE DR ON DR.ID_DESTINO_ABATE = L.ID_DESTINO_ABATE_REBAIXADO
 WHERE O.CODIGO_EMPRESA = :EMPRESA
 ORDER BY L.SEQUENCIA, L.NUMERO_LOTE)";

// Used for the width of both buttons and for the left edge of B_Ok, so a change here moves and
// resizes them together.
constexpr int kLarguraBotao = 130;

// Ties a grid column to the query: campo is the name AbreConsulta passes to value(), so it must
// match a column or alias selected in kPesquisaLote.
struct Coluna {
    const char* campo;
    const char* titulo;
    int largura;
};

// The order here is the order on screen. Headings need not echo the field: "Cidade" shows
// PROCEDENCIA, while "Procedência" shows SIGLA_DESTINO_REBAIXADA. The widths add up to 1020 of the
// grid's 1060, which leaves 40 for a new or wider column.
constexpr Coluna kColunas[] = {
    {"SEQUENCIA_LOTE", "Seq", 45},
    {"NUMERO_LOTE", "Lote", 55},
    {"CURRAL", "Curral", 110},
    {"ID_ORDEM_COMPRA_GADO", "O.C.", 60},
    {"PECUARISTA", "Pecuarista", 220},
    {"PROCEDENCIA", "Cidade", 150},
    {"QUANTIDADE_CABECAS", "Quantidade", 85},
    {"DESCRICAO_RASTREADO", " ", 55},
    {"SIGLA_DESTINO_REBAIXADA", "Procedência", 90},
    {"ESPECIE", "Espécie", 150},
};

}  // namespace

TF_PontoControlePesquisaLote::TF_PontoControlePesquisaLote(db::Connection& connection)
    : Q_PesquisaLote(connection, kPesquisaLote) {
    using namespace ui;
    // Must come first: B_Sair is only adjusted below, not added here, so the base form has to have
    // set it up.
    connection::TCF_Single_Form7(tela, 1060, 460);
    tela.caption = "Pesquisa Lote";
    // Wide enough for "<F11> Cancela" in the plant's larger fonts too.
    tela["B_Sair"].text = "<F11> &Cancela";
    tela["B_Sair"].width = kLarguraBotao;
    // The left edge works out as 10 + 130 = 140.
    Control ok{.name = "B_Ok",
               .kind = Kind::Button,
               .parent = "ToolBar1",
               .left = 10 + kLarguraBotao,
               .top = 0,
               .width = kLarguraBotao,
               .height = 26,
               .text = "<F12> &Ok",
               .hint = "Fechar a janela"};
    // Tab skips this button; from the keyboard, FormKeyDown reaches it through Enter.
    ok.tabStop = false;
    ok.tag = 3;
    tela.add(ok);
    // Fills the form below the toolbar. The 1060 and 460 repeat the form size given above, so the
    // two places must change together.
    Control grade{.name = "gridLotes",
                  .kind = Kind::Grid,
                  .left = 0,
                  .top = connection::kAlturaBarra,
                  .width = 1060,
                  .height = 460 - connection::kAlturaBarra};
    grade.readOnly = true;
    grade.color = cores::Branco;
    grade.fontSize = 11;
    // AbreConsulta later reads these columns back from the grid to decide which fields to fetch.
    for (const Coluna& c : kColunas) grade.columns.push_back({c.campo, c.titulo, c.largura});
    tela.add(grade);
    // Comes after the add, since the focus is given by the grid's name.
    tela.setFocus("gridLotes");
}

// DATA_ABATE and EMPRESA must have their values before this call. Every record becomes one row,
// none skipped or reordered, so grid row i is the query's record i; SincronizaCursor depends on
// that.
void TF_PontoControlePesquisaLote::AbreConsulta() {
    Q_PesquisaLote.open();
    ui::Control& grade = tela["gridLotes"];
    grade.rows.clear();
    for (Q_PesquisaLote.first(); !Q_PesquisaLote.eof(); Q_PesquisaLote.next()) {
        std::vector<std::string> linha;
        // Walking the grid's own columns keeps each cell under its heading, whatever order the
        // query selects them in.
        for (const auto& coluna : grade.columns)
            linha.push_back(Q_PesquisaLote.value(coluna.field).toText());
        grade.rows.push_back(std::move(linha));
    }
    // The loop leaves the cursor past the last record, so it goes back to match the selected row
    // 0. With no rows the index is -1, meaning nothing is selected.
    Q_PesquisaLote.first();
    grade.itemIndex = grade.rows.empty() ? -1 : 0;
}

bool TF_PontoControlePesquisaLote::ShowModal(ui::Dialogs& dialogs) {
    // Clears what an earlier showing left behind, so an old OK or close request cannot count for
    // this one.
    tela.modalResult = 0;
    tela.closeRequested = false;
    dialogs.showModal(tela, *this);
    // Runs after a cancel too, so the cursor matches the grid's final row however the dialog
    // ended.
    SincronizaCursor();
    return tela.modalResult == ui::resultado::Ok;
}

// Reaches the row by stepping from the first record: itemIndex 3 takes three next() calls and
// lands on the fourth. An index of 0 or -1 takes no step, and the end of the data stops the walk
// early. The cost grows with the row number.
void TF_PontoControlePesquisaLote::SincronizaCursor() {
    const int linha = tela["gridLotes"].itemIndex;
    Q_PesquisaLote.first();
    for (int i = 0; i < linha && !Q_PesquisaLote.eof(); ++i) Q_PesquisaLote.next();
}

// Enter accepts and Escape cancels, each only while its button is enabled; otherwise the key
// passes through unchanged.
void TF_PontoControlePesquisaLote::FormKeyDown(int& key) {
    if (key == ui::teclas::Enter && tela["B_Ok"].enabled) {
        // The key is a reference, so zeroing it tells the caller that it has been used up.
        key = 0;
        B_OkClick();
    } else if (key == ui::teclas::Escape && tela["B_Sair"].enabled) {
        key = 0;
        B_SairClick();
    }
}

// ShowModal returns true for this result alone; the Cancel set by B_SairClick makes it false.
void TF_PontoControlePesquisaLote::B_OkClick() {
    tela.close(ui::resultado::Ok);
}
void TF_PontoControlePesquisaLote::B_SairClick() {
    tela.close(ui::resultado::Cancel);
}
void TF_PontoControlePesquisaLote::gridLotesDblClick() {
    B_OkClick();
}

// The control's name is ignored, so the keys work the same wherever the focus is.
void TF_PontoControlePesquisaLote::keyDown(const std::string&, int& key, ui::Modifiers) {
    FormKeyDown(key);
}

// Follows each reported row change, so the query's fields describe the current lot even while the
// dialog is open.
void TF_PontoControlePesquisaLote::change(const std::string& control) {
    if (control == "gridLotes") SincronizaCursor();
}

// Sair1 takes the same path as the cancel button; names not listed do nothing.
void TF_PontoControlePesquisaLote::click(const std::string& control) {
    if (control == "B_Ok")
        B_OkClick();
    else if (control == "B_Sair" || control == "Sair1")
        B_SairClick();
}

// Checks the name so that a double click on another control does not accept the lot.
void TF_PontoControlePesquisaLote::doubleClick(const std::string& control) {
    if (control == "gridLotes") gridLotesDblClick();
}

}  // namespace lookup
