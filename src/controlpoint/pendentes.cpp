// Operations the screen's flow already calls whose rules belong to the parts of the
// control point still to come (readers, labels and the EcoTrace hand-off).

#include "controlpoint/control_point.h"

namespace controlpoint {


void TF_PontoControleRastreabilidade1::EnviaCorrelacionamentoEcoTrace() {
    // A plant whose registry names EcoTrace must not register animals the service never
    // hears of: the registration is refused and rolled back until the hand-off exists.
    throw std::runtime_error("Integração EcoTrace indisponível nesta versão do módulo");
}

}  // namespace controlpoint
