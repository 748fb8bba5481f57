// Clearing the current animal between registrations.

#include "controlpoint/control_point.h"

namespace controlpoint {

void TF_PontoControleRastreabilidade1::LimpaDadosAnimal() {
    TRegistroAbate& r = RegistroAbate;
    r.idRegistroAbate = r.resultadoClassificacao = r.idLinhaAbate = Value();
    // After an untagged animal the next one keeps its attributes, unless the station
    // clears them for every animal.
    const bool limpa = !vDIAOldEhSigla() || igual(Parametros.limpa_brinco_primeiro_ponto, 1);
    if (limpa) {
        r.numeroBrinco = Value();
        r.sexo = TSexo{};
        r.idade = TIdade{};
        r.raca = TRaca{};
        r.DIA.sexo = TSexo{};
        r.DIA.idade.idFaixa = r.DIA.idade.codigoFaixa = r.DIA.idade.meses = Value();
        r.DIA.Raca = TRaca{};
        // What the lists no longer show is not stored either. The stamp (the truck the
        // animals came in) stays, shown, for the animals that follow.
        for (const char* lista : {"dblkRaca", "DBLkGenero", "DBLkTipificacao", "DBLkQualidade"})
            tela[lista].itemIndex = -1;
        r.especie = TEspecieGado{};
        r.Tipificacao = TTipificacao{};
        r.Qualidade = TQualidade{};
        tela["edtCracha"].text = "?";
        tela["edtSexo"].text = "";
        tela["edtIdade"].text = "";
        tela["lblDescricaoIdadeMeses"].text = "";
    }
    tela["dblkDesclassificacao"].items.clear();
    DesmarcaMotivos();
    r.DIA.idDIA = Value();
    TAnomalia& a = r.anomalias;
    a.desclassificadoPreAbate = false;
    a.desclassificadoCanaleta = false;
    for (TAnomaliaItem* item :
         {&a.DIA, &a.sexo, &a.idade, &a.raca, &a.cronologia, &a.sexoRecebimento})
        item->desclassificado = false;
    operacaoTela.leuBrinco = false;
}

void TF_PontoControleRastreabilidade1::FechaListas() {
    for (const char* lista : {"dblkRaca", "DBLkGenero", "dblkCarimbo", "DBLkTipificacao",
                              "DBLkQualidade", "dblkDesclassificacao"})
        tela[lista].droppedDown = false;
}

void TF_PontoControleRastreabilidade1::LimpaTagRFID() {
    RegistroAbate.tagRFID = Value();
    tela["edtIdentificadorRFID"].text = "?";
    operacaoTela.erroLeituraRFID = false;
}

}  // namespace controlpoint
