#pragma once
// The labels' reads of a stored animal, which the confirmation sends along with its
// commit so that the labels printed right after it find their rows waiting.

#include <vector>

#include "platform/db/query.h"

namespace controlpoint {

class TF_PontoControleRastreabilidade1;

// The data reads of the animal's new labels, as the label printing will send them for
// the animal stored with `id` and `cracha`; a label whose layout this station has not
// read yet for the lot and day is left to read on its own.
std::vector<db::Statement> LeiturasDasEtiquetas(TF_PontoControleRastreabilidade1& t,
                                                db::Connection& c, const db::Value& id,
                                                const db::Value& cracha);

}  // namespace controlpoint
