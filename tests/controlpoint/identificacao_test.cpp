/*
 * Drives the ear-tag control point screen the way an operator or a reader does and checks what it
 * shows, what it stores in the animal's record and which shortcut waits next. Most tests open the
 * screen on a lot with noLote, feed it a reading through digita or one of the screen's own entry
 * points, then read back labels, fields and RegistroAbate. The order matters: rows and parameters
 * a test depends on are written before the reading that must see them, and F2 puts the screen back
 * on the ear tag. The suite is parameterized by database engine, so the same expectations hold for
 * each one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "controlpoint/tela_fixture.h"
#include "support/relay_tcp.h"

using db::Value;
namespace teclas = ui::teclas;

namespace {

// Googletest builds a new fixture object for each test and engine, so screen, dialogs and record
// start over and no test may count on what another left behind.
class IdentificacaoTest : public testdb::TelaTest {
  protected:
    // The screen on lot `linha` (0: lot 101, UE; 1: lot 102, CN), waiting for the ear tag.
    controlpoint::TF_PontoControleRastreabilidade1& noLote(int linha = 0) {
        // Opening comes first because the lot is chosen on the open screen, and F2 then arms the
        // ear tag. Calling noLote again within a test opens the screen anew, and the loops below
        // use that to start each pass afresh.
        auto& t = abre();
        escolheLote(linha);
        tecla(teclas::F2);
        return t;
    }
    // Types `texto` into the ear tag field and presses Enter, as the operator does.
    void digita(const std::string& texto, const char* campo = "edtBrinco") {
        // Assigning the text only fills the control, so the change handler is run by hand before
        // Enter. The field has to be the one waiting for input: a badge, for instance, needs F4
        // first and "edtCracha" as `campo`.
        tela->tela[campo].text = texto;
        tela->change(campo);
        tecla(teclas::Enter);
    }
    std::string mensagem() { return controle("lblMensagem").text; }
};

TEST_P(IdentificacaoTest, ADemoDiaLoadsTheAnimalFromItsDocument) {
    auto& t = noLote();
    digita("1055200019748686");
    EXPECT_EQ(mensagem(), "Brinco OK");
    EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Neutra);
    EXPECT_TRUE(t.operacaoTela.leuBrinco);
    EXPECT_EQ(controle("edtSexo").text, "M");
    EXPECT_EQ(controle("edtIdade").text, "3") << "27 months: class 25 to 36";
    EXPECT_EQ(controle("lblDescricaoIdadeMeses").text, "27");
    EXPECT_EQ(t.RegistroAbate.raca.descricao, Value("NELORE"));
    EXPECT_EQ(
        controle("dblkRaca").items[static_cast<std::size_t>(controle("dblkRaca").itemIndex)].text,
        "NELORE");
    EXPECT_EQ(t.RegistroAbate.DIA.idDIA, Value(8));
    EXPECT_EQ(t.RegistroAbate.idLinhaAbate, Value(1));
    EXPECT_EQ(t.operacaoTela.brincoManual, 0) << "Enter itself does not count as typing";
    EXPECT_EQ(t.operacaoTela.atalhoAcionado, teclas::F5) << "labelling station: on to the sex";
}

TEST_P(IdentificacaoTest, SisbovPartsAndFifteenDigitNumbersResolveToTheDia) {
    auto& t = noLote();
    struct Case {
        const char* lido;
        const char* resolvido;
    };
    // Positions count from 1. In 10552010844213, positions 8 to 13 are 0, 8, 4, 4, 2, 1, which
    // gives 084421. A part shorter than that, such as 123, comes back unchanged rather than empty.
    const Case cases[] = {
        {"084421", "10552010844213"},             // positions 8 to 13 of a 14-digit number
        {"829188", "1055200018291880"},           // positions 10 to 15 of a 16-digit number
        {"520000011873816", "0520000011873816"},  // 15 digits get a leading zero
        {"1055200019748686", "1055200019748686"},
        {"123", "123"},  // nothing to resolve
    };
    for (const Case& c : cases) EXPECT_EQ(t.ResolveIdentificacao(c.lido), c.resolvido) << c.lido;
    // The shared part 482913 belongs to two documents of today: the reading stops.
    dialogs.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
    // The answer to the modal notice is queued beforehand, because the dialog opens inside this
    // call and needs its reply there.
    digita("482913");
    ASSERT_EQ(dialogs.shownCaptions.back(), "Aviso");
    EXPECT_FALSE(t.operacaoTela.leuBrinco);
    // The number stays null as well as unread, so an ambiguous part can't leave one of its two
    // candidates in the record.
    EXPECT_TRUE(t.RegistroAbate.numeroBrinco.isNull());
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_P(IdentificacaoTest, IdentificationCodesAreRewrittenOnlyForTheEarTag) {
    auto& t = noLote();
    struct Case {
        const char* lido;
        const char* codigo;
    };
    // SB-EX99 also begins with SB, so the longer code has to win: matching the short one first
    // would return "SB" here.
    for (const Case& c : {Case{"SB 1234", "SB"}, Case{"SB-EX99", "SB-EX"}, Case{"NR-77", "NR"}})
        EXPECT_EQ(t.ResolveIdentificacao(c.lido), c.codigo) << c.lido;
    // With F4 as the active shortcut the same text passes through untouched. The rewriting depends
    // on the screen's mode and not on the text alone.
    t.operacaoTela.atalhoAcionado = teclas::F4;
    EXPECT_EQ(t.ResolveIdentificacao("SB 1234"), "SB 1234");
}

// A reading that comes while the animal read waits for its sex is not taken, and says so.
TEST_P(IdentificacaoTest, AReadingWhileAnotherFieldWaitsIsRefusedAloud) {
    auto& t = noLote();
    digita("1055200019748686");
    ASSERT_EQ(t.operacaoTela.atalhoAcionado, teclas::F5);
    // Beeps are compared with a count taken just before, since the first reading may already have
    // made some.
    const int bipes = dialogs.beeps;
    t.ProcessaLeitura("1055200018291880");
    EXPECT_EQ(t.RegistroAbate.numeroBrinco.toText(), "1055200019748686")
        << "the animal at hand stays";
    EXPECT_GT(dialogs.beeps, bipes);
    // rfind with start 0 can match only at the beginning, so a result of 0 means the label starts
    // with this text, whatever follows it.
    EXPECT_EQ(controle("lblMensagemTecnica").text.rfind("Leitura 1055200018291880 descartada", 0),
              0u)
        << controle("lblMensagemTecnica").text;
    EXPECT_NE(diario().find("Leitura 1055200018291880 descartada"), std::string::npos);
}

TEST_P(IdentificacaoTest, DuplicatesFollowTheirRules) {
    auto& t = noLote();
    // A real ear tag once per lot and date.
    sql("INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, codigo_empresa, "
        "id_lote_abate, "
        "numero_brinco, sequencia_abate) VALUES (900, :HOJE, 1, 1, '777', 90)");
    digita("777");
    EXPECT_EQ(mensagem(), "Brinco já foi lido");
    EXPECT_FALSE(t.operacaoTela.leuBrinco);
    // A DIA once per date, whatever the lot.
    sql("INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, codigo_empresa, "
        "id_lote_abate, "
        "id_dia, numero_brinco, sequencia_abate) VALUES (901, :HOJE, 1, 2, 2, '1055200018291880', "
        "91)");
    digita("1055200018291880");
    EXPECT_EQ(mensagem(), "Brinco já foi lido");
    // A code any number of times.
    sql("INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, codigo_empresa, "
        "id_lote_abate, "
        "numero_brinco, sequencia_abate) VALUES (902, :HOJE, 1, 1, 'SB', 92)");
    digita("SB");
    EXPECT_EQ(mensagem(), "Animal Sem Brinco!");
    EXPECT_TRUE(t.operacaoTela.leuBrinco);
    EXPECT_TRUE(t.RegistroAbate.anomalias.DIA.desclassificado);
}

TEST_P(IdentificacaoTest, ADiaOfAnotherLotIsNotFoundAndFlagsTheAnimal) {
    auto& t = noLote();
    digita("10552032302610");
    EXPECT_EQ(mensagem(), "D.I.A. Não Localizado!");
    EXPECT_TRUE(t.operacaoTela.leuBrinco);
    const auto& a = t.RegistroAbate.anomalias;
    EXPECT_TRUE(a.DIA.desclassificado && a.idade.desclassificado && a.raca.desclassificado);
    // Sex is the exception among the four flags: the other three are raised because no document
    // was found, while the sex check needs a document to compare with.
    EXPECT_FALSE(a.sexo.desclassificado)
        << "the sex check that ends the reading finds no document to differ from";
    EXPECT_EQ(controle("edtBrinco").color, ui::cores::Vermelho)
        << "UE disqualifies for an unknown DIA";
}

TEST_P(IdentificacaoTest, CodesOfTheDispatcher) {
    auto& t = noLote();
    t.ProcessaLeitura("BC0123");
    EXPECT_EQ(controle("edtBrinco").text, "0123");
    EXPECT_EQ(t.RegistroAbate.numeroBrinco, Value("0123")) << "no SISBOV resolution";
    EXPECT_TRUE(t.operacaoTela.leuBrinco);
    // Starting from M makes the F after S2 a visible change. S9 then shows the two steps apart:
    // the shortcut toggles F to M, and as 9 names no sex, nothing overwrites the toggled value.
    t.tela["edtSexo"].text = "M";
    t.ProcessaLeitura("S2");
    EXPECT_EQ(controle("edtSexo").text, "F");
    EXPECT_EQ(t.RegistroAbate.sexo.value, Value("F"));
    t.ProcessaLeitura("S9");
    EXPECT_EQ(controle("edtSexo").text, "M") << "F5 toggled it; S9 leaves the toggled sex";
    t.ProcessaLeitura("I03");
    EXPECT_EQ(controle("edtIdade").text, "3");
    t.ProcessaLeitura("R2");
    EXPECT_EQ(t.RegistroAbate.raca.idRaca, Value(2));
    EXPECT_EQ(t.RegistroAbate.idLinhaAbate, Value(2));
    t.ProcessaLeitura("R3");
    EXPECT_EQ(t.RegistroAbate.idLinhaAbate, Value(1))
        << "a breed without a line takes the default one";
    t.ProcessaLeitura(
        "F3X");  // not a shortcut: an identification outside ear-tag mode does nothing
    EXPECT_EQ(controle("edtBrinco").text, "0123");
}

TEST_P(IdentificacaoTest, TypedEarTagsMustBeDigitsOrACode) {
    auto& t = noLote();
    digita("12A4");
    EXPECT_EQ(mensagem(), "NÚMERO DO BRINCO INVÁLIDO!");
    EXPECT_FALSE(t.operacaoTela.leuBrinco);
    EXPECT_TRUE(t.RegistroAbate.numeroBrinco.isNull()) << "nothing looked up";
    tecla(teclas::F2);
    digita("NR");
    EXPECT_EQ(mensagem(), "Animal Não Rastreado!");
    EXPECT_TRUE(t.operacaoTela.leuBrinco);
}

TEST_P(IdentificacaoTest, UntaggedAnimalsKeepTheirAttributesUnlessTheStationClearsThem) {
    for (const char* limpa : {"0", "1"}) {
        // The parameter is written before noLote opens the screen for this pass. With "0" the sex
        // M and age class 3 survive the untagged reading; with "1" both fields end up empty.
        sql(std::string("UPDATE velta_pec.parametros SET limpa_brinco_primeiro_ponto = ") + limpa);
        auto& t = noLote();
        t.tela["edtSexo"].text = "M";
        t.tela["edtIdade"].text = "3";
        t.vDIAOld = "SB";  // the last animal confirmed had no tag
        tecla(teclas::F2);
        digita("SB");
        const bool mantem = std::string(limpa) == "0";
        EXPECT_EQ(controle("edtSexo").text, mantem ? "M" : "") << limpa;
        EXPECT_EQ(controle("edtIdade").text, mantem ? "3" : "") << limpa;
    }
}

TEST_P(IdentificacaoTest, PreSlaughterMotivesAndPenRegistration) {
    auto& t = noLote();
    digita("10552010844213");  // DIA 9: vaccination and medicine on its history
    EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Vermelho);
    EXPECT_NE(mensagem().find("VACINAÇÃO FORA DO PRAZO"), std::string::npos);
    EXPECT_NE(mensagem().find("CARÊNCIA DE MEDICAMENTO"), std::string::npos);
    const auto& a = t.RegistroAbate.anomalias;
    EXPECT_TRUE(a.desclassificadoPreAbate);
    // The size is asserted before indexing, so a missing motive ends the test instead of reading
    // past the end. The checks by index also fix the order: MED comes before VAC.
    ASSERT_EQ(a.preAbate.size(), 2u);
    EXPECT_EQ(a.preAbate[0].siglaMotivo, "MED");
    EXPECT_EQ(a.preAbate[1].siglaMotivo, "VAC");
    EXPECT_EQ(a.preAbate[1].resultadoClassificacao, "NE");
    EXPECT_TRUE(t.operacaoTela.leuBrinco);

    tecla(teclas::F2);
    digita("1055200018291880");  // DIA 2: 21 months, but its pen registration says class 3
    // The age of 21 months gives class 2, yet the pen registration's class 3 is what the field and
    // the record take. The difference is kept as a disqualification rather than settled silently.
    EXPECT_EQ(controle("edtIdade").text, "3");
    EXPECT_EQ(t.RegistroAbate.idade.idFaixa, Value(3));
    EXPECT_TRUE(t.RegistroAbate.anomalias.idade.desclassificado)
        << "class 3 against the document's class 2";
}

TEST_P(IdentificacaoTest, BadgeOncePerSlaughterDate) {
    sql("UPDATE velta_pec.parametros SET metodo_identifica_animal_abate = 'C'");
    // The used badge is stored under lot 3, not the lot on screen, so the refusal can come only
    // from a rule that spans the whole slaughter date.
    sql("INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, codigo_empresa, "
        "id_lote_abate, "
        "cracha, sequencia_abate) VALUES (903, :HOJE, 1, 3, '0007', 93)");
    auto& t = noLote();
    digita("1055200019748686");
    EXPECT_EQ(t.operacaoTela.atalhoAcionado, teclas::F4) << "badge stations ask for the badge next";
    tecla(teclas::F4);
    EXPECT_EQ(t.tela.focused(), "edtCracha");
    digita("0007", "edtCracha");
    // The date takes 10 characters plus the terminator, so 16 bytes are enough. It is built from
    // the fixture's date, the one :HOJE stands for in the row above.
    char data[16];
    std::snprintf(data, sizeof data, "%02d/%02d/%04d", hoje.day(), hoje.month(), hoje.year());
    EXPECT_EQ(mensagem(), std::string("Crachá já lido nesta data de abate (") + data + ") !");
    EXPECT_FALSE(t.operacaoTela.leuCracha);
    EXPECT_TRUE(t.RegistroAbate.numeroCracha.isNull());
    tecla(teclas::F4);
    digita("0008", "edtCracha");
    EXPECT_TRUE(t.operacaoTela.leuCracha);
    EXPECT_EQ(t.RegistroAbate.numeroCracha, Value("0008"));
    EXPECT_EQ(t.operacaoTela.atalhoAcionado, teclas::F5);
}

// Odd input from readers and fields gives one outcome on both engines.
TEST_P(IdentificacaoTest, OddReadingsBecomeTheSameTextOnBothEngines) {
    struct Caso {
        const char* why;
        std::string leitura;
        const char* brinco;  // the ear tag read, or nullptr when the reading is refused
    };
    // The literals are split on purpose. A hex escape takes every hex digit after it, so "\x02"
    // joined to 1055 would be one oversized character, and "\0" followed by 1 would be read as an
    // octal escape. The explicit length 17 (8 digits, the NUL, 8 digits) keeps the string from
    // ending at the NUL.
    const Caso casos[] = {
        {"controls around a reading are trimmed",
         "\x02"
         "1055200018291880\r\n\x03",
         "1055200018291880"},
        {"a NUL inside is dropped, not a cut",
         std::string("10552000\0"
                     "18291880",
                     17),
         "1055200018291880"},
        {"code-page bytes are decoded",
         "BC12\xE7"
         "3",
         "12\xC3\xA7"
         "3"},
    };
    for (const Caso& c : casos) {
        auto& t = noLote();
        t.LeituraCodigoBarras(c.leitura);
        EXPECT_TRUE(t.operacaoTela.leuBrinco) << c.why << ": " << mensagem();
        EXPECT_EQ(t.RegistroAbate.numeroBrinco.toText(), c.brinco) << c.why;
    }
}

TEST_P(IdentificacaoTest, AttributeCodesAreWholeNumbers) {
    auto& t = noLote();
    digita("1055200018291880");
    t.tela["edtIdade"].text = "4";
    const std::string idade = "4";
    const std::string sexo = controle("edtSexo").text;
    // Each code has a valid start or looks numeric: reading only the leading digits would turn
    // I2.5 into class 2 and I1e300 into class 1. The last has twenty nines, more than 64 bits can
    // hold. The field starts at 4, so any accepted code would show.
    for (const char* codigo : {"I2.5", "I1e300", "I-1", "I99999999999999999999"}) {
        t.ProcessaLeitura(codigo);
        EXPECT_EQ(controle("edtIdade").text, idade) << codigo << " is no age class code";
    }
    // The sex found after the reading is put back first, so the S1.9 check starts from a known
    // value whatever the age codes did.
    t.tela["edtSexo"].text = sexo;
    t.ProcessaLeitura("S1.9");
    EXPECT_NE(controle("edtSexo").text, "M") << "S1.9 is not S1";
    // A typed age class with a leading zero is the class itself.
    int f6 = teclas::F6;
    t.keyDown("", f6, {});
    t.tela["edtIdade"].text = "03";
    EXPECT_TRUE(t.IdadeCadastrada());
    t.BuscaFaixaIdade();
    EXPECT_FALSE(t.RegistroAbate.idade.idFaixa.isNull());
}

// Googletest applies this to the whole suite, including tests defined further down, so the
// database test below also runs on each engine.
INSTANTIATE_TEST_SUITE_P(Engines, IdentificacaoTest, testdb::engines(), testdb::engineLabel);

// While the database stays down the message line names what failed at every reading,
// and the log says it once, then once that it is back.
TEST_P(IdentificacaoTest, ADatabaseDownIsNamedAtEachKeyAndLoggedOnceEachWay) {
    struct Queda {
        const char* linha;     // the message line starts so ("{arquivo}": the SQLite file)
        const char* registro;  // the log line's text, once
    };
    // The outage differs by engine: SQLite loses its file, while the server is cut off by a relay
    // between it and the station. Expected texts differ accordingly.
    const bool sqlite = engine() == db::Engine::Sqlite;
    const std::string arquivo = database().server();
    const Queda q = sqlite ? Queda{"Banco de dados: arquivo não encontrado ({arquivo})",
                                   "| Banco de dados: arquivo não encontrado ("}
                           : Queda{"Banco de dados não responde", "| Banco de dados não responde"};
    std::unique_ptr<testdb::RelayTcp> relay;
    if (!sqlite) {
        // The station reaches its server through a relay that will freeze.
        const std::string servidor = database().server();
        // The 5 skips the characters of "port=", and atoi stops at the first non-digit, so text
        // after the port number does no harm.
        relay = std::make_unique<testdb::RelayTcp>(
            std::atoi(servidor.c_str() + servidor.rfind("port=") + 5));
        // The relay's port is appended after the string's own, so this relies on the later port=
        // taking effect. Parameters and deadlines are set before open, and all of it before
        // noLote, so the screen works through the relay from the start.
        db().params().server =
            servidor + " port=" + std::to_string(relay->port()) + " connect_timeout=1";
        db().setDeadlines(1500, 2500);
        db().open();
    }
    auto& t = noLote();
    const std::string guardado = arquivo + ".guardado";
    if (sqlite) {
        std::filesystem::copy_file(arquivo, guardado);
        std::filesystem::remove(arquivo);
        // The file is found gone by the screen's own check.
        relogio.advance(3000);
        t.tick();
    } else {
        relay->congela(true);
    }
    std::string linha = q.linha;
    // The file's path is known only at run time. The 9 is the length of "{arquivo}" with its
    // braces; the server text has no placeholder and stays as it is.
    if (const auto p = linha.find("{arquivo}"); p != std::string::npos)
        linha.replace(p, 9, arquivo);
    // Three readings in a row are needed: the message must appear for each, while the log count
    // further down must still be 1.
    for (const char* brinco : {"1055200019748686", "1055200017238611", "1055200018291880"}) {
        tecla(teclas::F2);
        t.ComDataPacketPacket(brinco);
        EXPECT_EQ(mensagem().rfind(linha, 0), 0u) << brinco << ": " << mensagem();
        EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Vermelho);
    }
    // The streamed text is evaluated only when the check fails, and then the list has an element,
    // so front() is never called on an empty list.
    EXPECT_TRUE(dialogs.warnings.empty()) << dialogs.warnings.front();
    auto vezes = [this](const std::string& texto) {
        const std::string log = diario();
        int n = 0;
        for (auto p = log.find(texto); p != std::string::npos; p = log.find(texto, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(vezes(q.registro), 1) << diario();
    {
        // Cuts out the start of the outage's log line, from the last line break before the text up
        // to the text itself, so the level is checked on that very line and not somewhere else in
        // the log.
        const std::string log = diario();
        const auto fim = log.find(q.registro);
        const auto inicio =
            log.rfind('\n', fim) == std::string::npos ? 0 : log.rfind('\n', fim) + 1;
        const std::string cabeca = log.substr(inicio, fim - inicio);
        EXPECT_NE(cabeca.find("[error] "), std::string::npos) << cabeca;
    }

    if (sqlite)
        std::filesystem::rename(guardado, arquivo);
    else
        relay->congela(false);
    // Reconnecting needs both clocks: the simulated one moves on a second per pass for the
    // screen's own timing, and the short real sleep lets the connection answer. The limit of 200
    // passes, about 4 seconds of sleeping, keeps a failed recovery from hanging the run.
    for (int i = 0; i < 200 && db().lost(); ++i) {
        relogio.advance(1000);
        t.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(db().lost());
    // One more tick after recovery shows that the return is not logged again, and the outage count
    // is checked anew because the retries must not have added to it.
    t.tick();
    EXPECT_EQ(vezes("| Conexão restabelecida"), 1) << diario();
    EXPECT_EQ(vezes(q.registro), 1) << diario();
    // The relay is a local variable and goes away when this function ends, so the screen is closed
    // first. The reference `t` must not be used after this.
    tela.reset();
}

}  // namespace
