/*
 * Lets the operator tick label packages, then files within them, and writes the ticked files to a
 * printer port. CarregarGRF stores a layout id in VELTA.CLAUSULA_IN under key 99, and the first
 * dialog reads it to preselect packages. Confirming stores the ticked package ids under key 1,
 * which the file query Q_GrfItem filters on, and hands that open query by reference to the second
 * dialog. Ticks and statuses live in the cached query rows, and the grids are refilled from them
 * after a change. An id list must be written before the query that reads it is opened.
 */
#include "printing/impressao_grf.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "connection/base_forms.h"
#include "connection/shared_routines.h"
#include "printing/canal_impressao.h"
#include "printing/porta_ini.h"

namespace printing {

using namespace ui;
using db::Value;

namespace {

// The constant 0 leaves the packages unticked on load, and its place as the first column is what
// marcado relies on.
constexpr const char* Q_GrfSql =
    "SELECT 0 SELECIONADO, P.* FROM VELTA_PCP.PACOTE_GRF P ORDER BY P.ID_PACOTE_GRF";
// Sorted by the same id as Q_GrfSql, because FormShow walks both results side by side.
constexpr const char* Q_ExpGRFSql =
    "SELECT EXG.ID_PACOTE_GRF FROM VELTA_VEN.LAYOUT_EXP_GRF EXG "
    "WHERE EXG.ID_LAYOUT_EXP IN (SELECT C.NUMERO FROM VELTA.CLAUSULA_IN C WHERE C.CHAVE = 99) "
    "ORDER BY EXG.ID_PACOTE_GRF";
constexpr const char* Q_LayoutSql =
    "SELECT LE.ID_LAYOUT_EXP, LE.DESCRICAO FROM VELTA_VEN.LAYOUT_EXP LE "
    "WHERE LE.ID_LAYOUT_EXP IN (SELECT C.NUMERO FROM VELTA.CLAUSULA_IN C WHERE C.CHAVE = 99) "
    "ORDER BY LE.ID_LAYOUT_EXP";
// Files arrive ticked, since the mark is the constant 1. LPAD(' ', 254) makes STATUS a wide blank
// text, which the sender overwrites in the cached row.
constexpr const char* Q_GrfItemSql =
    "SELECT 1 SELECIONADO, G.ID_ARQUIVOS_GRF, G.NOME_ARQUIVO, LPAD(' ', 254) STATUS, P.DESCRICAO "
    "DESCRICAO_PACOTE "
    "FROM VELTA_PCP.ARQUIVOS_GRF G JOIN VELTA_PCP.PACOTE_GRF P ON P.ID_PACOTE_GRF = "
    "G.ID_PACOTE_GRF "
    "WHERE P.ID_PACOTE_GRF IN (SELECT C.NUMERO FROM VELTA.CLAUSULA_IN C WHERE C.CHAVE = 1) "
    "ORDER BY P.ID_PACOTE_GRF";
// The file content is fetched one file at a time while sending, so the list query never carries
// it.
constexpr const char* Q_ArqGRFSql =
    "SELECT ARQUIVO FROM VELTA_PCP.ARQUIVOS_GRF WHERE ID_ARQUIVOS_GRF = :ID_ARQUIVOS_GRF";
// The row id and the print time come from the database; the sender binds the remaining values by
// name for the file just sent.
constexpr const char* Q_LogGRF =
    "insert into velta_pcp.arquivos_grf_impressao\n"
    "   (id_arquivos_grf_impressao, id_arquivos_grf, descricao_pacote, nome_arquivo, "
    "data_impressao,\n"
    "    usuario_impressao, estacao_trabalho, porta_impressao)\n"
    " values\n"
    "   (nextval('velta_pcp.sq_arquivos_grf_impressao'), :id_arquivos_grf, :descricao_pacote, "
    ":nome_arquivo,\n"
    "    SYSDATE, TRIM(:usuario_impressao), :estacao_trabalho, :porta_impressao)";

// Reads the mark by position, so the query must select SELECIONADO first. Null, non-numeric values
// and numbers other than 1 count as unticked.
bool marcado(const db::Query& q, std::size_t linha) {
    const Value& v = q.valueAt(linha, 0);
    return !v.isNull() && v.numeric() && *v.numeric() == 1;
}

// Every row of a cached query into a grid, the mark column shown as X.
void preencheGrade(Control& grade, const db::Query& q) {
    // Rows are rebuilt in query order without filtering, so grid row n is query row n; the toggle
    // methods depend on that to turn itemIndex into a record.
    grade.rows.clear();
    for (std::size_t linha = 0; linha < q.recordCount(); ++linha) {
        std::vector<std::string> celulas;
        for (const GridColumn& col : grade.columns) {
            if (col.field == "SELECIONADO") {
                celulas.push_back(marcado(q, linha) ? "X" : "");
                continue;
            }
            // Grid fields are matched to query columns without regard to case, as the database may
            // report names in another case. A field with no match ends with k equal to the column
            // count and gives an empty cell.
            std::size_t k = 0;
            while (k < q.columns().size() &&
                   !std::equal(q.columns()[k].name.begin(), q.columns()[k].name.end(),
                               col.field.begin(), col.field.end(), [](char a, char b) {
                                   return std::toupper(static_cast<unsigned char>(a)) ==
                                          std::toupper(static_cast<unsigned char>(b));
                               }))
                ++k;
            const Value v = k < q.columns().size() ? q.valueAt(linha, k) : Value();
            // Trailing blanks are cut so that a padded value, such as the untouched STATUS, shows
            // as an empty cell.
            std::string texto = v.isNull() ? "" : v.toText();
            while (!texto.empty() && texto.back() == ' ') texto.pop_back();
            celulas.push_back(texto);
        }
        grade.rows.push_back(std::move(celulas));
    }
    // Keeps the selection on an existing row: index 5 with 3 rows becomes -1 and then 0, while an
    // empty grid stays at -1.
    if (grade.itemIndex >= static_cast<int>(grade.rows.size())) grade.itemIndex = -1;
    if (grade.itemIndex < 0 && !grade.rows.empty()) grade.itemIndex = 0;
}

// setValue acts on the current record, so the cursor is walked from the first row to the wanted
// one and stays there. Callers that need another position must move it themselves afterwards. The
// change is made in the query only; the grid shows it after the next preencheGrade.
void marca(db::Query& q, std::size_t linha, int valor) {
    q.first();
    for (std::size_t i = 0; i < linha; ++i) q.next();
    q.setValue("SELECIONADO", Value(valor));
}

// The database user a log row names: the connection's login, else the system's.
std::string usuario(db::Connection& c) {
    if (!c.params().user.empty()) return c.params().user;
    // getenv returns null when the variable is not set, and a std::string must not be built from
    // null.
    const char* u = std::getenv("USER");
    return u ? u : "";
}

}  // namespace

// Builds the window only; no query is opened until FormShow. The control names given here are the
// ones that click, keyPress and doubleClick compare, so a rename has to be made in both places.
TF_ImpressaoGRF7::TF_ImpressaoGRF7(db::Connection& c, Dialogs& dialogs)
    : Q_Grf(c, Q_GrfSql),
      Q_ExpGRF(c, Q_ExpGRFSql),
      Q_Layout(c, Q_LayoutSql),
      Q_GrfItem(c, Q_GrfItemSql),
      c_(c),
      dialogs_(dialogs) {
    connection::TCF_Single_Form7(tela, 620, 470);
    tela.caption = "Impressão Etiquetas GRF";
    tela.add(connection::BotaoDaBarra("btnConfirmar", "&Arquivos", "Envia .GRF para a Impressora",
                                      1, 2));
    tela.add(connection::BotaoDaBarra("btnPorta", "&Porta", "Porta Impressora", 76, 3));
    // B_Sair is not added here, so the base form must have been set up before it is moved to the
    // right of the two new buttons.
    tela["B_Sair"].left = 151;
    // Vertical positions count from just below the toolbar. The package grid spans topo + 20 to
    // topo + 220, the buttons start at topo + 224 and the layouts grid at topo + 276, so changing
    // one height means shifting what lies below it.
    const int topo = connection::kAlturaBarra + 4;
    Control pacotes{.name = "tsPacotes",
                    .kind = Kind::Label,
                    .left = 5,
                    .top = topo,
                    .width = 300,
                    .height = 18,
                    .text = "Pacotes"};
    pacotes.bold = true;
    pacotes.tabStop = false;
    tela.add(pacotes);
    Control grade{.name = "gridPacotes",
                  .kind = Kind::Grid,
                  .left = 5,
                  .top = topo + 20,
                  .width = 605,
                  .height = 200};
    // The first text of an entry is the query field that preencheGrade looks up; SELECIONADO is
    // the one it draws as an X.
    grade.columns = {{"SELECIONADO", "Sel.", 40},
                     {"ID_PACOTE_GRF", "Código Pacote", 110},
                     {"DESCRICAO", "Descrição Pacote", 420}};
    grade.color = cores::Branco;
    tela.add(grade);
    // With a step of 135 for a width of 130, the buttons start at 5, 140 and 275, leaving gaps of
    // 5.
    int x = 5;
    for (auto [nome, dica] : {std::pair{"b_InverterSelecao", "Inverter Seleção"},
                              std::pair{"b_DesmarcarTodos", "Desmarcar Todos"},
                              std::pair{"b_SelecionarTodos", "Selecionar Todos"}}) {
        Control b{.name = nome,
                  .kind = Kind::Button,
                  .left = x,
                  .top = topo + 224,
                  .width = 130,
                  .height = 26,
                  .text = dica,
                  .hint = dica};
        tela.add(b);
        x += 135;
    }
    Control layouts{.name = "tsLayouts",
                    .kind = Kind::Label,
                    .left = 5,
                    .top = topo + 256,
                    .width = 300,
                    .height = 18,
                    .text = "Layouts Utilizados"};
    layouts.bold = true;
    layouts.tabStop = false;
    tela.add(layouts);
    Control gradeLayouts{.name = "gridLayouts",
                         .kind = Kind::Grid,
                         .left = 5,
                         .top = topo + 276,
                         .width = 605,
                         .height = 140};
    gradeLayouts.columns = {{"ID_LAYOUT_EXP", "Código", 80}, {"DESCRICAO", "Descrição", 480}};
    gradeLayouts.readOnly = true;
    gradeLayouts.color = cores::Branco;
    tela.add(gradeLayouts);
    // Acts on the last context menu entry, so the menu must already have been filled at this
    // point.
    tela.contextMenu.back().shortcut = "Esc";
    tela.setFocus("gridPacotes");
}

void TF_ImpressaoGRF7::MostraPacotes() {
    preencheGrade(tela["gridPacotes"], Q_Grf);
    tela.touch();
}

void TF_ImpressaoGRF7::FormShow() {
    // Closing first makes open run the statement again, which also resets the marks to 0 and reads
    // the layout id now stored under key 99.
    Q_Grf.close();
    Q_Grf.open();
    Q_Layout.close();
    Q_Layout.open();
    tela["btnConfirmar"].enabled = Q_Grf.recordCount() > 0;
    if (Q_Grf.recordCount() > 0) {
        // The packages of the station's layout come ticked.
        Q_ExpGRF.close();
        Q_ExpGRF.open();
        Q_Grf.first();
        Q_ExpGRF.first();
        // Merges two lists sorted by package id: Q_Grf moves on every pass, Q_ExpGRF only after a
        // match. With packages 1, 2, 3, 4 and layout packages 2, 4, the passes tick 2 and then 4.
        // This depends on both ORDER BY clauses and on the ids of Q_ExpGRF being present in Q_Grf.
        for (std::size_t passo = 0; passo < Q_Grf.recordCount() && !Q_Grf.eof(); ++passo) {
            if (!Q_ExpGRF.eof() &&
                Q_Grf.value("ID_PACOTE_GRF").toText() == Q_ExpGRF.value("ID_PACOTE_GRF").toText()) {
                Q_Grf.setValue("SELECIONADO", Value(1));
                Q_ExpGRF.next();
            }
            Q_Grf.next();
        }
        Q_Grf.first();
    }
    MostraPacotes();
    preencheGrade(tela["gridLayouts"], Q_Layout);
}

// The data is loaded before the window is shown, so the grids open already filled and ticked.
void TF_ImpressaoGRF7::Executa() {
    FormShow();
    Mostra(dialogs_);
}

void TF_ImpressaoGRF7::AlternaPacote() {
    const int linha = tela["gridPacotes"].itemIndex;
    // An empty grid has index -1, which must be stopped before the cast to an unsigned row number.
    if (linha < 0 || linha >= static_cast<int>(Q_Grf.recordCount())) return;
    marca(Q_Grf, static_cast<std::size_t>(linha),
          marcado(Q_Grf, static_cast<std::size_t>(linha)) ? 0 : 1);
    MostraPacotes();
}

void TF_ImpressaoGRF7::b_SelecionarTodosClick() {
    // marca restarts from the first row for each i, so the loop needs no cursor movement of its
    // own; the grid is refilled once at the end.
    for (std::size_t i = 0; i < Q_Grf.recordCount(); ++i) marca(Q_Grf, i, 1);
    MostraPacotes();
}

void TF_ImpressaoGRF7::b_DesmarcarTodosClick() {
    for (std::size_t i = 0; i < Q_Grf.recordCount(); ++i) marca(Q_Grf, i, 0);
    MostraPacotes();
}

void TF_ImpressaoGRF7::b_InverterSelecaoClick() {
    for (std::size_t i = 0; i < Q_Grf.recordCount(); ++i) {
        const Value& v = Q_Grf.valueAt(i, 0);
        // Only an exact 0 becomes 1. A null or any other value becomes 0, so after this the marks
        // hold nothing but 0 and 1.
        const bool zero = !v.isNull() && v.numeric() && *v.numeric() == 0;
        marca(Q_Grf, i, zero ? 1 : 0);
    }
    MostraPacotes();
}

void TF_ImpressaoGRF7::btnPortaClick() {
    TF_PortaImpressao7 porta;
    porta.Executa(dialogs_);
}

void TF_ImpressaoGRF7::btnConfirmarClick() {
    // Removes the ids of an earlier confirmation, which would otherwise bring their files back
    // into the list. It runs before the port check, so leaving for lack of a port also leaves key
    // 1 empty.
    connection::LimparClausulaIn(c_, 1);
    // The port file is read on each confirmation, so a port changed while this dialog is open is
    // picked up.
    const auto porta = LerPortaIni();
    if (!porta) {
        dialogs_.warning(kPortaNaoSelecionada);
        return;
    }
    // Column 1 is the first column of P.*, read by position as the package id; the table must keep
    // the id there.
    for (std::size_t i = 0; i < Q_Grf.recordCount(); ++i)
        if (marcado(Q_Grf, i))
            connection::InserirClausulaIn(c_, 1, Value(Q_Grf.valueAt(i, 1).toDouble()));
    Q_Grf.first();
    Q_GrfItem.close();
    Q_GrfItem.open();
    // At the end right after opening means no rows: either no package was ticked or the ticked
    // ones hold no files. One message covers both cases.
    if (Q_GrfItem.eof()) {
        dialogs_.warning("É Necessário selecionar ao menos um pacote com arquivo!");
        return;
    }
    // The sender keeps a reference to Q_GrfItem, so that query has to outlive it, and sPorta has
    // to be set before Executa lets the operator send.
    TF_ImpressaoGRF7_Enviar enviar(c_, dialogs_, Q_GrfItem);
    enviar.sPorta = *porta;
    enviar.Executa();
}

// Drops the layout id that CarregarGRF stored. Q_ExpGRF and Q_Layout filter on that key, so
// reopening them after this would find no layout.
void TF_ImpressaoGRF7::B_SairClick() {
    tela.close(resultado::Cancel);
    connection::LimparClausulaIn(c_, 99);
}

void TF_ImpressaoGRF7::click(const std::string& control) {
    if (control == "btnConfirmar")
        btnConfirmarClick();
    else if (control == "btnPorta")
        btnPortaClick();
    else if (control == "b_SelecionarTodos")
        b_SelecionarTodosClick();
    else if (control == "b_DesmarcarTodos")
        b_DesmarcarTodosClick();
    else if (control == "b_InverterSelecao")
        b_InverterSelecaoClick();
    else if (control == "B_Sair" || control == "Sair1")
        B_SairClick();
}

void TF_ImpressaoGRF7::keyDown(const std::string&, int& key, Modifiers) {
    if (key == teclas::Escape) {
        // Zeroing the key marks it as handled. Escape goes through B_SairClick so that the stored
        // layout id is cleared as with the button.
        key = 0;
        B_SairClick();
    }
}

void TF_ImpressaoGRF7::keyPress(const std::string& control, char32_t& c) {
    if (control == "gridPacotes" && c == U' ') {
        // The blank is consumed here, so it toggles the package and goes no further; other
        // characters are left to the base dialog.
        c = 0;
        AlternaPacote();
        return;
    }
    DialogoSimples::keyPress(control, c);
}

void TF_ImpressaoGRF7::doubleClick(const std::string& control) {
    if (control == "gridPacotes") AlternaPacote();
}

void TF_ImpressaoGRF7::change(const std::string&) {}

// Uses the caller's file list as it stands and never reopens it, which keeps the marks and
// statuses set during this dialog. Only the query for a file's content is its own.
TF_ImpressaoGRF7_Enviar::TF_ImpressaoGRF7_Enviar(db::Connection& c, Dialogs& dialogs,
                                                 db::Query& itens)
    : Q_ArqGRF(c, Q_ArqGRFSql), c_(c), dialogs_(dialogs), Q_GrfItem(itens) {
    connection::TCF_Single_Form7(tela, 640, 440);
    tela.caption = "Selecionar Arquivos";
    tela.add(
        connection::BotaoDaBarra("btnConfirmar", "&Enviar", "Envia .GRF para a Impressora", 1, 2));
    tela["B_Sair"].left = 76;
    const int topo = connection::kAlturaBarra + 4;
    Control grade{.name = "gridArquivos",
                  .kind = Kind::Grid,
                  .left = 5,
                  .top = topo,
                  .width = 625,
                  .height = 250};
    grade.columns = {{"SELECIONADO", "Sel.", 40},
                     {"NOME_ARQUIVO", "Arquivo GRF", 160},
                     {"ID_ARQUIVOS_GRF", "ID", 50},
                     {"DESCRICAO_PACOTE", "Pacote", 180},
                     {"STATUS", "Status", 160}};
    grade.color = cores::Branco;
    tela.add(grade);
    Control memo{.name = "Memo1",
                 .kind = Kind::Memo,
                 .left = 5,
                 .top = topo + 255,
                 .width = 625,
                 .height = 130};
    memo.color = cores::Branco;
    tela.add(memo);
    tela.setFocus("gridArquivos");
}

void TF_ImpressaoGRF7_Enviar::MostraArquivos() {
    preencheGrade(tela["gridArquivos"], Q_GrfItem);
    tela.touch();
}

// Expects the list to be open already, since it only draws the rows and shows the window.
void TF_ImpressaoGRF7_Enviar::Executa() {
    MostraArquivos();
    Mostra(dialogs_);
}

void TF_ImpressaoGRF7_Enviar::AlternaArquivo() {
    const int linha = tela["gridArquivos"].itemIndex;
    if (linha < 0 || linha >= static_cast<int>(Q_GrfItem.recordCount())) return;
    marca(Q_GrfItem, static_cast<std::size_t>(linha),
          marcado(Q_GrfItem, static_cast<std::size_t>(linha)) ? 0 : 1);
    MostraArquivos();
}

// Sends the ticked files one by one. A failure is recorded against its file and the loop goes on,
// so one bad file does not hold back the rest. The report is gathered in a string and put in the
// memo at the end.
void TF_ImpressaoGRF7_Enviar::btnConfirmarClick() {
    std::string relatorio;
    auto linha = [&](const std::string& texto) {
        // The line break goes before every line but the first, so the report has no blank line at
        // either end.
        relatorio += (relatorio.empty() ? "" : "\n") + texto;
    };
    bool algum = false;
    for (std::size_t i = 0; i < Q_GrfItem.recordCount(); ++i)
        algum = algum || marcado(Q_GrfItem, i);
    // Cleared before the check below, so the report of an earlier run does not stay beside a
    // warning that nothing is ticked.
    tela["Memo1"].text = "";
    if (!algum) {
        dialogs_.warning("É Necessário selecionar ao menos um arquivo!");
        return;
    }
    const std::string estacao = connection::NomeEstacaoTrabalho();
    int falhas = 0;
    for (Q_GrfItem.first(); !Q_GrfItem.eof(); Q_GrfItem.next()) {
        // recNo is passed as the row index of valueAt, so the two must count rows the same way.
        if (!marcado(Q_GrfItem, Q_GrfItem.recNo())) continue;
        const std::string nome = Q_GrfItem.value("NOME_ARQUIVO").toText();
        try {
            // This port name is refused inside the loop, and the throw is caught below: with three
            // ticked files the operator gets three warnings and three failure lines.
            if (sPorta == "GENERIC") {
                dialogs_.warning("Porta inválida! (" + sPorta + ")");
                throw std::runtime_error("Operation aborted");
            }
            CanalBytes canal;
            if (!canal.Abre(sPorta)) {
                // The mark is left at 1, so the next confirmation tries this file again.
                linha("FALHA: Acesso Negado. Arquivo " + nome);
                Q_GrfItem.setValue("STATUS", Value("Falhou"));
                ++falhas;
                continue;
            }
            // Closes the content query whenever the try block is left after this point, by
            // exception too.
            struct Fecha {
                db::Query& q;
                ~Fecha() { q.close(); }
            } fechaArquivo{Q_ArqGRF};
            // The query must be closed before the new id is bound, so that open fetches this
            // file's content and not the previous one's.
            Q_ArqGRF.close();
            Q_ArqGRF.param("ID_ARQUIVOS_GRF")
                .setFloat(Q_GrfItem.value("ID_ARQUIVOS_GRF").toDouble());
            Q_ArqGRF.open();
            // A missing row or a null content is turned into an empty text before toText is
            // reached.
            canal.Escreve(Q_ArqGRF.eof() || Q_ArqGRF.value("ARQUIVO").isNull()
                              ? ""
                              : Q_ArqGRF.value("ARQUIVO").toText());
            // The channel is closed before success is reported, so an exception raised by closing
            // still counts as a failure.
            canal.Fecha();
            linha("SUCESSO: Arquivo " + nome + " OK!");
            // Unticking a sent file means that a second confirmation sends only the files still
            // ticked.
            Q_GrfItem.setValue("SELECIONADO", Value(0));
            Q_GrfItem.setValue("STATUS", Value("Enviado com sucesso!"));
            db::Query log(c_, Q_LogGRF);
            log.param("id_arquivos_grf").setFloat(Q_GrfItem.value("ID_ARQUIVOS_GRF").toDouble());
            log.param("descricao_pacote").setText(Q_GrfItem.value("DESCRICAO_PACOTE").toText());
            log.param("nome_arquivo").setText(nome);
            log.param("usuario_impressao").setText(usuario(c_));
            log.param("estacao_trabalho").setText(estacao);
            log.param("porta_impressao").setText(sPorta);
            log.execute();
        } catch (const std::exception& e) {
            linha("FALHA: " + std::string(e.what()) + ". Arquivo " + nome);
            Q_GrfItem.setValue("STATUS", Value("Falhou"));
            ++falhas;
        }
    }
    // The loop left the cursor past the last row; it goes back to the first before the grid is
    // redrawn with the new marks and statuses.
    Q_GrfItem.first();
    tela["Memo1"].text = relatorio;
    MostraArquivos();
    dialogs_.warning(
        falhas > 0 ? "Procedimento de Envio concluído com falhas, verifique e tente novamente!"
                   : "Procedimento de Envio concluído!");
}

void TF_ImpressaoGRF7_Enviar::click(const std::string& control) {
    if (control == "btnConfirmar")
        btnConfirmarClick();
    else
        DialogoSimples::click(control);
}

void TF_ImpressaoGRF7_Enviar::keyPress(const std::string& control, char32_t& c) {
    if (control == "gridArquivos" && c == U' ') {
        c = 0;
        AlternaArquivo();
        return;
    }
    DialogoSimples::keyPress(control, c);
}

void TF_ImpressaoGRF7_Enviar::doubleClick(const std::string& control) {
    if (control == "gridArquivos") AlternaArquivo();
}

void TF_ImpressaoGRF7_Enviar::change(const std::string&) {}

// Key 99 is emptied first, so an id left by an earlier call cannot add its packages. The id must
// be stored before Executa, because FormShow opens the queries that read it.
void CarregarGRF(db::Connection& c, Dialogs& dialogs, double idLayout) {
    connection::LimparClausulaIn(c, 99);
    connection::InserirClausulaIn(c, 99, Value(idLayout));
    TF_ImpressaoGRF7 dialogo(c, dialogs);
    dialogo.Executa();
}

}  // namespace printing
