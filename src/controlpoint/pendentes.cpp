// Operations the screen's flow already calls whose rules belong to the parts of the
// control point still to come (readers, commit and labels).

#include "controlpoint/control_point.h"

namespace controlpoint {

void TF_PontoControleRastreabilidade1::CarregaParametrizacaoPeriferico() {}
void TF_PontoControleRastreabilidade1::btnConfirmaClick() {}
void TF_PontoControleRastreabilidade1::ImprimirEtiquetaIdentificacao() {}
void TF_PontoControleRastreabilidade1::ImprimirEtiquetaCouro() {}

}  // namespace controlpoint
