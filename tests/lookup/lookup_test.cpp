/*
 * Drives the lookup dialogs without a real screen and checks what they show, which SQL results
 * they return and how they close. A test queues a handler in modalAnswers before it opens a
 * dialog; while the dialog is open, the handler plays the user by changing the screen model and
 * firing events. What a handler sees is copied into locals captured by reference, so the test can
 * also check it after the dialog has closed. The notice test needs no database, while the two
 * fixture suites run against the engines that testdb supplies, with tables or demo content
 * prepared first.
 */
#include <gtest/gtest.h>

#include "lookup/aviso.h"
#include "lookup/pesquisa_global.h"
#include "lookup/pesquisa_lote.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"

using db::Value;

namespace {

// The checks on buttons and closing have to sit inside the handler, because they concern the
// screen while the notice is open. The text and font size are copied out and compared after
// MostraAviso returns.
TEST(Aviso, ShowsTheTrimmedTextAndBeepsWithoutASoundFile) {
    testdb::ScriptedDialogs dialogs;
    std::string shown;
    int size = 0;
    dialogs.modalAnswers.push_back([&](ui::ScreenModel& tela, ui::ScreenEvents& events) {
        shown = tela["lblAviso"].text;
        size = tela["lblAviso"].fontSize;
        EXPECT_FALSE(tela["btnSim"].visible);
        EXPECT_FALSE(tela["btnNao"].visible);
        EXPECT_TRUE(tela["btnOk"].visible);
        events.click("btnOk");
        EXPECT_TRUE(tela.closeRequested);
        EXPECT_EQ(tela.modalResult, ui::resultado::Ok);
    });
    lookup::MostraAviso(dialogs, "  O Crachá será lido no 2º Ponto de Controle!  ", 15, true);
    EXPECT_EQ(shown, "O Crachá será lido no 2º Ponto de Controle!");
    EXPECT_EQ(size, 15);
    EXPECT_EQ(dialogs.beeps, 1);

    dialogs.modalAnswers.push_back(testdb::answerWithKey(ui::teclas::Enter));
    lookup::MostraAviso(dialogs, "sem som", 15, false);
    // The beep counter belongs to dialogs and adds up over both calls, so a value still at 1 shows
    // that the second notice, called with false, stayed silent.
    EXPECT_EQ(dialogs.beeps, 1);
}

class PesquisaLoteTest : public testdb::EngineTest {
  protected:
    testdb::Content content() const override { return testdb::Content::Demo; }

    // Builds a fresh dialog for company 1 and the given day. Both query parameters have to be set
    // before AbreConsulta runs the query. The returned reference points into the dialogo member,
    // so another call to abre makes the earlier reference invalid.
    lookup::TF_PontoControlePesquisaLote& abre(const db::DateTime& dia) {
        dialogo = std::make_unique<lookup::TF_PontoControlePesquisaLote>(connection());
        dialogo->Q_PesquisaLote.param("EMPRESA").setText("1");
        dialogo->Q_PesquisaLote.param("DATA_ABATE").setDate(dia);
        dialogo->AbreConsulta();
        return *dialogo;
    }

    std::unique_ptr<lookup::TF_PontoControlePesquisaLote> dialogo;
    testdb::ScriptedDialogs dialogs;
};

TEST_P(PesquisaLoteTest, ListsTheDaysLotsAndReturnsTheChosenRow) {
    auto& d = abre(db::DateTime::now().date());
    EXPECT_EQ(d.tela.caption, "Pesquisa Lote");
    const auto& grade = d.tela["gridLotes"];
    // This must be an ASSERT, since the lines below index rows 0 to 2 and would read past the end
    // of a shorter grid.
    ASSERT_EQ(grade.rows.size(), 3u);
    EXPECT_EQ(grade.columns[0].title, "Seq");
    EXPECT_EQ(grade.columns[7].title, " ");
    EXPECT_EQ(grade.rows[0][0], "1");
    EXPECT_EQ(grade.rows[0][2], "C01, C02");
    EXPECT_EQ(grade.rows[0][6], "30");
    EXPECT_EQ(grade.rows[0][8], "UE");
    // Lot 3's destination is downgraded; its own code shows when nothing is downgraded.
    EXPECT_EQ(grade.rows[2][8], "CN");
    EXPECT_EQ(grade.rows[1][8], "CN");

    // Setting itemIndex only alters the model; the change event is what tells the dialog that the
    // user moved. Index 1 is the second lot, so after Enter the query is expected to stand on lot
    // 102 with 25 head.
    dialogs.modalAnswers.push_back([](ui::ScreenModel& tela, ui::ScreenEvents& events) {
        tela["gridLotes"].itemIndex = 1;
        events.change("gridLotes");
        testdb::pressKey(events, tela, ui::teclas::Enter);
    });
    ASSERT_TRUE(d.ShowModal(dialogs));
    // The dialog returns only true or false. The chosen lot is read from the query itself, which
    // must therefore be left on the selected row when the dialog closes.
    const auto& q = d.Q_PesquisaLote;
    EXPECT_EQ(q.value("NUMERO_LOTE"), Value(102));
    EXPECT_EQ(q.value("QUANTIDADE_CABECAS"), Value(25));
    EXPECT_EQ(q.value("QTDE_MACHO").toInt() + q.value("QTDE_FEMEA").toInt(), 25);
    EXPECT_EQ(q.value("QUANTIDADE_CABECAS_ABATIDAS"), Value(0));
    EXPECT_EQ(q.value("IMPRIMIR_ETIQUETA_COURO"), Value(0));

    // The same dialog is shown again without reopening the query: Escape has to give false, and a
    // later double click on the grid has to confirm just as Enter did.
    dialogs.modalAnswers.push_back(testdb::answerWithKey(ui::teclas::Escape));
    EXPECT_FALSE(d.ShowModal(dialogs));
    dialogs.modalAnswers.push_back(
        [](ui::ScreenModel&, ui::ScreenEvents& events) { events.doubleClick("gridLotes"); });
    EXPECT_TRUE(d.ShowModal(dialogs));
}

// A true result does not prove that a lot was chosen. With no rows Enter still confirms, so a
// caller has to test eof() before it reads any field of the query.
TEST_P(PesquisaLoteTest, ADayWithoutLotsShowsAnEmptyGridAndEnterStillConfirms) {
    auto& d = abre(db::DateTime::now().date().addDays(30));
    EXPECT_TRUE(d.tela["gridLotes"].rows.empty());
    dialogs.modalAnswers.push_back(testdb::answerWithKey(ui::teclas::Enter));
    EXPECT_TRUE(d.ShowModal(dialogs));
    EXPECT_TRUE(d.Q_PesquisaLote.eof());
}

// TEST_P bodies run only through an instantiation, once for each value from testdb::engines(), so
// each fixture in this file needs its own.
INSTANTIATE_TEST_SUITE_P(Engines, PesquisaLoteTest, testdb::engines(), testdb::engineLabel);

// The search dialogs' databases are in the plain C locale on PostgreSQL, where the
// server's own upper() folds ASCII letters only.
class PesquisaGlobalTest : public testdb::EngineTest {
  protected:
    testdb::Locale locale() const override { return testdb::Locale::C; }
    void SetUp() override {
        testdb::EngineTest::SetUp();
        // A skip raised in the base SetUp returns only from that function. Without this check the
        // statements below would still run for an engine that was skipped.
        if (IsSkipped()) return;
        connection().execute("CREATE TABLE pessoas (id INTEGER, nome VARCHAR(40))");
        connection().execute("INSERT INTO pessoas (id, nome) VALUES (1, 'ANA MARIA')");
        connection().execute("INSERT INTO pessoas (id, nome) VALUES (2, 'joana')");
        // The doubled quote is SQL escaping; the stored name is PEDRO D'AVILA, which the quote
        // search below looks for.
        connection().execute("INSERT INTO pessoas (id, nome) VALUES (3, 'PEDRO D''AVILA')");
        connection().execute("INSERT INTO pessoas (id, nome) VALUES (4, 'BRUNO')");
    }
    // ROWID and CODIGO both carry the id, so the result can be told apart from NOME but the hidden
    // column still shifts the numbering: ROWID is 1, CODIGO 2 and NOME 3. The quoted aliases keep
    // their capitals on PostgreSQL, which folds unquoted names to lower case.
    static constexpr const char* kSql =
        "SELECT id AS \"ROWID\", id AS \"CODIGO\", nome AS \"NOME\" FROM pessoas";
    // Types `texto` in the search bar with the operator of that index and searches.
    static void busca(ui::ScreenModel& t, ui::ScreenEvents& e, const std::string& texto,
                      int operador) {
        // The operator and text must be in place before the click, which runs the search. A search
        // with a single match can close the dialog during that click, so callers check
        // closeRequested before doing more.
        t["ComboBox2"].itemIndex = operador;
        t["Word_Search"].text = texto;
        e.change("Word_Search");
        e.click("B_Localiza");
    }
    // Takes the last cell of each row, which is the name only while NOME stays the last column of
    // the query.
    std::vector<std::string> nomes(ui::ScreenModel& t) {
        std::vector<std::string> n;
        for (const auto& linha : t["DBGrid1"].rows) n.push_back(linha.back());
        return n;
    }
};

TEST_P(PesquisaGlobalTest, SearchesByColumnOperatorAndCaseWithTheValueBound) {
    testdb::ScriptedDialogs dialogos;
    lookup::TF_PesquisaGlobal7 pesquisa(connection(), dialogos);
    std::vector<std::string> vistos;
    dialogos.modalAnswers.push_back([&](ui::ScreenModel& t, ui::ScreenEvents& e) {
        ASSERT_EQ(t["ComboBox1"].items.size(), 2u) << "ROWID is not offered";
        EXPECT_EQ(t["ComboBox1"].items[static_cast<std::size_t>(t["ComboBox1"].itemIndex)].text,
                  "NOME");
        EXPECT_EQ(t["DBGrid1"].columns.size(), 2u) << "nor shown";
        EXPECT_EQ(t.focused(), "Word_Search");
        // Folded to upper case, "ana" becomes ANA and matches both ANA MARIA and joana, whose
        // stored name is in lower case. PEDRO D'AVILA and BRUNO do not contain it.
        busca(t, e, "ana", 2);  // Contendo, upper case
        vistos = nomes(t);
        EXPECT_FALSE(t.closeRequested) << "two rows: the dialog stays open";
        // Two orderings in a row check that the second replaces the first instead of being added
        // to it; the count of ORDER BY lines after Open confirms this.
        e.titleClick("DBGrid1", 0);
        e.titleClick("DBGrid1", 1);
        EXPECT_EQ(nomes(t), (std::vector<std::string>{"ANA MARIA", "joana"}))
            << "ordered by NOME, still filtered";
        // Row 1 of the filtered, sorted grid is joana, so confirming it must return id 2.
        t["DBGrid1"].itemIndex = 1;
        e.click("B_OK");
    });
    const auto valor = pesquisa.Open(kSql, 1, 3, 3, lookup::pgStyle::pgWordSearch, "");
    EXPECT_EQ(vistos, (std::vector<std::string>{"ANA MARIA", "joana"}));
    ASSERT_TRUE(valor);
    EXPECT_EQ(valor->toInt(), 2) << "column 1 counts ROWID";
    int ordens = 0, filtros = 0;
    for (const std::string& l : pesquisa.linhas()) {
        // rfind with position 0 matches only at the start of the line, and the boolean adds 0 or 1
        // to the count.
        ordens += l.rfind("ORDER BY", 0) == 0;
        filtros += l.rfind("WHERE", 0) == 0;
    }
    EXPECT_EQ(ordens, 1) << "only the second ordering stays";
    EXPECT_EQ(filtros, 1) << "and the filter is still in force";

    // A quote in the value is a value; a single match confirms at once.
    dialogos.modalAnswers.push_back([&](ui::ScreenModel& t, ui::ScreenEvents& e) {
        busca(t, e, "d'avila", 2);
        EXPECT_TRUE(t.closeRequested);
    });
    EXPECT_EQ(pesquisa.Open(kSql, 3, 3, 3, lookup::pgStyle::pgWordSearch, "")->toText(),
              "PEDRO D'AVILA");

    // A plain list has no search bar, and F3 does nothing.
    dialogos.modalAnswers.push_back([&](ui::ScreenModel& t, ui::ScreenEvents& e) {
        EXPECT_FALSE(t["Panel1"].visible);
        int f3 = ui::teclas::F3;
        e.keyDown("DBGrid1", f3, {});
        EXPECT_EQ(t["DBGrid1"].rows.size(), 4u);
        int esc = ui::teclas::Escape;
        e.keyDown("DBGrid1", esc, {});
    });
    EXPECT_FALSE(pesquisa.Open(kSql, 1, 1, 1, lookup::pgStyle::pgSingle, "NOME"))
        << "cancel gives nothing";
}

// Upper and lower case fold accented letters alike in the typed text and the column,
// on both engines; "Idêntico" compares the text as typed, letter case included.
TEST_P(PesquisaGlobalTest, CaseOptionsFoldAccentedLettersOnBothEngines) {
    connection().execute("CREATE TABLE etapas (id INTEGER, descricao VARCHAR(40))");
    connection().execute("INSERT INTO etapas (id, descricao) VALUES (1, 'INSPEÇÃO FINAL')");
    // Rows 1 and 2 share the word inspeção in opposite letter case, so a search that fails to fold
    // Ç and Ã finds one of them or none, not both.
    connection().execute("INSERT INTO etapas (id, descricao) VALUES (2, 'inspeção prévia')");
    connection().execute("INSERT INTO etapas (id, descricao) VALUES (3, 'Lavagem')");
    struct Caso {
        const char* texto;
        const char* opcao;
        int operador;  // 0 Iniciado, 1 Finalizado, 2 Contendo, 3 =
        std::vector<std::string> codigos;
    };
    // For example, "ção FIN" in upper case becomes ÇÃO FIN, which is in INSPEÇÃO FINAL but not in
    // INSPEÇÃO PRÉVIA, leaving code 1. "LAVAGEM" compared as typed does not match Lavagem, so its
    // expected list is empty.
    const Caso casos[] = {
        {"inspeção", "RadioMaiuscula", 2, {"1", "2"}},
        {"INSPEÇÃO", "RadioMinuscula", 2, {"1", "2"}},
        {"ção FIN", "RadioMaiuscula", 2, {"1"}},
        {"PRÉVIA", "RadioMinuscula", 1, {"2"}},
        {"inspeção prévia", "RadioMaiuscula", 3, {"2"}},
        {"inspeção", "RadioIdentico", 2, {"2"}},
        {"inspe", "RadioIdentico", 0, {"2"}},
        {"LAVAGEM", "RadioIdentico", 2, {}},
    };
    testdb::ScriptedDialogs dialogos;
    lookup::TF_PesquisaGlobal7 pesquisa(connection(), dialogos);
    for (const Caso& c : casos) {
        std::vector<std::string> achados;
        dialogos.modalAnswers.push_back([&](ui::ScreenModel& t, ui::ScreenEvents& e) {
            t[c.opcao].checked = true;
            e.change(c.opcao);
            busca(t, e, c.texto, c.operador);
            for (const auto& linha : t["DBGrid1"].rows) achados.push_back(linha.front());
            // A single match has already closed the dialog. With two matches or none it is still
            // open and has to be cancelled here, after the codes were collected; this is why the
            // test compares achados and ignores what Open returns.
            if (!t.closeRequested) e.click("B_Cancela");
        });
        pesquisa.Open("SELECT id AS \"CODIGO\", descricao AS \"DESCRICAO\" FROM etapas", 1, 2, 3,
                      lookup::pgStyle::pgWordSearch, "CODIGO");
        EXPECT_EQ(achados, c.codigos) << c.texto << " " << c.opcao;
    }

    // The multi-select dialog folds the same way.
    lookup::TF_PesquisaGlobal7Report relatorio(connection(), dialogos);
    relatorio.parametrosPesquisa.Sql = "SELECT id AS CODIGO, descricao AS DESCRICAO FROM etapas";
    dialogos.modalAnswers.push_back([&](ui::ScreenModel& t, ui::ScreenEvents& e) {
        t["RadioMinuscula"].checked = true;
        e.change("RadioMinuscula");
        EXPECT_FALSE(t["RadioMaiuscula"].checked) << "one case option at a time";
        // Only row 2 contains prévia, so this search confirms by itself and the handler clicks no
        // button. The query has no SEL column, and the list holds the first column, CODIGO.
        busca(t, e, "PRÉVIA", 2);
    });
    const auto lista = relatorio.Open();
    ASSERT_TRUE(lista);
    EXPECT_EQ(*lista, std::vector<std::string>{"2"});
}

TEST_P(PesquisaGlobalTest, MultiSelectReturnsTheMarkedRowsAndResetsItsParameters) {
    connection().execute("CREATE TABLE produtos (id INTEGER, nome VARCHAR(40), ativo INTEGER)");
    connection().execute("INSERT INTO produtos (id, nome, ativo) VALUES (10, 'CORTE A', 1)");
    connection().execute("INSERT INTO produtos (id, nome, ativo) VALUES (20, 'CORTE B', 1)");
    connection().execute("INSERT INTO produtos (id, nome, ativo) VALUES (30, 'CORTE C', 0)");
    connection().execute("INSERT INTO produtos (id, nome, ativo) VALUES (40, 'CORTE D', 1)");
    testdb::ScriptedDialogs dialogos;
    lookup::TF_PesquisaGlobal7Report pesquisa(connection(), dialogos);
    // The reference stays usable across Open, but Open resets the values behind it, so the query
    // and the multi-select flag must be set again before the next call.
    auto& p = pesquisa.parametrosPesquisa;
    // SEL starts at 0, meaning unmarked, and the column after it supplies the returned codes.
    // ATIVO is what the two check boxes filter on: ids 10, 20 and 40 are active and 30 is not.
    p.Sql = "SELECT 0 AS SEL, id AS CODIGO, nome AS NOME, ativo AS ATIVO FROM produtos";
    p.utilizaMultiplasSelecao = true;
    p.DefaultField = db::Value(2);
    dialogos.modalAnswers.push_back([&](ui::ScreenModel& t, ui::ScreenEvents& e) {
        auto& grade = t["cxGrid1DBTableView1"];
        EXPECT_EQ(grade.rows.size(), 3u) << "Ativos only at start";
        EXPECT_TRUE(t["pnlAtivo"].visible);
        // Clearing the only checked box would leave no situation to show. The dialog warns and
        // keeps the three active rows until chkInativos is checked, which then leaves only id 30.
        t["chkAtivos"].checked = false;
        e.change("chkAtivos");
        EXPECT_EQ(dialogos.warnings.back(),
                  "Informe uma das situações, \"Ativo\" ou \"Inativo\" !");
        EXPECT_EQ(grade.rows.size(), 3u) << "the grid stays as it was";
        t["chkInativos"].checked = true;
        e.change("chkInativos");
        ASSERT_EQ(grade.rows.size(), 1u);
        EXPECT_EQ(grade.rowColors.at(0), ui::cores::Vermelho) << "an inactive row is painted red";
        EXPECT_FALSE(t.closeRequested) << "a filter click never confirms by itself";
        t["chkAtivos"].checked = true;
        e.change("chkAtivos");
        ASSERT_EQ(grade.rows.size(), 4u);
        // Rows 3 and 1 are ids 40 and 20, marked in that order on purpose: the result has to come
        // back as 20, 40, following the rows and not the order of marking.
        grade.itemIndex = 3;
        e.change("cxGrid1DBTableView1");
        char32_t espaco = U' ';
        e.keyPress("cxGrid1DBTableView1", espaco);
        grade.itemIndex = 1;
        e.change("cxGrid1DBTableView1");
        // The variable is filled again so that the second press sends a space whatever the first
        // handler left in it.
        espaco = U' ';
        e.keyPress("cxGrid1DBTableView1", espaco);
        // Column 0 holds the marks. One inversion would mark ids 10 and 30 instead, and the second
        // must bring back 20 and 40.
        std::vector<std::string> antes;
        for (const auto& r : grade.rows) antes.push_back(r[0]);
        e.click("b_InverterSelecao");
        e.click("b_InverterSelecao");
        std::vector<std::string> depois;
        for (const auto& r : grade.rows) depois.push_back(r[0]);
        EXPECT_EQ(depois, antes) << "inverting twice restores the marks";
        EXPECT_EQ(grade.itemIndex, 1) << "and the current row";
        e.click("B_OK");
    });
    const auto marcados = pesquisa.Open();
    ASSERT_TRUE(marcados);
    EXPECT_EQ(*marcados, (std::vector<std::string>{"20", "40"}))
        << "the column after SEL, in row order";
    EXPECT_FALSE(pesquisa.parametrosPesquisa.utilizaMultiplasSelecao)
        << "parameters reset after Open";
    EXPECT_EQ(pesquisa.parametrosPesquisa.DefaultOperator, db::Value(3));

    // One row: returned even unmarked, confirmed at once by the first search.
    p.Sql = "SELECT 0 AS SEL, id AS CODIGO, nome AS NOME FROM produtos WHERE id = 30";
    p.utilizaMultiplasSelecao = true;
    // No handler is queued for this call, so the dialog has to finish through its own first
    // search, with SEL still 0 for id 30.
    const auto um = pesquisa.Open();
    ASSERT_TRUE(um);
    EXPECT_EQ(*um, std::vector<std::string>{"30"});
}

INSTANTIATE_TEST_SUITE_P(Engines, PesquisaGlobalTest, testdb::engines(), testdb::engineLabel);

}  // namespace
