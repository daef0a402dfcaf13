// The bus on which bom7300-print looks for printers, as a person would name
// it in a message ("the USB bus DIR").
#pragma once

#include <string>

namespace printsample {

std::string PrinterBusName();

}  // namespace printsample
