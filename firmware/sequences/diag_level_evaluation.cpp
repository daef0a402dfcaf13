// The auto-diagnosis's level evaluation: every sensor whose high and low
// levels are both in gets its three record bytes; a gap of at least 29
// saves the middle as its new slice, a smaller one fails the run. Then
// the colour sensors' barcode means (colour-sensor ribbon control) or the
// mark sensors (mark-sensor ribbon control).
#include "firmware/control/app_startup.h"
#include "firmware/devices/parameter.h"
#include "firmware/devices/settings.h"
#include "firmware/hal/kernel.h"
#include "firmware/sequences/auto_diagnosis.h"
#include "firmware/sequences/diag_level_tables.h"

using namespace diaglevels;

namespace {

struct Levels {
  int32_t lHigh;
  int32_t lLow;
  int32_t lMid;
};

// The record bytes written; true when the gap passes.
bool Record(uint32_t ulHigh, uint32_t ulLow, uint32_t ulRecordByte, Levels* pLevels) {
  pLevels->lHigh = static_cast<uint8_t>(ulHigh);
  pLevels->lLow = static_cast<uint8_t>(ulLow);
  pLevels->lMid = (pLevels->lHigh + pLevels->lLow) / 2;
  g_ucDiagResults[ulRecordByte] = static_cast<uint8_t>(pLevels->lHigh);
  g_ucDiagResults[ulRecordByte + 1] = static_cast<uint8_t>(pLevels->lLow);
  g_ucDiagResults[ulRecordByte + 2] = static_cast<uint8_t>(pLevels->lMid);
  return pLevels->lHigh - pLevels->lLow >= static_cast<int32_t>(DIAG_LEVEL_GAP);
}

void SaveSlice(CParameter* pSlice, int32_t lMid, const char* pszLog) {
  pSlice->SetValue(lMid);
  syslog(LOG_EMERG, pszLog, SettingValue(*pSlice));
}

bool TakePending(uint32_t ulBit) {
  if ((g_ulDiagLevelPending & ulBit) == 0) return false;
  g_ulDiagLevelPending &= ~ulBit;
  return true;
}

void BarcodeMean(uint32_t ulBit, uint32_t ulHighByte) {
  if (!TakePending(ulBit)) return;
  const uint32_t ulSum = static_cast<uint32_t>(g_ucDiagResults[ulHighByte]) + g_ucDiagResults[ulHighByte + 1];
  g_ucDiagResults[ulHighByte + 2] = static_cast<uint8_t>(ulSum / 2);
}

}  // namespace

int32_t EvaluateSensorLevels() {
  int32_t lResult = 0;
  const bool bColorSensors = g_ucRibbonControlType != 0;
  for (uint32_t i = 0; i < DIAG_PAPER_SENSORS; ++i) {
    const PaperSensorRow& row = kPaperSensors[i];
    if (row.bRibbonControlOnly && !bColorSensors) continue;
    if (!TakePending(row.ulBit)) continue;
    Levels levels{};
    if (Record(g_aulDiagPaperHigh[i], g_aulDiagPaperLow[i], row.ulRecordByte, &levels)) {
      SaveSlice(row.pSlice, levels.lMid, row.pszOkLog);
      continue;
    }
    syslog(LOG_EMERG, row.pszNgLog, levels.lHigh - levels.lLow);
    if (row.bNgFails) lResult = -1;
  }

  if (bColorSensors) {
    BarcodeMean(DIAG_PENDING_COLOR_L, DIAG_BARCODE_HIGH_L);
    BarcodeMean(DIAG_PENDING_COLOR_R, DIAG_BARCODE_HIGH_R);
    return lResult;
  }
  for (uint32_t i = 0; i < DIAG_MARK_SENSORS; ++i) {
    const MarkSensorRow& row = kMarkSensors[i];
    if (!TakePending(MarkBit(i))) continue;
    Levels levels{};
    if (Record(g_aulDiagMarkHigh[i], g_aulDiagMarkLow[i], MarkRecordByte(i), &levels)) {
      SaveSlice(row.pSlice, levels.lMid, row.pszOkLog);
      continue;
    }
    syslog(LOG_EMERG, row.pszNgLog, levels.lHigh, levels.lLow, levels.lHigh - levels.lLow);
    lResult = -1;
  }
  return lResult;
}
