/*
 * Lets the user search a SELECT given by the caller and pick from its rows in a modal grid. The
 * statement is kept as a list of lines in which two SQL comments mark where the filter and the
 * sort begin; searching and sorting rewrite the lines at a marker, and Reabre joins, binds and
 * runs them. Open prepares the lines, fills the grid and shows the window, while key and click
 * events lead to a new search or to closing. The result is read from the query by grid row, so the
 * grid must be refilled after a reopening and the query closed last.
 */
#include "lookup/pesquisa_global.h"

#include <cctype>

#include "connection/base_forms.h"
#include "platform/db/text_case.h"
#include "platform/sys/text.h"

namespace lookup {

using namespace ui;
using db::Value;

namespace {

constexpr const char* kWhere = "/* Clausula WHERE */";
constexpr const char* kOrderBy = "/* Clausula ORDER BY */";
constexpr const char* kGrade = "DBGrid1";
// Positions matter: the first three entries are the LIKE operators, which FiltroDaBarra recognises
// by an index below 3, and the default operator given to Open counts from 1 in this order.
const char* const kOperadores[] = {"Iniciado", "Finalizado", "Contendo", "=", "<",
                                   "<=",       ">",          ">=",       "<>"};

using sys::trimmed;
using sys::upper;
std::string identificador(const std::string& nome) {
    return sys::sqlIdentifier(nome);
}

std::string junta(const std::vector<std::string>& linhas) {
    std::string s;
    for (const std::string& l : linhas) s += l + "\n";
    return s;
}

}  // namespace

// Builds what both dialogs have in common; the derived constructor adds the grid under the name in
// grade_. That member keeps the pointer, so the name must outlive the dialog, as the constants
// passed here do.
PesquisaBase::PesquisaBase(db::Connection& c, Dialogs& dialogs, const char* grade)
    : c_(c), dialogs_(dialogs), dados_(c), grade_(grade) {
    connection::TCF_Single_Form7(tela, 760, 520);
    tela.caption = "Pesquisa ";
    tela["B_Sair"].visible = false;
    tela.add(connection::BotaoDaBarra("B_OK", "&OK", "", 1, 3));
    tela.add(connection::BotaoDaBarra("B_Cancela", "&Cancela", "", 76, 4));
    Control localiza =
        connection::BotaoDaBarra("B_Localiza", "&Localizar", "Localiza um registro", 151, 5);
    localiza.enabled = false;
    tela.add(localiza);
    const int topo = connection::kAlturaBarra + 2;
    Control barra{
        .name = "Panel1", .kind = Kind::Panel, .left = 0, .top = topo, .width = 760, .height = 60};
    barra.tabStop = false;
    tela.add(barra);
    Control colunas{.name = "ComboBox1",
                    .kind = Kind::LookupList,
                    .parent = "Panel1",
                    .left = 5,
                    .top = 5,
                    .width = 200,
                    .height = 24};
    tela.add(colunas);
    Control operadores{.name = "ComboBox2",
                       .kind = Kind::LookupList,
                       .parent = "Panel1",
                       .left = 210,
                       .top = 5,
                       .width = 110,
                       .height = 24};
    for (const char* o : kOperadores) operadores.items.push_back({o, o});
    tela.add(operadores);
    tela.add({.name = "Word_Search",
              .kind = Kind::Edit,
              .parent = "Panel1",
              .left = 325,
              .top = 5,
              .width = 425,
              .height = 24});
    int x = 5;
    for (auto [nome, texto] :
         {std::pair{"RadioMaiuscula", "&Maiúsculas"}, std::pair{"RadioMinuscula", "Mi&núsculas"},
          std::pair{"RadioIdentico", "&Idêntico"}}) {
        Control r{.name = nome,
                  .kind = Kind::RadioButton,
                  .parent = "Panel1",
                  .left = x,
                  .top = 33,
                  .width = 130,
                  .height = 22,
                  .text = texto};
        r.checked = std::string(nome) == "RadioMaiuscula";
        tela.add(r);
        x += 135;
    }
    // Order matters: TF_PesquisaGlobal7::Open shows or hides the search entry through index 0.
    tela.contextMenu = {{"Pesquisar1", "&Localizar", true, ""},
                        {"OK1", "OK", true, ""},
                        {"Cancela1", "Cancela", true, ""}};
}

// Stores the value to bind in valorPesquisa_ and returns SQL that refers to it by parameter, so
// the typed text stays out of the statement. For ana, Iniciado binds ana%, Finalizado %ana and
// Contendo %ana%. An empty value with Contendo binds %%, which matches any non-null text.
std::string PesquisaBase::Predicado(const std::string& operador, const std::string& valor) {
    const std::string v = trimmed(valor);
    temValor_ = true;
    if (operador == "Contendo") {
        valorPesquisa_ = "%" + v + "%";
        return "LIKE :VALOR_PESQUISA";
    }
    if (operador == "Iniciado") {
        valorPesquisa_ = v + "%";
        return "LIKE :VALOR_PESQUISA";
    }
    if (operador == "Finalizado") {
        valorPesquisa_ = "%" + v;
        return "LIKE :VALOR_PESQUISA";
    }
    // Only the operators of the list reach here.
    bool conhecido = false;
    for (const char* o : kOperadores) conhecido = conhecido || operador == o;
    valorPesquisa_ = v;
    // An operator outside the list is replaced by =, so the returned SQL is built from known
    // operators alone.
    return (conhecido ? operador : std::string("=")) + " :VALOR_PESQUISA";
}

// Keeps the last match, because the caller's SQL comes earlier in the list and may hold the same
// marker text. Returns linhas_.size() when the marker is absent.
std::size_t PesquisaBase::LinhaMarcador(const char* marcador) const {
    std::size_t achou = linhas_.size();
    for (std::size_t i = 0; i < linhas_.size(); ++i)
        if (linhas_[i].find(marcador) != std::string::npos) achou = i;
    return achou;
}

// Looks the column up by name because the grid leaves some query columns out, so positions differ.
// The match is case-sensitive and the first of equal names wins; campo must name a column of the
// open query, as the grid's field names do.
const Value& PesquisaBase::Celula(std::size_t r, const std::string& campo) const {
    std::size_t k = 0;
    while (k < dados_.columns().size() && dados_.columns()[k].name != campo) ++k;
    return dados_.valueAt(r, k);
}

std::string PesquisaBase::ColunaEscolhida() const {
    const Control& c = tela["ComboBox1"];
    return c.itemIndex >= 0 && c.itemIndex < static_cast<int>(c.items.size())
               ? c.items[static_cast<std::size_t>(c.itemIndex)].text
               : std::string();
}

void PesquisaBase::FiltroDaBarra() {
    const std::size_t w = LinhaMarcador(kWhere);
    const std::size_t o = LinhaMarcador(kOrderBy);
    if (w < o && o <= linhas_.size())
        linhas_.erase(linhas_.begin() + static_cast<long>(w),
                      linhas_.begin() + static_cast<long>(o));
    const std::size_t onde = std::min(w, linhas_.size());
    std::string texto = tela["Word_Search"].text;
    std::string coluna = identificador(ColunaEscolhida());
    const Control& op0 = tela["ComboBox2"];
    // PostgreSQL has no LIKE for number columns, so these three operators need the cast even when
    // case is left as typed. The column stays uncast when RadioIdentico is combined with one of
    // the comparison operators.
    const bool like = op0.itemIndex >= 0 && op0.itemIndex < 3;
    // A number column searched as text is read as text, as the suite's database did.
    if (like || !tela["RadioIdentico"].checked) coluna = "CAST(" + coluna + " AS VARCHAR(4000))";
    // Case is folded by the module's own functions, accented letters included: the
    // engines' upper() folds ASCII only on SQLite, and on PostgreSQL whatever the
    // database's character type says. The typed value goes through the same function
    // as the column, so both sides fold alike on either engine.
    std::string dobra;
    if (tela["RadioMaiuscula"].checked) {
        texto = db::textcase::upper(texto);
        dobra = "velta.cp_maiusculas";
    } else if (tela["RadioMinuscula"].checked) {
        texto = db::textcase::lower(texto);
        dobra = "velta.cp_minusculas";
    }
    const Control& op = tela["ComboBox2"];
    const std::string operador = op.itemIndex >= 0
                                     ? op.items[static_cast<std::size_t>(op.itemIndex)].text
                                     : std::string("Contendo");
    std::string comparacao = Predicado(operador, texto);
    // Wraps both sides of the comparison. For a column NOME, Contendo and ana in capitals, the
    // bound value is %ANA% and the condition reads fold(CAST(NOME AS VARCHAR(4000))) LIKE
    // fold(:VALOR_PESQUISA), with fold standing for the function chosen above.
    if (!dobra.empty()) {
        coluna = dobra + "(" + coluna + ")";
        const std::string parametro = ":VALOR_PESQUISA";
        // The parameter name ends each form that Predicado returns, so rfind finds it; replace
        // would throw on npos.
        comparacao.replace(comparacao.rfind(parametro), parametro.size(),
                           dobra + "(" + parametro + ")");
    }
    linhas_.insert(linhas_.begin() + static_cast<long>(onde), kWhere);
    linhas_.insert(linhas_.begin() + static_cast<long>(onde) + 1,
                   "WHERE " + coluna + " " + comparacao);
}

// The parameter is looked for first because the statement has no VALOR_PESQUISA until a search
// adds its condition. From then on the stored value is bound again at each reopening, which keeps
// the filter when the user sorts.
void PesquisaBase::Reabre() {
    dados_.close();
    dados_.setSql(junta(linhas_));
    for (const db::Param& p : dados_.params())
        if (p.name == "VALOR_PESQUISA") dados_.param(p.name).setText(valorPesquisa_);
    dados_.open();
}

void PesquisaBase::B_OKClick() {
    tela.close(resultado::Ok);
}
void PesquisaBase::B_CancelaClick() {
    tela.close(resultado::Cancel);
}

void PesquisaBase::B_LocalizaClick() {
    // F3 arrives here even when the button is hidden, so this flag is what stops a search in the
    // pgSingle style.
    if (!pesquisando_) return;
    Localiza();
}

void PesquisaBase::keyDown(const std::string& control, int& key, Modifiers) {
    if (key == teclas::F3) {
        key = 0;
        B_LocalizaClick();
    } else if (key == teclas::Enter) {
        key = 0;
        if (control == "Word_Search") {
            B_LocalizaClick();
            // A search that leaves one row may already have asked to close; the grid gets the
            // focus when the user still has to choose.
            if (!tela.closeRequested) tela.setFocus(grade_);
        } else {
            Confirma();
        }
    } else if (key == teclas::Escape) {
        key = 0;
        B_CancelaClick();
    }
}

void PesquisaBase::change(const std::string& control) {
    if (control == "Word_Search") tela["B_Localiza"].enabled = !tela["Word_Search"].text.empty();
    for (const char* radio : {"RadioMaiuscula", "RadioMinuscula", "RadioIdentico"}) {
        // The three case options are one choice.
        if (control == radio && tela[radio].checked)
            for (const char* outro : {"RadioMaiuscula", "RadioMinuscula", "RadioIdentico"})
                tela[outro].checked = std::string(outro) == radio;
    }
}

void PesquisaBase::click(const std::string& control) {
    if (control == "B_OK" || control == "OK1")
        Confirma();
    else if (control == "B_Cancela" || control == "Cancela1")
        B_CancelaClick();
    else if (control == "B_Localiza" || control == "Pesquisar1")
        B_LocalizaClick();
}

void PesquisaBase::titleClick(const std::string&, int column) {
    TituloClicado(column);
}

void PesquisaBase::doubleClick(const std::string& control) {
    if (control == grade_) Confirma();
}

TF_PesquisaGlobal7::TF_PesquisaGlobal7(db::Connection& c, Dialogs& dialogs)
    : PesquisaBase(c, dialogs, kGrade) {
    Control grade{.name = kGrade,
                  .kind = Kind::Grid,
                  .left = 0,
                  .top = connection::kAlturaBarra + 64,
                  .width = 760,
                  .height = 520 - connection::kAlturaBarra - 64};
    grade.readOnly = true;
    grade.color = cores::Branco;
    tela.add(grade);
}

// Runs the statement, then blocks in the dialog until it closes. resultField, defaultField and
// defaultOperator count from 1. The caller's SQL is a single entry of linhas_, so the WHERE marker
// starts at index 3 and the ORDER BY marker at index 4.
std::optional<Value> TF_PesquisaGlobal7::Open(const std::string& sql, int resultField,
                                              int defaultField, int defaultOperator, pgStyle style,
                                              const std::string& orderField) {
    temValor_ = false;
    // The derived table is named: PostgreSQL 15 requires it.
    linhas_ = {"SELECT * FROM (", sql, ") PESQUISA", kWhere, kOrderBy};
    if (!trimmed(orderField).empty())
        linhas_.push_back("ORDER BY " + identificador(trimmed(orderField)));
    Reabre();
    pesquisando_ = style == pgStyle::pgWordSearch;
    tela["B_Localiza"].visible = pesquisando_;
    tela["Panel1"].visible = pesquisando_;
    tela.contextMenu[0].visible = pesquisando_;
    if (pesquisando_) {
        Control& colunas = tela["ComboBox1"];
        colunas.items.clear();
        for (const auto& col : dados_.columns()) colunas.items.push_back({col.name, col.name});
        colunas.itemIndex = defaultField - 1;
        // The name is taken while the list still matches the query, since erasing ROWID shifts
        // positions. With columns ROWID, CODIGO, NOME and defaultField 3, index 2 gives NOME,
        // which is found again at index 1 after the erase. A default that points at ROWID finds no
        // match and leaves -1.
        std::string escolhida = ColunaEscolhida();
        std::erase_if(colunas.items, [](const ListItem& i) { return upper(i.text) == "ROWID"; });
        colunas.itemIndex = -1;
        for (std::size_t i = 0; i < colunas.items.size(); ++i)
            if (colunas.items[i].text == escolhida) colunas.itemIndex = static_cast<int>(i);
        tela["ComboBox2"].itemIndex = defaultOperator - 1;
    }
    // Columns come first, because PreencheLinhas builds each row from grade.columns.
    PreencheColunas();
    PreencheLinhas();
    tela.setFocus(pesquisando_ ? "Word_Search" : kGrade);
    // The same dialog object can be opened again, so the previous answer is cleared before
    // showModal.
    tela.modalResult = 0;
    tela.closeRequested = false;
    dialogs_.showModal(tela, *this);
    std::optional<Value> valor;
    // Rows are filled in query order, so the grid index is also the row number in dados_.
    // resultField is checked against the query's columns rather than the grid's, which is why
    // ROWID counts.
    const int linha = tela[kGrade].itemIndex;
    if (tela.modalResult == resultado::Ok && linha >= 0 &&
        linha < static_cast<int>(dados_.recordCount()) && resultField >= 1 &&
        resultField <= static_cast<int>(dados_.columns().size()))
        valor = dados_.valueAt(static_cast<std::size_t>(linha),
                               static_cast<std::size_t>(resultField - 1));
    dados_.close();
    return valor;
}

void TF_PesquisaGlobal7::PreencheColunas() {
    Control& grade = tela[kGrade];
    grade.columns.clear();
    for (const auto& col : dados_.columns())
        if (upper(col.name) != "ROWID") grade.columns.push_back({col.name, col.name, 120});
}

void TF_PesquisaGlobal7::PreencheLinhas() {
    Control& grade = tela[kGrade];
    grade.rows.clear();
    for (std::size_t r = 0; r < dados_.recordCount(); ++r) {
        std::vector<std::string> linha;
        for (const GridColumn& col : grade.columns) {
            const Value& v = Celula(r, col.field);
            linha.push_back(v.isNull() ? "" : v.toText());
        }
        grade.rows.push_back(std::move(linha));
    }
    grade.itemIndex = grade.rows.empty() ? -1 : 0;
    tela.touch();
}

void TF_PesquisaGlobal7::Localiza() {
    FiltroDaBarra();
    Reabre();
    PreencheLinhas();
    // PreencheLinhas has just selected row 0, so closing here returns the single hit without
    // another key press.
    if (dados_.recordCount() == 1) B_OKClick();
}

// coluna counts grid columns, which exclude ROWID, so the name is read from the grid. Whatever
// follows the ORDER BY marker is replaced by this one sort, including the order given to Open.
void TF_PesquisaGlobal7::TituloClicado(int coluna) {
    const Control& grade = tela[kGrade];
    if (coluna < 0 || coluna >= static_cast<int>(grade.columns.size())) return;
    const std::size_t o = LinhaMarcador(kOrderBy);
    if (o < linhas_.size()) linhas_.erase(linhas_.begin() + static_cast<long>(o), linhas_.end());
    // Put back so that the next title click and FiltroDaBarra can still find where the sort
    // begins.
    linhas_.push_back(kOrderBy);
    linhas_.push_back("ORDER BY " +
                      identificador(grade.columns[static_cast<std::size_t>(coluna)].field));
    Reabre();
    PreencheLinhas();
}

namespace {

constexpr const char* kGradeReport = "cxGrid1DBTableView1";

}  // namespace

TF_PesquisaGlobal7Report::TF_PesquisaGlobal7Report(db::Connection& c, Dialogs& dialogs)
    : PesquisaBase(c, dialogs, kGradeReport) {
    const int topo = connection::kAlturaBarra + 64;
    Control ativo{.name = "pnlAtivo",
                  .kind = Kind::Panel,
                  .left = 0,
                  .top = topo,
                  .width = 300,
                  .height = 28};
    ativo.tabStop = false;
    tela.add(ativo);
    Control ativos{.name = "chkAtivos",
                   .kind = Kind::CheckBox,
                   .parent = "pnlAtivo",
                   .left = 5,
                   .top = 3,
                   .width = 120,
                   .height = 22,
                   .text = "Ativos"};
    ativos.checked = true;
    tela.add(ativos);
    tela.add({.name = "chkInativos",
              .kind = Kind::CheckBox,
              .parent = "pnlAtivo",
              .left = 130,
              .top = 3,
              .width = 120,
              .height = 22,
              .text = "Inativos"});
    Control multipla{.name = "pnlMultiplasSelecao",
                     .kind = Kind::Panel,
                     .left = 305,
                     .top = topo,
                     .width = 455,
                     .height = 28};
    multipla.tabStop = false;
    tela.add(multipla);
    int x = 5;
    for (auto [nome, dica] : {std::pair{"b_SelecionarTodos", "Selecionar Todos"},
                              std::pair{"b_DesmarcarTodos", "Desmarcar Todos"},
                              std::pair{"b_InverterSelecao", "Inverter Seleção"}}) {
        tela.add({.name = nome,
                  .kind = Kind::Button,
                  .parent = "pnlMultiplasSelecao",
                  .left = x,
                  .top = 1,
                  .width = 140,
                  .height = 26,
                  .text = dica,
                  .hint = dica});
        x += 145;
    }
    Control grade{.name = kGradeReport,
                  .kind = Kind::Grid,
                  .left = 0,
                  .top = topo + 30,
                  .width = 760,
                  .height = 520 - topo - 30};
    grade.color = cores::Branco;
    grade.selectionColor = Rgb{10, 36, 106};
    tela.add(grade);
}

// Rebuilds the lines from the caller's SQL and runs them, which drops the earlier search and flag
// conditions. The two marker texts have to equal kWhere and kOrderBy, because FiltroDaBarra
// searches for those.
void TF_PesquisaGlobal7Report::BaseStatement() {
    temValor_ = false;
    linhas_ = {"SELECT T.*  FROM (", parametrosPesquisa.Sql, ") T ", "/* Clausula WHERE */",
               "/* Clausula ORDER BY */"};
    Reabre();
}

// Rebuilds columns, rows and colours from the open query. SEL appears only with multiple
// selection, under an empty title and with X for 1. The flag column is left out of the grid, but
// LinhaInativa still reads it from the query.
void TF_PesquisaGlobal7Report::MostraLinhas() {
    Control& grade = tela[kGradeReport];
    const int atual = grade.itemIndex;
    grade.columns.clear();
    grade.rowColors.clear();
    for (const auto& col : dados_.columns()) {
        if (!ativo_.empty() && upper(col.name) == upper(ativo_)) continue;
        const bool sel = multipla_ && upper(col.name) == "SEL";
        if (!multipla_ && upper(col.name) == "SEL") continue;
        grade.columns.push_back({col.name, sel ? "" : col.name, sel ? 40 : 120});
        if (grade.columns.size() >= 10) break;  // the grid shows SEL and nine data columns
    }
    grade.rows.clear();
    for (std::size_t r = 0; r < dados_.recordCount(); ++r) {
        std::vector<std::string> linha;
        for (const GridColumn& col : grade.columns) {
            const Value& v = Celula(r, col.field);
            std::string texto = v.isNull() ? "" : v.toText();
            if (multipla_ && upper(col.field) == "SEL") texto = texto == "1" ? "X" : "";
            linha.push_back(texto);
        }
        grade.rows.push_back(std::move(linha));
        // Inactive rows in red while the filter is shown; the current row white on blue.
        grade.rowColors.push_back(LinhaInativa(r) ? cores::Vermelho : cores::Preto);
    }
    // The old index is clamped to the new rows: 7 with three rows left becomes 2, and -1 becomes
    // 0.
    grade.itemIndex = grade.rows.empty()
                          ? -1
                          : std::min(std::max(atual, 0), static_cast<int>(grade.rows.size()) - 1);
    tela.touch();
}

// A null flag counts as inactive. The answer is false while the filter panel is hidden or the
// query lacks the column.
bool TF_PesquisaGlobal7Report::LinhaInativa(std::size_t linha) const {
    if (!tela["pnlAtivo"].visible || ativo_.empty() || !dados_.hasField(ativo_)) return false;
    std::size_t k = 0;
    while (k < dados_.columns().size() && upper(dados_.columns()[k].name) != upper(ativo_)) ++k;
    const Value& v = dados_.valueAt(linha, k);
    return v.isNull() || v.toText() != "1";
}

void TF_PesquisaGlobal7Report::Localiza() {
    if (tela["pnlAtivo"].visible && !tela["chkAtivos"].checked && !tela["chkInativos"].checked) {
        dialogs_.warning("Informe uma das situações, \"Ativo\" ou \"Inativo\" !");
        return;
    }
    // The order is fixed: BaseStatement clears the former conditions, FiltroDaBarra supplies the
    // WHERE, and the flag condition can then begin with AND. That line lands after the ORDER BY
    // marker, which works because the marker is an SQL comment and this dialog adds no sort.
    BaseStatement();
    FiltroDaBarra();
    if (tela["pnlAtivo"].visible) {
        // With both boxes ticked no condition is added, so rows with a null flag can turn up; = 1
        // and = 0 both exclude them.
        const bool a = tela["chkAtivos"].checked, i = tela["chkInativos"].checked;
        // The flag column's name comes from the caller's code; a name that is not a plain
        // identifier is quoted so that it can only name a column.
        const bool simples =
            !ativo_.empty() &&
            ativo_.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                std::string::npos;
        const std::string coluna = simples ? ativo_ : identificador(ativo_);
        if (a && !i)
            linhas_.push_back(" AND " + coluna + " = 1 ");
        else if (i && !a)
            linhas_.push_back(" AND " + coluna + " = 0 ");
    }
    Reabre();
    MostraLinhas();
    // Ticking a box may leave one row while the user is still setting the filter, so that path
    // does not confirm.
    if (!vAtualizandoCheck && dados_.recordCount() == 1) B_OKClick();
}

void TF_PesquisaGlobal7Report::chkAtivosClick() {
    vAtualizandoCheck = true;
    Localiza();
    vAtualizandoCheck = false;
}

void TF_PesquisaGlobal7Report::chkInativosClick() {
    chkAtivosClick();
}

// Writes SEL row by row through the query's cursor. A modo other than 1 and 0 inverts: 1 becomes 0
// and anything else becomes 1.
void TF_PesquisaGlobal7Report::Marca(int modo) {
    if (dados_.recordCount() == 0 || !dados_.hasField("SEL")) return;
    const std::size_t atual = dados_.recNo();
    for (dados_.first(); !dados_.eof(); dados_.next()) {
        const bool marcado = dados_.value("SEL").toText() == "1";
        dados_.setValue("SEL", Value(modo == 1 ? 1 : modo == 0 ? 0 : (marcado ? 0 : 1)));
    }
    // The walk moved the cursor, so it is led back by stepping atual times from the first row.
    dados_.first();
    for (std::size_t i = 0; i < atual && !dados_.eof(); ++i) dados_.next();
    MostraLinhas();
}

// OK with several rows and none marked gives an empty list in multiple selection, which differs
// from the nothing returned on cancel.
std::optional<std::vector<std::string>> TF_PesquisaGlobal7Report::Open() {
    std::optional<std::vector<std::string>> lista;
    try {
        TParametrosPesquisa& p = parametrosPesquisa;
        multipla_ = p.utilizaMultiplasSelecao;
        tela["pnlMultiplasSelecao"].visible = multipla_;
        if (p.nomeCampoAtivo.empty() && upper(p.Sql).find("ATIVO") != std::string::npos)
            p.nomeCampoAtivo = "ATIVO";
        ativo_ = p.nomeCampoAtivo;
        tela["pnlAtivo"].visible = !ativo_.empty();
        // Has to run before the column list is filled, since the names come from the open query.
        BaseStatement();
        pesquisando_ = true;
        tela["Panel1"].visible = true;
        tela["B_Localiza"].visible = true;
        Control& colunas = tela["ComboBox1"];
        colunas.items.clear();
        for (const auto& col : dados_.columns()) {
            if (!ativo_.empty() && upper(col.name) == upper(ativo_)) continue;
            if (multipla_ && upper(col.name) == "SEL") continue;
            colunas.items.push_back({col.name, col.name});
        }
        const auto indice = [](const Value& v, int padrao) {
            const auto n = v.isNull() ? std::nullopt : v.numeric();
            return n ? static_cast<int>(*n) : padrao;
        };
        // DefaultField counts from 1 in the list just built. In multiple selection with columns
        // SEL, CODIGO, NOME, ATIVO and ATIVO as the flag, the list is CODIGO, NOME, and the
        // default 2 picks NOME. A number past the end becomes no selection.
        colunas.itemIndex = indice(p.DefaultField, 2) - 1;
        if (colunas.itemIndex >= static_cast<int>(colunas.items.size())) colunas.itemIndex = -1;
        tela["ComboBox2"].itemIndex = indice(p.DefaultOperator, 3) - 1;
        // Showing the dialog runs the search once: a single row confirms at once.
        vAtualizandoCheck = false;
        tela["chkAtivos"].checked = true;
        tela["chkInativos"].checked = false;
        tela.setFocus("Word_Search");
        // Cleared before Localiza, because its single-row shortcut may already set the answer.
        tela.modalResult = 0;
        tela.closeRequested = false;
        MostraLinhas();
        Localiza();
        // Skipped when the first search has already confirmed a single row; modalResult then
        // decides below as usual.
        if (!tela.closeRequested) dialogs_.showModal(tela, *this);
        if (tela.modalResult == resultado::Ok) {
            std::vector<std::string> valores;
            const int atual = tela[kGradeReport].itemIndex;
            if (multipla_) {
                std::size_t sel = 0;
                while (sel < dados_.columns().size() && upper(dados_.columns()[sel].name) != "SEL")
                    ++sel;
                for (std::size_t r = 0; r < dados_.recordCount(); ++r) {
                    const bool marcado = dados_.valueAt(r, sel).toText() == "1";
                    // A one-row result is taken even when unmarked, since the shortcut gives the
                    // user no chance to mark it. With several rows, (1, 10), (0, 11), (1, 12)
                    // under SEL, CODIGO give 10 and 12.
                    if ((dados_.recordCount() == 1 || marcado) && sel + 1 < dados_.columns().size())
                        valores.push_back(dados_.valueAt(r, sel + 1).isNull()
                                              ? ""
                                              : dados_.valueAt(r, sel + 1).toText());
                }
            } else if (atual >= 0 && atual < static_cast<int>(dados_.recordCount())) {
                valores.push_back(dados_.valueAt(static_cast<std::size_t>(atual), 0).toText());
            }
            lista = std::move(valores);
        }
    } catch (...) {
        lista.reset();
    }
    // Placed after the catch so that the query is closed on failure too; the texts were copied out
    // before.
    dados_.close();
    // The caller fills the parameters again before the next Open.
    parametrosPesquisa = TParametrosPesquisa{};
    return lista;
}

void TF_PesquisaGlobal7Report::click(const std::string& control) {
    if (control == "b_SelecionarTodos")
        b_SelecionarTodosClick();
    else if (control == "b_DesmarcarTodos")
        b_DesmarcarTodosClick();
    else if (control == "b_InverterSelecao")
        b_InverterSelecaoClick();
    else
        PesquisaBase::click(control);
}

// A row change in the grid moves the query's cursor to the same row, so value and setValue act on
// the row the user sees. Index 3 means three steps from the first row; -1 leaves the cursor on the
// first.
void TF_PesquisaGlobal7Report::change(const std::string& control) {
    if (control == "chkAtivos")
        chkAtivosClick();
    else if (control == "chkInativos")
        chkInativosClick();
    else if (control == kGradeReport) {
        const int linha = tela[kGradeReport].itemIndex;
        dados_.first();
        for (int i = 0; i < linha && !dados_.eof(); ++i) dados_.next();
    } else {
        PesquisaBase::change(control);
    }
}

// Marks the row before confirming, so it is part of the result along with rows marked earlier. The
// mark is set to 1 rather than toggled, so double-clicking a marked row keeps it.
void TF_PesquisaGlobal7Report::doubleClick(const std::string& control) {
    if (control != kGradeReport) return;
    const int linha = tela[kGradeReport].itemIndex;
    if (linha >= 0 && multipla_ && dados_.hasField("SEL")) {
        change(kGradeReport);
        dados_.setValue("SEL", Value(1));
    }
    B_OKClick();
}

void TF_PesquisaGlobal7Report::keyPress(const std::string& control, char32_t& c) {
    // Space ticks or unticks the current row's mark.
    if (control == kGradeReport && c == U' ' && multipla_ && dados_.hasField("SEL") &&
        tela[kGradeReport].itemIndex >= 0) {
        c = 0;
        // The cursor must be on the grid's row before SEL is read and written; MostraLinhas then
        // redraws and keeps that row current.
        change(kGradeReport);
        dados_.setValue("SEL", Value(dados_.value("SEL").toText() == "1" ? 0 : 1));
        MostraLinhas();
    }
}

}  // namespace lookup
