#pragma once
// A serial port on Qt SerialPort, on the screen's event loop: no thread of our own.

#include <memory>

#include "devices/porta_serial.h"

namespace devices {

// The ports of a screen: each reads its device (a COMn name or a path) with the
// basic settings, hands bytes over as they arrive and reports a pause of the line.
FabricaPortas FabricaPortasQt();

}  // namespace devices
