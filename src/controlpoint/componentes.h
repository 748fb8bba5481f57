#pragma once
// The components the screen drives, complete: for the screen's own files (its header
// names them only, so that what includes it does not pull in readers, labels and the
// hand-off).

#include "controlpoint/envio_ecotrace.h"
#include "controlpoint/leitores.h"
#include "labels/impressao_etiquetas.h"
#include "printing/canal_impressao.h"
