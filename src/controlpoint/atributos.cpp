// The animal's attributes: sex, age class, breed, species, typification, quality and
// the reception stamp, each checked against the DIA, the lot's GTAs or its destination.

#include "connection/shared_routines.h"
#include "controlpoint/consultas_atributos.h"
#include "controlpoint/consultas_lote.h"
#include "controlpoint/control_point.h"
#include "platform/sys/encoding.h"

namespace controlpoint {

namespace {

// The code column is cast to text so that codes holding letters can be looked up too. The
// comparison is then exact, so the typed code must first go through codigoIdade: "03" as typed
// would not match a stored 3.
constexpr const char* Q_Idade = R"(
SELECT I.ID_IDADE, I.CODIGO_IDADE, I.MESES_INICIO, I.MESES_FIM
  FROM VELTA_PEC.IDADE I
 WHERE CAST(I.CODIGO_IDADE AS VARCHAR(20)) = :CODIGO_IDADE)";

// The age class code as typed, compared as the number it is: "03" is class 3.
std::string codigoIdade(const std::string& digitado) {
    std::string codigo = aparado(digitado);
    const bool numero =
        !codigo.empty() && codigo.find_first_not_of("0123456789") == std::string::npos;
    if (numero) {
        // Leading zeros go only from an all-digit code: "007" becomes "7", while "0A" stays "0A".
        // A code of nothing but zeros has no other digit to start from and becomes "0", not an
        // empty text.
        const std::size_t zeros = codigo.find_first_not_of('0');
        codigo = zeros == std::string::npos ? "0" : codigo.substr(zeros);
    }
    return codigo;
}

// Genders allowed for an age class (and species): those linked to the class, and
// those linked to no class at all, which every class allows.
constexpr const char* Q_ValidaIdadeGenero = R"(
SELECT DISTINCT GI.ID_GENERO
  FROM VELTA_PEC.GENERO_IDADE GI
  JOIN VELTA_PEC.ESPECIE_GADO E ON E.ID_GENERO = GI.ID_GENERO
 WHERE GI.ID_IDADE = CASE WHEN :ID_IDADE = 0 THEN GI.ID_IDADE ELSE :ID_IDADE END
   AND E.ID_ESPECIE_GADO = CASE WHEN :ID_ESPECIE_GADO = 0 THEN E.ID_ESPECIE_GADO ELSE :ID_ESPECIE_GADO END
UNION ALL
SELECT DISTINCT G.ID_GENERO
  FROM VELTA_PEC.GENERO G
  JOIN VELTA_PEC.ESPECIE_GADO E ON E.ID_GENERO = G.ID_GENERO
 WHERE NOT EXISTS (SELECT 1 FROM VELTA_PEC.GENERO_IDADE GI WHERE GI.ID_GENERO = G.ID_GENERO)
   AND E.ID_ESPECIE_GADO = CASE WHEN :ID_ESPECIE_GADO = 0 THEN E.ID_ESPECIE_GADO ELSE :ID_ESPECIE_GADO END)";

// The same rule as above for every species at once, read with the animal's DIA.
constexpr const char* Q_EspeciesDaIdade = R"(
SELECT E.ID_ESPECIE_GADO
  FROM VELTA_PEC.ESPECIE_GADO E
 WHERE EXISTS (SELECT 1
                 FROM VELTA_PEC.GENERO_IDADE GI
                WHERE GI.ID_GENERO = E.ID_GENERO
                  AND GI.ID_IDADE = CASE WHEN :ID_IDADE = 0 THEN GI.ID_IDADE ELSE :ID_IDADE END)
    OR (EXISTS (SELECT 1 FROM VELTA_PEC.GENERO G WHERE G.ID_GENERO = E.ID_GENERO)
        AND NOT EXISTS (SELECT 1 FROM VELTA_PEC.GENERO_IDADE GI WHERE GI.ID_GENERO = E.ID_GENERO)))";

// Species the operator may choose: active ones of the given sex ('X' takes either) whose gender is
// among the scratch rows of key 10, so with no scratch rows the list is empty. Unless
// ABATE_GENERO_NAO_NEGOCIADO is 1 for the company of the lot's purchase order, the species must
// also be an item of that order; a lot without an order or parameter row counts as 0 and stays
// restricted.
constexpr const char* Q_Genero = R"(
SELECT E.ID_ESPECIE_GADO,
       E.DESCRICAO
  FROM VELTA_PEC.ESPECIE_GADO E
  JOIN VELTA_PEC.GENERO G ON G.ID_GENERO = E.ID_GENERO
 WHERE E.ATIVO = 1
   AND E.SEXO = CASE WHEN :SEXO = 'X' THEN E.SEXO ELSE :SEXO END
   AND G.ID_GENERO IN (SELECT C.NUMERO FROM VELTA.CLAUSULA_IN C WHERE C.CHAVE = 10)
   AND (COALESCE((SELECT P.ABATE_GENERO_NAO_NEGOCIADO
                    FROM VELTA_PEC.LOTE_ABATE L
                    JOIN VELTA_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
                    JOIN VELTA_PEC.PARAMETROS P ON P.CODIGO_EMPRESA = O.CODIGO_EMPRESA
                   WHERE L.ID_LOTE_ABATE = :ID_LOTE_ABATE), 0) = 1
        OR E.ID_ESPECIE_GADO IN (SELECT IO.ID_ESPECIE_GADO
                                   FROM VELTA_PEC.ITEM_ORDEM_COMPRA_GADO IO
                                   JOIN VELTA_PEC.LOTE_ABATE L ON L.ID_ORDEM_COMPRA_GADO = IO.ID_ORDEM_COMPRA_GADO
                                  WHERE L.ID_LOTE_ABATE = :ID_LOTE_ABATE))
 ORDER BY E.DESCRICAO)";

constexpr const char* Q_Raca =
    "SELECT R.ID_RACA, R.CODIGO_RACA, R.DESCRICAO FROM VELTA_PEC.RACA R ORDER BY R.DESCRICAO";

// The two halves exclude each other: a breed linked to a slaughter line yields that line, and the
// PADRAO line comes back only when the breed has none or does not exist.
constexpr const char* Q_LinhaAbate = R"(
SELECT L.ID_LINHA_ABATE
  FROM VELTA_PEC.RACA R
  JOIN VELTA_PEC.LINHA_ABATE L ON L.ID_LINHA_ABATE = R.ID_LINHA_ABATE
 WHERE R.ID_RACA = :ID_RACA
UNION ALL
SELECT L.ID_LINHA_ABATE
  FROM VELTA_PEC.LINHA_ABATE L
 WHERE L.PADRAO = 1
   AND NOT EXISTS (SELECT 1
                     FROM VELTA_PEC.RACA R
                     JOIN VELTA_PEC.LINHA_ABATE L2 ON L2.ID_LINHA_ABATE = R.ID_LINHA_ABATE
                    WHERE R.ID_RACA = :ID_RACA))";

constexpr const char* Q_Tipificacao =
    "SELECT ID_TIPIFICACAO_CARCACA, DESCRICAO FROM VELTA_PEC.TIPIFICACAO_CARCACA WHERE ATIVO = 1 "
    "ORDER BY DESCRICAO";
constexpr const char* Q_Qualidade =
    "SELECT ID_QUALIDADE_CARCACA, DESCRICAO FROM VELTA_PEC.QUALIDADE_CARCACA ORDER BY DESCRICAO";

// Grouping by stamp gives one entry per stamp however many receptions or pens share it, and MIN
// picks the reception that stands for it: receptions 41 and 57 with the same stamp appear once,
// under 41.
constexpr const char* Q_Carimbo = R"(
SELECT E.CARIMBO_RECEPCAO,
       C.ID_LOTE_ABATE,
       MIN(R.ID_RECEBIMENTO_GADO) ID_RECEBIMENTO_GADO
  FROM VELTA_PEC.RECEBIMENTO_GADO R
  JOIN VELTA_FRO.EQUIPAMENTO E ON E.CODIGO_EQUIPAMENTO = R.EQUIPAMENTO_CODIGO
  JOIN VELTA_PEC.ITEM_RECEBIMENTO_GADO IT ON IT.ID_RECEBIMENTO_GADO = R.ID_RECEBIMENTO_GADO
  JOIN VELTA_PEC.LOTE_ABATE_CURRAL C ON C.ID_ITEM_RECEBIMENTO_GADO = IT.ID_ITEM_RECEBIMENTO_GADO
 WHERE C.ID_LOTE_ABATE = :ID_LOTE_ABATE
 GROUP BY E.CARIMBO_RECEPCAO, C.ID_LOTE_ABATE
 ORDER BY E.CARIMBO_RECEPCAO)";

// Without GROUP BY there is one row even for a lot with nothing registered, and COALESCE turns its
// null sums into 0, so the comparisons made for the first animal have a number to work with.
constexpr const char* Q_FaixaAnimaisAbatidos = R"(
SELECT COALESCE(SUM(CASE WHEN R.SEXO = 'M' THEN 1 ELSE 0 END), 0) QTD_MACHO,
       COALESCE(SUM(CASE WHEN R.SEXO = 'F' THEN 1 ELSE 0 END), 0) QTD_FEMEA
  FROM VELTA_PEC.REGISTRO_ABATE R
 WHERE R.ID_LOTE_ABATE = :ID_LOTE_ABATE)";

// The joins repeat a GTA for each pen row of its reception, so DISTINCT with ID_GTA reduces it to
// one row before the sums: a GTA of 10 males reached through 3 pen rows counts 10, not 30. For a
// lot without a GTA one row still comes back, with 0 in the totals and null in the separate bands.
constexpr const char* Q_Gta = R"(
SELECT SUM(G.FAIXA1_M) FAIXA1_M, SUM(G.FAIXA1_F) FAIXA1_F,
       SUM(G.FAIXA2_M) FAIXA2_M, SUM(G.FAIXA2_F) FAIXA2_F,
       SUM(G.FAIXA3_M) FAIXA3_M, SUM(G.FAIXA3_F) FAIXA3_F,
       SUM(G.FAIXA4_M) FAIXA4_M, SUM(G.FAIXA4_F) FAIXA4_F,
       SUM(G.FAIXA5_M) FAIXA5_M, SUM(G.FAIXA5_F) FAIXA5_F,
       COALESCE(SUM(G.FAIXA1_M + G.FAIXA2_M + G.FAIXA3_M + G.FAIXA4_M + G.FAIXA5_M), 0) QTD_MACHO,
       COALESCE(SUM(G.FAIXA1_F + G.FAIXA2_F + G.FAIXA3_F + G.FAIXA4_F + G.FAIXA5_F), 0) QTD_FEMEA,
       COALESCE(SUM(G.QUANTIDADE_DIA), 0) QUANTIDADE_DIA
  FROM (SELECT DISTINCT
               GT.ID_GTA,
               COALESCE(GT.FAIXA1_M, 0) FAIXA1_M, COALESCE(GT.FAIXA1_F, 0) FAIXA1_F,
               COALESCE(GT.FAIXA2_M, 0) FAIXA2_M, COALESCE(GT.FAIXA2_F, 0) FAIXA2_F,
               COALESCE(GT.FAIXA3_M, 0) FAIXA3_M, COALESCE(GT.FAIXA3_F, 0) FAIXA3_F,
               COALESCE(GT.FAIXA4_M, 0) FAIXA4_M, COALESCE(GT.FAIXA4_F, 0) FAIXA4_F,
               COALESCE(GT.FAIXA5_M, 0) FAIXA5_M, COALESCE(GT.FAIXA5_F, 0) FAIXA5_F,
               (SELECT COUNT(*) FROM VELTA_PEC.DIA D WHERE D.ID_GTA = GT.ID_GTA) QUANTIDADE_DIA
          FROM VELTA_PEC.GTA GT
          JOIN VELTA_PEC.RECEBIMENTO_GADO R ON R.ID_RECEBIMENTO_GADO = GT.ID_RECEBIMENTO_GADO
          JOIN VELTA_PEC.ITEM_RECEBIMENTO_GADO IT ON IT.ID_RECEBIMENTO_GADO = R.ID_RECEBIMENTO_GADO
          JOIN VELTA_PEC.LOTE_ABATE_CURRAL C ON C.ID_ITEM_RECEBIMENTO_GADO = IT.ID_ITEM_RECEBIMENTO_GADO
         WHERE C.ID_LOTE_ABATE = :ID_LOTE_ABATE) G)";

}  // namespace

// ---- lists ---------------------------------------------------------------------

void TF_PontoControleRastreabilidade1::PreencheLista(const char* combo, db::Query& lista,
                                                     const char* campoChave,
                                                     const char* campoTexto) {
    // The selection is remembered by key, not by position, because the refilled list may be
    // shorter or in another order. If the key is no longer there, DefineChave leaves nothing
    // selected. The query must already be open.
    const Value escolhida = ChaveDe(combo);
    auto& itens = tela[combo].items;
    itens.clear();
    for (lista.first(); !lista.eof(); lista.next())
        itens.push_back(
            {lista.value(campoChave).toText(), lista.value(campoTexto).toText(), false});
    DefineChave(combo, escolhida);
}

Value TF_PontoControleRastreabilidade1::ChaveDe(const char* combo) const {
    const ui::Control& c = tela[combo];
    if (c.itemIndex < 0 || c.itemIndex >= static_cast<int>(c.items.size())) return {};
    const std::string& chave = c.items[static_cast<std::size_t>(c.itemIndex)].key;
    // Item keys are stored as text; a numeric one goes back as an integer so that it can be
    // compared with the ids read from the database. No selection, or an index beyond the list,
    // gives null above.
    if (const auto n = db::parseNumber(chave)) return Value(static_cast<long long>(*n));
    return Value(chave);
}

std::string TF_PontoControleRastreabilidade1::TextoDe(const char* combo) const {
    const ui::Control& c = tela[combo];
    if (c.itemIndex < 0 || c.itemIndex >= static_cast<int>(c.items.size())) return {};
    return c.items[static_cast<std::size_t>(c.itemIndex)].text;
}

void TF_PontoControleRastreabilidade1::DefineChave(const char* combo, const Value& chave) {
    ui::Control& c = tela[combo];
    // The old selection is dropped first, so a null or unknown key ends with nothing selected.
    // ChaveDe returns numeric keys as integers while the items hold text, so keeping a selection
    // through PreencheLista depends on Value comparing across the two.
    c.itemIndex = -1;
    if (chave.isNull()) return;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        if (Value(c.items[i].key) == chave) {
            c.itemIndex = static_cast<int>(i);
            return;
        }
    }
}

void TF_PontoControleRastreabilidade1::CarregaRacas() {
    CDS_Raca.setSql(Q_Raca);
    CDS_Raca.open();
    PreencheLista("dblkRaca", CDS_Raca, "ID_RACA", "DESCRICAO");
}

void TF_PontoControleRastreabilidade1::CarregaTipificacoes() {
    CDS_Tipificacao.setSql(Q_Tipificacao);
    CDS_Tipificacao.open();
    PreencheLista("DBLkTipificacao", CDS_Tipificacao, "ID_TIPIFICACAO_CARCACA", "DESCRICAO");
}

void TF_PontoControleRastreabilidade1::CarregaQualidades() {
    CDS_Qualidade.setSql(Q_Qualidade);
    CDS_Qualidade.open();
    PreencheLista("DBLkQualidade", CDS_Qualidade, "ID_QUALIDADE_CARCACA", "DESCRICAO");
}

// ---- sex -----------------------------------------------------------------------

void TF_PontoControleRastreabilidade1::ValidaSexo() {
    TRegistroAbate& r = RegistroAbate;
    const std::string sexo = aparado(tela["edtSexo"].text);
    // Stored before the checks because SexoExcedeGta reads the sex from the record, not from the
    // screen.
    r.sexo.value = sexo.empty() ? Value() : Value(sexo);
    TAnomaliaItem& item = r.anomalias.sexo;
    // Three ways to judge the sex: against the GTA head counts when the classification is not by
    // DIA, against the DIA in automatic mode, where a DIA without a sex disqualifies nothing, and
    // otherwise by the operator, each call flipping the mark. In that last case a second call for
    // the same animal undoes the first.
    if (r.anomalias.formaClassificacao != "DIA") {
        item.desclassificado = SexoExcedeGta("SEXO");
    } else if (ModoAutomatico()) {
        item.desclassificado = r.sexo.value != r.DIA.sexo.value && !r.DIA.sexo.value.isNull();
    } else {
        item.desclassificado = !item.desclassificado;
    }
    // Without a DIA the sex is also checked against the heads received. The 1 added is the animal
    // at hand, not registered yet: with 10 males received and 9 registered, 10 < 10 is false and
    // it passes; with 10 registered, 10 < 11 marks it. A sex other than M or F leaves this mark as
    // it was.
    if (r.DIA.idDIA.isNull()) {
        db::Query q(servicos_.db, Q_FaixaAnimaisAbatidos);
        q.param("ID_LOTE_ABATE").setFloat(numeroOuZero(r.idLoteAbate));
        q.open();
        if (sexo == "M")
            r.anomalias.sexoRecebimento.desclassificado =
                numeroOuZero(r.qtdeMachoRecebimento) < q.value("QTD_MACHO").toDouble() + 1;
        else if (sexo == "F")
            r.anomalias.sexoRecebimento.desclassificado =
                numeroOuZero(r.qtdeFemeaRecebimento) < q.value("QTD_FEMEA").toDouble() + 1;
    }
    AtualizaCoresAnomalias();
}

bool TF_PontoControleRastreabilidade1::SexoExcedeGta(const std::string& tipo) {
    if (tipo != "SEXO") return false;
    db::Query q(servicos_.db, Q_FaixaAnimaisAbatidos);
    q.param("ID_LOTE_ABATE").setFloat(numeroOuZero(RegistroAbate.idLoteAbate));
    q.open();
    // Compares with the totals that CarregaQuantidadesGta put in the record, so those must be
    // loaded for the current lot first. The animal at hand is counted in, as in ValidaSexo, and a
    // sex other than M or F exceeds nothing.
    const Value& sexo = RegistroAbate.sexo.value;
    if (sexo == Value("M")) return RegistroAbate.Gta.qtdMacho < q.value("QTD_MACHO").toInt() + 1;
    if (sexo == Value("F")) return RegistroAbate.Gta.qtdFemea < q.value("QTD_FEMEA").toInt() + 1;
    return false;
}

// ---- age -----------------------------------------------------------------------

void TF_PontoControleRastreabilidade1::BuscaFaixaIdade() {
    // Nothing is looked up until leuBrinco is set for this animal; LimpaDadosAnimal clears it
    // between registrations.
    if (!operacaoTela.leuBrinco) return;
    TIdade& idade = RegistroAbate.idade;
    const std::string codigo = codigoIdade(tela["edtIdade"].text);
    idade.codigoFaixa = codigo.empty() ? Value() : Value(codigo);
    db::Query q(servicos_.db, Q_Idade);
    q.param("CODIGO_IDADE").setText(codigo);
    AbreDoLote(q);
    // An unknown code clears the id and both month bounds together, so the limits of an earlier
    // class cannot be used to judge this animal.
    idade.idFaixa = q.eof() ? Value() : q.value("ID_IDADE");
    idade.faixaInicial = q.eof() ? Value() : q.value("MESES_INICIO");
    idade.faixaFinal = q.eof() ? Value() : q.value("MESES_FIM");
    // The order matters: the genders of the former class go first, because
    // CarregaGenerosPermitidos appends, and the species list is rebuilt last because it filters by
    // the result. An unknown class leaves no allowed gender and therefore an empty species list.
    // The 0 passed as species means every species.
    LimpaGenerosPermitidos();
    if (!idade.idFaixa.isNull()) CarregaGenerosPermitidos(idade.idFaixa, Value(0));
    CarregaGeneros();
}

void TF_PontoControleRastreabilidade1::ValidaIdade() {
    if (!operacaoTela.leuBrinco) return;
    // Refreshes the class and its month bounds from the screen first, as every comparison below
    // reads them from the record.
    BuscaFaixaIdade();
    TRegistroAbate& r = RegistroAbate;
    TAnomaliaItem& item = r.anomalias.idade;
    // Outside automatic mode the call is the operator's switch: it flips the mark and compares
    // nothing.
    if (!ModoAutomatico()) {
        item.desclassificado = !item.desclassificado;
    } else if (igual(Parametros.utiliza_tolerancia_descl_idade, 0) ||
               Parametros.utiliza_tolerancia_descl_idade.isNull()) {
        item.desclassificado =
            r.idade.idFaixa != r.DIA.idade.idFaixa && !r.DIA.idade.idFaixa.isNull();
    } else {
        // The tolerance widens the class at both ends, limits included: a class of 13 to 24 months
        // with a tolerance of 2 accepts 11 to 26 and not 27.
        const double tolerancia = numeroOuZero(Parametros.tolerancia_mes);
        // A null bound or month count falls below any limit, as null sorts first.
        const bool dentro =
            !r.idade.meses.isNull() && !r.idade.faixaInicial.isNull() &&
            !r.idade.faixaFinal.isNull() &&
            r.idade.faixaInicial.toDouble() - tolerancia <= r.idade.meses.toDouble() &&
            r.idade.meses.toDouble() <= r.idade.faixaFinal.toDouble() + tolerancia;
        // Being outside the range counts against the animal only when its DIA names an age class;
        // without one there is nothing to contradict.
        item.desclassificado = dentro ? false : !r.DIA.idade.idFaixa.isNull();
    }
    const TDestino& d = r.destino;
    // The chronology check runs only when this point is the one set to make it and the destination
    // both demands it and names a reason. It judges by the first month of the class: with a
    // maximum of 30, a class starting at 30 is marked and one starting at 29 is not. The else
    // branch removes a mark left by an earlier age typed for the same animal.
    if (igual(Parametros.ponto_desclass_cronologia, "CAL") && igual(d.exigenciaCronologia, 1) &&
        !d.motivoDesclassCronologia.isNull()) {
        TAnomaliaItem& cronologia = r.anomalias.cronologia;
        if (!r.idade.faixaInicial.isNull() && !d.mesMaximoCronologia.isNull() &&
            r.idade.faixaInicial.compare(d.mesMaximoCronologia) >= 0) {
            cronologia.siglaMotivo = d.motivoDesclassCronologia.toText();
            cronologia.desclassificado = true;
        } else {
            cronologia.desclassificado = false;
            cronologia.siglaMotivo.clear();
        }
    }
    AtualizaCoresAnomalias();
}

bool TF_PontoControleRastreabilidade1::IdadeCadastrada() {
    db::Query q(
        servicos_.db,
        "Select 1 from velta_pec.idade i where CAST(i.codigo_idade AS VARCHAR(20)) = :id_dade");
    // Looks up what is on the screen, not the record, so it can be asked before BuscaFaixaIdade
    // has stored the class; the code is normalised the same way in both.
    q.param("id_dade").setText(codigoIdade(tela["edtIdade"].text));
    AbreDoLote(q);
    return !q.eof();
}

// ---- species -------------------------------------------------------------------

void TF_PontoControleRastreabilidade1::LimpaGenerosPermitidos() {
    // generosGravados_ means the scratch rows in the database equal generosPermitidos_. An empty
    // list already written is left alone, since lowering the flag would cost a needless rewrite.
    if (generosPermitidos_.empty() && generosGravados_) return;
    generosPermitidos_.clear();
    generosGravados_ = false;
}

void TF_PontoControleRastreabilidade1::CarregaGenerosPermitidos(const Value& idIdade,
                                                                const Value& idEspecie) {
    // Adds to the allowed genders without clearing them, so LimpaGenerosPermitidos must run first
    // or two classes would mix. In this query an id of 0 switches off the filter it belongs to.
    db::Query q(servicos_.db, Q_ValidaIdadeGenero);
    q.param("ID_IDADE").setFloat(numeroOuZero(idIdade));
    q.param("ID_ESPECIE_GADO").setFloat(numeroOuZero(idEspecie));
    AbreDoLote(q);
    if (q.eof()) return;
    for (q.first(); !q.eof(); q.next()) generosPermitidos_.push_back(q.value("ID_GENERO"));
    // The list in memory has moved ahead of the scratch rows; CarregaGeneros writes them when it
    // next has to ask the database.
    generosGravados_ = false;
}

void TF_PontoControleRastreabilidade1::CarregaGeneros() {
    if (!igual(Parametros.informa_genero_primeiro_ponto, 1)) return;
    tela["pnlGeneroContainer"].visible = true;
    const std::string sexo = aparado(tela["edtSexo"].text);
    CDS_Genero.setSql(Q_Genero);
    // A blank sex is sent as 'X', which Q_Genero takes as no restriction.
    CDS_Genero.param("SEXO").setText(sexo.empty() ? "X" : sexo);
    CDS_Genero.param("ID_LOTE_ABATE").setFloat(numeroOuZero(RegistroAbate.idLoteAbate));
    // The list depends on the sex, the lot and the allowed genders alone.
    std::string chave = sexo;
    // Sex M with genders 3 and 7 gives "M|3|7", and a blank sex "|3|7". The bar keeps genders 1
    // and 23 apart from 12 and 3. Anything else that comes to affect the list within a lot must
    // join this key, or a stale list would be shown.
    for (const Value& g : generosPermitidos_) chave += "|" + g.toText();
    auto& especies = DadosLote().especies;
    if (auto achou = especies.find(chave); achou != especies.end()) {
        CDS_Genero.openFrom(achou->second);
    } else {
        // Only a list not yet kept needs the scratch rows. On a hit the flag stays false, so the
        // next miss still knows that it must write them. The old rows are removed before the new
        // ones go in, and the key 10 must match the one in Q_Genero.
        if (!generosGravados_) {
            connection::LimparClausulaIn(servicos_.db, 10);
            std::vector<double> generos;
            for (const Value& g : generosPermitidos_) generos.push_back(g.toDouble());
            connection::InserirClausulaIn(servicos_.db, 10, generos);
            generosGravados_ = true;
        }
        CDS_Genero.open();
        // A copy is kept because CDS_Genero is reopened with other rows for later animals.
        especies.emplace(std::move(chave), CDS_Genero.copy());
    }
    PreencheLista("DBLkGenero", CDS_Genero, "ID_ESPECIE_GADO", "DESCRICAO");
    Value& especie = RegistroAbate.especie.idEspecieGado;
    // A species chosen earlier that the new list no longer offers is dropped from the record, so
    // it cannot be stored without being visible on the screen.
    if (!especie.isNull() && especie.numeric() && *especie.numeric() > 0 &&
        !CDS_Genero.locate("ID_ESPECIE_GADO", especie))
        especie = Value();
}

void TF_PontoControleRastreabilidade1::AtualizaEspecie() {
    TEspecieGado& e = RegistroAbate.especie;
    if (igual(Parametros.informa_genero_primeiro_ponto, 1)) {
        // Key and description are taken together, and both are null when the station does not ask
        // for the species, so no earlier animal's species lingers.
        e.idEspecieGado = ChaveDe("DBLkGenero");
        e.descricao = e.idEspecieGado.isNull() ? Value() : Value(TextoDe("DBLkGenero"));
    } else {
        e.idEspecieGado = e.descricao = Value();
    }
}

db::Query ConsultaEspeciesDaIdade(db::Connection& c, const db::Value& idIdade) {
    // The query is returned with its parameter set but not opened; opening it is up to the caller.
    db::Query q(c, Q_EspeciesDaIdade);
    q.param("ID_IDADE").setFloat(numeroOuZero(idIdade));
    return q;
}

std::string ChaveEspeciesDaIdade(const db::Value& idIdade) {
    return kEspeciesDaIdade + idIdade.toText();
}

void EsqueceEspeciesDaIdade(std::map<std::string, db::ResultSet>& consultas) {
    const std::string prefixo = kEspeciesDaIdade;
    // The map is sorted, so the keys sharing the prefix lie side by side from lower_bound on, and
    // the loop can stop at the first one without it. erase returns the next element, which is why
    // the loop header advances nothing.
    for (auto i = consultas.lower_bound(prefixo);
         i != consultas.end() && i->first.starts_with(prefixo);)
        i = consultas.erase(i);
}

void TF_PontoControleRastreabilidade1::ValidaIdadeGenero() {
    const Value especie = ChaveDe("DBLkGenero");
    if (especie.isNull()) return;
    bool permitida = false;
    // What this animal's reading read for its age class answers once; anything else asks.
    auto& consultas = DadosLote().consultas;
    const auto lida = consultas.find(ChaveEspeciesDaIdade(RegistroAbate.idade.idFaixa));
    // A species of 0 goes to the query, where 0 means any species; the list read earlier holds
    // real ids and would not contain it.
    if (lida != consultas.end() && especie.numeric() && *especie.numeric() != 0) {
        db::Query q(servicos_.db, Q_EspeciesDaIdade);
        q.openFrom(lida->second);
        // Removed after one use, so a later check of the same class asks the database again and
        // sees changes made since.
        consultas.erase(lida);
        for (q.first(); !q.eof() && !permitida; q.next())
            permitida = q.value("ID_ESPECIE_GADO").toDouble() == especie.toDouble();
    } else {
        db::Query q(servicos_.db, Q_ValidaIdadeGenero);
        q.param("ID_IDADE").setFloat(numeroOuZero(RegistroAbate.idade.idFaixa));
        q.param("ID_ESPECIE_GADO").setFloat(especie.toDouble());
        q.open();
        permitida = !q.eof();
    }
    // When class and species do not go together it is the age that gives way: screen and record
    // both lose it and the operator has to enter it again, while the species stays chosen.
    if (!permitida) {
        tela["edtIdade"].text = "";
        tela["lblDescricaoIdadeMeses"].text = "";
        RegistroAbate.idade.codigoFaixa = Value();
        RegistroAbate.idade.idFaixa = Value();
    }
}

bool TF_PontoControleRastreabilidade1::ExisteClassificacaoPesagem(const Value& empresa,
                                                                  const Value& idEspecie) {
    db::Query q(
        servicos_.db,
        "select 1 from velta_pec.classificacao_pesagem c where c.codigo_empresa = :codigo_empresa "
        "and c.id_especie_gado = :id_especie_gado");
    q.param("codigo_empresa").setInteger(static_cast<std::int64_t>(numeroOuZero(empresa)));
    q.param("id_especie_gado").setInteger(static_cast<std::int64_t>(numeroOuZero(idEspecie)));
    AbreDoLote(q);
    return !q.eof();
}

bool TF_PontoControleRastreabilidade1::SexoConfereGenero(const Value& idEspecie,
                                                         const std::string& sexo) {
    db::Query q(servicos_.db,
                "select sexo sexo_genero from velta_pec.especie_gado e where e.id_especie_gado = "
                ":id_especie_gado");
    q.param("id_especie_gado").setInteger(static_cast<std::int64_t>(numeroOuZero(idEspecie)));
    AbreDoLote(q);
    // A species that is not registered counts as agreeing; only a registered one with a different
    // sex fails.
    return q.eof() || q.value("sexo_genero").toText() == sexo;
}

// ---- breed ---------------------------------------------------------------------

void TF_PontoControleRastreabilidade1::ValidaRaca() {
    TRegistroAbate& r = RegistroAbate;
    r.raca.idRaca = ChaveDe("dblkRaca");
    r.raca.descricao = r.raca.idRaca.isNull() ? Value() : Value(TextoDe("dblkRaca"));
    TAnomaliaItem& item = r.anomalias.raca;
    // The same rule as for the sex: the operator's call flips the mark, and automatic mode
    // compares with the DIA, where a missing breed disqualifies nothing.
    if (!ModoAutomatico())
        item.desclassificado = !item.desclassificado;
    else
        item.desclassificado = r.raca.idRaca != r.DIA.Raca.idRaca && !r.DIA.Raca.idRaca.isNull();
    AtualizaCoresAnomalias();
    // Has to follow the assignment of idRaca above, from which the slaughter line is found.
    BuscaLinhaAbate();
}

void TF_PontoControleRastreabilidade1::CopiaRaca() {
    // Takes the breed from the screen without judging it. ValidaRaca cannot serve for a mere copy,
    // since outside automatic mode each call flips the mark.
    RegistroAbate.raca.idRaca = ChaveDe("dblkRaca");
    RegistroAbate.raca.descricao =
        RegistroAbate.raca.idRaca.isNull() ? Value() : Value(TextoDe("dblkRaca"));
}

void TF_PontoControleRastreabilidade1::BuscaLinhaAbate() {
    db::Query q(servicos_.db, Q_LinhaAbate);
    q.param("ID_RACA").setFloat(numeroOuZero(RegistroAbate.raca.idRaca));
    AbreDoLote(q);
    // With neither a line for the breed nor a default one, the record keeps the line it had.
    if (!q.eof()) RegistroAbate.idLinhaAbate = q.value("ID_LINHA_ABATE");
}

// ---- typification and quality ----------------------------------------------------

void TF_PontoControleRastreabilidade1::AtualizaTipificacao() {
    TTipificacao& t = RegistroAbate.Tipificacao;
    // The choice on the screen reaches the record only while this parameter is 1; otherwise both
    // fields are emptied. CopiaTipificacao takes the choice whatever the parameter says.
    if (igual(Parametros.NaoAlteraClassifPontoAnt, 1)) {
        t.idTipificacao = ChaveDe("DBLkTipificacao");
        t.descricao = t.idTipificacao.isNull() ? Value() : Value(TextoDe("DBLkTipificacao"));
    } else {
        t.idTipificacao = t.descricao = Value();
    }
}

void TF_PontoControleRastreabilidade1::AtualizaQualidade() {
    TQualidade& q = RegistroAbate.Qualidade;
    if (igual(Parametros.NaoAlteraClassifPontoAnt, 1)) {
        q.idQualidade = ChaveDe("DBLkQualidade");
        q.descricao = q.idQualidade.isNull() ? Value() : Value(TextoDe("DBLkQualidade"));
    } else {
        q.idQualidade = q.descricao = Value();
    }
}

void TF_PontoControleRastreabilidade1::CopiaTipificacao() {
    TTipificacao& t = RegistroAbate.Tipificacao;
    t.idTipificacao = ChaveDe("DBLkTipificacao");
    t.descricao = t.idTipificacao.isNull() ? Value() : Value(TextoDe("DBLkTipificacao"));
}

void TF_PontoControleRastreabilidade1::CopiaQualidade() {
    TQualidade& q = RegistroAbate.Qualidade;
    // Unlike AtualizaQualidade, this does not consult NaoAlteraClassifPontoAnt; with nothing
    // selected, key and description both become null.
    q.idQualidade = ChaveDe("DBLkQualidade");
    q.descricao = q.idQualidade.isNull() ? Value() : Value(TextoDe("DBLkQualidade"));
}

// ---- reception stamp -------------------------------------------------------------

void TF_PontoControleRastreabilidade1::CarregaCarimbos(const Value& idLoteAbate) {
    if (!igual(Parametros.informar_veiculo_ponto1, 1)) return;
    CDS_Carimbo.setSql(Q_Carimbo);
    CDS_Carimbo.param("ID_LOTE_ABATE").setFloat(numeroOuZero(idLoteAbate));
    CDS_Carimbo.open();
    PreencheLista("dblkCarimbo", CDS_Carimbo, "ID_RECEBIMENTO_GADO", "CARIMBO_RECEPCAO");
}

void TF_PontoControleRastreabilidade1::AtualizaCarimbo() {
    // Holds the reception standing for the chosen stamp, the lowest id when several share it, and
    // null when the station does not ask for the truck.
    RegistroAbate.id_recebimento_gado =
        igual(Parametros.informar_veiculo_ponto1, 1) ? ChaveDe("dblkCarimbo") : Value();
}

// ---- GTA head counts -------------------------------------------------------------

db::Query ConsultaQuantidadesGta(db::Connection& c, const db::Value& idLoteAbate) {
    // Returned unopened, so the caller decides how and when it runs; CarregaQuantidadesGta then
    // accepts the opened result.
    db::Query q(c, Q_Gta);
    q.param("ID_LOTE_ABATE").setFloat(numeroOuZero(idLoteAbate));
    return q;
}

const char* SqlQuantidadesGta() {
    return Q_Gta;
}

void TF_PontoControleRastreabilidade1::CarregaQuantidadesGta(const db::Query* lida) {
    // Read for every animal: the DIA count grows while documents arrive during the
    // slaughter, and it decides the history rows of untagged animals.
    std::optional<db::Query> propria;
    // A caller that has already read the counts passes its open query and saves a second read.
    // Otherwise the query is made here, held in the optional declared outside this block so that
    // the pointer stays valid to the end of the method.
    if (!lida) {
        propria.emplace(ConsultaQuantidadesGta(servicos_.db, RegistroAbate.idLoteAbate));
        propria->open();
        lida = &*propria;
    }
    const db::Query& q = *lida;
    TGta& g = RegistroAbate.Gta;
    if (q.eof()) return;
    g.qtdMacho = static_cast<std::int32_t>(q.value("QTD_MACHO").toInt());
    g.qtdFemea = static_cast<std::int32_t>(q.value("QTD_FEMEA").toInt());
    // The bands are kept as values rather than numbers, so a lot without a GTA shows null here
    // while its totals are 0.
    g.faixa1_m = q.value("FAIXA1_M");
    g.faixa1_f = q.value("FAIXA1_F");
    g.faixa2_m = q.value("FAIXA2_M");
    g.faixa2_f = q.value("FAIXA2_F");
    g.faixa3_m = q.value("FAIXA3_M");
    g.faixa3_f = q.value("FAIXA3_F");
    g.faixa4_m = q.value("FAIXA4_M");
    g.faixa4_f = q.value("FAIXA4_F");
    g.faixa5_m = q.value("FAIXA5_M");
    g.faixa5_f = q.value("FAIXA5_F");
    g.qtdDIAGTA = q.value("QUANTIDADE_DIA").toDouble();
}

// ---- incremental search ------------------------------------------------------------

bool TF_PontoControleRastreabilidade1::PesquisaIncremental(const char* combo, std::string& pesquisa,
                                                           char32_t caractere) {
    // Control keys such as Backspace are not part of a search: they leave the text typed so far
    // alone and do not count as a miss.
    if (caractere < 32 || caractere > 0x10FFFF) return true;
    const std::string letra = sys::codePointToUtf8(caractere);
    pesquisa += letra;
    // Works byte by byte on UTF-8, which is sound because the bytes of accented letters never fall
    // between 'A' and 'Z'; those letters are therefore compared as they stand, without folding
    // their case.
    auto minusculas = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    const std::string procura = minusculas(pesquisa);
    ui::Control& c = tela[combo];
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        // The first match in list order wins: with "Angus", "Nelore" and "Nelore Mocho", typing
        // "ne" selects "Nelore", and the third is reached only once the text goes past "nelore".
        if (minusculas(c.items[i].text).starts_with(procura)) {
            c.itemIndex = static_cast<int>(i);
            return true;
        }
    }
    // Not in the list: what was typed is not kept, so the next character starts anew.
    pesquisa.clear();
    // The selection stays on the last item that matched; only the typed text is lost.
    return false;
}

}  // namespace controlpoint
