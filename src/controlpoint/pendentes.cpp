// Operations the screen's flow already calls whose rules belong to the parts of the
// control point still to come (identification, attributes, readers, disqualification,
// commit and labels). Each does nothing yet, or only the part the flow relies on.

#include "controlpoint/control_point.h"
#include "platform/db/query.h"

namespace controlpoint {

void TF_PontoControleRastreabilidade1::ProcessaLeitura(const std::string&) {}

void TF_PontoControleRastreabilidade1::CarregaSiglasRastreabilidade(const Value&) {
    // Without codes of its own, a lot uses the standard ones.
    SiglaRastreabilidade = {"NR", "SB", "SB-EX"};
}

void TF_PontoControleRastreabilidade1::CarregaQuantidadesGta() {}
void TF_PontoControleRastreabilidade1::CarregaValidacoesDestino() {}
void TF_PontoControleRastreabilidade1::CarregaGeneros() {}
void TF_PontoControleRastreabilidade1::CarregaCarimbos(const Value&) {}
void TF_PontoControleRastreabilidade1::CarregaRacas() {}
void TF_PontoControleRastreabilidade1::CarregaParametrizacaoPeriferico() {}
void TF_PontoControleRastreabilidade1::MarcaDesclassificacaoCalha() {}
void TF_PontoControleRastreabilidade1::ValidaSexo() {}
void TF_PontoControleRastreabilidade1::ValidaIdade() {}
void TF_PontoControleRastreabilidade1::ValidaRaca() {}
void TF_PontoControleRastreabilidade1::AtualizaEspecie() {}
void TF_PontoControleRastreabilidade1::AtualizaCarimbo() {}
void TF_PontoControleRastreabilidade1::AtualizaTipificacao() {}
void TF_PontoControleRastreabilidade1::AtualizaQualidade() {}
void TF_PontoControleRastreabilidade1::CarregaTipificacoes() {}
void TF_PontoControleRastreabilidade1::CarregaQualidades() {}
void TF_PontoControleRastreabilidade1::btnConfirmaClick() {}
void TF_PontoControleRastreabilidade1::ImprimirEtiquetaIdentificacao() {}
void TF_PontoControleRastreabilidade1::ImprimirEtiquetaCouro() {}

bool TF_PontoControleRastreabilidade1::IdadeCadastrada() {
    db::Query q(servicos_.db, "Select 1 from velta_pec.idade i where i.codigo_idade = :id_dade");
    q.param("id_dade").setText(tela["edtIdade"].text);
    q.open();
    return !q.eof();
}

}  // namespace controlpoint
