// What the operator reads in the dialogs: Qt's own buttons in Portuguese, and every
// caption, title and label of the lookup dialogs whole, none cut.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "controlpoint/mensagens.h"
#include "lookup/aviso.h"
#include "lookup/pesquisa_global.h"
#include "lookup/pesquisa_lote.h"
#include "printing/dialogos_impressao.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"
#include "ui/qt/model_window.h"
#include "ui/qt/qt_dialogs.h"
#include "ui/qt/qt_translations.h"

namespace {

// The window manager's title bar: the title in bold beside three buttons of 24 pixels.
bool tituloCabe(const QString& titulo, int largura) {
    // The style can give sub-window title bars their own font, so the width is measured in that
    // font and not in the application's default.
    QFont fonte = QApplication::font("QMdiSubWindowTitleBar");
    fonte.setBold(true);
    // The three buttons take 72 pixels, so a window 300 wide leaves 228 for the title.
    return QFontMetrics(fonte).horizontalAdvance(titulo) + 3 * 24 <= largura;
}

// Runs `operador` on the modal box once it is open; a box still open after five
// seconds is closed, so a failing test ends.
void quandoAbrir(const std::function<void(QWidget&)>& operador) {
    // The timer has no parent and frees itself through deleteLater. It must be started before the
    // call that opens the box, because that call blocks and only its nested event loop lets the
    // timer fire.
    auto* espera = new QTimer;
    // The counter is shared because it must outlive this function, which returns before the first
    // tick.
    auto tentativas = std::make_shared<int>(0);
    QObject::connect(espera, &QTimer::timeout, [espera, tentativas, operador] {
        QWidget* caixa = QApplication::activeModalWidget();
        // Only ticks without a modal box are counted: 500 of them at 10 ms make the five seconds.
        // On the 500th the lambda goes on with no box and `operador` is not run.
        if (!caixa && ++*tentativas < 500) return;
        espera->deleteLater();
        // Stopped before `operador` runs, so events processed in there cannot start it a second
        // time. The deletion requested above waits for the event loop, which keeps the captures
        // alive until the lambda ends.
        espera->stop();
        if (caixa && *tentativas < 500) operador(*caixa);
        // Also covers an `operador` that returned early on a failed ASSERT: the box is closed and
        // the blocked caller resumes.
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
    });
    espera->start(10);
}

TEST(TextosDialogos, TheManualBarcodeBoxReadsCancelarAndShowsItsWholeTitle) {
    ui::qt::prepareApplication();
    ui::qt::QtDialogs dialogos;
    QString cancelar, titulo;
    int largura = 0;
    // An ASSERT in this lambda leaves only the lambda, so the expectations after inputBox still
    // run, on empty strings and a zero width.
    quandoAbrir([&](QWidget& caixa) {
        ASSERT_NE(qobject_cast<QInputDialog*>(&caixa), nullptr);
        QPushButton* botao = caixa.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
        // The '&' only marks the shortcut letter and is not part of what is read.
        cancelar = botao->text().remove('&');
        titulo = caixa.windowTitle();
        largura = caixa.width();
        // Last, since the click ends the dialog; title and width have been copied out by then.
        botao->click();
    });
    EXPECT_FALSE(dialogos.inputBox(controlpoint::mensagens::TituloCodigoBarras,
                                   controlpoint::mensagens::PromptCodigoBarras, ""));
    EXPECT_EQ(cancelar, "Cancelar");
    EXPECT_EQ(titulo, "Código de Barras - MANUAL");
    EXPECT_TRUE(tituloCabe(titulo, largura)) << largura;
}

TEST(TextosDialogos, WithoutQtsTranslationsTheStationGoesOnAndItsLogSaysSo) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto pasta =
        std::filesystem::temp_directory_path() / ("cp-traducoes-" + std::to_string(::getpid()));
    const auto registro = pasta / "log";
    std::filesystem::create_directories(registro);
    const char* antes = std::getenv("CONTROLPOINT_LOG_DIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string anterior = antes ? antes : "";
    ::setenv("CONTROLPOINT_LOG_DIR", registro.c_str(), 1);
    // The folder holds nothing but the log directory, so the translation file cannot be found
    // there.
    EXPECT_FALSE(ui::qt::installQtTranslations(*QCoreApplication::instance(),
                                               QString::fromStdString(pasta.string())));
    // A variable that was unset is unset again, not left as an empty string, so later tests see
    // the same environment.
    if (antes)
        ::setenv("CONTROLPOINT_LOG_DIR", anterior.c_str(), 1);
    else
        ::unsetenv("CONTROLPOINT_LOG_DIR");
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(registro)) {
        std::ifstream in(f.path());
        log.append(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove_all(pasta);
    // The log must give the full path of the file that was looked for, and in one line only.
    EXPECT_NE(log.find((pasta / "qtbase_pt_BR.qm").string()), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// Every caption of a button, check box and radio button, every label and the window's
// title fit the room the dialog gives them.
void confereTextos(ui::ScreenModel& tela, ui::ScreenEvents& eventos) {
    ui::qt::ModelWindow janela(tela, eventos);
    // Shown before measuring, so that the widgets have their final sizes.
    janela.show();
    EXPECT_TRUE(tituloCabe(janela.windowTitle(), janela.frameGeometry().width())) << tela.caption;
    for (const std::string& nome : tela.order()) {
        const ui::Control& c = tela[nome];
        QWidget* w = janela.widget(nome);
        const QString texto = QString::fromStdString(c.text).remove('&');
        if (texto.trimmed().isEmpty()) continue;
        const QFontMetrics medida(w->font());
        switch (c.kind) {
            case ui::Kind::Button: {
                // The margin counts on both sides: a caption 60 wide with a margin of 4 needs a
                // button of at least 68.
                const int margens =
                    2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
                EXPECT_LE(medida.horizontalAdvance(texto) + margens, w->width())
                    << tela.caption << ": " << nome;
                break;
            }
            case ui::Kind::CheckBox:
            case ui::Kind::RadioButton:
                // The size hint already includes the indicator and its spacing, so nothing is
                // added to the text here.
                EXPECT_LE(w->sizeHint().width(), w->width()) << tela.caption << ": " << nome;
                break;
            case ui::Kind::Label: {
                // The text wraps at the label's width, and 10000 is just a height that does not
                // limit it. A width over the label's therefore means a single word too long to
                // wrap; too many lines show up in the height.
                const QRect ocupa =
                    medida.boundingRect(QRect(0, 0, w->width(), 10000), Qt::TextWordWrap, texto);
                EXPECT_LE(ocupa.width(), w->width()) << tela.caption << ": " << nome;
                EXPECT_LE(ocupa.height(), w->height()) << tela.caption << ": " << nome;
                break;
            }
            default:
                break;
        }
    }
}

TEST(TextosDialogos, EveryTextOfTheLookupDialogsFits) {
    testdb::ScratchDatabase base(db::Engine::Sqlite, testdb::Content::Empty);
    auto conexao = base.connect();
    testdb::ScriptedDialogs dialogos;

    lookup::TF_PontoControlePesquisaLote lotes(*conexao);
    confereTextos(lotes.tela, lotes);
    lookup::TF_PesquisaGlobal7 pesquisa(*conexao, dialogos);
    confereTextos(pesquisa.tela, pesquisa);
    lookup::TF_PesquisaGlobal7Report relatorio(*conexao, dialogos);
    confereTextos(relatorio.tela, relatorio);
    lookup::TF_Aviso aviso(dialogos);
    // Set before the window is built, so the label is measured with a full sentence in it.
    aviso.tela["lblAviso"].text = "Está parametrizado para seguir a sequência da ESCALA DE ABATE.";
    confereTextos(aviso.tela, aviso);
}

TEST(TextosDialogos, EveryTextOfThePrinterAndReprintDialogsFits) {
    printing::TF_Impressora impressora;
    confereTextos(impressora.tela, impressora);
    printing::TF_ImpressoraCouro couro;
    confereTextos(couro.tela, couro);
    printing::TF_PortaImpressao7 porta;
    confereTextos(porta.tela, porta);
    // "Selecionar a Etiqueta para Reimpressão" is wider than the dialog's controls.
    printing::TF_SelecionarEtiqueta etiquetas;
    confereTextos(etiquetas.tela, etiquetas);
}

}  // namespace
