// The control point screen read from across the line, at the plant's three screen
// sizes: full screen from Full HD up, the result band's capitals whatever the sequence,
// the outcomes told apart by lightness alone (also without red or green cones), every
// text at 4.5:1, the status strip's failure larger than the rest, and nothing wrapped
// or cut. The default run is on a 1920x1080 screen; the last test runs the others again
// on 1366x768 and 1280x1024 screens. Each prints its figures, tagged with the screen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <locale>
#include <map>
#include <sstream>
#include <thread>

#include "controlpoint/envio_ecotrace.h"
#include "controlpoint/tela_fixture.h"
#include "labels/impressao_etiquetas.h"
#include "printing/dialogos_impressao.h"
#include "ui/qt/model_window.h"

// Drives the real control point window with key presses and measures what its widgets draw. A
// fixture builds the screen model over the test database and puts a window on it; from then on
// keys go to whichever widget has the focus, and the tests read texts, fonts, colours and pixels
// back. A test that writes the model directly must have the window synced before it looks at a
// widget. The colour table is checked by arithmetic alone, without a window. The final test starts
// this same program again with another screen size in its environment and judges the copy by its
// exit status.
extern char** environ;

namespace {

namespace teclas = ui::teclas;
using ui::Rgb;

// "[ 1920x1080 ]", the tag of this run's figures.
std::string telaAtual() {
    // The last test searches a copy's output for this exact form, "[ 1366x768 ]" with the inner
    // spaces, so a change here must be made there too.
    const QRect r = QGuiApplication::primaryScreen()->geometry();
    return "[ " + std::to_string(r.width()) + "x" + std::to_string(r.height()) + " ] ";
}
// Both sides count: 1280x1024 fails on each of them, and 1920x1024 would fail on its height alone.
// The tests take this as the expected opening rule when the setting is unset.
bool fullHd() {
    const QRect r = QGuiApplication::primaryScreen()->geometry();
    return r.width() >= 1920 && r.height() >= 1080;
}

// The width a combo box gives its text: beside its arrow, inside its frame.
int campoDaLista(const QComboBox* lista) {
    // initFrom() copies only what all widgets share, such as the rectangle and the font, so the
    // editable flag is set by hand; a style may lay out the two kinds of list differently.
    QStyleOptionComboBox opcao;
    opcao.initFrom(lista);
    opcao.editable = lista->isEditable();
    return lista->style()
        ->subControlRect(QStyle::CC_ComboBox, &opcao, QStyle::SC_ComboBoxEditField, lista)
        .width();
}

// What of a text falls outside the box it is drawn in, or "" when it shows whole on
// as many lines as it has: a line wider than the box, a wrapped line, capitals and
// digits above or below it (the lines centred as Qt draws them).
std::string cortado(const QString& texto, const QRect& area, const QFont& fonte,
                    Qt::Alignment alinhamento, bool quebra) {
    const QFontMetrics fm(fonte);
    const QStringList linhas = texto.split('\n');
    // Measured line by line, because the explicit breaks make separate lines and the widest one
    // decides.
    for (const QString& linha : linhas)
        if (fm.horizontalAdvance(linha) > area.width())
            return "a line of " + std::to_string(fm.horizontalAdvance(linha)) + " px in " +
                   std::to_string(area.width());
    // Only a text without breaks of its own is asked about wrapping: one with two lines is taller
    // than one line height even when nothing wraps.
    if (linhas.size() == 1 && quebra &&
        fm.boundingRect(area, Qt::TextWordWrap, texto).height() > fm.height())
        return "wrapped";
    // With a 20 px line, ascent 16 and capitals of 12, a box 40 px high from 0 puts the line at
    // 10, its capitals from 14 down to the baseline at 26. In a box of 10 px the line starts at -5
    // and the capitals at -1, which is reported.
    const int altura = fm.height() * static_cast<int>(linhas.size());
    int topo = area.top() + (area.height() - altura) / 2;
    if (alinhamento & Qt::AlignTop) topo = area.top();
    if (alinhamento & Qt::AlignBottom) topo = area.bottom() - altura;
    const int tintaTopo = topo + fm.ascent() - fm.capHeight();
    // This is the baseline of the last line, so the tails of letters such as g or p, which hang
    // below it, are not counted.
    const int tintaBase = topo + altura - fm.height() + fm.ascent();
    // QRect::bottom() is top + height - 1. A box of 40 px from 0 ends at 39, and a baseline at 40
    // still leaves the feet of the capitals on row 39, hence the + 1.
    if (tintaTopo < area.top() || tintaBase > area.bottom() + 1)
        return "capitals from " + std::to_string(tintaTopo) + " to " + std::to_string(tintaBase) +
               " in " + std::to_string(area.top()) + ".." + std::to_string(area.bottom());
    return "";
}
// contentsRect() leaves out the label's frame and contents margins, so a text that runs into them
// counts as cut.
std::string cortado(const QLabel* l) {
    return cortado(l->text(), l->contentsRect(), l->font(), l->alignment(), l->wordWrap());
}

// Adds a real window to the screen object of the base fixture. The window is built on references
// to that object, so it must go first whenever the object is replaced or destroyed.
class AparenciaTest : public testdb::TelaTest {
  protected:
    void SetUp() override {
        TelaTest::SetUp();
        // A skip in the base SetUp() leaves only that function, so it has to be asked for here
        // before going on.
        if (IsSkipped()) return;
        // The station as a plant installs it: no full-screen setting.
        ::unsetenv("CONTROLPOINT_FULLSCREEN");
    }
    void TearDown() override {
        // The window goes before the model it refers to. The setting then becomes "0" rather than
        // unset, so whatever runs next in this process finds full screen turned off.
        janela.reset();
        tela.reset();
        ::setenv("CONTROLPOINT_FULLSCREEN", "0", 1);
        TelaTest::TearDown();
    }

    // The screen in its window, as it opens on this screen (full screen, maximised or
    // at its designed size), settled.
    void mostra() {
        db().execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
        // A test may call this more than once. The old window has to be gone before the assignment
        // below destroys the model it was built on.
        janela.reset();
        tela = std::make_unique<controlpoint::TF_PontoControleRastreabilidade1>(
            controlpoint::Servicos{db(), dialogs, relogio, testdb::kTestStation});
        tela->FormShow();
        janela = std::make_unique<ui::qt::ModelWindow>(tela->tela, *tela);
        janela->show();
        janela->activateWindow();
        // Until the window is active the application may have no focus widget, and the keys of
        // aperta() would go to the window instead of a field.
        ASSERT_TRUE(QTest::qWaitForWindowActive(janela.get()));
        // "1" asks for full screen on any size, an unset or empty value leaves it to the size, and
        // anything else, such as "0", means no full screen even at 1920x1080.
        const auto cheia = qgetenv("CONTROLPOINT_FULLSCREEN");
        const bool espera = cheia == "1" || (cheia.isEmpty() && fullHd());
        // The window system may change the window's state some time after show(), so the state is
        // polled for up to five seconds instead of being read once.
        QTRY_COMPARE_WITH_TIMEOUT(janela->isFullScreen(), espera, 5000);
        QApplication::processEvents();
    }

    // An open popup, such as a list dropped down, comes first because it takes the keyboard while
    // the field under it may still be the focus widget. The window itself is the last resort, so
    // the result is not null once mostra() has run.
    QWidget* foco() {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup->focusWidget() ? popup->focusWidget() : popup;
        return QApplication::focusWidget() ? QApplication::focusWidget() : janela.get();
    }
    void aperta(Qt::Key k) {
        QTest::keyClick(foco(), k);
        QApplication::processEvents();
    }
    // The focus is looked up again for each call: the digits go to the widget that F2 has just
    // focused, not to the one that received F2.
    void leBrinco(const char* numero) {
        aperta(Qt::Key_F2);
        QTest::keyClicks(foco(), numero);
        aperta(Qt::Key_Return);
    }
    // The first lot, then `numero` confirmed with F12.
    void armazena(const char* numero) {
        // The lot is chosen once per screen; later animals go into the same one. The answer is
        // queued before F3 because the dialog is answered while that key press is still being
        // handled.
        if (!tela->operacaoTela.selecionouLoteAbate) {
            dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
            aperta(Qt::Key_F3);
        }
        leBrinco(numero);
        // Species, stamp, typification and quality, each the first of its list.
        for (Qt::Key k : {Qt::Key_F9, Qt::Key_F10, Qt::Key_F1, Qt::Key_F11}) {
            aperta(k);
            aperta(Qt::Key_Down);
        }
        aperta(Qt::Key_F12);
    }
    // Finds the label by its object name. The result is null when no QLabel has that name, and
    // callers use it unchecked.
    QLabel* rotulo(const char* nome) { return janela->findChild<QLabel*>(nome); }
    // The window repainted after the test wrote the model.
    void pinta() {
        // tick() runs first so that what it writes into the model reaches the widgets in the same
        // call; sync() then updates them and the event loop does the pending painting.
        tela->tick();
        janela->sync();
        QApplication::processEvents();
    }

    // Empty until mostra() has run. The helpers above use it without a check, so mostra() comes
    // first in a test.
    std::unique_ptr<ui::qt::ModelWindow> janela;
};

// Opens the screen three times. Without the setting the size decides, "0" must give no full screen
// even at 1920x1080, and "1" must give it even at 1366x768.
TEST_P(AparenciaTest, FullScreenIsTheDefaultFromFullHdUpAndTheSettingDecides) {
    struct Caso {
        const char* ajuste;  // nullptr: not set
        bool cheia;
    };
    for (const Caso& caso : {Caso{nullptr, fullHd()}, Caso{"0", false}, Caso{"1", true}}) {
        // The first case relies on SetUp() having removed the variable, and each round removes it
        // again at its end, so no case sees the value of the one before.
        if (caso.ajuste) ::setenv("CONTROLPOINT_FULLSCREEN", caso.ajuste, 1);
        mostra();
        // Within this loop the name means the size of the screen and hides the fixture's screen
        // object.
        const QSize tela = janela->screen()->geometry().size();
        EXPECT_EQ(janela->isFullScreen(), caso.cheia) << (caso.ajuste ? caso.ajuste : "unset");
        if (caso.cheia) {
            EXPECT_EQ(janela->size(), tela);
            // The layout fills the screen's height or its width (it keeps its proportions).
            const QRect quadro = janela->widget("pnlSequenciasGeradas")->geometry();
            const QRect faixa = janela->widget("pnlStatus")->geometry();
            // On 1920x1080 this asks for a layout that reaches down to 972 px or is at least 1728
            // px wide. The width is taken from the strip's left edge, so an empty margin at the
            // left does not count as filled.
            EXPECT_TRUE(quadro.bottom() >= janela->height() * 9 / 10 ||
                        quadro.right() - faixa.left() >= janela->width() * 9 / 10)
                << quadro.bottom() << " " << quadro.right() - faixa.left();
        }
        std::cout << telaAtual() << "fullscreen=" << (caso.ajuste ? caso.ajuste : "unset") << ": "
                  << (janela->isFullScreen()  ? "full screen"
                      : janela->isMaximized() ? "maximised"
                                              : "designed size")
                  << " " << janela->width() << "x" << janela->height() << ", layout x"
                  << janela->widget("pnlStatus")->width() / 753.0 << ", band font "
                  << rotulo("lblResultado")->font().pointSize() << " pt\n";
        ::unsetenv("CONTROLPOINT_FULLSCREEN");
    }
}

// Written into the band as the screen writes it, up to a five-digit sequence.
TEST_P(AparenciaTest, TheResultBandKeepsItsCapitalsWhateverTheSequence) {
    mostra();
    armazena("1055200018291880");
    QLabel* banda = rotulo("lblResultado");
    // A real store proves the wording first; the samples below are modelled on it and would be
    // worth little if the screen wrote something else.
    ASSERT_NE(banda->text().toStdString().find(" GRAVADO SEQ "), std::string::npos)
        << banda->text().toStdString();
    const int brinco = janela->widget("edtBrinco")->fontMetrics().capHeight();
    for (const char* texto : {"✔ EX GRAVADO SEQ 9", "✔ EX GRAVADO SEQ 123",
                              "✔ EX GRAVADO SEQ 12345", "▲ NE GRAVADO SEQ 12345",
                              "● NR GRAVADO SEQ 12345", "✖ NÃO GRAVADO", "? SEM RESPOSTA – F12"}) {
        // The text goes into the model, not into the label, so the window treats it as it would
        // one written by the screen.
        tela->tela["lblResultado"].text = texto;
        pinta();
        // Shows that the sample arrived and that tick() did not put another text over it;
        // otherwise the measures below would belong to a different one.
        ASSERT_EQ(banda->text().toStdString(), texto);
        const int maiusculas = banda->fontMetrics().capHeight();
        EXPECT_EQ(cortado(banda), "") << texto;
        EXPECT_GE(maiusculas, brinco) << texto << ": no smaller than the ear tag";
        // The fixed minimum holds only for full screen from Full HD up. Elsewhere the layout is
        // drawn smaller and the comparison with the ear tag's capitals is the only lower limit.
        if (janela->isFullScreen() && fullHd()) {
            EXPECT_GE(maiusculas, 63) << texto;
        }
        std::cout << telaAtual() << "band \"" << texto << "\": capitals " << maiusculas
                  << " px, text " << banda->fontMetrics().horizontalAdvance(banda->text())
                  << " px on a band of " << banda->width() << "x" << banda->height() << "\n";
    }
}

// Machado, Oliveira and Fernandes (2009), severity 1.0, applied to linear RGB.
constexpr std::array<std::array<double, 9>, 3> kVisoes{{
    {1, 0, 0, 0, 1, 0, 0, 0, 1},
    {0.152286, 1.052583, -0.204868, 0.114503, 0.786281, 0.099216, -0.003882, -0.048116, 1.051998},
    {0.367322, 0.860646, -0.227968, 0.280085, 0.672501, 0.047413, -0.011820, 0.042940, 0.968881},
}};
// Names and matrices go together by index, and the identity matrix stands for normal vision. A
// matrix added above needs its name at the same place here.
constexpr const char* kNomesVisoes[] = {"normal", "protanopia", "deuteranopia"};

// Turns the sRGB values into linear light, applies the matrix and weighs the three channels into
// one lightness. Pure red gives 0.2126 with the identity matrix; under protanopia its channels
// become 0.152, 0.115 and 0, which gives about 0.114.
double luminancia(Rgb c, const std::array<double, 9>& m) {
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    const double r = linear(c.r), g = linear(c.g), b = linear(c.b);
    double canal[3];
    // The matrices have negative factors, so a saturated colour can leave the range: pure blue
    // gives -0.205 in the red channel under protanopia. Clamping keeps the result between 0 and 1.
    for (std::size_t i = 0; i < 3; ++i)
        canal[i] = std::clamp(m[3 * i] * r + m[3 * i + 1] * g + m[3 * i + 2] * b, 0.0, 1.0);
    return 0.2126 * canal[0] + 0.7152 * canal[1] + 0.0722 * canal[2];
}
// The WCAG contrast ratio, the same whichever colour comes first: 1 for equal lightness, 1.05 /
// 0.05 = 21 for white against black.
double razao(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// One row per outcome. The name is also the key by which a later test finds the prefix painted on
// the screen, so a new row needs a branch there before its painted colours are compared.
struct Banda {
    const char* desfecho;
    Rgb fundo, letra;
};
constexpr Banda kBandas[] = {
    {"GravadoEX", ui::cores::BandaEX, ui::cores::LetraEX},
    {"GravadoNE", ui::cores::BandaNE, ui::cores::Preto},
    {"GravadoNR", ui::cores::BandaNR, ui::cores::Preto},
    {"NaoGravado", ui::cores::BandaNaoGravado, ui::cores::Branco},
    {"SemResposta", ui::cores::BandaSemResposta, ui::cores::Branco},
};

TEST(AparenciaCores, EveryOutcomesBandDiffersInLightnessAlsoWithoutRedOrGreen) {
    // The figures in the classic locale: the suite also runs under a decimal comma.
    std::ostringstream figuras;
    figuras.imbue(std::locale::classic());
    figuras << std::fixed << std::setprecision(2);
    for (const Banda& b : kBandas) {
        EXPECT_GE(ui::cores::contraste(b.letra, b.fundo), 4.5) << b.desfecho;
        figuras << "band " << std::left << std::setw(11) << b.desfecho << " text "
                << ui::cores::contraste(b.letra, b.fundo) << ":1\n";
    }
    // Each pair is taken once: five bands make ten pairs, and three kinds of vision make thirty
    // ratios.
    for (std::size_t i = 0; i < std::size(kBandas); ++i)
        for (std::size_t j = i + 1; j < std::size(kBandas); ++j) {
            // setw() holds for the next item only and is repeated, whereas the left alignment and
            // the two decimals stay set on the stream.
            figuras << std::setw(11) << kBandas[i].desfecho << " / " << std::setw(11)
                    << kBandas[j].desfecho;
            for (std::size_t v = 0; v < kVisoes.size(); ++v) {
                const double r = razao(luminancia(kBandas[i].fundo, kVisoes[v]),
                                       luminancia(kBandas[j].fundo, kVisoes[v]));
                figuras << "  " << kNomesVisoes[v] << " " << r;
                // Lightness of 0.10 against 0.20 gives 0.25 / 0.15 = 1.67 and passes; 0.10 against
                // 0.15 gives 1.33 and fails.
                EXPECT_GE(r, 1.5) << kBandas[i].desfecho << " / " << kBandas[j].desfecho << " "
                                  << kNomesVisoes[v];
            }
            figuras << "\n";
        }
    std::cout << figuras.str();
}

// The outcomes an operator meets paint those bands, each with its word and symbol.
TEST_P(AparenciaTest, EachOutcomePaintsItsBandWithItsWordAndSymbol) {
    mostra();
    std::map<std::string, Rgb> fundos, letras;
    auto guarda = [&] {
        const ui::Control& c = tela->tela["lblResultado"];
        // The key is what stands before " GRAVADO": "✔ EX GRAVADO SEQ 9" gives "✔ EX" and "✖ NÃO
        // GRAVADO" gives "✖ NÃO". A text without that word is kept whole.
        const std::string inicio = c.text.substr(0, c.text.find(" GRAVADO"));
        fundos[inicio] = c.color;
        letras[inicio] = c.fontColor;
        EXPECT_EQ(tela->tela["pnlResultado"].color, c.color) << c.text;
    };
    for (const char* numero : {"1055200018291880", "1055200014829131", "NR"}) {
        armazena(numero);
        guarda();
    }
    leBrinco("1055200019748686");
    aperta(Qt::Key_F12);  // no species: refused
    guarda();
    for (const Banda& b : kBandas) {
        const std::string desfecho = b.desfecho;
        const std::string inicio = desfecho == "GravadoEX"    ? "✔ EX"
                                   : desfecho == "GravadoNE"  ? "▲ NE"
                                   : desfecho == "GravadoNR"  ? "● NR"
                                   : desfecho == "NaoGravado" ? "✖ NÃO"
                                                              : "";
        // SemResposta has no prefix here, and an outcome that the four readings did not produce
        // has no entry; both are passed over.
        if (inicio.empty() || !fundos.count(inicio)) continue;
        EXPECT_EQ(fundos[inicio], b.fundo) << inicio;
        EXPECT_EQ(letras[inicio], b.letra) << inicio;
    }
    // Since the loop passes over what it did not meet, one stored and one refused outcome are
    // required here, so that it cannot pass on an empty map.
    EXPECT_TRUE(fundos.count("✔ EX") && fundos.count("✖ NÃO")) << fundos.size();
}

// The field of the reasons shows the ticked ones in white on red: the style draws its
// face as a gradient lighter than the red it is given, so the pixels are measured.
TEST_P(AparenciaTest, TheTickedReasonsReadWhiteOnRedAtFourAndAHalf) {
    mostra();
    dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
    aperta(Qt::Key_F3);
    leBrinco("1055200018291880");
    // While the list is open foco() gives its popup, so Space ticks an entry there and Escape goes
    // to the popup as well.
    aperta(Qt::Key_F8);
    aperta(Qt::Key_Space);
    aperta(Qt::Key_Escape);
    auto* lista = janela->findChild<QComboBox*>("dblkDesclassificacao");
    // Confirms in the model that a reason is ticked; without it the pixels of an ordinary field
    // would be measured.
    ASSERT_EQ(tela->tela["dblkDesclassificacao"].color, ui::cores::Vermelho);
    const QImage campo = lista->grab().toImage();
    // Row by row, the face is the row's most common colour; the text is the lightest.
    double pior = 21;
    // The search starts from black, so any lighter pixel replaces it, and the worst ratio starts
    // from 21, the highest there is. The text colour needs a full pass of its own before any row
    // can be rated against it.
    Rgb texto{0, 0, 0}, fundoPior{};
    for (int y = 4; y < campo.height() - 4; ++y)
        for (int x = 4; x < campo.width() - 30; ++x) {
            const QRgb p = campo.pixel(x, y);
            if (qGray(p) > qGray(qRgb(texto.r, texto.g, texto.b)))
                texto = {qRed(p), qGreen(p), qBlue(p)};
        }
    // The gradient gives each row its own face colour, so the colours are counted anew per row.
    // The face covers more pixels of a row than any single shade of the letters, and the row with
    // the lowest contrast decides.
    for (int y = 4; y < campo.height() - 4; ++y) {
        std::map<QRgb, int> cores;
        for (int x = 4; x < campo.width() - 30; ++x) ++cores[campo.pixel(x, y)];
        const QRgb f = std::max_element(cores.begin(), cores.end(), [](auto& a, auto& b) {
                           return a.second < b.second;
                       })->first;
        const Rgb fundo{qRed(f), qGreen(f), qBlue(f)};
        if (ui::cores::contraste(texto, fundo) < pior)
            pior = ui::cores::contraste(texto, fundo), fundoPior = fundo;
    }
    EXPECT_GE(pior, 4.5);
    std::cout << telaAtual() << "ticked reasons: text (" << texto.r << "," << texto.g << ","
              << texto.b << ") on the lightest face (" << fundoPior.r << "," << fundoPior.g << ","
              << fundoPior.b << "): " << pior << ":1\n";
}

TEST_P(AparenciaTest, TheStatusStripsFailureIsLargerAndNoItemWraps) {
    mostra();
    armazena("1055200018291880");
    struct Caso {
        const char* estado;
        std::string etiqueta, ecoTrace;
        bool etiquetaFalhou, ecoTraceFalhou;
    };
    // The demo station prints the leather label last.
    const std::string ok = tela->corridaEtiquetas.status;
    // Pins the wording the screen really writes, which the hand-written failures below imitate.
    ASSERT_EQ(ok, "Etiqueta do couro: etiqueta-couro.prn – OK");
    const Caso casos[] = {
        {"all well", ok, "EcoTrace: Executada (seq. 12345)", false, false},
        {"the label failed", "Etiqueta: TSPRN (tsprn.prn) – FALHOU", "EcoTrace: —", true, false},
        {"the leather label failed", "Etiqueta do couro: COURO (frigodemo-couro.prn) – FALHOU",
         "EcoTrace: Executada (seq. 12345)", true, false},
        {"the label and EcoTrace failed", "Etiqueta: TSPRN (tsprn.prn) – FALHOU",
         "EcoTrace: FALHOU (seq. 12345)", true, true},
    };
    for (const Caso& caso : casos) {
        // These are the states behind the strip, not its labels, so the screen's own code has to
        // carry them into text and colour when pinta() runs.
        tela->corridaEtiquetas.status = caso.etiqueta;
        tela->corridaEtiquetas.falhou = caso.etiquetaFalhou;
        tela->ecoTrace.status = caso.ecoTrace;
        tela->ecoTrace.falhou = caso.ecoTraceFalhou;
        pinta();
        // Starting values that any measured label replaces. The smallest failing text must beat
        // the largest normal one: failing capitals of 13 and 14 px against normal ones of 9 and 10
        // px compare as 13 > 10.
        int maiorNormal = 0, menorFalha = 1000;
        std::string figuras;
        for (const char* nome : {"lblStatusBanco", "lblStatusEtiqueta", "lblStatusEcoTrace",
                                 "lblStatusLeitores", "lblStatusEstacao", "lblTotaisDia"}) {
            QLabel* l = rotulo(nome);
            // An item counts as failing by the red the screen gave it in the model, not by its
            // wording.
            const bool falha = tela->tela[nome].color == ui::cores::Vermelho;
            const int maiusculas = l->fontMetrics().capHeight();
            (falha ? menorFalha : maiorNormal) =
                falha ? std::min(menorFalha, maiusculas) : std::max(maiorNormal, maiusculas);
            EXPECT_EQ(cortado(l), "") << caso.estado << ": " << l->text().toStdString();
            EXPECT_FALSE(l->wordWrap()) << caso.estado << ": " << nome;
            figuras += std::string(" ") + nome + (falha ? " (failing) " : " ") +
                       std::to_string(maiusculas) + " px;";
        }
        if (caso.etiquetaFalhou || caso.ecoTraceFalhou) {
            EXPECT_GT(menorFalha, maiorNormal) << caso.estado;
        }
        std::cout << telaAtual() << "strip, " << caso.estado << ": capitals" << figuras << "\n";
    }
}

// The printer dialog widens for a port that is a path of the station's settings.
TEST_P(AparenciaTest, ThePrinterDialogShowsTheLeatherPortsWholePath) {
    for (const char* couro :
         {"/tmp/frigodemo-couro.prn", "/var/spool/controlpoint/estacao-07/etiqueta-couro.prn"}) {
        printing::TF_ImpressoraCouro dialogo;
        // Only queued here; it runs inside Executa() below, in place of the operator. It puts a
        // window of its own on the dialog's model and ends the dialog with Escape once the lists
        // are measured.
        dialogs.modalAnswers.push_back([&](ui::ScreenModel& t, ui::ScreenEvents& e) {
            ui::qt::ModelWindow janelaDialogo(t, e);
            janelaDialogo.show();
            QApplication::processEvents();
            for (const char* nome : {"cbPortaImpressao", "cbPortaImpressaoEtqCouro"}) {
                auto* lista = janelaDialogo.findChild<QComboBox*>(nome);
                const int texto = lista->fontMetrics().horizontalAdvance(lista->currentText());
                EXPECT_LE(texto, campoDaLista(lista)) << lista->currentText().toStdString();
                EXPECT_TRUE(janelaDialogo.rect().contains(lista->geometry())) << nome;
                std::cout << telaAtual() << "printer dialog " << janelaDialogo.width()
                          << " px wide: \"" << lista->currentText().toStdString() << "\" " << texto
                          << " px in " << campoDaLista(lista) << " px, capitals "
                          << lista->fontMetrics().capHeight() << " px\n";
            }
            testdb::pressKey(e, t, teclas::Escape);
        });
        std::string identificacao = "TSPRN", portaCouro = couro;
        dialogo.Executa(dialogs, identificacao, portaCouro);
        // An empty queue proves that the dialog took the answer. Otherwise none of the
        // expectations inside it would have been evaluated.
        EXPECT_TRUE(dialogs.modalAnswers.empty());
    }
}

// After a stored animal, every control shows its text whole: labels, buttons, fields,
// lists, the legends and the day grid, all inside the window.
TEST_P(AparenciaTest, AfterAStoredAnimalNothingWrapsOrIsCut) {
    mostra();
    armazena("1055200018291880");
    // A refused animal would leave less on the screen to measure, so the store must have been
    // confirmed first.
    ASSERT_PRED1(testdb::Confirmado, tela->tela["lblMensagem"].text);
    QApplication::processEvents();
    // A picture of the screen into the folder CP_FOTOS names, when it names one.
    std::string foto = "none";
    // The size is part of the file name because the copies on other screens inherit this variable
    // and would otherwise overwrite each other's picture.
    if (const char* pasta = std::getenv("CP_FOTOS"); pasta && *pasta) {
        const QRect r = QGuiApplication::primaryScreen()->geometry();
        std::filesystem::create_directories(pasta);
        foto = (std::filesystem::path(pasta) /
                ("tela-" + std::to_string(r.width()) + "x" + std::to_string(r.height()) + ".png"))
                   .string();
        EXPECT_TRUE(janela->grab().save(QString::fromStdString(foto)));
    }
    // Walks the model's own list of controls, so a control added to the screen is covered without
    // a change here. Names without a widget and hidden widgets are passed over.
    for (const std::string& nome : tela->tela.order()) {
        QWidget* w = janela->widget(nome);
        if (!w || !w->isVisible()) continue;
        // A control inside a panel has its position relative to that panel, so it is mapped to the
        // window before the comparison.
        EXPECT_TRUE(janela->rect().contains(QRect(w->mapTo(janela.get(), QPoint(0, 0)), w->size())))
            << nome;
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
            EXPECT_EQ(cortado(l), "") << nome << " \"" << l->text().toStdString() << "\"";
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            // The & only marks the shortcut letter and takes no width of its own. text() returns a
            // copy, so removing it leaves the button as it is.
            EXPECT_EQ(cortado(b->text().remove('&'), b->rect().adjusted(2, 1, -2, -1), b->font(),
                              Qt::AlignCenter, false),
                      "")
                << nome;
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            EXPECT_LE(fm.horizontalAdvance(e->text()), e->width() - 8) << nome;
        } else if (auto* lista = qobject_cast<QComboBox*>(w)) {
            EXPECT_LE(fm.horizontalAdvance(lista->currentText()), campoDaLista(lista)) << nome;
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
            const QStringList linhas = memo->toPlainText().split('\n');
            for (const QString& linha : linhas)
                EXPECT_LE(fm.horizontalAdvance(linha), memo->viewport()->width() - 8) << nome;
            // All lines together must fit the visible height, or the last ones could be reached
            // only by scrolling: three lines of 15 px need 45 px.
            EXPECT_LE(fm.lineSpacing() * linhas.size(), memo->viewport()->height()) << nome;
        } else if (auto* grade = qobject_cast<QTableWidget*>(w)) {
            for (int k = 0; k < grade->columnCount(); ++k) {
                // Measured in bold, usually the wider form, so a style that draws the headings
                // bold is covered as well.
                QFont negrito = grade->horizontalHeader()->font();
                negrito.setBold(true);
                EXPECT_LE(
                    QFontMetrics(negrito).horizontalAdvance(grade->horizontalHeaderItem(k)->text()),
                    grade->columnWidth(k))
                    << nome << " column " << k;
                for (int linha = 0; linha < grade->rowCount(); ++linha) {
                    const QTableWidgetItem* item = grade->item(linha, k);
                    // A cell that was never given an item returns null and has nothing to measure.
                    if (!item) continue;
                    EXPECT_LE(QFontMetrics(grade->font()).horizontalAdvance(item->text()),
                              grade->columnWidth(k))
                        << nome << " row " << linha << " column " << k;
                }
            }
        }
    }
    std::cout << telaAtual() << "window " << janela->width() << "x" << janela->height()
              << (janela->isFullScreen()  ? " full screen"
                  : janela->isMaximized() ? " maximised"
                                          : "")
              << ", picture " << foto << "\n";
}

// The name SQLite becomes the prefix of these tests, and the last test selects them by it in its
// filter; the two must change together.
INSTANTIATE_TEST_SUITE_P(SQLite, AparenciaTest, ::testing::Values(db::Engine::Sqlite),
                         testdb::engineLabel);

// The tests above once more on a virtual screen of each other plant size, in a copy of
// this program started on it.
TEST(AparenciaEmOutrasTelas, TheScreenTestsRunOn1366x768And1280x1024) {
    // CP_TELA marks a copy. Skipping here keeps a copy that runs the whole suite from starting
    // further copies of itself.
    if (!qEnvironmentVariableIsEmpty("CP_TELA")) GTEST_SKIP() << "this is a copy on another screen";
    for (const std::string tamanho : {"1366x768", "1280x1024"}) {
        // The process id keeps runs at the same time on one machine from writing to the same file.
        const std::string saida = (std::filesystem::temp_directory_path() /
                                   ("cp-aparencia-" + tamanho + "-" + std::to_string(getpid())))
                                      .string();
        std::vector<std::string> ambiente{"CP_TELA=" + tamanho};
        // An inherited CP_TELA is left out, so the copy finds exactly one value, the one put
        // first.
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("CP_TELA=", 0) != 0) ambiente.emplace_back(*e);
        // The pointers lead into the strings of ambiente, so they are taken only once that vector
        // is complete; growing it afterwards could move the strings. The closing null marks the
        // end of the list for posix_spawn().
        std::vector<char*> envp;
        for (std::string& e : ambiente) envp.push_back(e.data());
        envp.push_back(nullptr);
        // On Linux this link leads to the running program itself, whatever the working directory
        // or the name it was started by.
        std::string programa = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filtro = "--gtest_filter=SQLite/AparenciaTest.*";
        char* argv[] = {programa.data(), filtro.data(), nullptr};
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        // The actions run in this order in the child: output is opened onto the file first, then
        // errors are pointed at the same place. The other way round, errors would still go where
        // this program's output goes. With a file, nothing has to be read while the copy runs.
        posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&acoes, 1, 2);
        pid_t filho = 0;
        ASSERT_EQ(posix_spawn(&filho, programa.c_str(), &acoes, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&acoes);
        // The copy runs seven window tests; five minutes is far beyond what they take.
        int estado = 0;
        const auto prazo = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        pid_t fim = 0;
        // With WNOHANG, waitpid() gives 0 while the copy runs, its process id once it has ended
        // and -1 on an error; the last two end the loop.
        while ((fim = waitpid(filho, &estado, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < prazo)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (fim == 0) {
            ::kill(filho, SIGKILL);
            // Collects the killed copy so that it does not remain as a zombie. Its result is not
            // stored, so fim stays 0 and the expectation below reports the timeout.
            waitpid(filho, &estado, 0);
        }
        EXPECT_EQ(fim, filho) << tamanho << ": the copy did not end within five minutes";
        std::ifstream arquivo(saida);
        const std::string texto((std::istreambuf_iterator<char>(arquivo)),
                                std::istreambuf_iterator<char>());
        std::filesystem::remove(saida);
        // GoogleTest ends with a status other than 0 when a test failed, and a copy killed by a
        // signal did not exit at all. In both cases its whole output is shown.
        EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << tamanho << "\n" << texto;
        const std::string marca = "[ " + tamanho + " ]";
        // Passes on only the copy's figures, each from its tag up to and including the line end: a
        // tag at 100 with the line end at 140 gives 41 characters.
        for (std::size_t i = texto.find(marca); i != std::string::npos;
             i = texto.find(marca, i + 1))
            std::cout << texto.substr(i, texto.find('\n', i) - i + 1);
    }
}

}  // namespace
