// The Qt window shows the screen model and hands the operator's keys to the rules.

#include "ui/qt/model_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "controlpoint/control_point.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"

namespace {

class ModelWindowTest : public testdb::EngineTest {
protected:
    testdb::Content content() const override { return testdb::Content::Demo; }
};

TEST_P(ModelWindowTest, EveryControlIsAWidgetNamedAfterItAndF3PicksALot) {
    connection().execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
    testdb::ScriptedDialogs dialogs;
    sys::SystemClock clock;
    controlpoint::TF_PontoControleRastreabilidade1 tela({connection(), dialogs, clock, testdb::kTestStation});
    tela.FormShow();
    ui::qt::ModelWindow janela(tela.tela, tela);
    janela.show();

    EXPECT_EQ(janela.windowTitle(), "Ponto de Controle da Rastreabilidade #1");
    EXPECT_EQ(janela.height(), tela.tela.height);
    for (const std::string& nome : tela.tela.order()) {
        QWidget* w = janela.findChild<QWidget*>(QString::fromStdString(nome));
        ASSERT_NE(w, nullptr) << nome;
        EXPECT_EQ(!w->isHidden(), tela.tela[nome].visible) << nome;
    }
    EXPECT_EQ(janela.findChild<QLabel*>("lblDescricaoLote")->text(), "?");
    EXPECT_EQ(janela.findChild<QLineEdit*>("edtDataAbate")->text().size(), 10);

    dialogs.modalAnswers.push_back(testdb::answerWithKey(ui::teclas::Enter));
    QTest::keyClick(janela.findChild<QWidget*>("edtBrinco"), Qt::Key_F3);
    EXPECT_EQ(dialogs.shownCaptions, std::vector<std::string>{"Pesquisa Lote"});
    EXPECT_EQ(janela.findChild<QLabel*>("lblDescricaoLote")->text(), "1");
    EXPECT_EQ(janela.findChild<QLabel*>("lblDescricaoDestino")->text(), "UE");
    EXPECT_TRUE(tela.operacaoTela.selecionouLoteAbate);
}

INSTANTIATE_TEST_SUITE_P(Engines, ModelWindowTest, testdb::engines(), testdb::engineLabel);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
