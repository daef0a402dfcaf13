/*
 * Keeps the raised errors as a bitmap of 16-bit error indices, plus a summary bitmap with one bit
 * for each 32-bit word that is not zero, and turns the lowest raised index into the LCD's status
 * line and the host's status items. SetError admits only indices that have a row in g_ErrorTable,
 * and ClearError keeps each summary bit in step with its word. DrawStatusLine reads the current
 * event state: a ready state draws the ready line, and any other state draws the lowest error's
 * row.
 */
#include "firmware/control/error_manager.h"

#include <cstdio>

#include "firmware/control/error_history.h"
#include "firmware/control/event_states.h"
#include "firmware/control/host_status_table.h"
#include "firmware/control/lcd.h"
#include "firmware/control/power_save.h"
#include "firmware/devices/settings.h"
#include "firmware/printengine/media_config.h"
#include "firmware/sequences/event_actions.h"
#include "protocol/codes.h"

CErrorMng g_ErrorMng;

namespace {

constexpr uint32_t kLine = 16;

// The ready line by "Ribbon Status" (rows) and media size 1 and 2.
constexpr const char* kReadyText = "Ready           ";
constexpr const char* kMediaLines[4][2] = {
    {"8x10 YMC-YMC    ", "8x12 YMC-YMC    "},
    {"8x10 YMC-SP     ", "8x12 YMC-SP     "},
    {"8x10 YMC-***    ", "8x12 YMC-***    "},
    {"8x10 ***-YMC    ", "8x12 ***-YMC    "},
};

const char* ReadyLine(int32_t lRibbonStatus, uint32_t ulMediaSize) {
  // Any ribbon status or media size outside those ranges falls back to the plain ready text
  // instead of indexing past the table.
  if (lRibbonStatus < 0 || lRibbonStatus > 3 || ulMediaSize < 1 || ulMediaSize > 2) return kReadyText;
  return kMediaLines[lRibbonStatus][ulMediaSize - 1];
}

// The sorter's own texts by sub-code.
struct SorterText {
  uint32_t ulSubCode;
  const char* pszText;
};
constexpr SorterText kSorterTexts[] = {
    {1, "SORTER FULL     "},
    {2, "SRTR PAPER JAM  "},
    {3, "CAB DOOR OPEN   "},
};
constexpr uint32_t kSorterErrorFirst = 0x20;
constexpr uint32_t kSorterErrorLast = 0x24;

bool IsReadyState(const CEventMng* pState) {
  return pState == &g_EventMngReadyA || pState == &g_EventMngReadyB || pState == &g_EventMngReadyC;
}

int32_t SetItemsAndNotify(uint32_t ulMajor, uint32_t ulMinor) {
  SetStatusItem(SI_ERROR_MAJOR, ulMajor, 0);
  SetStatusItem(SI_ERROR_MINOR, ulMinor, 0);
  return NotifyStatusChange();
}

template <class Match>
int32_t FindRow(ErrorInfo* pRow, Match match) {
  // A linear scan that stops at the end row; the first matching row wins, so the earlier of two
  // rows with the same key is returned.
  for (const ErrorInfo* p = g_ErrorTable; p->ulIndex != ERROR_TABLE_END; ++p) {
    if (match(*p)) {
      *pRow = *p;
      return 0;
    }
  }
  *pRow = ErrorInfo{};
  return -1;
}

}  // namespace

bool CErrorMng::IsSet(uint32_t ulIndex) const {
  ulIndex &= 0xFFFFu;
  return (m_aulBits[ulIndex >> 5] & (1u << (ulIndex & 31u))) != 0;
}

int32_t CErrorMng::SetError(uint32_t ulIndex) {
  ulIndex &= 0xFFFFu;
  // A second raise of an index already set returns 0 without touching the history, so an error is
  // recorded only on its first raise after a clear.
  if (ulIndex == kNoIndex || IsSet(ulIndex)) return 0;
  ErrorInfo row;
  // An index without a row would select a state whose line cannot be
  // drawn: it is refused and nothing is raised.
  if (FindByIndex(ulIndex, &row) != 0) return -1;
  m_aulBits[ulIndex >> 5] |= 1u << (ulIndex & 31u);
  // The summary bit is the word number (index >> 5) split the same way: index 0x1500 sits in word
  // 168, which is bit 8 of summary word 5.
  m_aulWordsInUse[ulIndex >> 10] |= 1u << ((ulIndex >> 5) & 31u);
  if (row.ulCode != 0 && row.ulHistory != 0 && g_ErrorHist.Add(static_cast<uint16_t>(row.ulCode)) != 0) return -2;
  return 0;
}

int32_t CErrorMng::ClearError(uint32_t ulIndex) {
  ulIndex &= 0xFFFFu;
  m_aulBits[ulIndex >> 5] &= ~(1u << (ulIndex & 31u));
  // The summary bit is cleared only once no other index of the same word is still set.
  if (m_aulBits[ulIndex >> 5] == 0) m_aulWordsInUse[ulIndex >> 10] &= ~(1u << ((ulIndex >> 5) & 31u));
  return 0;
}

int32_t CErrorMng::IsErrorSet(uint32_t ulIndex, uint32_t* pulFlag) const {
  *pulFlag = IsSet(ulIndex) ? 1 : 0;
  return 0;
}

namespace {
// The lowest set bit of a word that is not 0.
uint32_t LowestBit(uint32_t ulWord) {
  uint32_t b = 0;
  while ((ulWord & (1u << b)) == 0) ++b;
  return b;
}
}  // namespace

int32_t CErrorMng::LowestActiveError(int32_t* plIndex) const {
  for (uint32_t s = 0; s < kWords / 32; ++s) {
    if (m_aulWordsInUse[s] == 0) continue;
    // Summary word 5 with lowest bit 8 gives word 168, and if that word's lowest bit is 3 the
    // index is 168 * 32 + 3 = 5379, the most important raised error.
    const uint32_t w = s * 32 + LowestBit(m_aulWordsInUse[s]);
    *plIndex = static_cast<int32_t>(w * 32 + LowestBit(m_aulBits[w]));
    return 0;
  }
  *plIndex = -1;
  return -1;
}

bool CErrorMng::AnyInWords(uint32_t ulFirstWord, uint32_t ulLastWord) const {
  for (uint32_t w = ulFirstWord; w <= ulLastWord; ++w) {
    if (m_aulBits[w] != 0) return true;
  }
  return false;
}

int32_t CErrorMng::FindByIndex(uint32_t ulIndex, ErrorInfo* pRow) {
  return FindRow(pRow, [ulIndex](const ErrorInfo& r) { return r.ulIndex == ulIndex; });
}

int32_t CErrorMng::FindByCode(uint32_t ulCode, ErrorInfo* pRow) {
  return FindRow(pRow, [ulCode](const ErrorInfo& r) { return r.ulCode == ulCode; });
}

int32_t CErrorMng::ClearAllJams() {
  for (uint32_t i = erridx::kJamFirst; i <= erridx::kJamLast; ++i) ClearError(i);
  return 0;
}

int32_t CErrorMng::IsAnyJamSet() const {
  // The jams fill whole words but for the family's last number.
  static_assert(erridx::kJamFirst % 32 == 0 && erridx::kJamLast % 32 == 30, "the jams' words");
  constexpr uint32_t kLastWord = erridx::kJamLast >> 5;
  // Words 0xA8 to 0xAE are tested whole; in word 0xAF the mask keeps bits 0-30 (0x15E0-0x15FE) and
  // drops bit 31, the family's last number 0x15FF.
  if (AnyInWords(erridx::kJamFirst >> 5, kLastWord - 1)) return 1;
  return (m_aulBits[kLastWord] & 0x7FFFFFFFu) != 0 ? 1 : 0;
}

int32_t CErrorMng::SetErrorUnlessJam(uint32_t ulIndex) {
  // While any jam is raised a new one is refused with -1, so the first jam stays the one shown.
  if (ulIndex < erridx::kJamFirst || ulIndex > erridx::kJamRange) return -2;
  if (IsAnyJamSet() != 0) return -1;
  return SetError(ulIndex);
}

int32_t CErrorMng::SetSubCode(uint32_t ulValue) {
  m_ulSubCode = ulValue;
  return 0;
}

int32_t CErrorMng::GetSubCode(uint32_t* pulValue) const {
  *pulValue = m_ulSubCode;
  return 0;
}

int32_t CErrorMng::ClearSubCode() {
  m_ulSubCode = 0;
  return 0;
}

int32_t CErrorMng::DrawReadyLine() {
  g_ulUnitsPrinted = 0;
  m_ulCodeMajor = 0;
  m_ulCodeMinor = 0;
  // In ReadyB the LCD line and the printer-state item stay as they are; only the error items are
  // zeroed and sent.
  if (g_pCurEventMng != &g_EventMngReadyB) {
    uint32_t ulPowerSave = 0;
    g_PowerSave.GetState(&ulPowerSave);
    if (g_pCurEventMng == &g_EventMngReadyC && ulPowerSave == POWER_SAVE_ON) {
      g_Lcd.WriteText("Power Save      ", 0, kLine);
    } else {
      uint32_t ulMediaSize = 0;
      g_MediaConfig.GetMediaSize(&ulMediaSize);
      g_Lcd.WriteText(ReadyLine(SettingValue(g_ParamRibbonStatus), ulMediaSize), 0, kLine);
    }
    SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_READY, 0);
  }
  return SetItemsAndNotify(0, 0);
}

int32_t CErrorMng::DrawStatusLine() {
  if (IsReadyState(g_pCurEventMng)) return DrawReadyLine();
  int32_t lIndex = -1;
  LowestActiveError(&lIndex);
  ErrorInfo row;
  // With no raised error, or with an index that has no row, the call returns -1 and leaves the LCD
  // and the status items unchanged.
  if (lIndex < 0 || FindByIndex(static_cast<uint32_t>(lIndex), &row) != 0) return -1;
  // The code's high byte is the major code and its low byte the minor: code 0x1502 gives 0x15 and
  // 0x02.
  m_ulCodeMajor = row.ulCode >> 8;
  if (row.ulIndex == erridx::kPpaError) {
    m_ulCodeMinor = m_ulSubCode;
    DrawSorterError(row.pszText, m_ulSubCode);
  } else {
    m_ulCodeMinor = row.ulCode & 0xFFu;
    g_Lcd.WriteText(row.pszText, 0, kLine);
    if (HasErrorSuffix(row)) g_Lcd.WriteText(row.pszSuffix, ERROR_SUFFIX_COLUMN, 2);
  }
  SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_ERROR, 0);
  return SetItemsAndNotify(m_ulCodeMajor, m_ulCodeMinor);
}

int32_t CErrorMng::DrawSorterError(const char* pszText, uint32_t ulSubCode) {
  for (const SorterText& t : kSorterTexts) {
    if (t.ulSubCode == ulSubCode) return g_Lcd.WriteText(t.pszText, 0, kLine);
  }
  if (ulSubCode >= kSorterErrorFirst && ulSubCode <= kSorterErrorLast) {
    // Sub-codes 0x20-0x24 show the fixed 15 characters and then the sub-code's low hex digit in
    // column 15: sub-code 0x23 ends the line with 3.
    g_Lcd.WriteText("SORTER ERROR  2 ", 0, 15);
    const char acDigit[2] = {"0123456789abcdef"[ulSubCode & 0xFu], 0};
    return g_Lcd.WriteText(acDigit, 15, 1);
  }
  // Any other sub-code shows the row's first 13 characters with the sub-code right-aligned in the
  // last 3 columns, so sub-code 7 gives two blanks and then 7.
  g_Lcd.WriteText(pszText, 0, 13);
  char acNumber[12] = {};
  std::snprintf(acNumber, sizeof acNumber, "%3d", static_cast<int>(ulSubCode));
  return g_Lcd.WriteText(acNumber, 13, 3);
}
