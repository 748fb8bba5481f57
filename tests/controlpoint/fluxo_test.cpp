/*
 * Plays the operator at a slaughter control-point screen and checks how it steers the work through
 * message lines, lit keys, enabled fields, focus and layout. A test opens the screen with the
 * fixture helpers, presses function keys through tecla() and reads controls by name. The current
 * step is kept in operacaoTela.atalhoAcionado, and the tests write other flags and texts directly
 * to skip steps they do not examine. Parameters and stored rows are changed before the screen is
 * opened, so that it starts under them. The body of each test runs once for each engine in the
 * list at the end.
 */
#include <gtest/gtest.h>

#include "controlpoint/tela_fixture.h"

using db::Value;
namespace teclas = ui::teclas;

namespace {

class FluxoTest : public testdb::TelaTest {
  protected:
    // The lot of row 0 chosen and an ear tag taken, as the identification would leave it.
    controlpoint::TF_PontoControleRastreabilidade1& comBrinco() {
        // Only the flag is raised and no identification runs, so a test built on this helper has
        // no ear tag number and no document data to rely on.
        auto& t = abre();
        escolheLote(0);
        t.operacaoTela.leuBrinco = true;
        return t;
    }
    bool destacada(const char* tecla) { return controle(tecla).color == ui::cores::Destaque; }
};

TEST_P(FluxoTest, ScreenStartsClearedWaitingForTheLot) {
    auto& t = abre();
    EXPECT_EQ(t.operacaoTela.atalhoAcionado, teclas::F3);
    EXPECT_FALSE(t.operacaoTela.selecionouLoteAbate);
    for (const char* l : {"lblDescricaoLote", "lblDescricaoQtd", "lblDescricaoDestino"})
        EXPECT_EQ(controle(l).text, "?");
    EXPECT_EQ(controle("edtBrinco").text, "?");
    EXPECT_TRUE(destacada("pnlF3"));
    EXPECT_FALSE(destacada("pnlF2"));
    EXPECT_FALSE(controle("btnConfirma").enabled);
    EXPECT_FALSE(controle("edtBrinco").enabled);
    // The field shows the date year first, although the operator types it day first in the date
    // dialog.
    EXPECT_EQ(controle("edtDataAbate").text, hoje.isoDate());
}

// A refused key has to lead somewhere: red text names what is missing, the line below names the
// key to press, and the step moves to that key. The first table runs without a lot, the second
// with a lot but no ear tag.
TEST_P(FluxoTest, StepsWithoutTheirPrerequisiteSendTheOperatorBack) {
    auto& t = abre();
    struct Case {
        int tecla;
        const char* mensagem;
        // The step expected after the key, which need not be the key pressed: F6 without an ear
        // tag ends on F2.
        int passo;
        const char* destaque;
    };
    const Case semLote[] = {
        {teclas::F2, "Selecione o Lote para informar o Brinco!", teclas::F3, "pnlF3"},
    };
    for (const Case& c : semLote) {
        tecla(c.tecla);
        EXPECT_EQ(controle("lblMensagem").text, c.mensagem);
        EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Vermelho)
            << "a refusal, not information";
        EXPECT_EQ(controle("lblMensagemTecnica").text, "Tecle F3 – LOTE");
        EXPECT_EQ(t.operacaoTela.atalhoAcionado, c.passo);
        EXPECT_TRUE(destacada(c.destaque));
    }
    escolheLote(0);
    const Case semBrinco[] = {
        {teclas::F6, "É necessário LER O BRINCO antes !", teclas::F2, "pnlF2"},
        {teclas::F7, "É necessário LER O BRINCO antes !", teclas::F2, "pnlF2"},
        {teclas::F8, "É necessário LER O BRINCO antes !", teclas::F2, "pnlF2"},
        {teclas::F11, "É necessário LER O BRINCO antes !", teclas::F2, "pnlF2"},
        {teclas::F1, "É necessário LER O BRINCO antes !", teclas::F2, "pnlF2"},
        {teclas::F5, "É necessário LER O BRINCO antes !", teclas::F5,
         "pnlF5"},  // F5 keeps its step
    };
    // The rows share one screen, so each key meets the state left by the refusal before it. This
    // works because a refusal supplies neither lot nor ear tag.
    for (const Case& c : semBrinco) {
        tecla(c.tecla);
        EXPECT_EQ(controle("lblMensagem").text, c.mensagem) << c.tecla;
        EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Vermelho) << c.tecla;
        EXPECT_EQ(controle("lblMensagemTecnica").text, "Leia o brinco ou tecle F2 – BRINCO")
            << c.tecla;
        EXPECT_EQ(t.operacaoTela.atalhoAcionado, c.passo) << c.tecla;
        EXPECT_TRUE(destacada(c.destaque)) << c.tecla;
        // For F5 the step and the remedy differ, so pnlF5 and pnlF2 are both lit. In the other
        // rows both checks look at the same panel.
        EXPECT_TRUE(destacada("pnlF2")) << "the key that mends it, whatever the step";
    }
    // The same F2 that was refused at the start is accepted now that a lot is chosen, even though
    // the last refusal left the step on F5.
    tecla(teclas::F2);
    EXPECT_TRUE(controle("edtBrinco").enabled);
    EXPECT_EQ(t.tela.focused(), "edtBrinco");
    EXPECT_FALSE(controle("pnlAguardandoBrinco").visible);
}

TEST_P(FluxoTest, F5TogglesTheSexStartingWithFemale) {
    auto& t = comBrinco();
    std::vector<std::string> visto;
    // Three presses are needed: the first shows the starting value, the second the change, the
    // third the way back.
    for (int i = 0; i < 3; ++i) {
        tecla(teclas::F5);
        visto.push_back(controle("edtSexo").text);
    }
    EXPECT_EQ(visto, (std::vector<std::string>{"F", "M", "F"}));
    EXPECT_EQ(t.RegistroAbate.sexo.value, Value("F"));
    EXPECT_TRUE(controle("edtSexo").enabled);
    EXPECT_EQ(t.tela.focused(), "edtSexo");
    // A labelling station confirms without a badge, but its keys wait for one.
    EXPECT_TRUE(controle("btnConfirma").enabled);
    EXPECT_FALSE(destacada("pnlF7"));
    // The flag is written directly, so another key press follows to let the screen work out its
    // lit keys again. That press also turns the sex from F to M.
    t.operacaoTela.leuCracha = true;
    tecla(teclas::F5);
    for (const char* k : {"pnlF12", "pnlF5", "pnlF6", "pnlF7", "pnlF9", "pnlF1", "pnlF11"})
        EXPECT_TRUE(destacada(k)) << k;
}

TEST_P(FluxoTest, F9NeedsARegisteredAgeFirst) {
    auto& t = comBrinco();
    // Refusals in the one style of every refusal: red on the message line, the remedy
    // below, its key lit and its field focused.
    tecla(teclas::F9);
    EXPECT_EQ(controle("lblMensagem").text, "É necessário informar a Idade antes !");
    EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Vermelho);
    EXPECT_EQ(controle("lblMensagemTecnica").text, "Tecle F6 – IDADE");
    EXPECT_EQ(t.operacaoTela.atalhoAcionado, teclas::F6);
    EXPECT_TRUE(destacada("pnlF6"));
    EXPECT_EQ(t.tela.focused(), "edtIdade");
    EXPECT_TRUE(controle("edtIdade").enabled);
    // Class 9 passes the check for a filled field and fails the one for a registered age, hence a
    // different message from the empty case. Class 2 passes both and F9 reaches the species field.
    t.tela["edtIdade"].text = "9";
    tecla(teclas::F9);
    EXPECT_EQ(controle("lblMensagem").text, "IDADE informada não cadastrada!!");
    EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Vermelho);
    t.tela["edtIdade"].text = "2";
    tecla(teclas::F9);
    EXPECT_EQ(controle("lblMensagemTecnica").text, "");
    EXPECT_EQ(t.tela.focused(), "DBLkGenero");
}

TEST_P(FluxoTest, BadgeKeyFollowsTheIdentificationMethod) {
    struct Case {
        const char* ponto;
        const char* metodo;
        const char* mensagem;
        bool aviso;
    };
    const Case cases[] = {
        {"1", "E", "A Etiqueta será impressa ao CONFIRMAR com F12!", false},
        {"2", "E", "A Etiqueta será impressa no 2º PONTO!", false},
        {"2", "C", "", true},
    };
    for (const Case& c : cases) {
        // All three cases set both parameters, so nothing carries over from the case before.
        sql(std::string("UPDATE velta_pec.parametros SET ponto_leitura_cracha_rastreab = ") +
            c.ponto + ", metodo_identifica_animal_abate = '" + c.metodo + "'");
        auto& t = comBrinco();
        // Captions pile up across the cases, and the comparison below expects exactly one.
        dialogs.shownCaptions.clear();
        // The answer must be queued before the key, because the modal notice runs inside the key
        // press. It is queued only where a notice is due, or it would wait for some later dialog.
        if (c.aviso) dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
        tecla(teclas::F4);
        if (c.aviso) {
            EXPECT_EQ(dialogs.shownCaptions, std::vector<std::string>{"Aviso"});
            EXPECT_EQ(t.operacaoTela.atalhoAcionado, teclas::F5) << "ear tag read: on to the sex";
        } else {
            EXPECT_EQ(controle("lblMensagem").text, c.mensagem);
        }
        EXPECT_FALSE(controle("edtCracha").enabled);
        EXPECT_EQ(controle("pnlExecPontoCtrl2").visible, std::string(c.ponto) == "2");
    }
}

TEST_P(FluxoTest, OptionalRowsDecideTheScreensHeightAndWidths) {
    struct Case {
        const char* why;
        const char* genero;
        const char* veiculo;
        const char* tipificacao;
        // Height without the result band and the status strip. The typification row adds 78 (668
        // to 746), while the species and stamp row adds nothing.
        int altura;
        // linhaGenero is true as soon as either half, especie or carimbo, is shown.
        bool linhaGenero, especie, carimbo;
    };
    const Case cases[] = {
        {"no optional rows", "0", "0", "0", 668, false, false, false},
        {"typification row", "0", "0", "1", 746, false, false, false},
        {"species only", "1", "0", "0", 668, true, true, false},
        {"stamp only", "0", "1", "0", 668, true, false, true},
        {"both halves", "1", "1", "0", 668, true, true, true},
    };
    for (const Case& c : cases) {
        sql(std::string("UPDATE velta_pec.parametros SET informa_genero_primeiro_ponto = ") +
            c.genero + ", informar_veiculo_ponto1 = " + c.veiculo +
            ", nao_altera_classif_ponto_ant = " + c.tipificacao + ", exibir_quadro_ponto1 = 0");
        auto& t = abre();
        EXPECT_EQ(t.tela.height,
                  c.altura + controlpoint::kAlturaResultado + 2 + controlpoint::kAlturaStatus)
            << c.why << " (with the result band and the status strip)";
        EXPECT_EQ(t.tela.width, 753) << c.why;
        EXPECT_EQ(controle("pnlLinhaGeneroCarimbo").visible, c.linhaGenero) << c.why;
        // With the whole row hidden, the state of its two halves is left open.
        if (!c.linhaGenero) continue;
        EXPECT_EQ(controle("pnlGeneroContainer").visible, c.especie) << c.why;
        EXPECT_EQ(controle("pnlCarimboContainer").visible, c.carimbo) << c.why;
        if (c.especie && !c.carimbo) {
            EXPECT_EQ(controle("DBLkGenero").width, 316 + controle("pnlCarimboContainer").width)
                << "species spans the row";
        }
        if (c.carimbo && !c.especie) {
            EXPECT_EQ(controle("pnlCarimboContainer").left, 0) << "stamp moves to the left edge";
            // A stamp alone takes over the width of the species half: 320 + 370 + 3 gives a panel
            // of 693, and 316 + 370 - 7 a lookup of 679.
            EXPECT_EQ(controle("pnlCarimbo").width, 320 + 370 + 3);
            EXPECT_EQ(controle("dblkCarimbo").width, 316 + 370 - 7);
        }
    }
    // Without the RFID reader the badge field takes its room.
    EXPECT_FALSE(controle("pnlIdentificadorRFIDContainer").visible);
    // Read from the screen the last case left open: 420 + 128 makes the badge panel 548 wide.
    EXPECT_EQ(controle("pnlCracha").width, 420 + 128);
    EXPECT_FALSE(controle("btnLeitorRFID").visible);
}

TEST_P(FluxoTest, SlaughterDateCanBeChangedByHand) {
    auto& t = abre();
    // Each Ctrl+Shift+D takes one answer from the front, so the four entries match the four
    // presses below. Dates are day first: 01/02/2026 is 1 February.
    dialogs.inputAnswers = {std::string("01/02/2026"), std::string("31/02/2026"), std::string("  "),
                            std::nullopt};
    tecla('D', {.shift = true, .ctrl = true});
    EXPECT_EQ(t.dataAbate(), db::DateTime::fromCivil(2026, 2, 1));
    EXPECT_EQ(controle("edtDataAbate").text, "2026-02-01");
    tecla('D', {.shift = true, .ctrl = true});
    // The fallback is today, not the 1 February that was in force before.
    EXPECT_EQ(t.dataAbate(), hoje) << "an impossible date takes the server's date";
    // A marker no date could produce: had either of the next two presses rewritten the field, the
    // x would be gone.
    t.tela["edtDataAbate"].text = "x";
    tecla('D', {.shift = true, .ctrl = true});
    tecla('D', {.shift = true, .ctrl = true});
    EXPECT_EQ(controle("edtDataAbate").text, "x") << "a blank or cancelled answer changes nothing";
    EXPECT_EQ(dialogs.inputPrompts.front(), "Alteração Data Abate|Data Abate:");
    // Two-digit years are of this century's window; a year before 1900 is no date.
    dialogs.inputAnswers = {std::string(" 05/06/24 "), std::string("01/01/0999")};
    tecla('D', {.shift = true, .ctrl = true});
    // Blanks around the text are ignored, and 05/06/24 is 5 June 2024.
    EXPECT_EQ(t.dataAbate(), db::DateTime::fromCivil(2024, 6, 5));
    tecla('D', {.shift = true, .ctrl = true});
    EXPECT_EQ(t.dataAbate(), hoje);
}

// The refusal is set up by hand: message, rejected text, error flag and a timer started at the
// current time of the test clock.
TEST_P(FluxoTest, RefusedRfidMessageClearsAfterTwoSeconds) {
    auto& t = comBrinco();
    t.tela["lblMensagem"].text = "O Identificador RFID já foi lido neste lote!";
    t.tela["edtIdentificadorRFID"].text = "ABC123";
    t.operacaoTela.erroLeituraRFID = true;
    t.TimerLimpaMensagem.ativo = true;
    t.TimerLimpaMensagem.inicio = relogio.milliseconds();
    // Tests both sides of the limit: at 1999 ms the message stays, and one more millisecond makes
    // 2000 and clears it.
    relogio.advance(1999);
    t.tick();
    EXPECT_EQ(controle("lblMensagem").text, "O Identificador RFID já foi lido neste lote!")
        << "two seconds are 2000 ms, not a change of the seconds digit";
    relogio.advance(1);
    t.tick();
    EXPECT_EQ(controle("lblMensagem").text, "");
    EXPECT_EQ(controle("edtIdentificadorRFID").text, "");
    EXPECT_FALSE(t.operacaoTela.erroLeituraRFID);
    EXPECT_FALSE(t.TimerLimpaMensagem.ativo);
    // Confirming opens again because the ear tag still counts as read; the expired refusal takes
    // back only the RFID reading.
    EXPECT_TRUE(controle("btnConfirma").enabled);
}

TEST_P(FluxoTest, ACompleteLotCannotBeConfirmed) {
    // Adds 27 records, sequences 4 to 30, before the screen opens, so the lot is already full when
    // it is chosen.
    for (int s = 4; s <= 30; ++s) registra(1, s, hoje);
    auto& t = comBrinco();
    // Ear tag and sex are given, which is enough to enable confirming in the F5 test, so here the
    // full lot is what keeps it closed.
    tecla(teclas::F5);
    EXPECT_TRUE(t.LoteEncerrado());
    EXPECT_FALSE(controle("btnConfirma").enabled);
    EXPECT_FALSE(destacada("pnlF12"));
}

// TEST_P bodies run only through an instantiation like this one; engineLabel supplies the ending
// that tells the engines apart in the test names.
INSTANTIATE_TEST_SUITE_P(Engines, FluxoTest, testdb::engines(), testdb::engineLabel);

}  // namespace
