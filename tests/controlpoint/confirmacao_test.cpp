/*
 * Drives the registration of an animal through the station's screen, by keys, readings and F12,
 * and checks the messages shown, the rows written and the day's log. The helpers put an animal on
 * the screen in a fixed order: lot, reading, sex and age, breed, species, stamp. F12 then commits
 * it, and plain SQL reads back what was stored. ConfirmacaoTest covers the rules of a working
 * station, ConexaoTest adds a second connection from which to break and observe the first, and
 * RedeTest puts a relay between the station and its server. Each suite is instantiated over the
 * list of database engines, and a failure test that needs one engine skips itself on the other.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include "controlpoint/tela_fixture.h"
#include "support/relay_tcp.h"

using db::Value;
namespace teclas = ui::teclas;

namespace {

// Another station of the plant, on a connection of its own, with lot 101 chosen.
struct Estacao {
    // The screen is built from references to the three members above it, so they have to be
    // declared first: members are constructed in declaration order and destroyed in reverse, which
    // lets the screen go before its connection, dialogs and clock.
    std::unique_ptr<db::Connection> conexao;
    testdb::ScriptedDialogs dialogos;
    sys::SystemClock relogio;
    controlpoint::TF_PontoControleRastreabilidade1 tela;

    explicit Estacao(testdb::ScratchDatabase& planta)
        : conexao(planta.connect()), tela({*conexao, dialogos, relogio, testdb::kTestStation}) {
        // The company is set for this session before the screen is shown. Every connection needs
        // this for itself, as ConexaoTest's hook does for the sessions that replace a lost one.
        conexao->execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
        tela.FormShow();
        // The answer is queued before F3 is pressed, because the key opens the lot choice at once
        // and takes its answer from this queue. Enter accepts the lot on offer.
        dialogos.modalAnswers.push_back(testdb::answerWithKey(teclas::Enter));
        int f3 = teclas::F3;
        tela.keyDown("", f3, {});
    }
};

// Tests reach the screen through the helpers below and judge it from two sides: the controls it
// shows and the rows found in the tables. The connection, the screen, the clock and today's date
// come from the base fixture.
class ConfirmacaoTest : public testdb::TelaTest {
  protected:
    // Reads `numero` on lot `linha` and gives it what the demo station requires: sex,
    // age class, species and stamp. Returns the screen ready for F12.
    controlpoint::TF_PontoControleRastreabilidade1& animal(const std::string& numero, int linha = 0,
                                                           const char* sexo = nullptr,
                                                           const char* idade = nullptr,
                                                           bool raca = true) {
        // Each call opens the screen and chooses the lot again, so a loop can use this helper case
        // after case without leftovers of the previous animal. The lot comes before the reading,
        // since the animal is numbered and checked within it.
        auto& t = abre();
        escolheLote(linha);
        tecla(teclas::F2);
        t.ProcessaLeitura(numero);
        // A null `sexo` or `idade` leaves what the reading brought from the animal's document: the
        // first test passes neither and still stores M and 27 months. Ear tags without a document,
        // such as 999 or SB, need both given here.
        if (sexo) {
            t.tela["edtSexo"].text = sexo;
            t.ValidaSexo();
        }
        // The age is entered as an operator would: F6 goes to the field, the text is typed and
        // Enter takes it over. The sex above is validated by a direct call instead.
        if (idade) {
            tecla(teclas::F6);
            t.tela["edtIdade"].text = idade;
            int enter = teclas::Enter;
            t.keyDown("edtIdade", enter, {});
        }
        // The breed is picked only when the reading left it empty, so a breed from the document is
        // kept. Passing false for `raca` lets it stay missing, which the "no breed" case relies
        // on.
        if (raca && t.RegistroAbate.raca.idRaca.isNull()) escolhe(teclas::F7, "dblkRaca");
        escolhe(teclas::F9, "DBLkGenero");
        escolhe(teclas::F10, "dblkCarimbo");
        return t;
    }
    // Presses the key of a list and takes its first item with Enter.
    void escolhe(int key, const char* lista) {
        tecla(key);
        // An empty list leaves the field as it was and the test goes on, so F12 can be tried with
        // that value missing.
        if (controle(lista).items.empty()) return;
        tela->tela[lista].itemIndex = 0;
        int enter = teclas::Enter;
        tela->keyDown(lista, enter, {});
    }
    void confirma() { tecla(teclas::F12); }

    // The condition is pasted into the SQL text as it stands, so it can also carry an ORDER BY, as
    // the test of untagged animals does. The query comes back open and its columns can be read at
    // once.
    db::Query linha(const std::string& where) {
        db::Query q(db(), "SELECT * FROM velta_pec.registro_abate WHERE " + where);
        q.open();
        return q;
    }
    // The history rows of a registration as "MOTIVO/RESULTADO/PONTO", sorted.
    std::set<std::string> historico(const Value& id) {
        // Collecting into a set makes the comparison independent of the order in which the rows
        // were written. The id is bound as a floating-point number, which holds whole numbers
        // exactly up to 2^53.
        db::Query q(db(),
                    "SELECT motivo_desclassificacao, resultado_classificacao, ponto_controle "
                    "FROM velta_pec.historico_anomalia WHERE id_registro_abate = :ID");
        q.param("ID").setFloat(id.toDouble());
        q.open();
        std::set<std::string> linhas;
        for (q.first(); !q.eof(); q.next())
            linhas.insert(q.value("motivo_desclassificacao").toText() + "/" +
                          q.value("resultado_classificacao").toText() + "/" +
                          q.value("ponto_controle").toText());
        return linhas;
    }
    // Counts the rows of every day and lot, not just today's. The demo data starts with three, so
    // 3 means that nothing was added; tests that add rows first compare with a count taken before
    // F12.
    std::int64_t registros() {
        db::Query q(db(), "SELECT count(*) AS n FROM velta_pec.registro_abate");
        q.open();
        return q.value("n").toInt();
    }
};

// The reference case: one animal with its document, followed from the stored row to the screen's
// next state. The demo has three registrations, so this one is sequence 4, its badge reads 0004
// and the screen then offers 5.
TEST_P(ConfirmacaoTest, ARegistrationWritesItsRowAndReadiesTheNextAnimal) {
    auto& t = animal("1055200019748686");
    // Both values are copied before F12, because a successful commit clears the animal from the
    // screen's record. Read afterwards, they could not be compared with the stored row.
    const Value especie = t.RegistroAbate.especie.idEspecieGado;
    const Value carimbo = t.RegistroAbate.id_recebimento_gado;
    ASSERT_FALSE(especie.isNull());
    ASSERT_FALSE(carimbo.isNull());
    confirma();
    // With EXPECT_PRED1 a failure prints the message that was on the screen, where a plain
    // EXPECT_TRUE would only say false.
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
    EXPECT_EQ(controle("lblMensagemTecnica").text, "");
    // The document is the key to the new row: this ear tag belongs to id_dia 8, which none of the
    // demo's registrations uses, so exactly one row must be found.
    auto q = linha("id_dia = 8");
    ASSERT_EQ(q.recordCount(), 1u);
    const Value& id = q.value("id_registro_abate");
    EXPECT_EQ(id, Value(4)) << "the demo's sequence continues after its three registrations";
    EXPECT_EQ(q.value("data_abate"), Value::date(hoje));
    EXPECT_EQ(q.value("codigo_empresa"), Value(1));
    EXPECT_EQ(q.value("cracha"), Value("0004")) << "labelling station: the sequence in four digits";
    EXPECT_EQ(q.value("numero_brinco"), Value("1055200019748686"));
    EXPECT_EQ(q.value("id_lote_abate"), Value(1));
    EXPECT_EQ(q.value("sequencia_abate"), Value(4));
    EXPECT_EQ(q.value("sexo"), Value("M"));
    EXPECT_EQ(q.value("id_idade"), Value(3));
    EXPECT_EQ(q.value("idade_meses"), Value(27));
    EXPECT_EQ(q.value("id_raca"), Value(1));
    EXPECT_EQ(q.value("resultado_classificacao"), Value("EX"));
    EXPECT_EQ(q.value("manual"), Value(0));
    EXPECT_EQ(q.value("id_linha_abate"), Value(1));
    EXPECT_EQ(q.value("id_especie"), especie);
    EXPECT_EQ(q.value("id_recebimento_gado"), carimbo);
    EXPECT_TRUE(q.value("tag_rfid").isNull());
    EXPECT_TRUE(historico(id).empty());
    // The screen waits for the next animal with the next sequence.
    EXPECT_EQ(t.operacaoTela.atalhoAcionado, teclas::F2);
    EXPECT_EQ(controle("edtBrinco").text, "?");
    EXPECT_EQ(controle("lblDescricaoSeqAbate").text, "5");
    EXPECT_EQ(controle("lblDescricaoQtd").text, "4 - 30");
    EXPECT_EQ(controle("grdSequenciasGeradas").rows.front().front(), "4");
    // The number just stored is remembered here although the ear tag field has gone back to its
    // question mark.
    EXPECT_EQ(t.vDIAOld, "1055200019748686");
}

TEST_P(ConfirmacaoTest, ARefusalLeavesTheLineOnceItsCauseIsPutRight) {
    // The steps are written out rather than taken from animal(), because that helper would choose
    // the species, and its absence is what F12 has to refuse here.
    auto& t = abre();
    escolheLote(0);
    tecla(teclas::F2);
    t.ProcessaLeitura("1055200019748686");
    if (t.RegistroAbate.raca.idRaca.isNull()) escolhe(teclas::F7, "dblkRaca");
    escolhe(teclas::F10, "dblkCarimbo");
    confirma();
    ASSERT_EQ(controle("lblMensagem").text, "Informe o GÊNERO para poder CONFIRMAR!");
    // Choosing the species is enough to clear the old refusal; no F12 lies between this choice and
    // the check of the empty line.
    escolhe(teclas::F9, "DBLkGenero");
    EXPECT_EQ(controle("lblMensagem").text, "") << "the species is given: the refusal is stale";
    confirma();
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text)
        << controle("lblMensagemTecnica").text;
}

// Each case takes away one thing the registration needs, then expects the message for it and the
// key of the step where the operator can supply it. A missing sex, for example, leads to F5 and a
// missing stamp to F10.
TEST_P(ConfirmacaoTest, ValidationsStopTheCommitInOrder) {
    struct Case {
        const char* why;
        std::string prepara;
        const char* mensagem;
        int passo;
    };
    const Case cases[] = {
        {"no sex", "UPDATE velta_pec.dia SET sexo = NULL WHERE id_dia = 8",
         "Informe o SEXO para poder CONFIRMAR!", teclas::F5},
        {"no stamp", "UPDATE velta_pec.recebimento_gado SET equipamento_codigo = NULL",
         "Informe o CARIMBO para poder CONFIRMAR!", teclas::F10},
        {"no weighing class", "DELETE FROM velta_pec.classificacao_pesagem",
         "Não existe Classificação Pesagem para o Gênero Selecionado!", teclas::F9},
        {"no breed", "UPDATE velta_pec.dia SET id_raca = NULL WHERE id_dia = 8",
         "Informe a RAÇA para poder CONFIRMAR!", teclas::F7},
    };
    for (const Case& c : cases) {
        // The change to the demo data lives in a transaction that is rolled back at the end of the
        // round, so every case starts from the same complete plant and breaks only its own part.
        db().startTransaction();
        sql(c.prepara);
        animal("1055200019748686", 0, nullptr, nullptr, false);
        confirma();
        EXPECT_EQ(controle("lblMensagem").text, c.mensagem) << c.why;
        EXPECT_EQ(tela->operacaoTela.atalhoAcionado, c.passo) << c.why;
        // Counted before the rollback and on the same connection, so a row written by a wrongly
        // accepted F12 would still show up as a fourth.
        EXPECT_EQ(registros(), 3) << c.why;
        db().rollback();
    }
    // Without a lot.
    auto& t = abre();
    // A newly opened screen has no lot yet. The button's handler is called directly, and the
    // refusal sends the operator to F3, the lot choice.
    t.btnConfirmaClick();
    EXPECT_EQ(controle("lblMensagem").text, "Selecione o LOTE para poder CONFIRMAR!");
    EXPECT_EQ(t.operacaoTela.atalhoAcionado, teclas::F3);
}

TEST_P(ConfirmacaoTest, ReceptionSexAloneGivesAHistoryRowButKeepsTheResult) {
    // Lot 102 (CN) received 15 males; its GTA declares more, so only the reception count fails.
    sql("UPDATE velta_pec.gta SET faixa3_m = 30 WHERE id_gta = 3");
    // Sequences 31 to 45 are the 15 animals received, so ear tag 999 is the sixteenth male.
    // Raising the GTA's figure to 30 keeps that second count from failing as well and adding a row
    // of its own.
    for (int s = 31; s <= 45; ++s) registra(2, s, hoje);
    auto& t = animal("999", 1, "M", "2");
    EXPECT_TRUE(t.RegistroAbate.anomalias.sexoRecebimento.desclassificado);
    confirma();
    ASSERT_PRED1(testdb::Confirmado, controle("lblMensagem").text)
        << controle("lblMensagemTecnica").text;
    auto q = linha("numero_brinco = '999'");
    // Exceeding the reception count is recorded but does not decide the result: both the
    // registration and its history row say EX. Ear tag 999 has no document either, yet this lot
    // gets no row for that, unlike ear tag 777 on lot 101 in a later test.
    EXPECT_EQ(q.value("resultado_classificacao"), Value("EX"));
    EXPECT_EQ(historico(q.value("id_registro_abate")), std::set<std::string>{"S#RECEB/EX/CAL"});
}

// For an animal without an ear tag, the code typed in its place decides the result. SB-EX keeps EX
// and SB gives NR, both with an SB history row whose own result is NE; NR gives NR and no history
// at all.
TEST_P(ConfirmacaoTest, UntaggedAnimalsGetTheirResultFromTheCode) {
    struct Case {
        const char* codigo;
        const char* resultado;
        std::set<std::string> historico;
    };
    const Case cases[] = {
        {"SB-EX", "EX", {"SB/NE/CAL"}},
        {"SB", "NR", {"SB/NE/CAL"}},
        {"NR", "NR", {}},
    };
    // The three animals go into the same lot one after the other and stay there. The code is
    // therefore also what finds each row again, as every code is used once within this loop.
    for (const Case& c : cases) {
        animal(c.codigo, 0, "M", "2");
        confirma();
        ASSERT_PRED1(testdb::Confirmado, controle("lblMensagem").text)
            << c.codigo << controle("lblMensagemTecnica").text;
        auto q = linha(std::string("numero_brinco = '") + c.codigo + "'");
        EXPECT_EQ(q.value("resultado_classificacao"), Value(c.resultado)) << c.codigo;
        EXPECT_EQ(historico(q.value("id_registro_abate")), c.historico) << c.codigo;
    }
    // A lot whose GTAs carry no DIA documents writes no untagged-animal row.
    sql("UPDATE velta_pec.dia SET id_gta = NULL WHERE id_gta IN (1, 2)");
    animal("SB", 0, "M", "2");
    confirma();
    // The loop above already stored one SB animal, so two rows match now. Ordering by id from the
    // highest down puts the one just written first.
    auto q = linha("numero_brinco = 'SB' ORDER BY id_registro_abate DESC");
    EXPECT_TRUE(historico(q.value("id_registro_abate")).empty());
}

// The animal's number is not among the documents. On lot 101 the classification goes by the
// document, so its absence alone turns the result into NE and is written as the motive B#D.I.A.
TEST_P(ConfirmacaoTest, AnUnknownEarTagOnADestinationThatCountsTheDocument) {
    auto& t = animal("777", 0, "M", "2");
    EXPECT_EQ(t.RegistroAbate.anomalias.formaClassificacao, "DIA");
    confirma();
    auto q = linha("numero_brinco = '777'");
    EXPECT_EQ(q.value("resultado_classificacao"), Value("NE"));
    EXPECT_EQ(historico(q.value("id_registro_abate")), std::set<std::string>{"B#D.I.A./NE/CAL"});
}

TEST_P(ConfirmacaoTest, PreSlaughterMotivesAreWrittenOnceAsCur) {
    animal("10552010844213");  // DIA 9: vaccination and medicine on its own history
    confirma();
    // The two motives come from the document's own history, so they carry the point CUR instead of
    // the CAL that this station gives to what it finds itself.
    auto q = linha("id_dia = 9");
    EXPECT_EQ(q.value("resultado_classificacao"), Value("NE"));
    EXPECT_EQ(historico(q.value("id_registro_abate")),
              (std::set<std::string>{"MED/NE/CUR", "VAC/NE/CUR"}));

    // Lot 103 (downgraded to CN): the same motive on the document and on its GTA is one row.
    sql("UPDATE velta_pec.dia SET desclassificado = 1 WHERE id_dia = 56");
    sql("INSERT INTO velta_pec.historico_anomalia_dia (id_historico_anomalia_dia, id_dia, "
        "motivo_desclassificacao, "
        "resultado_classificacao) VALUES (60, 56, 'MED', 'NE')");
    sql("INSERT INTO velta_pec.historico_anomalia_gta (id_historico_anomalia_gta, id_gta, "
        "motivo_desclassificacao, "
        "resultado_classificacao) VALUES (60, 4, 'MED', 'NR')");
    auto& t = animal("1055200041387084", 2);
    // Both sources are loaded, NE from the document and NR from its GTA, and the merge by motive
    // happens only when the rows are written. The checks below fix the motive and the point, and
    // leave open which of the two results the row keeps.
    EXPECT_EQ(t.RegistroAbate.anomalias.preAbate.size(), 2u);
    confirma();
    auto r = linha("id_dia = 56");
    const auto linhas = historico(r.value("id_registro_abate"));
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_TRUE(linhas.begin()->starts_with("MED/")) << *linhas.begin();
    EXPECT_TRUE(linhas.begin()->ends_with("/CUR")) << *linhas.begin();
}

TEST_P(ConfirmacaoTest, ManualReasonsAreRecordedWithoutChangingTheResult) {
    auto& t = animal("1055200019748686");
    // F8 opens the list of reasons. Three are ticked on the screen's own items, hence the loop by
    // reference; a copy would leave the list unchanged.
    tecla(teclas::F8);
    for (auto& item : t.tela["dblkDesclassificacao"].items)
        item.checked = item.key == "CON" || item.key == "HEM" || item.key == "ART";
    // Ticking alone does not reach the animal's record. The screen takes the marks over when the
    // list loses the focus, and this call plays that event.
    t.exit("dblkDesclassificacao");
    EXPECT_TRUE(t.RegistroAbate.anomalias.desclassificadoCanaleta);
    confirma();
    auto q = linha("id_dia = 8");
    // CON is written with NE, and still the registration keeps EX: reasons ticked by hand are
    // noted beside the result and do not feed into it.
    EXPECT_EQ(q.value("resultado_classificacao"), Value("EX"));
    // ART is a rail motive the destination lists with 0; a motive it does not list gives no row.
    EXPECT_EQ(historico(q.value("id_registro_abate")),
              (std::set<std::string>{"ART/EX/CAL", "CON/NE/CAL", "HEM/EX/CAL"}));
    // The same motive twice for a registration and point stays one row.
    controlpoint::registro::InsereHistorico(db(), q.value("id_registro_abate"),
                                            {"CON", "NE", "CAL"});
    EXPECT_EQ(historico(q.value("id_registro_abate")).size(), 3u);
}

// The station's state for the board goes inside the registration's own transaction
// once the station has written it before: a stored animal costs one commit, and what
// the board reads is what was stored.
TEST_P(ConfirmacaoTest, TheStationsStateGoesWithTheRegistration) {
    // The animal is made ready first and the timer runs once before F12, so the state row exists
    // with no sequence in it. That gives the later check a clear before and after.
    auto& t = animal("1055200019748686");
    t.tick();  // the timer's first write: the state's table is there
    db::Query estado(db(),
                     "SELECT ultima_sequencia, ultimo_resultado, ultimo_desfecho, animais_hora "
                     "FROM velta_pec.cp_estacao_status WHERE estacao = 'TEST-STATION'");
    estado.open();
    ASSERT_FALSE(estado.eof()) << "the timer wrote the station's state";
    EXPECT_TRUE(estado.value("ultima_sequencia").isNull());
    // The baseline for the number of statements printed at the end. The figure is for information;
    // no check depends on it.
    const auto antes = db().statements();
    confirma();
    ASSERT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
    auto r = linha("id_dia = 8");
    // Opening the query again runs it again. The timer has not ticked since F12, so the new
    // sequence, result and hourly count can only have been written along with the registration
    // itself.
    estado.open();
    EXPECT_EQ(estado.value("ultima_sequencia").toInt(), r.value("sequencia_abate").toInt());
    EXPECT_EQ(estado.value("ultimo_resultado"), r.value("resultado_classificacao"));
    EXPECT_EQ(estado.value("animais_hora").toInt(), 1);
    EXPECT_NE(estado.value("ultimo_desfecho").toText().find("GRAVADO SEQ"), std::string::npos);
    std::cout << "[ state    ] F12 with the station's state: " << db().statements() - antes
              << " statements\n";
}

TEST_P(ConfirmacaoTest, LabellingStationBadgeCarriesTheSequence) {
    // Three more rows take sequences 4 to 6, so the animal becomes number 7 and its badge is 0007,
    // filled with zeros to four digits.
    for (int s = 4; s <= 6; ++s) registra(1, s, hoje);
    animal("1055200019748686");
    confirma();
    EXPECT_EQ(linha("id_dia = 8").value("cracha"), Value("0007"));
}

// The day grid gains each registration of the station without reading the whole day
// again; another station's rows come with the next whole read, a minute later at most.
TEST_P(ConfirmacaoTest, TheDayGridGainsOwnRowsAndReadsTheWholeDayAMinuteLater) {
    auto& t = animal("1055200019748686");
    confirma();
    // Reads the first column of the grid from top to bottom, where the sequence stands, so order
    // and number of rows can be checked together.
    const auto sequencias = [&] {
        std::vector<std::string> v;
        for (const auto& linha : controle("grdSequenciasGeradas").rows) v.push_back(linha.front());
        return v;
    };
    ASSERT_EQ(sequencias().front(), "4");
    const std::size_t antes = sequencias().size();
    // Registers a further animal on the screen that is already open. animal() would open it and
    // choose the lot again, which could fill the grid anew and hide what is being tested.
    auto proximo = [&](const char* numero) {
        tecla(teclas::F2);
        t.ProcessaLeitura(numero);
        escolhe(teclas::F9, "DBLkGenero");
        escolhe(teclas::F10, "dblkCarimbo");
        confirma();
        ASSERT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
    };

    registra(1, 5, hoje);  // another station
    proximo("1055200018291880");
    // Sequence 5 was taken elsewhere, so this animal gets 6 and the screen offers 7. The grid
    // grows by one row only: it shows 6 above 4 and does not know about 5 yet.
    EXPECT_EQ(sequencias().size(), antes + 1);
    EXPECT_EQ(sequencias().front(), "6");
    EXPECT_EQ(controle("lblDescricaoSeqAbate").text, "7");

    // The test clock moves 60,000 ms at once, which makes the whole read due at the next
    // registration. Against `antes` the grid then has three more rows: 5 from the other station,
    // and 6 and 7 from this one.
    relogio.advance(60000);
    proximo("1055200014829131");
    const auto dia = sequencias();
    ASSERT_EQ(dia.size(), antes + 3) << "the whole day, with the other station's row";
    EXPECT_EQ((std::vector<std::string>(dia.begin(), dia.begin() + 3)),
              (std::vector<std::string>{"7", "6", "5"}))
        << "newest registration first, as the day reads";
}

// What stays the same from one animal to the next is read once per lot; a change to
// the plant's tables reaches the screen when the operator picks the lot again (F3).
TEST_P(ConfirmacaoTest, LotDataIsReadOncePerLotAndAgainOnALotChoice) {
    auto& t = animal("1055200019748686");
    const std::size_t especies = controle("DBLkGenero").items.size();
    ASSERT_GE(especies, 1u);
    confirma();
    // Every species is switched off while the lot stays chosen. The next reading still offers the
    // old list, which shows that it was not read again for the new animal.
    sql("UPDATE velta_pec.especie_gado SET ativo = 0");
    tecla(teclas::F2);
    t.ProcessaLeitura("1055200018291880");
    EXPECT_EQ(controle("DBLkGenero").items.size(), especies);
    // Choosing the same lot once more drops what was kept for it, so the next reading finds no
    // active species and the list is empty.
    escolheLote(0);
    tecla(teclas::F2);
    t.ProcessaLeitura("1055200018291880");
    EXPECT_TRUE(controle("DBLkGenero").items.empty());
}

TEST_P(ConfirmacaoTest, F12OnACompleteLotStillRunsTheChecks) {
    // Together with the demo's three registrations this fills all 30 places of lot 101. The
    // reading is then turned away and leaves no animal on the screen.
    for (int s = 4; s <= 30; ++s) registra(1, s, hoje);
    auto& t = abre();
    escolheLote(0);
    tecla(teclas::F2);
    t.ProcessaLeitura("1055200019748686");
    EXPECT_EQ(controle("lblMensagem").text, "Lote Esgotado !");
    EXPECT_FALSE(controle("btnConfirma").enabled);
    // The disabled button does not stop the key: F12 still runs the checks, and these ask for an
    // ear tag because the reading was not accepted.
    confirma();
    EXPECT_EQ(controle("lblMensagem").text, "Informe o BRINCO para poder CONFIRMAR!");
    EXPECT_EQ(t.operacaoTela.atalhoAcionado, teclas::F2);
    EXPECT_EQ(registros(), 30);
}

// A key another program took (the next id handed out again): nothing is stored, and
// the screen says what to do rather than failing the same way at every try.
TEST_P(ConfirmacaoTest, ADuplicateKeyIsRefusedSayingWhatToDo) {
    // The row is dated 2020 and belongs to another lot, so it does not meet today's registration
    // in day or sequence. Only its id will collide.
    registra(2, 1, db::DateTime::fromCivil(2020, 1, 1));
    db::Query maior(db(), "SELECT MAX(id_registro_abate) AS m FROM velta_pec.registro_abate");
    maior.open();
    // Setting the sequence to one below the highest id makes its next value that same id. If the
    // highest were 5, it would be set to 4 and hand out 5, which is taken.
    const long long tomado = maior.value("m").toInt();
    db().execute("SELECT setval('velta_pec.sq_registro_abate', " + std::to_string(tomado - 1) +
                 ") FROM dual");
    const auto antes = registros();
    animal("1055200019748686");
    confirma();
    EXPECT_EQ(controle("lblMensagem").text,
              "Sequência já usada neste dia. Selecione o lote de novo (F3) e confirme; se repetir, "
              "chame o suporte.");
    EXPECT_EQ(registros(), antes);
    // The failed insert must not leave its transaction open, or whatever the station did next
    // would run inside it.
    EXPECT_FALSE(db().inTransaction());
}

TEST_P(ConfirmacaoTest, KeyboardReaderStationGoesBackToTheEarTag) {
    sql("UPDATE velta_pec.dia SET sexo = NULL WHERE id_dia = 8");
    sql("UPDATE velta_pec.parametros SET informa_genero_primeiro_ponto = 0, "
        "informar_veiculo_ponto1 = 0");
    sql("UPDATE velta_pcp.parametro_balanca SET tipo_leitor = 'L' WHERE estacao = 'TEST-STATION'");
    // The same missing sex led to F5 in the test of the validations. With reader type L the
    // message is unchanged, but the step goes back to F2 and the focus to the ear tag field, where
    // the next reading arrives.
    auto& t = animal("1055200019748686");
    confirma();
    EXPECT_EQ(controle("lblMensagem").text, "Informe o SEXO para poder CONFIRMAR!");
    EXPECT_EQ(t.operacaoTela.atalhoAcionado, teclas::F2);
    EXPECT_EQ(t.tela.focused(), "edtBrinco");
}

TEST_P(ConfirmacaoTest, ADiaRegisteredMeanwhileIsRefusedAndNothingIsWritten) {
    // The reading happens while document 8 is still free, so the screen accepts it. The row
    // inserted afterwards can only be noticed by a check made at F12 itself.
    auto& t = animal("1055200019748686");
    // Another station registers the same document first.
    sql("INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, codigo_empresa, "
        "id_lote_abate, id_dia, "
        "sequencia_abate) VALUES (800, :HOJE, 1, 1, 8, 9)");
    confirma();
    EXPECT_EQ(controle("lblMensagem").text, "Atenção! Brinco já registrado na sequência 009");
    EXPECT_EQ(controle("lblMensagemTecnica").text, "Mensagem Técnica:  ");
    EXPECT_EQ(controle("lblMensagemTecnica").fontSize, 11);
    // The demo's three rows and the other station's one. The message takes its sequence from that
    // fourth row, 9 written as 009.
    EXPECT_EQ(registros(), 4);
    EXPECT_EQ(controle("edtBrinco").text, "1055200019748686") << "the animal stays for another try";
    EXPECT_TRUE(t.operacaoTela.leuBrinco);
    EXPECT_FALSE(db().inTransaction());
}

TEST_P(ConfirmacaoTest, AnEarTagLongerThanItsColumnIsRefusedOnBothEngines) {
    sql("UPDATE velta_pec.parametros SET informa_genero_primeiro_ponto = 0, "
        "informar_veiculo_ponto1 = 0");
    // Two letters and 60 digits make 62 characters. SQLite does not enforce the declared length of
    // a text column, so the limit has to be checked before the insert for both engines to refuse
    // alike.
    auto& t = animal("BC" + std::string(60, '7'), 0, "M", "2");
    const auto antes = registros();
    confirma();
    EXPECT_EQ(controle("lblMensagem").text,
              "O BRINCO tem mais de 40 caracteres e não pode ser gravado!");
    EXPECT_EQ(registros(), antes);
    EXPECT_FALSE(db().inTransaction());
    // The number is kept in two places, the field on the screen and the animal's record, and both
    // are changed to exactly 40 characters. The rest of the animal is still there after the
    // refusal, so F12 can follow directly.
    t.tela["edtBrinco"].text = std::string(40, '7');
    t.RegistroAbate.numeroBrinco = Value(std::string(40, '7'));
    confirma();
    EXPECT_EQ(registros(), antes + 1) << "40 characters fit: " << controle("lblMensagem").text;
}

TEST_P(ConfirmacaoTest, ALotNeverNumbersPastItsBlockEvenWithAGap) {
    // Lot 101's block is 1 to 30; 29 was deleted after a failed label, 30 is taken.
    for (int s = 4; s <= 30; ++s)
        if (s != 29) registra(1, s, hoje);
    // There are 29 rows now: the demo's three and 26 from the loop. Going by the count one animal
    // would still fit, but the next number after the highest is 31, which lies outside the block.
    // The gap at 29 is not filled.
    const auto antes = registros();
    animal("1055200019748686");
    confirma();
    EXPECT_EQ(controle("lblMensagem").text, "Lote Esgotado !");
    EXPECT_EQ(registros(), antes) << "31 belongs to the next lot";
}

TEST_P(ConfirmacaoTest, StationsConfirmingAtTheSameMomentGetDistinctSequences) {
    // With numbering across the whole day, all stations compete for the same next number. The
    // statement also creates the plant before the threads connect to it.
    sql("UPDATE velta.config_velta SET buscar_seq_rastreabilidade = 0");  // day-wide numbering
    constexpr int kEstacoes = 4;
    constexpr int kAnimais = 5;
    // Holds each thread until all four have connected and chosen their lot. Without it the set-up
    // times would spread the stations out and their commits might hardly overlap.
    std::barrier largada(kEstacoes);
    std::atomic<int> falhas{0};
    std::vector<std::thread> estacoes;
    for (int e = 0; e < kEstacoes; ++e) {
        // The threads use the counter and the barrier by reference, which is valid because all of
        // them are joined before the test goes on. Each one builds its own station inside the
        // thread, so no connection or screen is shared.
        estacoes.emplace_back([&] {
            Estacao estacao(database());
            auto& t = estacao.tela;
            largada.arrive_and_wait();
            for (int a = 0; a < kAnimais; ++a) {
                int f2 = teclas::F2;
                t.keyDown("", f2, {});
                t.ProcessaLeitura("NR");  // untagged animals may repeat
                testdb::atributosPadrao(t);
                t.btnConfirmaClick();
                if (!testdb::Confirmado(t.tela["lblMensagem"].text)) {
                    ++falhas;
                    ADD_FAILURE() << t.tela["lblMensagem"].text << " / "
                                  << t.tela["lblMensagemTecnica"].text;
                }
            }
        });
    }
    for (auto& e : estacoes) e.join();
    EXPECT_EQ(falhas.load(), 0);
    db::Query q(
        db(),
        "SELECT count(*) AS n, count(DISTINCT sequencia_abate) AS d FROM velta_pec.registro_abate "
        "WHERE data_abate = :HOJE AND numero_brinco = 'NR'");
    q.param("HOJE").setDate(hoje);
    q.open();
    // Four stations with five animals each give 20 rows. The distinct count has to be 20 too; two
    // stations given the same number would lower it to 19 while the row count stayed the same.
    EXPECT_EQ(q.value("n").toInt(), kEstacoes * kAnimais);
    EXPECT_EQ(q.value("d").toInt(), kEstacoes * kAnimais);
}

TEST_P(ConfirmacaoTest, TwoStationsConfirmingTheSameDiaRegisterItOnce) {
    db();  // the plant exists before the stations connect to it
    std::barrier largada(2);
    std::vector<std::string> mensagens(2);
    std::vector<std::thread> estacoes;
    for (int e = 0; e < 2; ++e) {
        // The station's number is captured by value because the loop changes it while the threads
        // run. It selects the slot each thread writes its message to, so the two need no lock.
        estacoes.emplace_back([&, e] {
            Estacao estacao(database());
            auto& t = estacao.tela;
            int f2 = teclas::F2;
            t.keyDown("", f2, {});
            t.ProcessaLeitura("1055200019748686");
            t.tela["DBLkGenero"].itemIndex = 0;
            t.AtualizaEspecie();
            t.tela["dblkCarimbo"].itemIndex = 0;
            t.AtualizaCarimbo();
            // The barrier stands after the reading here. Both screens have accepted the document
            // as free by then, so only the commit can find out that the other station was faster.
            largada.arrive_and_wait();
            t.btnConfirmaClick();
            mensagens[static_cast<std::size_t>(e)] = t.tela["lblMensagem"].text;
            for (const auto& w : estacao.dialogos.warnings)
                ADD_FAILURE() << "station " << e << ": " << w;
        });
    }
    for (auto& e : estacoes) e.join();
    EXPECT_EQ(linha("id_dia = 8").recordCount(), 1u);
    // Either station may win, so the messages are compared as a set: one confirmation and one
    // refusal naming sequence 004, the number the winner got.
    std::set<std::string> vistas;
    for (const auto& m : mensagens) vistas.insert(testdb::Resumo(m));
    EXPECT_TRUE(vistas.count("CONFIRMADO!")) << mensagens[0] << " | " << mensagens[1];
    EXPECT_TRUE(vistas.count("Atenção! Brinco já registrado na sequência 004"))
        << mensagens[0] << " | " << mensagens[1];
}

TEST_P(ConfirmacaoTest, TheDayLogHoldsEachRefusalAndEachOutcomeAtItsLevel) {
    auto& t = animal("1055200019748686");
    confirma();
    ASSERT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
    // The same refusal twice is two refusals.
    tecla(teclas::F2);
    for (int i = 0; i < 2; ++i) t.ComDataPacketPacket("1055200017106615");
    // F12 without an ear tag, after the commit cleared the animal.
    confirma();
    const std::string log = diario();
    // Counts how often a text occurs in the log, moving the search one character past each hit. A
    // line that was merged with its repeat or written twice would show as a wrong number.
    auto vezes = [&](const std::string& linha) {
        int n = 0;
        for (auto p = log.find(linha); p != std::string::npos; p = log.find(linha, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(vezes("[info] estacao=TEST-STATION lote=1 seq=4 | CONFIRMADO! Seq. 4 – EX (brinco "
                    "1055200019748686)"),
              1)
        << log;
    // Counted first without regard to level and then with level, station, lot and sequence. Both
    // give 2, so neither refusal was logged under another level. Their sequence is 5, because the
    // commit above used 4 and the screen had moved on.
    EXPECT_EQ(vezes("| Brinco já foi lido"), 2) << log;
    EXPECT_EQ(vezes("[warning] estacao=TEST-STATION lote=1 seq=5 | Brinco já foi lido"), 2) << log;
    EXPECT_EQ(
        vezes(
            "[warning] estacao=TEST-STATION lote=1 seq=5 | Informe o BRINCO para poder CONFIRMAR!"),
        1)
        << log;
}

INSTANTIATE_TEST_SUITE_P(Engines, ConfirmacaoTest, testdb::engines(), testdb::engineLabel);

// The world around the station fails: the database session ends under it, the server
// refuses for a while, the file cannot be written. The station goes on by itself and
// says truly what was stored.
class ConexaoTest : public ConfirmacaoTest {
  protected:
    void SetUp() override {
        ConfirmacaoTest::SetUp();
        // A skip in the base set-up only returns from that function. Without this check the lines
        // below would go on to use a database that the skipped test may not have.
        if (IsSkipped()) return;
        // What the module's own set-up does for every new session.
        db().setSetupHook([](db::Connection& c) {
            c.execute("SELECT velta.pkg_velta_set_empresa(1) FROM dual");
        });
        outra = database().connect();
    }
    void TearDown() override {
        // The second connection is closed before the base fixture takes the database apart, so
        // that it does not hold on to it.
        outra.reset();
        ConfirmacaoTest::TearDown();
    }
    // Ends the station's session from the server's side, as a restart or a network drop
    // would, and waits until it is gone.
    void derrubaSessao() {
        // The process number is asked on the station's own session, while that still answers.
        // Everything after it runs on the other connection, as the station's is about to end.
        db::Query pid(db(), "SELECT pg_backend_pid() AS pid");
        pid.open();
        const std::string alvo = std::to_string(pid.value("pid").toInt());
        outra->execute("SELECT pg_terminate_backend(" + alvo + ")");
        // The server only signals the process and returns at once. The loop looks up to 100 times,
        // 50 ms apart, so it gives the session about five seconds to disappear before the test
        // fails.
        for (int i = 0; i < 100; ++i) {
            db::Query vivo(*outra,
                           "SELECT count(*) AS n FROM pg_stat_activity WHERE pid = " + alvo);
            vivo.open();
            if (vivo.value("n").toInt() == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "the session did not end";
    }
    // The next animal on the screen already open, ready for F12.
    void proximo(const std::string& numero) {
        // Does what animal() does but without opening the screen or choosing a lot, so the state
        // the screen was left in after a failure is what gets tested. Sex and age must come with
        // the document.
        tecla(teclas::F2);
        tela->ProcessaLeitura(numero);
        if (tela->RegistroAbate.raca.idRaca.isNull()) escolhe(teclas::F7, "dblkRaca");
        escolhe(teclas::F9, "DBLkGenero");
        escolhe(teclas::F10, "dblkCarimbo");
    }
    // Asks through the second connection, so the answer does not depend on the station's session
    // being alive and counts only what has really been committed.
    std::int64_t comDia(int dia) {
        db::Query q(*outra, "SELECT count(*) AS n FROM velta_pec.registro_abate WHERE id_dia = " +
                                std::to_string(dia));
        q.open();
        return q.value("n").toInt();
    }
    std::unique_ptr<db::Connection> outra;  // another program's view of the database
};

TEST_P(ConexaoTest, ASessionEndedBetweenTwoRegistrationsIsReplacedAtTheNextKey) {
    if (engine() != db::Engine::Postgres)
        GTEST_SKIP() << "an SQLite session has no server to end it";
    auto& t = animal("1055200019748686");
    confirma();
    ASSERT_PRED1(testdb::Confirmado, controle("lblMensagem").text);
    // The session's number is kept for the comparison at the end, where a higher one proves that
    // the connection was replaced and not merely still working.
    const auto sessao = db().session();
    derrubaSessao();

    // This reading is the first use of the dead session. It has to answer "Brinco OK" straight
    // away, and no warning box may appear: the operator does not notice the replacement.
    proximo("1055200017238611");
    EXPECT_EQ(controle("lblMensagem").text, "Brinco OK") << controle("lblMensagemTecnica").text;
    confirma();
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text)
        << controle("lblMensagemTecnica").text;
    EXPECT_EQ(comDia(11), 1);
    EXPECT_GT(db().session(), sessao) << "a new session, set up again";
    EXPECT_TRUE(dialogs.warnings.empty()) << dialogs.warnings.front();
    EXPECT_EQ(t.tela["grdSequenciasGeradas"].rows.front().front(), "5");
}

TEST_P(ConexaoTest, ABreakDuringTheCommitIsReportedAsNotStoredAndTheNextF12StoresOnce) {
    if (engine() != db::Engine::Postgres)
        GTEST_SKIP() << "the SQLite case is the file that cannot be written";
    // The session dies while its commit runs: the deferred check runs inside COMMIT.
    db().execute(
        R"(CREATE FUNCTION velta_pec.derruba_sessao() RETURNS trigger LANGUAGE plpgsql AS $$
                   BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); RETURN NULL; END $$)");
    // A deferred constraint trigger lets the insert succeed and fires at COMMIT. Its function ends
    // its own session and then sleeps, which keeps the commit from completing before the
    // termination takes effect.
    db().execute(
        "CREATE CONSTRAINT TRIGGER derruba AFTER INSERT ON velta_pec.registro_abate "
        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION velta_pec.derruba_sessao()");
    auto& t = animal("1055200019748686");
    confirma();
    EXPECT_EQ(controle("lblMensagem").text,
              "NADA FOI GRAVADO: falha ao confirmar a gravação. Confirme de novo (F12).");
    EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Vermelho);
    EXPECT_EQ(t.operacaoTela.atalhoAcionado, teclas::F12) << "the key to press next";
    EXPECT_EQ(comDia(8), 0);
    EXPECT_EQ(controle("edtBrinco").text, "1055200019748686") << "the animal stays on screen";
    EXPECT_NE(diario().find("[error] estacao=TEST-STATION lote=1 seq=4 | NADA FOI GRAVADO: falha "
                            "ao confirmar a gravação"),
              std::string::npos)
        << diario();

    // Dropped over the other connection. If it stayed, the second F12 would end its new session in
    // the same way.
    outra->execute("DROP TRIGGER derruba ON velta_pec.registro_abate");
    confirma();
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text)
        << controle("lblMensagemTecnica").text;
    EXPECT_EQ(comDia(8), 1);
}

TEST_P(ConexaoTest, AServerThatRefusesForAWhileIsReconnectedByTheScreenItself) {
    if (engine() != db::Engine::Postgres) GTEST_SKIP() << "an SQLite file has no server to refuse";
    db::Query nome(db(), "SELECT current_database() AS nome");
    nome.open();
    // The name is put in double quotes because ALTER DATABASE takes an identifier and cannot take
    // it as a parameter.
    const std::string banco = "\"" + nome.value("nome").toText() + "\"";
    db::Connection servidor;  // the server's administrator, outside the plant's database
    servidor.params().server = testdb::postgresAdminServer();
    servidor.open();
    auto& t = animal("1055200019748686");
    // New connections are forbidden before the session is ended; the other way round the station
    // could reconnect in between. The setting does not touch sessions already open, which is why
    // the old one has to be ended separately and `outra` keeps working.
    servidor.execute("ALTER DATABASE " + banco + " ALLOW_CONNECTIONS false");
    derrubaSessao();
    confirma();
    tecla(teclas::F2);
    t.ComDataPacketPacket("1055200017238611");
    EXPECT_EQ(controle("lblMensagem").text,
              "Sem conexão com o banco de dados. Tentando novamente…");
    EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Vermelho);
    EXPECT_TRUE(db().lost());
    EXPECT_TRUE(dialogs.warnings.empty()) << "a line, not a box to dismiss";
    EXPECT_EQ(controle("lblStatusBanco").text, "Banco: SEM CONEXÃO");
    EXPECT_EQ(controle("lblStatusBanco").color, ui::cores::Vermelho);

    servidor.execute("ALTER DATABASE " + banco + " ALLOW_CONNECTIONS true");
    // The screen's timer probes the server off its thread and reconnects once it answers.
    for (int i = 0; i < 200 && db().lost(); ++i) {
        relogio.advance(1000);
        t.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(db().lost());
    EXPECT_EQ(controle("lblMensagem").text, "Conexão restabelecida");
    EXPECT_EQ(controle("lblStatusBanco").text, "Banco: conectado");
    EXPECT_EQ(comDia(8), 0) << "the F12 while the server refused stored nothing";
    proximo("1055200017238611");
    confirma();
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text)
        << controle("lblMensagemTecnica").text;
    EXPECT_EQ(comDia(11), 1);

    // The day's log tells the story, without the server's password.
    const std::string log = diario();
    for (const char* linha :
         {"[error] estacao=TEST-STATION lote=1 seq=4 | Sem conexão com o banco de dados. Tentando "
          "novamente…",
          "[info] estacao=TEST-STATION", "| Conexão restabelecida", "| CONFIRMADO!"})
        EXPECT_NE(log.find(linha), std::string::npos) << linha << "\n" << log;
    const std::string conexao = testdb::postgresAdminServer();
    if (const auto p = conexao.find("password="); p != std::string::npos) {
        // The password starts nine characters after the found position, the length of "password=".
        // If it is the last entry no space follows, the computed length becomes very large and
        // substr stops at the end of the text. A connection string without a password skips the
        // check.
        const std::string senha = conexao.substr(p + 9, conexao.find(' ', p) - p - 9);
        EXPECT_EQ(log.find(senha), std::string::npos) << "no password in the log";
    }
}

// The station reaches its server through a relay that fails as a plant's network does:
// it freezes (nothing errors, nothing answers) or drops the link around the commit.
// Every F12 answers within its deadline, with the truth about its own animal.
struct FalhaDeRede {
    const char* porque;
    // Cuts or freezes the link, before or after the server has received the COMMIT. The two
    // moments look alike to the station but differ in whether the animal was stored.
    testdb::RelayTcp::Falha falha;
    // Still frozen when the F12 ends: the answer is looked up once the link is back.
    bool pendente;
    // What the F12 itself shows (a prefix).
    const char* mensagem;
    // What settling the pending animal shows, once the link is back.
    const char* assentada;
    // Rows expected for the document after this F12 and, where the case is pending, after it has
    // been settled. It also tells whether a label must have been printed.
    std::int64_t gravados;
    // What the supervisor's board counts of it, in order (kind/reason).
    const char* quadro;
};

// Only the station's connection goes through the relay. The second connection from ConexaoTest
// still reaches the server directly and can tell what was stored while the station's link is down.
class RedeTest : public ConexaoTest {
  protected:
    // The station's session through a relay to its own database.
    void viaRelay() {
        const std::string servidor = database().server();
        const auto p = servidor.rfind("port=");
        ASSERT_NE(p, std::string::npos) << "the test server is reached over TCP";
        // The number is read from just behind "port=", five characters on, and atoi stops at the
        // first character that is not a digit, so further entries after the port do no harm.
        relay = std::make_unique<testdb::RelayTcp>(std::atoi(servidor.c_str() + p + 5));
        // The relay's port is added behind the server's own. When a setting occurs twice in a
        // connection string the later one counts, so the station connects to the relay with
        // everything else unchanged.
        db().params().server = servidor + " port=" + std::to_string(relay->port());
        // Short deadlines keep the test short; the station's own are a few seconds.
        db().setDeadlines(1500, 2500);
        db().open();
    }
    // The screen's timer, until the database is back and nothing is pending.
    void aguardaReconexao() {
        // Ends when the database is back and the line begins with "Seq. ", the start of every
        // settlement message. "Aguarde: Seq. 4" contains the same text but not at the beginning,
        // so it does not end the wait. At most 300 rounds are made.
        for (int i = 0; i < 300 && (db().lost() || controle("lblMensagem").text.find("Seq. ") != 0);
             ++i) {
            relogio.advance(1000);
            tela->tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::unique_ptr<testdb::RelayTcp> relay;
};

TEST_P(RedeTest, EachF12AnswersInTimeAndTheAnimalWithoutAnAnswerIsSettledAsItself) {
    if (engine() != db::Engine::Postgres) GTEST_SKIP() << "an SQLite file has no network";
    using F = testdb::RelayTcp::Falha;
    // The four cases combine a cut or frozen link with a COMMIT that did or did not reach the
    // server. A cut link is answered within the F12; a frozen one leaves the animal pending until
    // the link is back.
    const FalhaDeRede casos[] = {
        {"cut before the server gets COMMIT", F::CortaAntes, false,
         "NADA FOI GRAVADO: falha ao confirmar a gravação", nullptr, 0, "NAOGRAVADO/BANCO 748686"},
        {"cut after the server committed, answer lost", F::CortaDepois, false,
         "CONFIRMADO! Seq. 4 – EX", nullptr, 1, ""},
        {"frozen after the server committed", F::CongelaDepois, true, db::kSemConexao,
         "Seq. 4, brinco …8686: GRAVADA – etiqueta impressa agora", 1,
         "SEMRESPOSTA/ 748686,CONFERIDO/GRAVADO 748686"},
        {"frozen before the server got COMMIT", F::CongelaAntes, true, db::kSemConexao,
         "Seq. 4, brinco …8686: NÃO GRAVADA – leia de novo", 0,
         "SEMRESPOSTA/ 748686,NAOGRAVADO/SEMRESPOSTA 748686"},
    };
    for (const FalhaDeRede& c : casos) {
        SCOPED_TRACE(c.porque);
        viaRelay();
        auto& t = animal("1055200019748686");
        // The fault is armed only when the animal is ready, so it strikes at the COMMIT of the
        // registration and not at anything the reading sent. The count of one below confirms that
        // it struck, and once only.
        relay->falhaAo("COMMIT", c.falha);
        dialogs.pumps = 0;
        confirma();
        std::cout << "[ relay    ] " << c.porque << ": " << dialogs.pumps
                  << " pauses to paint, the longest time between two " << dialogs.maiorIntervaloMs
                  << " ms\n";
        EXPECT_EQ(relay->disparos(), 1);
        // Searching backwards from position 0 tests for a prefix. The full line can go on with
        // further text that the table of cases leaves out.
        EXPECT_EQ(controle("lblMensagem").text.rfind(c.mensagem, 0), 0u)
            << controle("lblMensagem").text << " | " << controle("lblMensagemTecnica").text;
        if (c.pendente) {
            EXPECT_GT(dialogs.pumps, 0) << "the window painted while the commit waited";
            EXPECT_NE(controle("lblMensagemTecnica").text.find("Seq. 4, brinco …8686"),
                      std::string::npos)
                << controle("lblMensagemTecnica").text;
            // No other animal while this one's fate is unknown, and nothing lost unseen.
            tecla(teclas::F2);
            // A second animal is read while the first is in doubt. It has to be turned away, since
            // its registration would replace the sequence and ear tag still needed to settle the
            // first.
            t.ComDataPacketPacket("1055200017238611");
            EXPECT_EQ(controle("lblMensagem").text,
                      "Aguarde: Seq. 4, brinco …8686 ainda não foi conferida no banco de dados. "
                      "Nenhum outro animal até lá.");
            EXPECT_EQ(recebido(), "") << "no label before the animal is known stored";
            // Thawing the link does not settle anything by itself. The screen's timer has to
            // reconnect and look the animal up, which the wait below drives.
            relay->congela(false);
            aguardaReconexao();
            EXPECT_EQ(controle("lblMensagem").text, c.assentada)
                << controle("lblMensagemTecnica").text;
        }
        EXPECT_EQ(comDia(8), c.gravados);
        // Both sides are true or false together: no label when nothing was stored, a label when
        // the animal was, even if that became known only after the link came back.
        EXPECT_EQ(recebido().empty(), c.gravados == 0)
            << "a label for each stored animal, none for the other";
        if (c.gravados == 0) {
            // The animal stays on screen, or is read again as the line says, and is stored
            // by the next F12, once.
            if (c.pendente) {
                // A pending animal was taken off the screen when it was settled, so it has to be
                // read and completed again. After a cut link it is still there and F12 alone is
                // enough.
                tecla(teclas::F2);
                t.ProcessaLeitura("1055200019748686");
                if (t.RegistroAbate.raca.idRaca.isNull()) escolhe(teclas::F7, "dblkRaca");
                escolhe(teclas::F9, "DBLkGenero");
                escolhe(teclas::F10, "dblkCarimbo");
            }
            confirma();
            EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text)
                << controle("lblMensagemTecnica").text;
            EXPECT_EQ(comDia(8), 1);
        }
        // The day's log: the outcome at its level, with the animal's own sequence and ear tag.
        const std::string gravada =
            c.pendente && c.gravados ? c.assentada : "CONFIRMADO! Seq. 4 – EX";
        // Where the frozen commit turned out to be stored, the settlement line is the record of
        // success. In the other three cases it is a normal confirmation, either from the first F12
        // or from the repeated one.
        EXPECT_NE(diario().find("[info] estacao=TEST-STATION lote=1 seq=4 | " + gravada +
                                " (brinco 1055200019748686)"),
                  std::string::npos)
            << diario();
        if (c.gravados == 0) {
            EXPECT_NE(diario().find(std::string("[error] estacao=TEST-STATION lote=1 seq=4 | ") +
                                    (c.pendente ? c.assentada : "NADA FOI GRAVADO")),
                      std::string::npos)
                << diario();
        }
        // The board's count: every animal without an answer, and how it was settled.
        relogio.advance(1000);
        t.tick();
        std::string quadro;
        {
            // Refusals are left out, since the second animal turned away above may add one that
            // the table does not list. The ear tag appears with its last six digits, 748686. A
            // plain confirmation counts as no event, so the second case expects an empty text.
            db::Query q(*outra,
                        "SELECT tipo, motivo, brinco FROM velta_pec.cp_estacao_evento WHERE "
                        "tipo <> 'RECUSA' ORDER BY id_evento");
            q.open();
            for (q.first(); !q.eof(); q.next())
                quadro += (quadro.empty() ? "" : ",") + q.value("tipo").toText() + "/" +
                          q.value("motivo").toText() + " " + q.value("brinco").toText();
        }
        EXPECT_EQ(quadro, c.quadro) << diario();
        // Everything the case left behind is removed before the next one: its events, its screen,
        // its row and its label. If the row stayed, the document would be refused as already
        // registered and the next number would not be the 4 that the table expects.
        outra->execute("DELETE FROM velta_pec.cp_estacao_evento");
        tela.reset();
        outra->execute("DELETE FROM velta_pec.registro_abate WHERE id_dia = 8");
        std::filesystem::remove(etiquetas / "tsprn.prn");
        relay.reset();
    }
}

TEST_P(RedeTest, AFrozenLinkEndsTheF12WithinItsDeadlineAndTheStationGoesOnOnceItThaws) {
    if (engine() != db::Engine::Postgres) GTEST_SKIP() << "an SQLite file has no network";
    viaRelay();
    auto& t = animal("1055200019748686");
    // Frozen before F12, not at its COMMIT, so the first statement that needs an answer is the one
    // that waits. The check below therefore accepts any message that begins with the words for a
    // failed step.
    relay->congela(true);
    // A key typed while the station waits is refused, never run afterwards.
    dialogs.duranteBanco = [&] {
        int f12 = teclas::F12;
        t.keyDown(t.tela.focused(), f12, {});
    };
    // Measured with the real clock, as the relay holds back real traffic; the test clock stands
    // still here. The figure is printed for information.
    const auto antes = std::chrono::steady_clock::now();
    confirma();
    const auto esperou = std::chrono::steady_clock::now() - antes;
    std::cout << "[ frozen   ] the F12 answered after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(esperou).count() << " ms\n";
    EXPECT_EQ(controle("lblMensagem").text.rfind("NADA FOI GRAVADO: falha ao ", 0), 0u)
        << controle("lblMensagem").text;
    EXPECT_NE(controle("lblMensagemTecnica").text.find("não respondeu"), std::string::npos)
        << controle("lblMensagemTecnica").text;
    EXPECT_GT(dialogs.pumps, 10) << "the window painted throughout";
    EXPECT_GE(dialogs.beeps, 1) << "the key typed meanwhile was refused aloud";
    EXPECT_TRUE(db().lost());
    EXPECT_EQ(controle("lblStatusBanco").text, "Banco: SEM CONEXÃO");
    // The line concerns the connection and not an animal, so lot and sequence are written as
    // dashes.
    EXPECT_NE(diario().find("[error] estacao=TEST-STATION lote=- seq=- | Banco de dados: o "
                            "servidor não respondeu em 2 s"),
              std::string::npos)
        << diario();

    relay->congela(false);
    aguardaReconexao();
    EXPECT_FALSE(db().lost());
    // The animal was kept through the failure, so a single F12 stores it without another reading.
    confirma();
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text)
        << controle("lblMensagemTecnica").text;
    EXPECT_EQ(comDia(8), 1) << "stored once: the F12 typed during the freeze did not run again";
}

TEST_P(RedeTest, ASessionThatFreezesWhileIdleIsFoundByThePeriodicCheck) {
    if (engine() != db::Engine::Postgres) GTEST_SKIP() << "an SQLite file has no network";
    viaRelay();
    auto& t = animal("1055200019748686");
    relay->congela(true);
    // No key is pressed in this test. Three seconds on the test clock make the periodic check due,
    // and the one tick that follows has to find out that the session no longer answers.
    relogio.advance(3000);
    t.tick();
    EXPECT_TRUE(db().lost()) << "the check asked the session, which did not answer";
    EXPECT_EQ(controle("lblStatusBanco").text, "Banco: SEM CONEXÃO");
    relay->congela(false);
    // Waits only for the connection, because no commit was under way and so there is no animal to
    // settle.
    for (int i = 0; i < 300 && db().lost(); ++i) {
        relogio.advance(1000);
        t.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(controle("lblMensagem").text, "Conexão restabelecida");
}

INSTANTIATE_TEST_SUITE_P(Engines, RedeTest, testdb::engines(), testdb::engineLabel);

TEST_P(ConexaoTest, ADatabaseFileDeletedOrReplacedUnderTheStationIsNotWrittenInto) {
    if (engine() != db::Engine::Sqlite) GTEST_SKIP() << "a server keeps its own files";
    // For this engine the server's name is the path of the database file, so the test can delete
    // or replace it directly.
    const std::filesystem::path arquivo = database().server();
    const std::filesystem::path copia = arquivo.string() + ".copia";
    const std::filesystem::path antigo = arquivo.string() + ".antigo";
    struct Caso {
        const char* porque;
        bool substitui;
        const char* causa;
    };
    for (const Caso& c : {Caso{"deleted", false, "apagado"},
                          Caso{"replaced by a copy, the old file kept", true, "substituído"}}) {
        SCOPED_TRACE(c.porque);
        auto& t = animal("1055200019748686");
        // The second connection has the file open too. It is closed before the exchange and opened
        // again at the end, so that it then reads the file found at the path and not the old one.
        outra.reset();
        std::filesystem::copy_file(arquivo, copia);
        if (c.substitui) {
            // The hard link gives the old file a second name, so it goes on existing after the
            // copy is renamed over its path. The station still holds the old file open and could
            // write to it without an error, though nobody would find the row there.
            std::filesystem::create_hard_link(arquivo, antigo);
            std::filesystem::rename(copia, arquivo);
        } else {
            // A removed file stays usable through a handle that is already open. The commit would
            // seem to succeed and its row would vanish with the handle, so the station has to
            // notice the missing path by itself.
            std::filesystem::remove(arquivo);
        }
        confirma();
        EXPECT_EQ(controle("lblMensagem").text.rfind("NADA FOI GRAVADO: falha ao ", 0), 0u)
            << controle("lblMensagem").text;
        EXPECT_NE(controle("lblMensagemTecnica").text.find(c.causa), std::string::npos)
            << controle("lblMensagemTecnica").text;
        // The file at the path (put back, or the copy already there): the station opens it
        // and stores there.
        if (!c.substitui) std::filesystem::rename(copia, arquivo);
        // The test clock moves on so that a new attempt is due. The loop then ticks until the
        // station has opened the file at the path, at most 100 times.
        relogio.advance(5000);
        for (int i = 0; i < 100 && db().lost(); ++i) {
            relogio.advance(1000);
            t.tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        confirma();
        EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text)
            << controle("lblMensagemTecnica").text;
        // A new connection opens whatever file is at the path now. Finding the row through it
        // proves that the station did not store it in the file it held before.
        outra = database().connect();
        EXPECT_EQ(comDia(8), 1) << "stored in the file at the path";
        tela.reset();
        outra->execute("DELETE FROM velta_pec.registro_abate WHERE id_dia = 8");
        // Only the second case creates this file; removing one that does not exist is no error.
        // The copy needs no removal, as both cases rename it back to the database's path, which
        // leaves its name free for the next round.
        std::filesystem::remove(antigo);
    }
}

// Writes past a file size limit fail as a full or failing disk does.
struct LimiteDeArquivo {
    // The limit found at the start, kept for the destructor. Limits and signal handlers belong to
    // the whole process, so they must be put back before other tests write files.
    rlimit antes{};
    void (*sinal)(int) = nullptr;
    explicit LimiteDeArquivo(rlim_t bytes) {
        // A write beyond the limit raises this signal, and its default action ends the process.
        // When it is ignored the write fails with an error instead, which is what the station
        // should meet.
        sinal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &antes);
        rlimit agora = antes;
        // Only the soft limit is lowered. The hard limit stays where it was, because a process
        // without privileges could not raise it again and the old value could not be restored.
        agora.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &agora);
    }
    // The limit is lifted before the handler is put back. In the opposite order a write between
    // the two steps could still raise the signal and end the test run.
    ~LimiteDeArquivo() {
        setrlimit(RLIMIT_FSIZE, &antes);
        std::signal(SIGXFSZ, sinal);
    }
};

TEST_P(ConexaoTest, AFileThatCannotBeWrittenStoresNothingSaysSoAndGoesOnOnceWritable) {
    if (engine() != db::Engine::Sqlite) GTEST_SKIP() << "the server's disk is the server's";
    auto& t = animal("1055200019748686");
    {
        // One byte is less than any database page or journal needs, so the commit cannot be
        // written. The limit lasts to the end of this block, and the F12 after it meets a writable
        // file again.
        const LimiteDeArquivo cheio(1);
        confirma();
        EXPECT_EQ(controle("lblMensagem").text,
                  "NADA FOI GRAVADO: falha ao confirmar a gravação. Confirme de novo (F12).")
            << controle("lblMensagemTecnica").text;
        EXPECT_EQ(controle("lblMensagem").fontColor, ui::cores::Vermelho);
        EXPECT_EQ(t.operacaoTela.atalhoAcionado, teclas::F12);
    }
    EXPECT_EQ(comDia(8), 0);
    // The same animal is confirmed again with nothing read or chosen in between, which shows that
    // the failed commit left both the screen and the connection usable.
    confirma();
    EXPECT_PRED1(testdb::Confirmado, controle("lblMensagem").text)
        << controle("lblMensagemTecnica").text;
    EXPECT_EQ(comDia(8), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConexaoTest, testdb::engines(), testdb::engineLabel);

}  // namespace
