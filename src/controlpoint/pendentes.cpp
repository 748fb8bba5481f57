// Operations the screen's flow already calls whose rules belong to the parts of the
// control point still to come (readers, labels and the EcoTrace hand-off).

#include "controlpoint/control_point.h"

namespace controlpoint {




}  // namespace controlpoint
