// The Qt window shows the screen model and hands the operator's keys to the rules.

#include "ui/qt/model_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "connection/base_forms.h"
#include "controlpoint/control_point.h"
#include "lookup/pesquisa_global.h"
#include "printing/impressao_grf.h"
#include "printing/porta_ini.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"
#include "ui/qt/qt_dialogs.h"

namespace {

// Drives real Qt windows with synthetic keys and clicks and checks that widget, screen model and
// event handler agree. A key reaches a widget, the window passes it to the screen's ScreenEvents,
// the handler changes the ScreenModel, and the tests read the result back from the widgets. Modal
// dialogs run inside the call that opens them, so their scripted answers are queued beforehand.
// The engine tests use the demo database and whole screens, while the frame tests need only a
// small form and a recording listener. The program's entry point sets up a virtual screen before
// Qt starts.
class ModelWindowTest : public testdb::EngineTest {
  protected:
    testdb::Content content() const override { return testdb::Content::Demo; }
};

TEST_P(ModelWindowTest, EveryControlIsAWidgetNamedAfterItAndF3PicksALot) {
    connection().execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
    testdb::ScriptedDialogs dialogs;
    sys::SystemClock clock;
    controlpoint::TF_PontoControleRastreabilidade1 tela(
        {connection(), dialogs, clock, testdb::kTestStation});
    tela.FormShow();
    ui::qt::ModelWindow janela(tela.tela, tela);
    janela.show();

    EXPECT_EQ(janela.windowTitle(), "Ponto de Controle da Rastreabilidade #1");
    EXPECT_EQ(janela.height(), tela.tela.height);
    for (const std::string& nome : tela.tela.order()) {
        QWidget* w = janela.findChild<QWidget*>(QString::fromStdString(nome));
        ASSERT_NE(w, nullptr) << nome;
        // isHidden() reads the widget's own flag; isVisible() would also be false for a control
        // whose parent is not shown.
        EXPECT_EQ(!w->isHidden(), tela.tela[nome].visible) << nome;
    }
    EXPECT_EQ(janela.findChild<QLabel*>("lblDescricaoLote")->text(), "?");
    // The screen runs on the system clock, so only the length of the date is fixed, not its value.
    EXPECT_EQ(janela.findChild<QLineEdit*>("edtDataAbate")->text().size(), 10);

    // Queued before the key: keyClick returns only after F3 has been handled, with the dialog
    // opened and answered inside it.
    dialogs.modalAnswers.push_back(testdb::answerWithKey(ui::teclas::Enter));
    QTest::keyClick(janela.findChild<QWidget*>("edtBrinco"), Qt::Key_F3);
    EXPECT_EQ(dialogs.shownCaptions, std::vector<std::string>{"Pesquisa Lote"});
    EXPECT_EQ(janela.findChild<QLabel*>("lblDescricaoLote")->text(), "1");
    EXPECT_EQ(janela.findChild<QLabel*>("lblDescricaoDestino")->text(), "UE");
    EXPECT_TRUE(tela.operacaoTela.selecionouLoteAbate);
}

// A dialog whose statement fails (here its table is renamed under it) shows the error
// in the window's warning box; the dialog stays usable and the process lives.
TEST_P(ModelWindowTest, ADialogsFailingStatementEndsInTheWarningBoxAndTheDialogGoesOn) {
    auto& c = connection();
    c.execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
    c.execute("CREATE TABLE pessoas (id INTEGER, nome VARCHAR(40))");
    c.execute("INSERT INTO pessoas (id, nome) VALUES (1, 'ANA')");
    c.execute("INSERT INTO pessoas (id, nome) VALUES (2, 'BIA')");
    // Process id and engine name keep runs side by side, and the same test on another engine, out
    // of each other's log folder.
    const auto registro =
        std::filesystem::temp_directory_path() /
        ("cp-log-" + std::to_string(::getpid()) + "-" + testdb::engineName(engine()));
    ::setenv("CONTROLPOINT_LOG_DIR", registro.c_str(), 1);
    testdb::ScriptedDialogs dialogs;
    std::vector<std::string> avisos;
    // Shows a scripted dialog's model in a real window for as long as age runs. Warnings go to
    // avisos instead of opening a box, which would wait for an operator.
    auto janela = [&](ui::ScreenModel& t, ui::ScreenEvents& e,
                      const std::function<void(ui::qt::ModelWindow&)>& age) {
        ui::qt::ModelWindow w(t, e, nullptr,
                              [&](const std::string& texto) { avisos.push_back(texto); });
        w.show();
        age(w);
    };
    auto clica = [](ui::qt::ModelWindow& w, const char* botao) {
        QTest::mouseClick(w.findChild<QWidget*>(botao), Qt::LeftButton);
    };

    // Declared outside because the dialog's model is reached only within the scripted answer; the
    // count is checked after Open returns.
    std::size_t linhas = 0;
    dialogs.modalAnswers.push_back([&](ui::ScreenModel& t, ui::ScreenEvents& e) {
        janela(t, e, [&](ui::qt::ModelWindow& w) {
            // Renamed with the dialog already open, so the statement that fails is the one the
            // search button runs.
            connection().execute("ALTER TABLE pessoas RENAME TO pessoas_fora");
            auto* busca = w.findChild<QLineEdit*>("Word_Search");
            QTest::keyClicks(busca, "A");
            clica(w, "B_Localiza");
            EXPECT_EQ(avisos.size(), 1u) << "the error is shown once";
            EXPECT_FALSE(t.closeRequested) << "the dialog stays";
            // With the table back, the same typed "A" matches inside both ANA and BIA, hence the
            // two rows expected below.
            connection().execute("ALTER TABLE pessoas_fora RENAME TO pessoas");
            clica(w, "B_Localiza");
            linhas = t["DBGrid1"].rows.size();
            // Escape goes to the control the model calls focused and ends the dialog without a
            // choice, so Open yields a false result.
            QTest::keyClick(w.findChild<QWidget*>(QString::fromStdString(t.focused())),
                            Qt::Key_Escape);
        });
    });
    lookup::TF_PesquisaGlobal7 pesquisa(c, dialogs);
    EXPECT_FALSE(
        pesquisa.Open("SELECT id AS \"ROWID\", id AS \"CODIGO\", nome AS \"NOME\" FROM pessoas", 3,
                      3, 3, lookup::pgStyle::pgWordSearch, ""));
    ASSERT_EQ(avisos.size(), 1u);
    // Engines word this error differently; the table's name is the part to look for.
    EXPECT_NE(avisos[0].find("pessoas"), std::string::npos) << avisos[0];
    EXPECT_EQ(linhas, 2u) << "the same dialog searches again once the table is back";

    // The graphic packages: their files are read when the operator sends them.
    const auto antes = std::filesystem::current_path();
    const auto pasta =
        std::filesystem::temp_directory_path() / ("cp-grf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(pasta);
    std::filesystem::current_path(pasta);
    printing::GravarPortaIni((pasta / "grf.prn").string());
    // Drops the search error, so that avisos[0] is the graphic packages' error from here on.
    avisos.clear();
    dialogs.modalAnswers.push_back([&](ui::ScreenModel& t, ui::ScreenEvents& e) {
        janela(t, e, [&](ui::qt::ModelWindow& w) {
            // The new name carries no schema: RENAME TO leaves the table in the one it is in.
            connection().execute("ALTER TABLE velta_pcp.arquivos_grf RENAME TO arquivos_grf_fora");
            QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
            clica(w, "btnConfirmar");
            EXPECT_FALSE(avisos.empty()) << "the failed read is shown";
            connection().execute("ALTER TABLE velta_pcp.arquivos_grf_fora RENAME TO arquivos_grf");
            clica(w, "B_Sair");
        });
    });
    printing::CarregarGRF(c, dialogs, 1);
    // The current directory belongs to the whole process: go back before the folder is deleted, or
    // later tests would run in a removed one.
    std::filesystem::current_path(antes);
    std::filesystem::remove_all(pasta);
    ASSERT_FALSE(avisos.empty());
    std::string aviso = avisos[0];
    // Names may come back in another case. The cast matters because tolower is undefined for
    // negative values, which bytes of accented letters can be.
    for (char& ch : aviso) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(aviso.find("arquivos_grf"), std::string::npos) << avisos[0];

    // Each error is in the station's log too.
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(registro)) {
        std::ifstream in(f.path());
        log.assign(std::istreambuf_iterator<char>(in), {});
    }
    ::unsetenv("CONTROLPOINT_LOG_DIR");
    std::filesystem::remove_all(registro);
    EXPECT_NE(log.find("[error] estacao="), std::string::npos) << log;
    EXPECT_NE(log.find("pessoas"), std::string::npos) << log;
    // The log must hold the warning exactly as shown, so this uses the text before lower-casing;
    // the line above covers the earlier search error.
    EXPECT_NE(log.find(avisos[0]), std::string::npos) << log;
}

// Runs each test once per engine; the label ends the test's name, as in ".../SQLite", which a
// --gtest_filter can select.
INSTANTIATE_TEST_SUITE_P(Engines, ModelWindowTest, testdb::engines(), testdb::engineLabel);

// What a small base-form screen hears from its window.
struct Ouvinte : ui::ScreenEvents {
    // A reference: the model must outlive the listener and be the same one the window shows.
    ui::ScreenModel& tela;
    std::vector<std::string> foraDaFaixa, cliques;
    int fechada = 0;
    explicit Ouvinte(ui::ScreenModel& t) : tela(t) {}
    void keyPress(const std::string&, char32_t& c) override { connection::FormKeyPress(tela, c); }
    void click(const std::string& nome) override {
        cliques.push_back(nome);
        if (nome == "Sair1" || nome == "B_Sair") tela.close(ui::resultado::Cancel);
    }
    bool outOfRange(const std::string& nome) override {
        foraDaFaixa.push_back(nome);
        return true;
    }
    // A count, not a flag, so that closing steps run twice would show.
    void closed() override { ++fechada; }
};

// Builds the base form first, then a number field limited to 1..10 and a second field for Tab to
// move to. Returned by value; the caller's copy is the one that listener and window refer to.
ui::ScreenModel telaPequena() {
    ui::ScreenModel tela;
    connection::TCF_Single_Form7(tela, 300, 200);
    ui::Control numero{.name = "edtNumero",
                       .kind = ui::Kind::NumEdit,
                       .left = 10,
                       .top = 50,
                       .width = 100,
                       .height = 24};
    numero.minValue = 1;
    numero.maxValue = 10;
    tela.add(numero);
    tela.add({.name = "edtOutro",
              .kind = ui::Kind::Edit,
              .left = 10,
              .top = 90,
              .width = 100,
              .height = 24});
    return tela;
}

TEST(ModelWindowFrame, ANumberOutOfRangeKeepsTheFocusAndCtrlF4Closes) {
    ui::ScreenModel tela = telaPequena();
    Ouvinte ouvinte(tela);
    ui::qt::ModelWindow janela(tela, ouvinte);
    janela.show();
    janela.activateWindow();
    // Qt has no focus widget until one of its windows is active, so the focus checks below depend
    // on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    QWidget* numero = janela.widget("edtNumero");
    tela.setFocus("edtNumero");
    // setFocus changes only the model; sync carries it to the widget.
    janela.sync();
    ASSERT_EQ(QApplication::focusWidget(), numero);
    QTest::keyClick(numero, Qt::Key_0);
    QTest::keyClick(numero, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(ouvinte.foraDaFaixa, std::vector<std::string>{"edtNumero"});
    EXPECT_EQ(QApplication::focusWidget(), numero) << "0 is outside 1..10: the focus stays";
    EXPECT_EQ(static_cast<QLineEdit*>(numero)->selectedText(), "0");
    // The refused "0" is left selected, so this digit replaces it: the field holds 5, not 05.
    QTest::keyClick(numero, Qt::Key_5);
    QTest::keyClick(numero, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), janela.widget("edtOutro"))
        << "5 is inside: the focus leaves; focus on "
        << QApplication::focusWidget()->objectName().toStdString() << " text "
        << static_cast<QLineEdit*>(numero)->text().toStdString();
    EXPECT_EQ(ouvinte.foraDaFaixa.size(), 1u);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
    // Ctrl+F4 arrives as a click on Sair1; the listener answers with close(Cancel), which gives
    // the result and the single closed() checked next.
    EXPECT_EQ(ouvinte.cliques, std::vector<std::string>{"Sair1"});
    EXPECT_EQ(janela.result(), ui::resultado::Cancel);
    EXPECT_EQ(ouvinte.fechada, 1);
}

TEST(ModelWindowFrame, TheProgramsCloseEndsAScreenWithoutACloseButton) {
    ui::ScreenModel tela = telaPequena();
    tela.closeButton = false;
    Ouvinte ouvinte(tela);
    // Declared last, so destroyed first, while the model and listener it was given still exist.
    ui::qt::QtDialogs dialogos;
    dialogos.showModeless(tela, ouvinte, [] {});
    QApplication::processEvents();
    dialogos.closeAll();
    EXPECT_EQ(ouvinte.fechada, 1) << "the screen's own closing steps ran once";
}

}  // namespace

// Order matters: the screen file and QT_QPA_PLATFORM must be ready before QApplication is built,
// since it picks its platform then. Returns 2 if the screen file cannot be written.
int main(int argc, char** argv) {
    // A virtual screen of a plant PC's size (CP_TELA, "1920x1080" unless told), so that
    // windows open as they would there.
    const QByteArray tela =
        qEnvironmentVariableIsEmpty("CP_TELA") ? QByteArray("1920x1080") : qgetenv("CP_TELA");
    // "1366x768" gives "1366" and "768", which go into the JSON as width and height.
    const QList<QByteArray> medidas = tela.split('x');
    // Size and process id in the name let a copy of this program on another screen size run at the
    // same time with its own file.
    const QString config =
        QDir::temp().filePath(QString("cp-tela-%1-%2.json").arg(QString(tela)).arg(getpid()));
    {
        // The inner block closes the file, and so flushes it, before Qt reads it.
        QFile arquivo(config);
        if (!arquivo.open(QIODevice::WriteOnly)) return 2;
        arquivo.write(QByteArray(R"({"screens":[{"name":"Tela","x":0,"y":0,"width":)") +
                      medidas.value(0) + R"(,"height":)" + medidas.value(1) +
                      R"(,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    // A Full HD screen opens the station full screen; the tests' windows open at their
    // designed size unless a test asks for full screen itself.
    ::setenv("CONTROLPOINT_FULLSCREEN", "0", 0);
    QApplication app(argc, argv);
    // The platform has read the file by the time the constructor returns.
    QFile::remove(config);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
