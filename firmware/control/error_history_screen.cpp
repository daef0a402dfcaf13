// The error history's maintenance screen: the ten entries one at a time,
// by code or by the counter value, and the reset prompt.
#include "firmware/control/error_history.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/keys.h"
#include "firmware/control/lcd.h"
#include "firmware/platform/number_text.h"

namespace {

// A 16-column line: the entry number and colon take columns 0 and 1, and the text takes the 14
// from column 2.
constexpr uint32_t kLineColumns = 16;
constexpr uint32_t kTextColumn = 2;
constexpr uint32_t kTextColumns = 14;

// Blocks until WaitKey returns non-zero with a key other than KEY_NONE.
uint32_t NextKey() {
  uint32_t ulKey = KEY_NONE;
  while (g_KeyMng.WaitKey(1, &ulKey) == 0 || ulKey == KEY_NONE) {
  }
  return ulKey;
}

void ShowCode(const ErrorHistRecord& record) {
  ErrorInfo row{};
  // The major byte goes high, so 0x02 and 0x01 give 0x0201. A zero code or one missing from the
  // table shows "No History".
  const uint32_t ulCode = static_cast<uint32_t>(record.ucCodeMajor) << 8 | record.ucCodeMinor;
  if (ulCode == 0 || CErrorMng::FindByCode(ulCode, &row) != 0) {
    g_Lcd.WriteText("No History    ", kTextColumn, kTextColumns);
    return;
  }
  g_Lcd.WriteText(row.pszText, kTextColumn, kTextColumns);
  if (HasErrorSuffix(row)) g_Lcd.WriteText(row.pszSuffix, ERROR_SUFFIX_COLUMN, 2);
}

void ShowCount(const ErrorHistRecord& record) {
  g_Lcd.WriteText("Count:        ", kTextColumn, kTextColumns);
  char acDigits[12] = {};
  // Right-aligned by the digit count: 70000 has 5 digits, written from column 11, so the line ends
  // at column 15.
  const uint32_t ulDigits = FormatUnsigned(acDigits, record.ulTotalCount);
  g_Lcd.WriteText(acDigits, kLineColumns - ulDigits, ulDigits);
}

void ResetPrompt() {
  g_Lcd.WriteText("Reset ?         ", 0, kLineColumns);
  // Any key but Enter leaves the history as it was.
  if (NextKey() != KEY_ENTER) return;
  g_Lcd.WriteText("Data Updating...", 0, kLineColumns);
  g_ErrorHist.Clear();
}

}  // namespace

int32_t CErrorHist::BrowseScreen() {
  uint32_t ulEntry = 0;
  bool bCountView = false;
  for (;;) {
    // '0' + ulEntry gives a single digit only for entries 0 to 9.
    const char acNumber[3] = {static_cast<char>('0' + ulEntry), ':', 0};
    g_Lcd.WriteText(acNumber, 0, 2);
    const ErrorHistRecord& record = g_ErrorHistTable.aRecords[ulEntry];
    if (bCountView) {
      ShowCount(record);
    } else {
      ShowCode(record);
    }
    switch (NextKey()) {
      case KEY_MENU: bCountView = !bCountView; break;
      case KEY_ENTER: ResetPrompt(); break;
      // Clear is the only way out of the loop.
      case KEY_CLEAR: return 0;
      case KEY_INC:
        if (!bCountView) ulEntry = (ulEntry + 1) % ERROR_HIST_RECORDS;
        break;
      case KEY_DEC:
        // Adding the count before subtracting keeps the unsigned index from going below zero, so
        // Dec from 0 reaches the last entry. In the count view Inc and Dec do nothing.
        if (!bCountView) ulEntry = (ulEntry + ERROR_HIST_RECORDS - 1) % ERROR_HIST_RECORDS;
        break;
      default: break;
    }
  }
}
