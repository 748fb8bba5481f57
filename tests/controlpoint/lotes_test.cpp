/*
 * Drives the registration screen against a database on each engine to check how a lot is chosen,
 * numbered and shown. The tests change settings and store registrations with sql() and registra(),
 * open the screen with abre(), pick a lot or press a key, and then read the screen's record and
 * controls. Rows in the lot dialog count from 0, so row 1 is lot 2. The expected numbers rest on
 * the demo's lots of 30, 25 and 20 heads, whose blocks are 1 to 30, 31 to 55 and 56 to 75.
 */
#include <gtest/gtest.h>

#include "controlpoint/tela_fixture.h"

using db::Value;

namespace {

class LotesTest : public testdb::TelaTest {
  protected:
    void SetUp() override {
        TelaTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be tested here
        // before any SQL runs.
        if (IsSkipped()) return;
        // The demo's three registrations would blur the counts below.
        sql("DELETE FROM velta_pec.historico_anomalia");
        // Goes second: history rows refer to registrations by id and are removed first.
        sql("DELETE FROM velta_pec.registro_abate");
    }

    // Only computes the next number and stores no registration, so calling it again for the same
    // lot gives the same answer until registra() adds a row.
    Value sequenciaDoLote(int linha) {
        escolheLote(linha);
        tela->CalculaSequenciaAbate();
        return tela->RegistroAbate.sequenciaAbate;
    }
};

TEST_P(LotesTest, PerLotNumberingCountsWithinTheLotsBlock) {
    abre();
    EXPECT_EQ(sequenciaDoLote(1), Value(31)) << "lot 2 of 25 heads after lot 1 of 30";
    for (int s : {31, 32, 33}) registra(2, s, hoje);
    registra(3, 70, hoje);
    registra(1, 5, hoje);
    EXPECT_EQ(sequenciaDoLote(1), Value(34)) << "larger numbers of other lots do not count";
    // The highest number in the block plus one: lot 1 has only 5, so the answer is 6 and the free
    // numbers 1 to 4 are not filled.
    EXPECT_EQ(sequenciaDoLote(0), Value(6));
    EXPECT_EQ(controle("lblDescricaoSeqAbate").text, "6");
    // A lot whose order is not slaughtered that day has no block.
    sql("UPDATE velta_pec.ordem_compra_gado SET data_abate = :AMANHA WHERE id_ordem_compra_gado = "
        "1003");
    EXPECT_EQ(sequenciaDoLote(2), Value(0));
}

TEST_P(LotesTest, DayWideNumberingPerCompanyOrAcrossCompanies) {
    // With this setting null the numbering leaves the lots' blocks: lot 2 gets 8 below, not 31.
    sql("UPDATE velta.config_velta SET buscar_seq_rastreabilidade = NULL");
    sql("INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (2)");
    registra(1, 7, hoje);
    registra(1, 50, hoje, 2);
    registra(1, 90, hoje.addDays(-1));
    abre();
    EXPECT_EQ(sequenciaDoLote(1), Value(8)) << "type E: each company counts on its own";
    sql("UPDATE velta.config_velta SET tipo_sequencia_abate = 'G'");
    // Opened again so that the screen works with the new type. The count now takes in company 2's
    // 50 and gives 51, while yesterday's 90 stays out in both modes.
    abre();
    EXPECT_EQ(sequenciaDoLote(1), Value(51)) << "any other type: one count for the day";
}

TEST_P(LotesTest, ScheduleModeFollowsTheNextFreeSequence) {
    sql("UPDATE velta_pec.parametros SET utiliza_seq_escala_abate = 1");
    // Fills lot 1's block, so the next free number is 31 and the screen must come up on lot 2
    // without being asked.
    for (int s = 1; s <= 30; ++s) registra(1, s, hoje);
    auto& t = abre();  // showing the screen runs F3 at once
    EXPECT_EQ(t.RegistroAbate.idLoteAbate, Value(2));
    EXPECT_EQ(controle("lblMensagem").text,
              "Está parametrizado para seguir a sequência da ESCALA DE ABATE.");
    EXPECT_EQ(controle("lblDescricaoLote").text, "2");
    EXPECT_TRUE(dialogs.shownCaptions.empty()) << "no dialog in schedule mode";
    for (int s = 31; s <= 55; ++s) registra(2, s, hoje);
    tecla(ui::teclas::F3);
    EXPECT_EQ(t.RegistroAbate.idLoteAbate, Value(3)) << "56 opens the third lot's block";
    for (int s = 56; s <= 75; ++s) registra(3, s, hoje);
    tecla(ui::teclas::F3);
    // With 1 to 75 all used the next number is 76, which no block holds. The lot is cleared rather
    // than left at 3, and F2 then asks for one.
    EXPECT_TRUE(t.RegistroAbate.idLoteAbate.isNull()) << "beyond the day's last block";
    EXPECT_FALSE(t.operacaoTela.selecionouLoteAbate);
    tecla(ui::teclas::F2);
    EXPECT_EQ(controle("lblMensagem").text, "Selecione o Lote para informar o Brinco!");
}

TEST_P(LotesTest, ScheduleCountsTheDayWhileTheLotQueryCountsEveryDay) {
    sql("UPDATE velta_pec.parametros SET utiliza_seq_escala_abate = 1");
    registra(1, 1, hoje);
    registra(1, 2, hoje);
    registra(1, 3, hoje.addDays(-1));
    auto& t = abre();
    ASSERT_EQ(t.RegistroAbate.idLoteAbate, Value(1));
    EXPECT_EQ(t.RegistroAbate.quantidadeCbAbatidaLote, Value(2));
    sql("UPDATE velta_pec.parametros SET utiliza_seq_escala_abate = 0");
    // The open screen keeps its own copy of the switch, so it is changed here as well as in the
    // table before the lot data is refreshed.
    t.Parametros.utilizaSeqLoteAutomatica = Value(0);
    t.AtualizaDadosLote();
    EXPECT_EQ(t.RegistroAbate.quantidadeCbAbatidaLote, Value(3));
    // Heads registered, then heads in the lot. The three include yesterday's, which schedule mode
    // left out when it gave 2.
    EXPECT_EQ(controle("lblDescricaoQtd").text, "3 - 30");
}

TEST_P(LotesTest, ChosenLotFillsTheRecordAndTheLabels) {
    auto& t = abre();
    escolheLote(2);
    // A reference, so the checks after each later choice see the record as it is then.
    const auto& r = t.RegistroAbate;
    EXPECT_TRUE(t.operacaoTela.selecionouLoteAbate);
    EXPECT_EQ(r.idLoteAbate, Value(3));
    EXPECT_EQ(r.quantidadeCbLote, Value(20));
    EXPECT_EQ(r.destino.siglaDestinoRebaixada, Value("CN")) << "lot 3 is downgraded from UE";
    EXPECT_EQ(r.destino.siglaDestinoAbate, Value("CN"));
    EXPECT_EQ(controle("lblDescricaoQtd").text, "0 - 20");
    escolheLote(0);
    EXPECT_EQ(r.destino.siglaDestinoRebaixada, Value("UE")) << "no downgrade: the lot's own code";
    t.tick();  // the strip is written at each tick
    EXPECT_NE(controle("lblStatusEstacao").text.find("etiqueta do couro ativa"), std::string::npos)
        << "order 1001 prints leather labels: the strip says so";
    escolheLote(-1);
    EXPECT_EQ(r.idLoteAbate, Value(1)) << "a cancelled dialog keeps the lot";
}

TEST_P(LotesTest, Country5860PutsTheSequenceInTheEarTag) {
    sql("UPDATE velta.config_velta SET codigo_pais_empresa = 5860");
    auto& t = abre();
    escolheLote(1);
    t.CalculaSequenciaAbate();
    // The sequence goes in as text, the same 31 that lot 2 gets as its first number.
    EXPECT_EQ(t.RegistroAbate.numeroBrinco, Value("31"));
}

TEST_P(LotesTest, GeneratedSequencesGridShowsTheDaysRegistrationsNewestFirst) {
    registra(1, 1, hoje);
    registra(3, 56, hoje);
    registra(2, 31, hoje.addDays(-1));
    abre();
    const auto& grade = controle("grdSequenciasGeradas");
    ASSERT_TRUE(controle("pnlSequenciasGeradas").visible);
    // Stops the test before rows are indexed. Yesterday's registration of 31 must not be among
    // them.
    ASSERT_EQ(grade.rows.size(), 2u);
    EXPECT_EQ(grade.rows[0][0], "56");
    EXPECT_EQ(grade.rows[0][1], "3");
    EXPECT_EQ(grade.rows[0][3], "UE") << "the lot's own destination";
    EXPECT_EQ(grade.rows[1][0], "1");
    EXPECT_EQ(tela->tela.width, 753 + controle("pnlSequenciasGeradas").width);
}

INSTANTIATE_TEST_SUITE_P(Engines, LotesTest, testdb::engines(), testdb::engineLabel);

}  // namespace
