// The Qt window shows the screen model and hands the operator's keys to the rules.

#include "ui/qt/model_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "connection/base_forms.h"
#include "controlpoint/control_point.h"
#include "ui/qt/qt_dialogs.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"

namespace {

// Every test here runs once per engine against its own copy of the demo template, made on the
// first call to connection(). The PostgreSQL run is skipped when no server is configured.
class ModelWindowTest : public testdb::EngineTest {
protected:
    testdb::Content content() const override { return testdb::Content::Demo; }
};

TEST_P(ModelWindowTest, EveryControlIsAWidgetNamedAfterItAndF3PicksALot) {
    // connection() keeps one open connection per test, so this statement and the screen built
    // below share the same session.
    connection().execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
    testdb::ScriptedDialogs dialogs;
    sys::SystemClock clock;
    controlpoint::TF_PontoControleRastreabilidade1 tela({connection(), dialogs, clock, testdb::kTestStation});
    tela.FormShow();
    // Declared after the screen it refers to, so it is destroyed first.
    ui::qt::ModelWindow janela(tela.tela, tela);
    janela.show();

    EXPECT_EQ(janela.windowTitle(), "Ponto de Controle da Rastreabilidade #1");
    EXPECT_EQ(janela.height(), tela.tela.height);
    for (const std::string& nome : tela.tela.order()) {
        QWidget* w = janela.findChild<QWidget*>(QString::fromStdString(nome));
        ASSERT_NE(w, nullptr) << nome;
        // isHidden() reads the widget's own flag, whereas isVisible() would also be false for a
        // control whose parent is hidden.
        EXPECT_EQ(!w->isHidden(), tela.tela[nome].visible) << nome;
    }
    EXPECT_EQ(janela.findChild<QLabel*>("lblDescricaoLote")->text(), "?");
    EXPECT_EQ(janela.findChild<QLineEdit*>("edtDataAbate")->text().size(), 10);

    // The answer must be queued before F3 is pressed: showModal takes it from the front of the
    // queue, and an empty queue fails the test.
    dialogs.modalAnswers.push_back(testdb::answerWithKey(ui::teclas::Enter));
    QTest::keyClick(janela.findChild<QWidget*>("edtBrinco"), Qt::Key_F3);
    // Comparing the whole list also proves that no second window was opened.
    EXPECT_EQ(dialogs.shownCaptions, std::vector<std::string>{"Pesquisa Lote"});
    EXPECT_EQ(janela.findChild<QLabel*>("lblDescricaoLote")->text(), "1");
    EXPECT_EQ(janela.findChild<QLabel*>("lblDescricaoDestino")->text(), "UE");
    EXPECT_TRUE(tela.operacaoTela.selecionouLoteAbate);
}

INSTANTIATE_TEST_SUITE_P(Engines, ModelWindowTest, testdb::engines(), testdb::engineLabel);

// What a small base-form screen hears from its window.
struct Ouvinte : ui::ScreenEvents {
    ui::ScreenModel& tela;
    std::vector<std::string> foraDaFaixa, cliques;
    int fechada = 0;
    explicit Ouvinte(ui::ScreenModel& t) : tela(t) {}
    void keyPress(const std::string&, char32_t& c) override { connection::FormKeyPress(tela, c); }
    void click(const std::string& nome) override {
        cliques.push_back(nome);
        if (nome == "Sair1" || nome == "B_Sair") tela.close(ui::resultado::Cancel);
    }
    // Records the field and returns true; with that answer the test below expects the focus to
    // stay on the field.
    bool outOfRange(const std::string& nome) override {
        foraDaFaixa.push_back(nome);
        return true;
    }
    void closed() override { ++fechada; }
};

ui::ScreenModel telaPequena() {
    ui::ScreenModel tela;
    connection::TCF_Single_Form7(tela, 300, 200);
    ui::Control numero{.name = "edtNumero", .kind = ui::Kind::NumEdit, .left = 10, .top = 50, .width = 100, .height = 24};
    numero.minValue = 1;
    numero.maxValue = 10;
    tela.add(numero);
    // Gives Tab somewhere to go, so that staying on edtNumero means the focus was held.
    tela.add({.name = "edtOutro", .kind = ui::Kind::Edit, .left = 10, .top = 90, .width = 100, .height = 24});
    return tela;
}

TEST(ModelWindowFrame, ANumberOutOfRangeKeepsTheFocusAndCtrlF4Closes) {
    ui::ScreenModel tela = telaPequena();
    Ouvinte ouvinte(tela);
    ui::qt::ModelWindow janela(tela, ouvinte);
    janela.show();
    janela.activateWindow();
    // Qt reports no focus widget while the application has no active window, so the focus checks
    // below depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    QWidget* numero = janela.widget("edtNumero");
    tela.setFocus("edtNumero");
    // setFocus changes only the model; sync carries the change to the widgets.
    janela.sync();
    ASSERT_EQ(QApplication::focusWidget(), numero);
    QTest::keyClick(numero, Qt::Key_0);
    QTest::keyClick(numero, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(ouvinte.foraDaFaixa, std::vector<std::string>{"edtNumero"});
    EXPECT_EQ(QApplication::focusWidget(), numero) << "0 is outside 1..10: the focus stays";
    // The rejected text is left selected, so the 5 typed next replaces the 0 instead of being
    // added to it.
    EXPECT_EQ(static_cast<QLineEdit*>(numero)->selectedText(), "0");
    QTest::keyClick(numero, Qt::Key_5);
    QTest::keyClick(numero, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), janela.widget("edtOutro"))
        << "5 is inside: the focus leaves; focus on " << QApplication::focusWidget()->objectName().toStdString() << " text "
        << static_cast<QLineEdit*>(numero)->text().toStdString();
    // Still the one entry from the 0: leaving with 5 did not call outOfRange again.
    EXPECT_EQ(ouvinte.foraDaFaixa.size(), 1u);

    // The key arrives as a click on Sair1, whose handler closes the model with Cancel; the window
    // then reports that result and calls closed() once.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(ouvinte.cliques, std::vector<std::string>{"Sair1"});
    EXPECT_EQ(janela.result(), ui::resultado::Cancel);
    EXPECT_EQ(ouvinte.fechada, 1);
}

TEST(ModelWindowFrame, TheProgramsCloseEndsAScreenWithoutACloseButton) {
    ui::ScreenModel tela = telaPequena();
    tela.closeButton = false;
    Ouvinte ouvinte(tela);
    ui::qt::QtDialogs dialogos;
    dialogos.showModeless(tela, ouvinte, [] {});
    QApplication::processEvents();
    dialogos.closeAll();
    EXPECT_EQ(ouvinte.fechada, 1) << "the screen's own closing steps ran once";
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin while being constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
