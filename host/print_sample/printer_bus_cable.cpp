// The virtual USB cable's bus: the directory in which the USB-access library
// finds the printers' sockets.
#include "printer_bus.h"

#include "sim/cable/cable_bus.h"

namespace printsample {

std::string PrinterBusName() { return "the USB bus " + sim::cable::DefaultBusDirectory(); }

}  // namespace printsample
