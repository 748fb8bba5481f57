// Station parameters of the control point: which switches this station runs with.

#include "connection/shared_routines.h"
#include "controlpoint/control_point.h"
#include "platform/db/query.h"
#include "platform/sys/settings.h"
#include "platform/sys/station_log.h"
#include "platform/sys/text.h"

namespace controlpoint {

namespace {

// One row with the company's switches. The layout table is joined twice, as L for the
// identification label and LC for the leather label. They are left joins, so a company without a
// layout still gets its row, with the layout columns null; inner joins would lose all its other
// switches too.
constexpr const char* Q_Parametros = R"(
SELECT UTILIZA_SEQ_ESCALA_ABATE,
       PERMITE_ALTERAR_SEQ_ABATE,
       PONTO_LEITURA_CRACHA_RASTREAB,
       METODO_IDENTIFICA_ANIMAL_ABATE,
       ID_LAYOUT_ETQ_IDENTIFICA_ABATE,
       MODO_DESCLASSIFICACAO_RASTREAB,
       MOTIVO_DESCLASSIFICA_CANALETA,
       LIMPA_BRINCO_PRIMEIRO_PONTO,
       OBRIGA_RACA_PRIMEIRO_PONTO,
       INFORMA_GENERO_PRIMEIRO_PONTO,
       COALESCE(TOLERANCIA_MES, 0) TOLERANCIA_MES,
       UTILIZA_TOLERANCIA_DESCL_IDADE,
       L.ATIVO LAYOUT_ATIVO,
       L.NOVO_LAYOUT,
       LC.ATIVO LAYOUT_ATIVO_COURO,
       LC.NOVO_LAYOUT NOVO_LAYOUT_COURO,
       P.INFORMAR_VEICULO_PONTO1,
       P.EXIBIR_QUADRO_PONTO1,
       P.PONTO_DESCLASS_CRONOLOGIA,
       COALESCE(P.NAO_ALTERA_CLASSIF_PONTO_ANT, 0) NAO_ALTERA_CLASSIF_PONTO_ANT,
       P.IMPRIMIR_ETIQUETA_COURO_P1,
       P.ID_LAYOUT_ETIQUETA_COURO,
       P.PORTA_IMPRESSAO_PONTO1_COURO
  FROM VELTA_PEC.PARAMETROS P
  LEFT JOIN VELTA_VEN.LAYOUT_EXP L ON P.ID_LAYOUT_ETQ_IDENTIFICA_ABATE = L.ID_LAYOUT_EXP
  LEFT JOIN VELTA_VEN.LAYOUT_EXP LC ON P.ID_LAYOUT_ETIQUETA_COURO = LC.ID_LAYOUT_EXP
 WHERE P.CODIGO_EMPRESA = :EMPRESA)";

// The reader type belongs to a station within a company, not to the company as a whole, so it has
// a look-up of its own.
constexpr const char* Q_TipoLeitor = R"(
 SELECT tipo_leitor
   FROM velta_pcp.parametro_balanca
  WHERE estacao        = :estacao
    AND codigo_empresa = :codigo_empresa )";

// Null stays null and isn't turned into 0, so a switch that was never set can still be told from
// one set to 0.
Value comoInteiro(const Value& v) {
    return v.isNull() ? v : Value(static_cast<long long>(v.toInt()));
}
Value comoNumero(const Value& v) {
    return v.isNull() ? v : Value(v.toDouble());
}

}  // namespace

// Fills Parametros in three steps: defaults, the company's row, then the station's reader type.
// Company and station come first because the look-ups filter by them. Errors while reading the
// company or the two settings reach the caller; only the two queries further down are allowed to
// fail quietly.
void TF_PontoControleRastreabilidade1::CarregaParametros() {
    db::Connection& c = servicos_.db;
    TParametros& p = Parametros;
    p.defaultCompany = connection::EmpresaAtual(c);
    // A station name given to the program wins; the looked-up name is used only when that one is
    // empty.
    p.estacao = Value(servicos_.estacao.empty() ? connection::NomeEstacao() : servicos_.estacao);
    sys::setLogStation(p.estacao.toText());
    // These go back to null before the query, so a company without a row ends up with them unset
    // and not with values from an earlier load.
    p.pontoLeituraCracha = p.metodoIdentificaAnimalAbate = p.idLayoutEtqIdentificaAbate = Value();
    p.portaImpressora = "TSPRN";
    p.modoDesclassificacaoRastreab = p.motivoDesclassificacaoCanaleta = Value();
    p.utilizaSeqLoteAutomatica = p.permiteAlterarSeq = Value();
    p.buscaSequenciaRastreabilidade = connection::LerConfiguracao(c, "BUSCAR_SEQ_RASTREABILIDADE");
    p.limpa_brinco_primeiro_ponto = Value();
    p.tipo_sequencia_abate = connection::LerConfiguracao(c, "TIPO_SEQUENCIA_ABATE");
    p.tolerancia_mes = p.utiliza_tolerancia_descl_idade = p.layout_etiqueta_ativo = Value();
    p.ponto_desclass_cronologia = p.novo_layout = p.NaoAlteraClassifPontoAnt = Value();
    p.portaImpressoraCouro = "TSPRN";
    p.layout_etiqueta_couro = p.imprimir_etiqueta_couro_p1 = Value();
    p.layout_etiqueta_couro_ativo = p.novo_layout_etiqueta_couro = Value();

    // A station without parameters still opens, with every switch off: the errors of
    // these two look-ups are left behind on purpose.
    try {
        db::Query q(c, Q_Parametros);
        q.param("EMPRESA").setFloat(numeroOuZero(p.defaultCompany));
        q.open();
        // Without a row the defaults above stand. If reading a column throws, the fields already
        // assigned keep their new values and the rest stay as they were.
        if (!q.eof()) {
            p.utilizaSeqLoteAutomatica = q.value("UTILIZA_SEQ_ESCALA_ABATE");
            p.permiteAlterarSeq = q.value("PERMITE_ALTERAR_SEQ_ABATE");
            p.pontoLeituraCracha = q.value("PONTO_LEITURA_CRACHA_RASTREAB");
            p.metodoIdentificaAnimalAbate = q.value("METODO_IDENTIFICA_ANIMAL_ABATE");
            p.idLayoutEtqIdentificaAbate = q.value("ID_LAYOUT_ETQ_IDENTIFICA_ABATE");
            p.modoDesclassificacaoRastreab = q.value("MODO_DESCLASSIFICACAO_RASTREAB");
            p.motivoDesclassificacaoCanaleta = q.value("MOTIVO_DESCLASSIFICA_CANALETA");
            p.limpa_brinco_primeiro_ponto = q.value("LIMPA_BRINCO_PRIMEIRO_PONTO");
            p.obriga_raca_primeiro_ponto = q.value("OBRIGA_RACA_PRIMEIRO_PONTO");
            p.informa_genero_primeiro_ponto = q.value("INFORMA_GENERO_PRIMEIRO_PONTO");
            p.tolerancia_mes = q.value("TOLERANCIA_MES");
            p.utiliza_tolerancia_descl_idade = q.value("UTILIZA_TOLERANCIA_DESCL_IDADE");
            p.layout_etiqueta_ativo = q.value("LAYOUT_ATIVO");
            p.novo_layout = q.value("NOVO_LAYOUT");
            p.informar_veiculo_ponto1 = q.value("INFORMAR_VEICULO_PONTO1");
            p.exibi_quadro_sequencia_gerada = q.value("EXIBIR_QUADRO_PONTO1");
            p.ponto_desclass_cronologia = q.value("PONTO_DESCLASS_CRONOLOGIA");
            p.NaoAlteraClassifPontoAnt = q.value("NAO_ALTERA_CLASSIF_PONTO_ANT");
            // Once a row is found its column replaces the "TSPRN" default. The station's own
            // setting is looked at afterwards so that it has the last word, and an empty one is
            // ignored.
            p.portaImpressoraCouro = q.value("PORTA_IMPRESSAO_PONTO1_COURO").toText();
            // The plant's value is the default; a station may send its leather labels
            // to a printer or file of its own.
            if (const auto propria = sys::setting("leather_port"); propria && !propria->empty())
                p.portaImpressoraCouro = *propria;
            p.layout_etiqueta_couro = q.value("ID_LAYOUT_ETIQUETA_COURO");
            p.imprimir_etiqueta_couro_p1 = comoNumero(q.value("IMPRIMIR_ETIQUETA_COURO_P1"));
            p.layout_etiqueta_couro_ativo = comoInteiro(q.value("LAYOUT_ATIVO_COURO"));
            p.novo_layout_etiqueta_couro = comoInteiro(q.value("NOVO_LAYOUT_COURO"));
            const Value& layout = q.value("ID_LAYOUT_ETQ_IDENTIFICA_ABATE");
            // Keeps the same layout id as a plain number as well, with 0 standing for no layout.
            FLayout_EXP_GRF = numeroOuZero(layout);
        }
    } catch (const std::exception&) {
    }
    // A separate try, so a failure in the company's parameters doesn't also cost the station its
    // reader type. That type matters later: "L" makes SelecionaLote trigger F2 after a lot is
    // chosen.
    try {
        db::Query q(c, Q_TipoLeitor);
        q.param("codigo_empresa").setFloat(numeroOuZero(p.defaultCompany));
        q.param("estacao").setText(p.estacao.toText());
        q.open();
        if (!q.eof()) p.tipo_leitor = q.value("tipo_leitor");
    } catch (const std::exception&) {
    }

    // These reason codes are fixed in the program and set after both look-ups, so they are present
    // even when those failed. Sex has two codes with the same first letter, "S#D.I.A." here and
    // "S#RECEB" below, so the part after the # is needed to tell them apart.
    RegistroAbate.anomalias.DIA.siglaMotivo = "B#D.I.A.";
    RegistroAbate.anomalias.sexo.siglaMotivo = "S#D.I.A.";
    RegistroAbate.anomalias.idade.siglaMotivo = "I#D.I.A.";
    RegistroAbate.anomalias.raca.siglaMotivo = "R#D.I.A.";
    RegistroAbate.anomalias.sexoRecebimento.siglaMotivo = "S#RECEB";
}

}  // namespace controlpoint
