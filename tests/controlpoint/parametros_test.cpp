/*
 * Checks which settings the control point screen loads for a company and a station, and what it
 * falls back to when they are absent. Tests prepare the tables first, build the screen with
 * tela(), then load through FormShow() or straight through CarregaParametros() and read
 * Parametros. The last test needs no database: it pins down igual(), the comparison the others use
 * for switches.
 */
#include <gtest/gtest.h>

#include "controlpoint/control_point.h"
#include "suitedb/demo_plant.h"
#include "support/scripted_dialogs.h"
#include "support/test_databases.h"

using db::Value;

namespace {

class ParametrosTest : public testdb::EngineTest {
  protected:
    testdb::Content content() const override { return testdb::Content::Demo; }

    // The company is chosen in the database session before the screen exists, and loading takes it
    // from there: tela(2) leads to a defaultCompany of 2. The caller owns the screen.
    std::unique_ptr<controlpoint::TF_PontoControleRastreabilidade1> tela(double empresa = 1) {
        connection().execute("SELECT velta.pkg_velta_set_empresa(" + db::formatNumber(empresa) +
                             ") FROM dual");
        return std::make_unique<controlpoint::TF_PontoControleRastreabilidade1>(
            controlpoint::Servicos{connection(), dialogs, clock, testdb::kTestStation});
    }

    // Held by the fixture, so the dialogs and the clock outlive every screen a test builds with
    // them.
    testdb::ScriptedDialogs dialogs;
    sys::SystemClock clock;
};

TEST_P(ParametrosTest, LoadsTheCompanysSwitchesAndTheStationsReader) {
    connection().execute(
        "UPDATE velta_pcp.parametro_balanca SET tipo_leitor = 'L' WHERE estacao = 'TEST-STATION'");
    auto t = tela();
    // Goes through FormShow() because captions are checked too; the tests below need only the
    // values and call CarregaParametros() directly.
    t->FormShow();
    const auto& p = t->Parametros;
    EXPECT_EQ(p.defaultCompany, Value(1));
    EXPECT_EQ(p.estacao, Value(testdb::kTestStation));
    EXPECT_EQ(p.tipo_sequencia_abate, Value("E"));
    EXPECT_TRUE(controlpoint::igual(p.metodoIdentificaAnimalAbate, "E"));
    EXPECT_TRUE(controlpoint::igual(p.tipo_leitor, "L"));
    EXPECT_EQ(p.portaImpressora, "TSPRN");
    // The embedded demo is one machine's: its leather labels go to a file of its own
    // folder. A shared plant holds no machine's path.
    EXPECT_EQ(p.portaImpressoraCouro,
              GetParam() == db::Engine::Sqlite
                  ? (suitedb::pastaEtiquetasDemo() / "etiqueta-couro.prn").string()
                  : std::string("TSPRN"));
    EXPECT_EQ(t->FLayout_EXP_GRF, p.idLayoutEtqIdentificaAbate.toDouble());
    EXPECT_EQ(t->RegistroAbate.anomalias.DIA.siglaMotivo, "B#D.I.A.");
    EXPECT_EQ(t->RegistroAbate.anomalias.sexoRecebimento.siglaMotivo, "S#RECEB");
    // The badge caption follows the identification method.
    EXPECT_EQ(t->tela["lblCracha"].text, "Etiqueta");
    EXPECT_EQ(t->tela["pnlF4"].text, "");
}

TEST_P(ParametrosTest, ACompanyWithoutParametersOpensWithEverySwitchOff) {
    // Company 2 gets its own row and nothing else, so the switches stay null while both printer
    // ports still get their default.
    connection().execute("INSERT INTO velta_fis.empresa (codigo_empresa) VALUES (2)");
    auto t = tela(2);
    t->CarregaParametros();
    const auto& p = t->Parametros;
    EXPECT_EQ(p.defaultCompany, Value(2));
    EXPECT_EQ(p.portaImpressora, "TSPRN");
    EXPECT_EQ(p.portaImpressoraCouro, "TSPRN");
    EXPECT_TRUE(p.pontoLeituraCracha.isNull());
    EXPECT_TRUE(p.utilizaSeqLoteAutomatica.isNull());
    EXPECT_TRUE(p.tolerancia_mes.isNull());
    EXPECT_TRUE(p.tipo_leitor.isNull()) << "no peripheral row for company 2";
    // A null switch counts as off because igual() does not match it with 1.
    EXPECT_FALSE(controlpoint::igual(p.pontoLeituraCracha, 1));
}

TEST_P(ParametrosTest, NullToleranceReadsZeroAndReasonCodesAreSetOnEveryShow) {
    connection().execute("UPDATE velta_pec.parametros SET tolerancia_mes = NULL");
    auto t = tela();
    t->CarregaParametros();
    // The row exists here and only the column is null, which reads as 0. With no row at all, as
    // for company 2 above, the tolerance stays null.
    EXPECT_EQ(t->Parametros.tolerancia_mes, Value(0));
    // Spoils a reason code so that the second load has to put it back; a load that set the codes
    // just once would leave "changed".
    t->RegistroAbate.anomalias.idade.siglaMotivo = "changed";
    t->CarregaParametros();
    EXPECT_EQ(t->RegistroAbate.anomalias.idade.siglaMotivo, "I#D.I.A.");
}

TEST_P(ParametrosTest, AMissingParametersColumnIsNotFatal) {
    // A database of an older suite version: the parameters query fails, the screen opens.
    connection().execute("ALTER TABLE velta_pec.parametros DROP COLUMN permite_alterar_seq_abate");
    connection().execute(
        "UPDATE velta_pcp.parametro_balanca SET tipo_leitor = 'L' WHERE estacao = 'TEST-STATION'");
    auto t = tela();
    EXPECT_NO_THROW(t->CarregaParametros());
    // This column still exists, yet it is null too: one missing column fails the whole query. The
    // reader type below is loaded all the same, so the failure does not stop the rest of the load.
    EXPECT_TRUE(t->Parametros.pontoLeituraCracha.isNull());
    EXPECT_TRUE(controlpoint::igual(t->Parametros.tipo_leitor, "L"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ParametrosTest, testdb::engines(), testdb::engineLabel);

TEST(Parametros, SwitchesMatchOnlyTheirValue) {
    using controlpoint::igual;
    EXPECT_TRUE(igual(Value(1), 1));
    // Text that holds the number matches as well, so a switch works whether its column is numeric
    // or text.
    EXPECT_TRUE(igual(Value("1"), 1));
    EXPECT_FALSE(igual(Value(), 1));
    // Null is not zero: a test for 0 does not catch a switch that was never set.
    EXPECT_FALSE(igual(Value(), 0));
    // Text that is no number is simply unequal and must not throw.
    EXPECT_FALSE(igual(Value("E"), 1));
    EXPECT_TRUE(igual(Value("E"), "E"));
    // Letter case counts.
    EXPECT_FALSE(igual(Value("e"), "E"));
    EXPECT_FALSE(igual(Value(), "E"));
}

}  // namespace
