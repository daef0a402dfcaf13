// The auto-diagnosis's level measurements: the paper sensors without paper
// (low pass, temporary slices above the level) and with it (high pass, the
// current unit's sensors), the mark sensors without ribbon (temporary
// slices below the level) and with a ribbon running past them.
#include "firmware/control/app_startup.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/hal/kernel.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/auto_diagnosis.h"
#include "firmware/sequences/diag_level_tables.h"
#include "firmware/sequences/mark_low_levels.h"
#include "firmware/sequences/paper_sensor_levels.h"

namespace diaglevels {

// Row i belongs to entry i of g_aulDiagPaperHigh and g_aulDiagPaperLow. EvaluateSensorLevels walks
// this table in the same order.
const PaperSensorRow kPaperSensors[DIAG_PAPER_SENSORS] = {
    {&g_AdExitPrint, &g_ParamSliceExitPrint, DIAG_PENDING_EXIT_PRINT, DIAG_LEVEL_EXIT_PRINT, false, true, false,
     "[AutoDiag] SlvTemp ExitPrint = %d ", "[AutoDiag] Slv ExitPrint = %d ", "[AutoDiag] Slv ExitPrint NG (H-L=%d) "},
    {&g_AdPosition, &g_ParamSlicePosition, DIAG_PENDING_POSITION, DIAG_LEVEL_POSITION, false, false, true,
     "[AutoDiag] SlvTemp PrintPosi = %d ", "[AutoDiag] Slv PrintPosi = %d ", "[AutoDiag] Slv PrintPosi NG (H-L=%d) "},
    {&g_AdTopL, &g_ParamSliceTopL, DIAG_PENDING_TOP_L, DIAG_LEVEL_TOP_L, false, false, true,
     "[AutoDiag] SlvTemp PaperTopL = %d ", "[AutoDiag] Slv PaperTopL = %d ", "[AutoDiag] Slv PaperTopL NG (H-L=%d) "},
    {&g_AdTopR, &g_ParamSliceTopR, DIAG_PENDING_TOP_R, DIAG_LEVEL_TOP_R, true, false, true,
     "[AutoDiag] SlvTemp PaperTopR = %d ", "[AutoDiag] Slv PaperTopR = %d ", "[AutoDiag] Slv PaperTopR NG (H-L=%d) "},
    {&g_AdPaperPath, &g_ParamSlicePaperPath, DIAG_PENDING_PAPER_PATH, DIAG_LEVEL_PAPER_PATH, false, false, true,
     "[AutoDiag] SlvTemp PaperPath = %d ", "[AutoDiag] Slv PaperPath = %d ", "[AutoDiag] Slv PaperPath NG (H-L=%d) "},
    {&g_AdPaperEmpty, &g_ParamSlicePaperEnd, DIAG_PENDING_PAPER_EMPTY, DIAG_LEVEL_PAPER_EMPTY, false, false, true,
     "[AutoDiag] SlvTemp PaperEmpty = %d ", "[AutoDiag] Slv PaperEmpty = %d ",
     "[AutoDiag] Slv PaperEmpty NG (H-L=%d) "},
};

// Rows 0 to 3 are unit L and rows 4 to 7 are unit R, each in mark order. MeasureMarkLowLevels
// picks its pair by these indexes.
const MarkSensorRow kMarkSensors[DIAG_MARK_SENSORS] = {
    {&g_AdRMark1L, &g_ParamSliceRMark1L, "[AutoDiag] SlvTemp RibMark1-L = %d ", "[AutoDiag] Slv RibMark1 L = %d ",
     "[AutoDiag] Slv RibMark1 L NG (H(%d)-L(%d)=%d) "},
    {&g_AdRMark2L, &g_ParamSliceRMark2L, "[AutoDiag] SlvTemp RibMark2-L = %d ", "[AutoDiag] Slv RibMark2 L = %d ",
     "[AutoDiag] Slv RibMark2 L NG (H(%d)-L(%d)=%d) "},
    {&g_AdRMark3L, &g_ParamSliceRMark3L, "[AutoDiag] SlvTemp RibMark3-L = %d ", "[AutoDiag] Slv RibMark3 L = %d ",
     "[AutoDiag] Slv RibMark3 L NG (H(%d)-L(%d)=%d) "},
    {&g_AdRMark4L, &g_ParamSliceRMark4L, "[AutoDiag] SlvTemp RibMark4-L = %d ", "[AutoDiag] Slv RibMark4 L = %d ",
     "[AutoDiag] Slv RibMark4 L NG (H(%d)-L(%d)=%d) "},
    {&g_AdRMark1R, &g_ParamSliceRMark1R, "[AutoDiag] SlvTemp RibMark1-R = %d ", "[AutoDiag] Slv RibMark1 R = %d ",
     "[AutoDiag] Slv RibMark1 R NG (H(%d)-L(%d)=%d) "},
    {&g_AdRMark2R, &g_ParamSliceRMark2R, "[AutoDiag] SlvTemp RibMark2-R = %d ", "[AutoDiag] Slv RibMark2 R = %d ",
     "[AutoDiag] Slv RibMark2 R NG (H(%d)-L(%d)=%d) "},
    {&g_AdRMark3R, &g_ParamSliceRMark3R, "[AutoDiag] SlvTemp RibMark3-R = %d ", "[AutoDiag] Slv RibMark3 R = %d ",
     "[AutoDiag] Slv RibMark3 R NG (H(%d)-L(%d)=%d) "},
    {&g_AdRMark4R, &g_ParamSliceRMark4R, "[AutoDiag] SlvTemp RibMark4-R = %d ", "[AutoDiag] Slv RibMark4 R = %d ",
     "[AutoDiag] Slv RibMark4 R NG (H(%d)-L(%d)=%d) "},
};

// Sets the value without saving it, then returns it read back, so the log shows the value the
// parameter actually holds.
int32_t SetTemporarySlice(CParameter* pSlice, int32_t lValue) {
  pSlice->SetValueNoSave(lValue);
  return SettingValue(*pSlice);
}

}  // namespace diaglevels

using namespace diaglevels;

namespace {

// Four samples taken 100 ms apart make one level.
constexpr uint32_t kSamples = 4;
constexpr uint32_t kSampleGapMs = 100;

// One sensor sampled into its entry; the temporary slice set and logged
// when a margin is given (+29 above a low level, -29 below a high one).
int32_t MeasureOne(CAnalogSensor* pSensor, uint32_t* pulLevel, CParameter* pSlice, int32_t lMargin,
                   const char* pszLog, uint32_t ulMask) {
  const int32_t lResult = SampleAdLevel(pSensor, pulLevel, ulMask);
  // A null slice, as in the paper sensors' high pass, leaves only the level stored.
  if (lResult != 0 || pSlice == nullptr) return lResult;
  // For a low level of 100, the paper sensors' temporary slice is 100 + 29 = 129. For a mark
  // sensor high level of 200, it is 200 - 29 = 171.
  const int32_t lSlice = SetTemporarySlice(pSlice, static_cast<int32_t>(*pulLevel) + lMargin);
  syslog(LOG_EMERG, pszLog, lSlice);
  return 0;
}

}  // namespace

// Each raw read is divided by 4 before it is added. For example, reads of 400, 404, 408 and 412
// give 100 + 101 + 102 + 103 = 406, and 406 / 4 = 101.
int32_t SampleAdLevel(CAnalogSensor* pSensor, uint32_t* pulLevel, uint32_t ulMask) {
  uint32_t ulSum = 0;
  int32_t lResult = 0;
  for (uint32_t i = 0; i < kSamples; ++i) {
    uint32_t ulRaw = 0;
    pSensor->Read(&ulRaw);
    ulSum += ulRaw / 4;
    lResult = SeqWaitMs(kSampleGapMs, ulMask);
  }
  *pulLevel = ulSum / kSamples;
  return lResult;
}

int32_t MeasurePaperSensorLevels(uint32_t* pulLevels, uint32_t ulMask) {
  // Low or high pass is decided by pointer identity alone.
  const bool bLowPass = pulLevels == g_aulDiagPaperLow;
  const bool bUnitR = g_ulCurrentUnit != 0;
  for (uint32_t i = 0; i < DIAG_PAPER_SENSORS; ++i) {
    const PaperSensorRow& row = kPaperSensors[i];
    // Rows marked ribbon-control-only are skipped while g_ucRibbonControlType is 0, in both
    // passes.
    if (row.bRibbonControlOnly && g_ucRibbonControlType == 0) continue;
    // The low pass measures every remaining row. The high pass measures only rows whose unit flag
    // matches the current unit.
    if (!bLowPass && row.bUnitR != bUnitR) continue;
    const int32_t lResult = MeasureOne(row.pSensor, &pulLevels[i], bLowPass ? row.pSlice : nullptr,
                                       static_cast<int32_t>(DIAG_LEVEL_GAP), row.pszTempLog, ulMask);
    if (lResult != 0) return lResult;
    // Pending bits are set only in the high pass, after each sensor succeeds. EvaluateSensorLevels
    // later takes and clears them.
    if (!bLowPass) g_ulDiagLevelPending |= row.ulBit;
  }
  return 0;
}

// All eight mark sensors are measured, each with a temporary slice set below its level.
int32_t MeasureMarkHighLevels(uint32_t* pulLevels, uint32_t ulMask) {
  for (uint32_t i = 0; i < DIAG_MARK_SENSORS; ++i) {
    const MarkSensorRow& row = kMarkSensors[i];
    const int32_t lResult = MeasureOne(row.pSensor, &pulLevels[i], row.pSlice,
                                       -static_cast<int32_t>(DIAG_LEVEL_GAP), row.pszTempLog, ulMask);
    if (lResult != 0) return lResult;
  }
  return 0;
}

int32_t MeasureMarkLowLevels(uint32_t* pulLevels, uint32_t ulPair, uint32_t ulMask) {
  // Unit L, pair 0 gives sensors 0 and 1, and pair 1 gives 2 and 3. Unit R gives 4 and 5, or 6 and
  // 7.
  const uint32_t ulFirst = (g_ulCurrentUnit != 0 ? 4 : 0) + (ulPair != 0 ? 2 : 0);
  for (uint32_t i = ulFirst; i < ulFirst + 2; ++i) {
    // No slice is set here; only the level is stored.
    const int32_t lResult = SampleAdLevel(kMarkSensors[i].pSensor, &pulLevels[i], ulMask);
    if (lResult != 0) return lResult;
    // A failure stops the loop, but the bits of sensors already measured stay set.
    g_ulDiagLevelPending |= MarkBit(i);
  }
  return 0;
}
