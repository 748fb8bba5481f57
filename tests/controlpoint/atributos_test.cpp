/*
 * Checks how the control point screen judges the attributes given for an animal, among them sex,
 * age class, species and stamp. A test prepares rows or parameters by SQL, reads an ear tag so
 * that the screen fills RegistroAbate, then types or calls a validation and looks at the flags in
 * RegistroAbate.anomalias. Where a test changes the document itself, it reads the tag again before
 * the next judgement.
 */
#include <gtest/gtest.h>

#include "controlpoint/tela_fixture.h"

using db::Value;
namespace teclas = ui::teclas;

namespace {

class AtributosTest : public testdb::TelaTest {
  protected:
    // Reads `numero` on lot `linha` (0: lot 101, UE; 1: lot 102, CN).
    controlpoint::TF_PontoControleRastreabilidade1& le(const std::string& numero, int linha = 0) {
        auto& t = abre();
        escolheLote(linha);
        tecla(teclas::F2);
        t.ProcessaLeitura(numero);
        return t;
    }
    void idade(const std::string& codigo) {
        // Writes the field and runs its validation directly, with no focus change or key press, so
        // a test can judge one class after another on the same animal.
        tela->tela["edtIdade"].text = codigo;
        tela->ValidaIdade();
    }
    bool marcada() const { return tela->RegistroAbate.anomalias.idade.desclassificado; }
    // A DIA document of lot 101 with `meses` months (null: no age at all).
    void meses(std::optional<int> m) {
        // The no-age case empties the birth date along with the months, so neither column is left
        // to give an age.
        sql(m ? "UPDATE velta_pec.dia SET idade_meses = " + std::to_string(*m) + " WHERE id_dia = 8"
              : std::string("UPDATE velta_pec.dia SET idade_meses = NULL, data_nascimento = NULL "
                            "WHERE id_dia = 8"));
    }
    static constexpr const char* kDia8 = "1055200019748686";
};

TEST_P(AtributosTest, AgeClassAgainstTheDocumentWithoutTolerance) {
    meses(20);
    le(kDia8);
    idade("3");
    EXPECT_TRUE(marcada()) << "document class 2, typed class 3";
    // The validation judges afresh: 20 months is document class 2, so typing 2 after 3 takes the
    // flag away again.
    idade("2");
    EXPECT_FALSE(marcada());
    meses(std::nullopt);
    le(kDia8);
    idade("3");
    EXPECT_FALSE(marcada()) << "a document without a class marks nothing";
}

TEST_P(AtributosTest, AgeClassWithToleranceOfTwoMonths) {
    sql("UPDATE velta_pec.parametros SET utiliza_tolerancia_descl_idade = 1, tolerancia_mes = 2");
    struct Case {
        int meses;
        bool marcada;
    };
    // Class 3 runs from 25 to 36 months and two months are allowed at either end: 25 - 2 = 23 and
    // 36 + 2 = 38 still pass, while 22 and 39 are marked.
    for (const Case& c :
         {Case{23, false}, Case{38, false}, Case{22, true}, Case{39, true}, Case{30, false}}) {
        meses(c.meses);
        le(kDia8);
        idade("3");  // class 25 to 36
        EXPECT_EQ(marcada(), c.marcada) << c.meses << " months";
    }
}

TEST_P(AtributosTest, ManualModeTogglesTheFlags) {
    sql("UPDATE velta_pec.parametros SET modo_desclassificacao_rastreab = 1");
    auto& t = le(kDia8);
    const bool antes = marcada();
    tecla(teclas::F6);
    tecla(teclas::F6);
    EXPECT_EQ(marcada(), antes) << "two F6 presses leave the age flag as it was";
    const bool sexo = t.RegistroAbate.anomalias.sexo.desclassificado;
    tecla(teclas::F5);
    EXPECT_NE(t.RegistroAbate.anomalias.sexo.desclassificado, sexo)
        << "form DIA: F5 inverts the sex flag";
}

TEST_P(AtributosTest, SexAgainstTheGtaOfALotJudgedByGta) {
    // Lot 102 (CN) does not count the DIA motive: sex is judged by its GTA, which declares 10
    // females.
    for (int s = 1; s <= 9; ++s) registra(2, 30 + s, hoje);
    // Nine rows are stored at sequences 31 to 39 and turned female here; the animal on screen is
    // the tenth, which equals the ten the GTA declares and stays unmarked.
    sql("UPDATE velta_pec.registro_abate SET sexo = 'F' WHERE id_lote_abate = 2");
    auto& t = le("10552032302610", 1);
    EXPECT_EQ(t.RegistroAbate.anomalias.formaClassificacao, "GTA");
    t.tela["edtSexo"].text = "F";
    t.ValidaSexo();
    EXPECT_FALSE(t.RegistroAbate.anomalias.sexo.desclassificado) << "the tenth female";
    registra(2, 40, hoje);
    sql("UPDATE velta_pec.registro_abate SET sexo = 'F' WHERE id_lote_abate = 2");
    t.ValidaSexo();
    EXPECT_TRUE(t.RegistroAbate.anomalias.sexo.desclassificado) << "the eleventh female";
}

TEST_P(AtributosTest, ReceptionSexCountForAnimalsWithoutDocument) {
    // Lot 102 received 15 males.
    for (int s = 1; s <= 14; ++s) registra(2, 30 + s, hoje);
    auto& t = le("999", 1);
    // The animal on screen counts too: 14 stored plus 1 makes the 15 received, and after one more
    // row 15 plus 1 makes 16 and marks it.
    t.tela["edtSexo"].text = "M";
    t.ValidaSexo();
    EXPECT_FALSE(t.RegistroAbate.anomalias.sexoRecebimento.desclassificado) << "the fifteenth male";
    registra(2, 45, hoje);
    t.ValidaSexo();
    EXPECT_TRUE(t.RegistroAbate.anomalias.sexoRecebimento.desclassificado)
        << "one male more than received";
}

TEST_P(AtributosTest, ChronologyComparesTheClassStartWithTheDestinationsMaximum) {
    struct Case {
        int maximo;
        const char* classe;
        bool marcada;
    };
    // Class 3 starts at 25 months. A maximum of 30 lets it through and a maximum of 25 marks it,
    // so reaching the maximum is enough; class 4 starts after 36 and exceeds 30.
    for (const Case& c : {Case{30, "3", false}, Case{30, "4", true}, Case{25, "3", true}}) {
        sql("UPDATE velta_pec.destino_abate SET mes_maximo_cronologia = " +
            std::to_string(c.maximo));
        auto& t = le(kDia8);
        idade(c.classe);
        const auto& cronologia = t.RegistroAbate.anomalias.cronologia;
        EXPECT_EQ(cronologia.desclassificado, c.marcada) << c.maximo << " " << c.classe;
        EXPECT_EQ(cronologia.siglaMotivo, c.marcada ? "CRONO" : "");
    }
    // The maximum is still 25 from the last case, so class 4 would be marked if this station did
    // the check.
    sql("UPDATE velta_pec.parametros SET ponto_desclass_cronologia = 'FRI'");
    auto& t = le(kDia8);
    idade("4");
    EXPECT_FALSE(t.RegistroAbate.anomalias.cronologia.desclassificado)
        << "checked at another point";
}

TEST_P(AtributosTest, SexAndAgeFieldsFilterTheirKeys) {
    auto& t = le(kDia8);
    t.tela.setFocus("edtSexo");
    t.enter("edtSexo");
    for (char32_t c : {U'm', U'x'}) {
        char32_t k = c;
        t.keyPress("edtSexo", k);
    }
    EXPECT_EQ(controle("edtSexo").text, "M");
    EXPECT_EQ(t.RegistroAbate.sexo.value, Value("M"));
    t.tela.setFocus("edtIdade");
    t.enter("edtIdade");
    // keyPress takes the character by reference and sets it to 0 to swallow it, hence variables
    // rather than literals: the letter ends as 0 and the digit stays as typed.
    char32_t letra = U'a', digito = U'3';
    t.keyPress("edtIdade", letra);
    t.keyPress("edtIdade", digito);
    EXPECT_EQ(letra, 0u);
    EXPECT_EQ(digito, U'3');
}

TEST_P(AtributosTest, ASpeciesThatNoLongerFitsTheSexIsDropped) {
    auto& t = le(kDia8);  // class 3, male: BOI is the negotiated species
    const auto& lista = controle("DBLkGenero");
    ASSERT_FALSE(lista.items.empty());
    t.tela["DBLkGenero"].itemIndex = 0;
    t.AtualizaEspecie();
    EXPECT_EQ(t.RegistroAbate.especie.idEspecieGado, Value(1));
    t.tela["edtSexo"].text = "F";
    // Rebuilding the species list for the new sex also clears the chosen id when that species is
    // no longer among the items.
    t.CarregaGeneros();
    EXPECT_TRUE(t.RegistroAbate.especie.idEspecieGado.isNull());
    for (const auto& item : controle("DBLkGenero").items) EXPECT_NE(item.text, "BOI");
}

TEST_P(AtributosTest, TypificationQualityAndStampFollowTheirSwitches) {
    sql("UPDATE velta_pec.parametros SET nao_altera_classif_ponto_ant = 1");
    auto& t = le(kDia8);
    tecla(teclas::F1);
    ASSERT_FALSE(controle("DBLkTipificacao").items.empty());
    t.tela["DBLkTipificacao"].itemIndex = 1;
    int enter = teclas::Enter;
    t.keyDown("DBLkTipificacao", enter, {});
    EXPECT_EQ(t.RegistroAbate.Tipificacao.idTipificacao,
              Value(controle("DBLkTipificacao").items[1].key));
    tecla(teclas::F10);
    EXPECT_EQ(controle("dblkCarimbo").items.size(), 2u) << "lot 101 came in two trucks";
    t.tela["dblkCarimbo"].itemIndex = 0;
    t.AtualizaCarimbo();
    EXPECT_EQ(t.RegistroAbate.id_recebimento_gado, Value(controle("dblkCarimbo").items[0].key));
    // Incremental search in a list.
    tecla(teclas::F7);
    // The letters are gathered across key presses, so a and then n search for AN and select ANGUS.
    for (char32_t c : {U'a', U'n'}) {
        char32_t k = c;
        t.keyPress("dblkRaca", k);
    }
    EXPECT_EQ(
        controle("dblkRaca").items[static_cast<std::size_t>(controle("dblkRaca").itemIndex)].text,
        "ANGUS");
}

INSTANTIATE_TEST_SUITE_P(Engines, AtributosTest, testdb::engines(), testdb::engineLabel);

}  // namespace
