// The global search dialog in its real window: the operator's keys go to the focused
// widget, accented letters included, and the case options are one choice.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "lookup/pesquisa_global.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"
#include "ui/qt/model_window.h"

namespace {

// On PostgreSQL a database in the plain C locale, whose own upper() knows ASCII only.
class PesquisaJanelaTest : public testdb::EngineTest {
  protected:
    testdb::Locale locale() const override { return testdb::Locale::C; }
};

QWidget* foco(QWidget& janela) {
    return QApplication::focusWidget() ? QApplication::focusWidget() : &janela;
}

// Each character as a keyboard delivers it: the key of the letter (Latin-1 letters have
// keys of their own, Ç is Qt::Key_Ccedilla) and the text it types.
void digita(QWidget& janela, const QString& texto) {
    for (const QChar ch : texto) {
        const auto tecla = static_cast<Qt::Key>(ch.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Press, foco(janela), tecla, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, foco(janela), tecla, QString(ch), Qt::NoModifier);
    }
}

TEST_P(PesquisaJanelaTest, TypingAnAccentedWordFindsItsRowAndTheCaseOptionsAreOneChoice) {
    connection().execute("CREATE TABLE etapas (id INTEGER, descricao VARCHAR(40))");
    connection().execute("INSERT INTO etapas (id, descricao) VALUES (1, 'LAVAGEM')");
    connection().execute("INSERT INTO etapas (id, descricao) VALUES (2, 'INSPEÇÃO FINAL')");
    testdb::ScriptedDialogs dialogos;
    dialogos.modalAnswers.push_back([&](ui::ScreenModel& t, ui::ScreenEvents& e) {
        ui::qt::ModelWindow janela(t, e);
        janela.show();
        janela.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
        for (const char* nome : {"RadioMaiuscula", "RadioMinuscula", "RadioIdentico"})
            ASSERT_NE(janela.findChild<QRadioButton*>(nome), nullptr)
                << nome << " is a radio button";
        auto marcados = [&] {
            std::string s;
            for (const char* nome : {"RadioMaiuscula", "RadioMinuscula", "RadioIdentico"}) {
                const bool tela = t[nome].checked,
                           widget = janela.findChild<QRadioButton*>(nome)->isChecked();
                EXPECT_EQ(tela, widget) << nome;
                s += tela ? "X" : "-";
            }
            return s;
        };
        EXPECT_EQ(marcados(), "X--");
        QTest::mouseClick(janela.findChild<QRadioButton*>("RadioIdentico"), Qt::LeftButton);
        EXPECT_EQ(marcados(), "--X");
        QTest::mouseClick(janela.findChild<QRadioButton*>("RadioMinuscula"), Qt::LeftButton);
        EXPECT_EQ(marcados(), "-X-");
        QTest::mouseClick(janela.findChild<QRadioButton*>("RadioMaiuscula"), Qt::LeftButton);
        EXPECT_EQ(marcados(), "X--");

        QTest::mouseClick(janela.findChild<QLineEdit*>("Word_Search"), Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), janela.widget("Word_Search"));
        digita(janela, "inspeção");
        EXPECT_EQ(t["Word_Search"].text, "inspeção");
        QTest::keyClick(foco(janela), Qt::Key_Return);
        EXPECT_TRUE(t.closeRequested) << "the one row found is confirmed at once";
    });
    lookup::TF_PesquisaGlobal7 pesquisa(connection(), dialogos);
    const auto codigo =
        pesquisa.Open("SELECT id AS \"CODIGO\", descricao AS \"DESCRICAO\" FROM etapas", 1, 2, 3,
                      lookup::pgStyle::pgWordSearch, "");
    ASSERT_TRUE(codigo);
    EXPECT_EQ(codigo->toInt(), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, PesquisaJanelaTest, testdb::engines(), testdb::engineLabel);

}  // namespace
