// The head-information menu (read from the chosen head unit's EEPROM), the
// loads of densities and counters from the head units, and the serial-number
// and date screens of the printer.
#include "firmware/service/head_info_screens.h"

#include <cstring>

#include "firmware/control/keys.h"
#include "firmware/control/lcd.h"
#include "firmware/control/menu.h"
#include "firmware/devices/eeprom.h"
#include "firmware/devices/eeprom_cells.h"
#include "firmware/devices/life_counters.h"
#include "firmware/devices/parameter.h"
#include "firmware/devices/serial_number.h"
#include "firmware/devices/settings.h"
#include "firmware/printengine/cis.h"
#include "firmware/service/density_settings.h"
#include "firmware/service/menu_records.h"
#include "firmware/service/screen_text.h"

// The EEPROM the head-information screens read. Menu handlers take no arguments, so
// RunHeadInfoMenu stores the chosen unit here before the menu runs. It keeps pointing at the last
// chosen EEPROM after the menu returns.
CHeadEeprom* g_pMenuHeadEeprom = &g_HeadEepromL;

namespace {

constexpr uint32_t kResultMs = 3000;

// Blanks the line, then writes the label's characters from column 0.
void ShowLabel(const char* pszLabel) {
  BlankLine();
  // Only the label's own characters are written, so a value written afterwards at a fixed column
  // lands on the blanked rest of the line.
  g_Lcd.WriteText(pszLabel, 0, static_cast<uint32_t>(std::strlen(pszLabel)));
}

// Two characters at columns 14-15.
void WriteCharsAtEnd(int32_t lFirst, int32_t lSecond) {
  // Each value is cut to its low byte as a character. The terminator is not passed, since the
  // count is 2.
  const char acText[3] = {static_cast<char>(lFirst), static_cast<char>(lSecond), 0};
  g_Lcd.WriteText(acText, 14, 2);
}

// The left EEPROM is unit 0 and any other pointer counts as unit 1. The unit picks the row of
// kMfgDateCells and the head cell read from the revision settings.
uint32_t MenuHeadUnit() { return g_pMenuHeadEeprom == &g_HeadEepromL ? 0 : 1; }

uint8_t ReadHeadByte(uint8_t ucAddress) {
  // The value starts at 0, so the result is 0 wherever ReadByte stores nothing; its return value
  // is not looked at. HeadCopy below works the same way with ReadHeadCell.
  uint8_t ucValue = 0;
  g_pMenuHeadEeprom->ReadByte(ucAddress, &ucValue);
  return ucValue;
}

int32_t HeadCopy(const CParameter& param, uint32_t ulHeadIndex) {
  int32_t lValue = 0;
  param.ReadHeadCell(ulHeadIndex, &lValue);
  return lValue;
}

// What one item of the head-information menu shows.
enum class HeadScreen : uint8_t { Text, Resistance, Density, Revision, MfgDate };
// One row per menu item. ShowHeadInfo reads only the fields that its kind names.
struct HeadInfoItem {
  MenuText text;
  HeadScreen kind;
  const char* pszLabel;      // Text, Resistance, Revision, MfgDate
  uint8_t ucArg;             // Text: first byte; Density: density item
  const CParameter* pFirst;  // Revision: the settings of columns 14 and 15
  const CParameter* pSecond;
};

// The six density items, in the texts' order.
constexpr MenuText kDensityTexts[DENSITY_ITEMS] = {DENSITY_ITEM_TEXTS};
constexpr HeadInfoItem Density(uint8_t ucItem) {
  // There is no label here because the density screen takes its label from the setting itself.
  return {kDensityTexts[ucItem], HeadScreen::Density, nullptr, ucItem, nullptr, nullptr};
}

// There are twelve items. Menu item n (1-based) is row n-1, so items 4 to 9 are density items 0 to
// 5.
constexpr HeadInfoItem kHeadInfoItems[] = {
    {"Model Number    ", HeadScreen::Text, "Model  ", 0, nullptr, nullptr},
    {"Serial Number   ", HeadScreen::Text, "Serial ", 10, nullptr, nullptr},
    {"Resistance      ", HeadScreen::Resistance, "Resistance ", 0, nullptr, nullptr},
    Density(0),
    Density(1),
    Density(2),
    Density(3),
    Density(4),
    Density(5),
    {"Revision        ", HeadScreen::Revision, "Revision", 0, &g_ParamHeadRev2, &g_ParamHeadRev1},
    {"Revision(int)   ", HeadScreen::Revision, "Rev.(Int)", 0, &g_ParamHeadRevInt2, &g_ParamHeadRevInt1},
    {"Mfg.Date        ", HeadScreen::MfgDate, "Mfg.Date", 0, nullptr, nullptr},
};
constexpr uint32_t kHeadInfoItemCount = sizeof(kHeadInfoItems) / sizeof(kHeadInfoItems[0]);
// The model and serial-number texts of the head EEPROM.
constexpr uint32_t kHeadTextBytes = 9;
// The resistance is two bytes: byte 20 is the low byte and byte 21 the high byte.
constexpr uint8_t kResistanceByte = 20;

const CHeadEepromCell* const kMfgDateCells[2][2] = {{&g_HeadCellL80, &g_HeadCellL81},
                                                    {&g_HeadCellR80, &g_HeadCellR81}};

// The unit picks which setting of the density item is read, and head cell 0 of that setting is
// shown. Without a minor setting the value fills columns 13-15. With one, the pair is written from
// column 11: 201 and 7 show as "201.7" in columns 11-15.
void ShowHeadDensity(uint32_t ulItem, uint32_t ulUnit) {
  const DensityItem& item = g_DensityItems[ulItem];
  const CParameter& major = *item.apMajor[ulUnit];
  ShowLabel(major.GetLabel());
  if (item.apMinor[ulUnit] == nullptr) {
    WriteNumberAt(HeadCopy(major, 0), 13, 3);
  } else {
    WriteDecimalPairAt(HeadCopy(major, 0), HeadCopy(*item.apMinor[ulUnit], 0), 11);
  }
}

void ShowHeadInfo(const HeadInfoItem& item) {
  const uint32_t ulUnit = MenuHeadUnit();
  switch (item.kind) {
    case HeadScreen::Text: {
      char acText[kHeadTextBytes + 1] = {};
      // The model bytes (0-8) or the serial bytes (10-18) follow the 7-character label and fill
      // columns 7-15.
      for (uint32_t i = 0; i < kHeadTextBytes; ++i) acText[i] = static_cast<char>(ReadHeadByte(item.ucArg + i));
      ShowLabel(item.pszLabel);
      g_Lcd.WriteText(acText, 7, kHeadTextBytes);
      break;
    }
    case HeadScreen::Resistance:
      ShowLabel(item.pszLabel);
      // The value is the low byte plus 256 times the high byte: 0xEB and 0x17 give 235 + 5888 =
      // 6123, shown in columns 11-15.
      WriteNumberAt(ReadHeadByte(kResistanceByte) + 256 * ReadHeadByte(kResistanceByte + 1), 11, 5);
      break;
    case HeadScreen::Density: ShowHeadDensity(item.ucArg, ulUnit); break;
    case HeadScreen::Revision:
      ShowLabel(item.pszLabel);
      WriteCharsAtEnd(HeadCopy(*item.pFirst, ulUnit), HeadCopy(*item.pSecond, ulUnit));
      break;
    case HeadScreen::MfgDate: {
      uint8_t aucDate[2] = {};
      // Row 0 holds the left unit's two date cells and row 1 the right unit's. The two bytes go to
      // columns 14 and 15.
      kMfgDateCells[ulUnit][0]->Read(&aucDate[0]);
      kMfgDateCells[ulUnit][1]->Read(&aucDate[1]);
      ShowLabel(item.pszLabel);
      WriteCharsAtEnd(aucDate[0], aucDate[1]);
      break;
    }
  }
  // Every screen stays until a key is pressed, then returns to the menu.
  WaitAnyKey();
}

void RunHeadInfoItem() {
  const int32_t i = SelectedEntry(kHeadInfoItemCount);
  // The title (selection 0), or a selection past the table, gives -1, and nothing is shown.
  if (i >= 0) ShowHeadInfo(kHeadInfoItems[i]);
}

constexpr MenuRecord kHeadInfoMenu{kHeadInfoItems, RunHeadInfoItem};

// "Load ?" and Enter runs the load; the outcome stays for 3000 ms.
void LoadScreen(void (*pfnLoad)()) {
  if (AskEnter("Load ?          ")) {
    pfnLoad();
    ShowLineFor("Complete        ", kResultMs);
  } else {
    ShowLineFor("Canceled        ", kResultMs);
  }
}

// For both units of every density item, the head cells are copied into the main settings. Minor
// settings are copied only where an item has one.
void LoadDensities() {
  for (const DensityItem& item : g_DensityItems) {
    for (uint32_t ulUnit = 0; ulUnit < 2; ++ulUnit) {
      item.apMajor[ulUnit]->CopyHeadCellToMain();
      if (item.apMinor[ulUnit] != nullptr) item.apMinor[ulUnit]->CopyHeadCellToMain();
    }
  }
}

void LoadHeadCounters() {
  CLifeCounter* const apCounters[] = {&g_CounterHeadLengthL, &g_CounterHeadPrintsL, &g_CounterHeadLengthR,
                                      &g_CounterHeadPrintsR};
  // The length and print counters of the left unit, then of the right unit, are restored from
  // their head cells.
  for (CLifeCounter* pCounter : apCounters) pCounter->RestoreFromHeadCell();
}

}  // namespace

void RunHeadInfoMenu(CHeadEeprom& eeprom) {
  g_pMenuHeadEeprom = &eeprom;
  RunMenu(&kHeadInfoMenu, 0);
}

void LoadDensityScreen() { LoadScreen(LoadDensities); }

void LoadCounterScreen() { LoadScreen(LoadHeadCounters); }

void SerialNumberScreen() {
  BlankLine();
  // The eight serial-number characters fill columns 8-15.
  g_Lcd.WriteText(g_szSerialNo, 8, 8);
  WaitAnyKey();
}

void CisCalibSerialScreen() {
  BlankLine();
  g_Lcd.WriteText(g_szCisCalibSerial, 8, CIS_CALIB_SERIAL_BYTES);
  WaitAnyKey();
}

void MfgDateScreen() {
  ShowLabel("Mfg.Date");
  // Characters 1 and 2 of the serial number go to columns 14-15, so "K2412345" shows "24".
  g_Lcd.WriteText(g_szSerialNo + 1, 14, 2);
  WaitAnyKey();
}
