#include "print_messages.h"

#include <cstdio>
#include <cstring>

#include "firmware/control/error_table.h"
#include "host_result_codes.h"

namespace printsample {

namespace {

// The codes of a range and what they mean. A printer error's code is the
// class's base plus the detail byte, so the classes' ranges run into each
// other: the status's error class and detail say which error it is.
struct MeaningRow {
  uint16_t first;
  uint16_t last;
  const char *text;
};

constexpr uint16_t kDetailMax = 0xFF;

constexpr MeaningRow kMeanings[] = {
    {RESULT_DEVICE_BUSY, RESULT_DEVICE_BUSY, "the printer is in use by another program"},
    {RESULT_NO_SESSION, RESULT_NO_SESSION, "this thread has no session"},
    {RESULT_SESSION_IN_USE, RESULT_SESSION_IN_USE, "a session is still in use"},
    {RESULT_PRINT_61, RESULT_PRINT_6F, "the printer is printing"},
    {RESULT_NO_PRINT_STATE, RESULT_NO_PRINT_STATE, "the job is not printing"},
    {RESULT_UNEXPECTED_REPLY, RESULT_UNEXPECTED_REPLY, "the printer's answer was not one the library expects"},
    {RESULT_PRINTER_BAD_PARAMETER, RESULT_PRINTER_BAD_PARAMETER, "the printer refused a value of the command"},
    {RESULT_REPLY_ERR_40, RESULT_REPLY_ERR_45, "the printer refused the command"},
    {RESULT_BAD_LAYOUT, RESULT_BAD_LAYOUT, "the printer refused the job's cut layout"},
    {RESULT_JAM_BASE, RESULT_JAM_BASE + kDetailMax, "paper jam"},
    {RESULT_CLASS1_BASE, RESULT_CLASS4_BASE + kDetailMax, "printer error"},
    {RESULT_DIAGNOSIS_FAILED, RESULT_DIAGNOSIS_FAILED, "the printer refused the diagnosis result"},
};

const MeaningRow *FindMeaning(uint16_t code) {
  for (const MeaningRow &row : kMeanings) {
    if (code >= row.first && code <= row.last) return &row;
  }
  return nullptr;
}

bool HasOwnText(uint16_t code) {
  // Codes without a text of their own all share one text.
  constexpr uint16_t kNoCode = 0xFFFF;
  return std::strcmp(HostResultText(code), HostResultText(kNoCode)) != 0;
}

}  // namespace

std::string ResultMeaning(uint16_t code) {
  if (HasOwnText(code)) return HostResultText(code);
  const MeaningRow *row = FindMeaning(code);
  return row == nullptr ? HostResultText(code) : row->text;
}

std::string StepLine(const char *what, bool ok, uint16_t code) {
  char line[256];
  if (ok) {
    std::snprintf(line, sizeof line, "%-28s ok\n", what);
  } else {
    std::snprintf(line, sizeof line, "%-28s FAILED (%u %s)\n", what, code, ResultMeaning(code).c_str());
  }
  return line;
}

bool IsPrinterError(uint16_t code) {
  return code == RESULT_PAPER_EMPTY || code == RESULT_INK_EMPTY || code == RESULT_COVER_OPEN ||
         (code >= RESULT_JAM_BASE && code <= RESULT_JAM_BASE + kDetailMax) ||
         (code >= RESULT_CLASS1_BASE && code <= RESULT_CLASS4_BASE + kDetailMax);
}

std::string ErrorLcdText(uint8_t errorClass, uint8_t errorDetail) {
  constexpr size_t kLcdColumns = 16;
  const uint32_t code = static_cast<uint32_t>(errorClass) << 8 | errorDetail;
  std::string texts;
  for (const ErrorInfo &row : g_ErrorTable) {
    if (row.ulCode != code || row.pszText == nullptr) continue;
    std::string lcd(row.pszText, kLcdColumns);
    if (HasErrorSuffix(row)) lcd.replace(ERROR_SUFFIX_COLUMN, 2, row.pszSuffix, 2);
    const std::string quoted = "\"" + lcd + "\"";
    if (texts.find(quoted) != std::string::npos) continue;
    texts += (texts.empty() ? "" : " or ") + quoted;
  }
  return texts;
}

std::string PrinterErrorLine(uint8_t errorClass, uint8_t errorDetail, uint16_t code) {
  const std::string lcd = ErrorLcdText(errorClass, errorDetail);
  // The library gives 2504 for an error it has no code of its own for (a
  // media error of another detail than a cover, ribbon or paper's, or an
  // error of an unknown class): the error is what the printer named.
  const std::string meaning = code == RESULT_UNEXPECTED_REPLY && errorClass != 0
                                  ? "the library has no code of its own for this error"
                                  : ResultMeaning(code);
  char line[320];
  std::snprintf(line, sizeof line, "printer in error: error 0x%02X%02X %s(%u %s)\n", errorClass, errorDetail,
                lcd.empty() ? "" : (lcd + " ").c_str(), code, meaning.c_str());
  return line;
}

std::string NoPrinterLine(const std::string &bus) {
  return "no printer: nothing is on " + bus + "\n";
}

}  // namespace printsample
