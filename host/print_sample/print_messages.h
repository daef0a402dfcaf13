// bom7300-print's lines about results: a step's line, what a result code
// means, a printer that is in error (its error code and the LCD's text), and
// a bus with no printer on it.
#pragma once

#include <cstdint>
#include <string>

namespace printsample {

// What a result code means, in a few words: the library's own text where it
// has one, else what this program knows of the code (a printer error by its
// class and detail, a refusal, a busy lock).
std::string ResultMeaning(uint16_t code);

// A step's line: "ok" alone, or "FAILED" with the code and its meaning.
std::string StepLine(const char *what, bool ok, uint16_t code);

// Whether a code of the printer's status says the printer is in error
// (a fault, a jam, an open cover, no paper or ribbon).
bool IsPrinterError(uint16_t code);

// The texts the printer's LCD shows for an error code (class << 8 | detail),
// "Front Cover Open" or "Mecha Error   12"; several codes share one code
// and are joined by " or "; empty when the printer has no such error.
std::string ErrorLcdText(uint8_t errorClass, uint8_t errorDetail);

// "printer in error: error 0x0607 "Front Cover Open" (2309 Cover Open.)".
std::string PrinterErrorLine(uint8_t errorClass, uint8_t errorDetail, uint16_t code);

// The line for a first enumeration that found no printer: the bus looked
// at ("the USB bus DIR") and that nothing is on it.
std::string NoPrinterLine(const std::string &bus);

}  // namespace printsample
