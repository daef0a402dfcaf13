// The auto-diagnosis: an operator-guided self-test of the whole machine
// that walks him through taking media out, moving every cover, watching the
// heads, motors and fans, and setting media again, measures the paper,
// ribbon-mark and colour sensors with and without media, derives new slice
// levels from them and leaves the result record g_ucDiagResults for the
// host. One blocking step machine in the application task; every wait keeps
// the host served through the abort check.
#pragma once

#include <cstdint>

#include "firmware/sequences/sequence_words.h"

class CAnalogSensor;
class CChopMotor;
class CFanCrutch;

// The margin of the temporary slices and the smallest high-low gap that
// passes the evaluation.
constexpr uint32_t DIAG_LEVEL_GAP = 29;
// The fourteen slice settings the run changes and an NG end restores.
constexpr uint32_t DIAG_SAVED_SLICES = 14;
extern int32_t g_aulDiagSavedSlices[DIAG_SAVED_SLICES];

// What the sequence runs, one entry per test, so that a test can record the
// order; g_AutoDiagOps holds the real ones.
struct AutoDiagOps {
  int32_t (*pfnTakeOutPaper)(uint32_t ulMask);
  int32_t (*pfnEnsureRibbons)(uint32_t ulPrompt, uint32_t ulMask);
  int32_t (*pfnMeasurePaperLevels)(uint32_t* pulLevels, uint32_t ulMask);
  int32_t (*pfnTakeOutRibbon)(uint32_t ulMask);
  int32_t (*pfnMeasureMarkHighLevels)(uint32_t* pulLevels, uint32_t ulMask);
  int32_t (*pfnCheckKeyTest)();
  int32_t (*pfnCoverTest)(uint32_t ulTest, uint32_t ulMask);
  int32_t (*pfnHeadTest)(uint32_t ulUnit, uint32_t ulMask);
  int32_t (*pfnReadThermistor)(CAnalogSensor* pSensor, uint32_t ulByte, uint32_t ulMask);
  int32_t (*pfnRibbonMotorTest)(CChopMotor* pMotor, uint32_t ulMs, uint32_t ulMask);
  int32_t (*pfnFanTest)(CFanCrutch* pFan, uint32_t ulMs, uint32_t ulMask);
  int32_t (*pfnSetRibbon)(uint32_t ulPrompt, uint32_t ulMask);
  int32_t (*pfnSetPaper)(uint32_t ulMask);
  int32_t (*pfnInitializeMecha)();
  int32_t (*pfnRibbonSetup)(uint32_t ulMode);
  int32_t (*pfnSensorHighCheck)(uint32_t ulMask);
  int32_t (*pfnEvaluateLevels)();
};
extern const AutoDiagOps g_AutoDiagOps;

// The handler of EV_AUTO_DIAG with the operations given (RunAutoDiagAction
// passes the real ones): 0 when it did not run ("Engine Version" 1), else
// the sequence's result.
int32_t RunAutoDiagActionWith(const AutoDiagOps& ops);
// 0 passed, else the failing step's result (-1 abort or unknown step, 1
// operator cancel).
int32_t AutoDiagnosis(uint32_t ulMask);
int32_t AutoDiagnosisWith(uint32_t ulMask, const AutoDiagOps& ops);

// Record to 0, the fourteen slices saved, the load and ribbon events
// cleared.
int32_t ResetDiagRecords();
// "AutoDiag NG.    " and the saved slices written back (EEPROM too).
int32_t FailAutoDiag();
void ClearCalibrationLevels();
// Record bytes 75-98 from g_aulDiagColorCal.
int32_t StoreCalibrationLevels();

// ---- the single tests (0 passed, 1 operator cancel, else the failure) ----
constexpr uint32_t DIAG_RIBBON_PROMPT_8X10 = 1;
int32_t DiagTakeOutPaper(uint32_t ulMask);
int32_t DiagEnsureRibbons(uint32_t ulPrompt, uint32_t ulMask);
int32_t DiagSetRibbon(uint32_t ulPrompt, uint32_t ulMask);
int32_t DiagTakeOutRibbon(uint32_t ulMask);
// Tests 0-5 (front; upper and side L; exit tray with upper and side L;
// upper and side R; paper guide; paper cover); others run test 0.
int32_t DiagCoverTest(uint32_t ulTest, uint32_t ulMask);
int32_t DiagHeadTest(uint32_t ulUnit, uint32_t ulMask);
int32_t DiagReadThermistor(CAnalogSensor* pSensor, uint32_t ulByte, uint32_t ulMask);
int32_t DiagRibbonMotorTest(CChopMotor* pMotor, uint32_t ulMs, uint32_t ulMask);
int32_t DiagFanTest(CFanCrutch* pFan, uint32_t ulMs, uint32_t ulMask);
int32_t DiagSetPaper(uint32_t ulMask);
int32_t DiagSensorHighCheck(uint32_t ulMask);

// ---- levels ----
// Four readings / 4, 100 ms apart, averaged: the last wait's result.
int32_t SampleAdLevel(CAnalogSensor* pSensor, uint32_t* pulLevel, uint32_t ulMask);
// The mark sensors without ribbon, each slice set to level - 29 in RAM.
int32_t MeasureMarkHighLevels(uint32_t* pulLevels, uint32_t ulMask);
// High and low levels of every pending sensor into the record; the slices
// whose gap is at least 29 saved. 0, or -1 when a sensor failed.
int32_t EvaluateSensorLevels();

// ---- operator waits ----
class CDigitalSensor;
// The paper sensors' states as nibbles (Position << 4 .. PaperEmpty << 20);
// *ppszLabel becomes the "Jam: ..." text of the lowest one set (left as it
// was when none is).
int32_t ReadPaperSensorStates(uint32_t* pulWord, const char** ppszLabel);
// 0 once the sensor reads ulExpected, 1 when Clear is pressed first.
int32_t WaitSensorState(CDigitalSensor* pSensor, uint32_t ulExpected, uint32_t ulMask);
