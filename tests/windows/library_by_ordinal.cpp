// Loads BOM7300upgrade.dll as a Windows program would, resolves every
// export by its ordinal, and opens a session with no BOM7300UsbCtrl.dll
// beside it: kt_open must fail with the outside library's load failure.
// Prints one line per finding and ends with exit code 0 when all hold.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "host_result_codes.h"

namespace {

struct Export {
  uint16_t usOrdinal;
  const char *pszName;
};

// The library's interface: every export at its ordinal.
constexpr Export kExports[] = {
    {2, "kt_open"},           {3, "kt_close"},
    {5, "kt_listupPrinter"},  {6, "kt_listupPrinterSN"},
    {7, "kt_selectPrinter"},  {8, "kt_selectPrinterSN"},
    {9, "kt_getPrinterInfo"}, {16, "kt_status"},
    {24, "kt_setPrinterInfo"}, {30, "kt_blinkLED"},
    {31, "kt_resetPrinter"},  {35, "kt_updateFirmware"},
    {36, "kt_resetErrHistory"}, {37, "kt_setDiagnostic"},
    {38, "kt_getDiagnostic"}, {40, "kt_setParameter"},
    {41, "kt_getParameter"},  {58, "kt_getEEPROM"},
    {65, "kt_SendCommand"},   {66, "kt_SendRawData"},
    {67, "kt_command_diagnostic"}, {68, "kt_GetModelName"},
    {73, "kt_universal_command"}, {74, "kt_update_laminate"},
    {224, "kt_undefine_command"},
};

using OpenFunction = int(__stdcall *)(uint16_t *);
using CloseFunction = void(__stdcall *)();

}  // namespace

int main() {
  HMODULE hLibrary = LoadLibraryA("BOM7300upgrade.dll");
  if (hLibrary == nullptr) {
    std::printf("LoadLibrary(BOM7300upgrade.dll) failed: %lu\n", GetLastError());
    return 1;
  }
  int failures = 0;
  for (const Export &entry : kExports) {
    FARPROC byOrdinal = GetProcAddress(hLibrary, MAKEINTRESOURCEA(entry.usOrdinal));
    FARPROC byName = GetProcAddress(hLibrary, entry.pszName);
    if (byOrdinal == nullptr || byOrdinal != byName) {
      std::printf("ordinal %u: not %s\n", static_cast<unsigned>(entry.usOrdinal), entry.pszName);
      ++failures;
    }
  }
  std::printf("%u exports resolved by ordinal\n",
              static_cast<unsigned>(sizeof kExports / sizeof kExports[0]) - static_cast<unsigned>(failures));

  auto open = reinterpret_cast<OpenFunction>(reinterpret_cast<void *>(GetProcAddress(hLibrary, MAKEINTRESOURCEA(2))));
  auto close = reinterpret_cast<CloseFunction>(reinterpret_cast<void *>(GetProcAddress(hLibrary, MAKEINTRESOURCEA(3))));
  if (open != nullptr && close != nullptr) {
    uint16_t usResult = 0;
    const int opened = open(&usResult);
    std::printf("kt_open without BOM7300UsbCtrl.dll: %d, result %u\n", opened, static_cast<unsigned>(usResult));
    if (opened != 0 || usResult != RESULT_USBCTRL_LOAD_FAILED) ++failures;
    close();
  }
  FreeLibrary(hLibrary);
  return failures == 0 ? 0 : 1;
}
