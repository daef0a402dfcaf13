// Under Windows the USB-access library looks at the computer's USB ports.
#include "printer_bus.h"

namespace printsample {

std::string PrinterBusName() { return "this computer's USB ports"; }

}  // namespace printsample
