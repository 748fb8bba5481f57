#include <gtest/gtest.h>

#include "lookup/aviso.h"
#include "lookup/pesquisa_lote.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"

using db::Value;

namespace {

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
    EXPECT_EQ(dialogs.beeps, 1);
}

class PesquisaLoteTest : public testdb::EngineTest {
protected:
    testdb::Content content() const override { return testdb::Content::Demo; }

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

    dialogs.modalAnswers.push_back([](ui::ScreenModel& tela, ui::ScreenEvents& events) {
        tela["gridLotes"].itemIndex = 1;
        events.change("gridLotes");
        testdb::pressKey(events, tela, ui::teclas::Enter);
    });
    ASSERT_TRUE(d.ShowModal(dialogs));
    const auto& q = d.Q_PesquisaLote;
    EXPECT_EQ(q.value("NUMERO_LOTE"), Value(102));
    EXPECT_EQ(q.value("QUANTIDADE_CABECAS"), Value(25));
    EXPECT_EQ(q.value("QTDE_MACHO").toInt() + q.value("QTDE_FEMEA").toInt(), 25);
    EXPECT_EQ(q.value("QUANTIDADE_CABECAS_ABATIDAS"), Value(0));
    EXPECT_EQ(q.value("IMPRIMIR_ETIQUETA_COURO"), Value(0));

    dialogs.modalAnswers.push_back(testdb::answerWithKey(ui::teclas::Escape));
    EXPECT_FALSE(d.ShowModal(dialogs));
    dialogs.modalAnswers.push_back([](ui::ScreenModel&, ui::ScreenEvents& events) { events.doubleClick("gridLotes"); });
    EXPECT_TRUE(d.ShowModal(dialogs));
}

TEST_P(PesquisaLoteTest, ADayWithoutLotsShowsAnEmptyGridAndEnterStillConfirms) {
    auto& d = abre(db::DateTime::now().date().addDays(30));
    EXPECT_TRUE(d.tela["gridLotes"].rows.empty());
    dialogs.modalAnswers.push_back(testdb::answerWithKey(ui::teclas::Enter));
    EXPECT_TRUE(d.ShowModal(dialogs));
    EXPECT_TRUE(d.Q_PesquisaLote.eof());
}

INSTANTIATE_TEST_SUITE_P(Engines, PesquisaLoteTest, testdb::engines(), testdb::engineLabel);

}  // namespace
