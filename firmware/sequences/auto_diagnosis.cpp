// The auto-diagnosis sequence: its entry and exit actions, the order of its
// tests as one step table, the result record's reset and the NG end that
// puts every slice setting of the start back.
#include "firmware/sequences/auto_diagnosis.h"

#include <initializer_list>

#include "firmware/control/app_startup.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/head_preheat.h"
#include "firmware/control/host_status_table.h"
#include "firmware/control/idle_supervisor.h"
#include "firmware/control/power_save.h"
#include "firmware/devices/chop_motor.h"
#include "firmware/devices/machine_actuators.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/panel_ports.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/mechanism/cis_load_tuning.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/event_actions.h"
#include "firmware/sequences/paper_sensor_levels.h"
#include "firmware/sequences/paper_sequence_support.h"
#include "firmware/service/service_menus.h"
#include "protocol/codes.h"

// Slice values captured at step 1000 by ResetDiagRecords, with index i belonging to
// kSavedSlices[i]; FailAutoDiag writes them back by the same index.
int32_t g_aulDiagSavedSlices[DIAG_SAVED_SLICES];

// Initialised by position, so the entries must follow the field order of AutoDiagOps; swapping two
// entries with the same signature would still compile.
const AutoDiagOps g_AutoDiagOps = {
    DiagTakeOutPaper,    DiagEnsureRibbons, MeasurePaperSensorLevels, DiagTakeOutRibbon,   MeasureMarkHighLevels,
    CheckKeyTest,        DiagCoverTest,     DiagHeadTest,             DiagReadThermistor,  DiagRibbonMotorTest,
    DiagFanTest,         DiagSetRibbon,     DiagSetPaper,             InitializeMecha,     RibbonSetupSequence,
    DiagSensorHighCheck, EvaluateSensorLevels,
};

namespace {

// The slices in the order they are saved and restored.
CParameter* const kSavedSlices[DIAG_SAVED_SLICES] = {
    &g_ParamSliceExitPrint, &g_ParamSlicePosition, &g_ParamSliceTopL,    &g_ParamSliceTopR,    &g_ParamSlicePaperPath,
    &g_ParamSlicePaperEnd,  &g_ParamSliceRMark1L,  &g_ParamSliceRMark2L, &g_ParamSliceRMark3L, &g_ParamSliceRMark4L,
    &g_ParamSliceRMark1R,   &g_ParamSliceRMark2R,  &g_ParamSliceRMark3R, &g_ParamSliceRMark4R,
};

// Cleared after every run of the action, whatever its result; ResetDiagRecords already clears all
// of them except EV_AUTO_DIAG at the start.
constexpr uint32_t kRunEvents[] = {EV_AUTO_DIAG, EV_INIT_RIBBON, EV_LOAD_PAPER, EV_RELOAD_PAPER2, EV_RELOAD_PAPER1};
// How long the OK or NG line stays shown before the run ends.
constexpr uint32_t kEndWaitMs = 2000;
// The on-time handed to each motor and fan test.
constexpr uint32_t kWatchMs = 3000;
constexpr uint32_t kSetupForDiagnosis = 2;
constexpr uint32_t kBothUnits = 3;
// The "Engine Version" for which the action skips the diagnosis and only clears EV_AUTO_DIAG.
constexpr int32_t kEngineWithoutDiagnosis = 1;
// From this "Engine Version" up, cover test 4 (step 2040) is skipped: engine 2 runs covers 3, 4, 5
// and engine 3 runs 3, 5.
constexpr int32_t kEngineWithoutPaperGuide = 3;

// Does nothing while no event manager is current.
void ClearEvent(uint32_t ulEvent) {
  if (g_pCurEventMng != nullptr) g_pCurEventMng->ClearEvent(ulEvent);
}

// False when no event manager is current, because ulSet then stays 0.
bool EventSet(uint32_t ulEvent) {
  uint32_t ulSet = 0;
  if (g_pCurEventMng != nullptr) g_pCurEventMng->TestEvent(ulEvent, &ulSet);
  return ulSet != 0;
}

// The watched outputs of steps 3310-3610: line, and a motor or a fan.
struct WatchRow {
  // The step that shows pszLine; the test itself runs at ulStep + 10.
  uint32_t ulStep;
  const char* pszLine;
  // A non-null pMotor selects the motor test; otherwise pFan goes to the fan test.
  CChopMotor* pMotor;
  CFanCrutch* pFan;
};
// Each row takes two steps, and the rows run in table order: 3300 shows "RibRvsMotorL    ", 3310
// runs that motor for kWatchMs, then 3320 follows; the last row's test step leads to
// kAfterWatched.
const WatchRow kWatched[] = {
    {3300, "RibRvsMotorL    ", &g_ChopMotorRibSrcL, nullptr}, {3320, "RibRvsMotorR    ", &g_ChopMotorRibSrcR, nullptr},
    {3500, "Head Fan L      ", nullptr, &g_FanHeadL},         {3520, "Side Fan L      ", nullptr, &g_FanSideL},
    {3540, "Head Fan R      ", nullptr, &g_FanHeadR},         {3560, "Side Fan R      ", nullptr, &g_FanSideR},
    {3580, "Motor Fan       ", nullptr, &g_FanStpMtr},        {3600, "PCB Fan         ", nullptr, &g_FanPcb},
};
constexpr uint32_t kWatchedCount = sizeof(kWatched) / sizeof(kWatched[0]);
// The step after the last watched test, which sets the ribbon.
constexpr uint32_t kAfterWatched = 4000;

struct ThermistorRow {
  uint32_t ulStep;
  CAnalogSensor* pSensor;
  // The record byte that receives the reading, handed on to pfnReadThermistor.
  uint32_t ulByte;
  uint32_t ulNext;
};
// Chains 3100 through 3250 and then to 3300, the first watched row; these steps show nothing, so
// "Check Thermistor" from step 3000 stays up for all four readings.
const ThermistorRow kThermistors[] = {
    {3100, &g_AdEnvTherm, DIAG_THERM_AMBIENT, 3150},
    {3150, &g_AdHThermL, DIAG_THERM_HEAD_L, 3200},
    {3200, &g_AdHThermR, DIAG_THERM_HEAD_R, 3250},
    {3250, &g_AdEnvHumid, DIAG_HUMIDITY, 3300},
};

// The watched-output and thermistor steps, from their tables: the next
// step, or 0 when ulStep is none of them.
uint32_t TableStep(SeqStepState& s, uint32_t ulMask, const AutoDiagOps& ops) {
  // Thermistor rows are matched first; a hit stores the reading's result in s.lResult.
  for (const ThermistorRow& row : kThermistors) {
    if (row.ulStep != s.ulStep) continue;
    s.lResult = ops.pfnReadThermistor(row.pSensor, row.ulByte, ulMask);
    return row.ulNext;
  }
  for (uint32_t i = 0; i < kWatchedCount; ++i) {
    const WatchRow& row = kWatched[i];
    // The step after this row's test: the next row's display step, or kAfterWatched for the last
    // row.
    const uint32_t ulNext = i + 1 < kWatchedCount ? kWatched[i + 1].ulStep : kAfterWatched;
    // A display step runs no test, so s.lResult keeps the previous step's value.
    if (row.ulStep == s.ulStep) {
      paperseq::ShowLine(row.pszLine);
      return row.ulStep + 10;
    }
    // Neither the display step nor the test step of this row.
    if (row.ulStep + 10 != s.ulStep) continue;
    s.lResult = row.pMotor != nullptr ? ops.pfnRibbonMotorTest(row.pMotor, kWatchMs, ulMask)
                                      : ops.pfnFanTest(row.pFan, kWatchMs, ulMask);
    return ulNext;
  }
  // Not a table step; the caller turns 0 into an error with result -1.
  return 0;
}

}  // namespace

// Must run before any step that changes a slice, because this snapshot is what an NG end restores;
// the zeroed record leaves 0 in the bytes of tests that are never reached.
int32_t ResetDiagRecords() {
  for (uint8_t& ucByte : g_ucDiagResults) ucByte = 0;
  for (uint32_t i = 0; i < DIAG_SAVED_SLICES; ++i) g_aulDiagSavedSlices[i] = SettingValue(*kSavedSlices[i]);
  // EV_AUTO_DIAG stays set here; the action clears it after the run.
  for (uint32_t ulEvent : {EV_INIT_RIBBON, EV_LOAD_PAPER, EV_RELOAD_PAPER2, EV_RELOAD_PAPER1}) ClearEvent(ulEvent);
  return 0;
}

int32_t FailAutoDiag() {
  paperseq::ShowLine("AutoDiag NG.    ");
  // Uses SetValue, not SetValueNoSave, so slices the evaluation saved are put back in EEPROM as
  // well.
  for (uint32_t i = 0; i < DIAG_SAVED_SLICES; ++i) kSavedSlices[i]->SetValue(g_aulDiagSavedSlices[i]);
  return 0;
}

// Zeroes the colour calibration words before the ribbon setup at 4710, so any word not written
// after that reads 0 at 4730.
void ClearCalibrationLevels() {
  for (uint32_t& ulLevel : g_aulDiagColorCal) ulLevel = 0;
}

int32_t StoreCalibrationLevels() {
  for (uint32_t i = 0; i < DIAG_COLOR_CAL_WORDS / 2; ++i) {
    // Word i goes to unit L and word 8 + i to unit R, each divided by 4 into a byte: 403 gives 100
    // and 1023 gives 255, while a word above 1023 wraps in the cast (1024 gives 0).
    g_ucDiagResults[DIAG_COLOR_CAL_L + i] = static_cast<uint8_t>(g_aulDiagColorCal[i] >> 2);
    g_ucDiagResults[DIAG_COLOR_CAL_R + i] = static_cast<uint8_t>(g_aulDiagColorCal[8 + i] >> 2);
  }
  // Each mean pairs the readings of two panels of the same colour channel.
  constexpr uint32_t kPairs[4][2] = {{1, 2}, {3, 4}, {4, 6}, {7, 0}};
  // The means read the record bytes already stored, so they run after both units' readings; each
  // unit's four means go to bytes base + 8 to base + 11.
  for (uint32_t ulBase : {static_cast<uint32_t>(DIAG_COLOR_CAL_L), static_cast<uint32_t>(DIAG_COLOR_CAL_R)}) {
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t ulSum = static_cast<uint32_t>(g_ucDiagResults[ulBase + kPairs[k][0]]) +
                             static_cast<uint32_t>(g_ucDiagResults[ulBase + kPairs[k][1]]);
      // Unit L with bytes 1 and 2 at 100 and 202 gives 302 >> 1 = 151; two bytes sum to at most
      // 510, so the mean always fits a byte.
      g_ucDiagResults[ulBase + 8 + k] = static_cast<uint8_t>(ulSum >> 1);
    }
  }
  return 0;
}

// Runs one step per pass: the case does its work and picks ulNext, and StepAdvance then moves to
// that step or, as the tests show for results 1 and -1, to SEQ_STEP_ERROR.
int32_t AutoDiagnosisWith(uint32_t ulMask, const AutoDiagOps& ops) {
  // Read once; a nonzero type skips the mark high check (1600) and runs cover test 2 instead of 1.
  const bool bColorRibbon = g_ucRibbonControlType != 0;
  const int32_t lEngine = SettingValue(g_ParamEngineVersion);
  SeqStepState s{0, 1000, 0};
  bool bDone = false;
  while (!bDone) {
    // Set before the switch, so the loop ends only after one full pass at SEQ_STEP_END,
    // StepAdvance included.
    bDone = s.ulStep == SEQ_STEP_END;
    uint32_t ulNext = SEQ_STEP_END;
    switch (s.ulStep) {
      // The first step, so the slice snapshot exists before anything can fail.
      case 1000: s.lResult = ResetDiagRecords(); ulNext = 1010; break;
      case 1010: s.lResult = g_PreheatBoth.Reset(); ulNext = 1100; break;
      case 1100: s.lResult = ops.pfnTakeOutPaper(ulMask); ulNext = 1200; break;
      case 1200: s.lResult = ops.pfnEnsureRibbons(DIAG_RIBBON_PROMPT_8X10, ulMask); ulNext = 1500; break;
      case 1500:
        paperseq::ShowLine("Sensor Low Check");
        // The low levels go to g_aulDiagPaperLow, measured after the paper was taken out at 1100.
        s.lResult = ops.pfnMeasurePaperLevels(g_aulDiagPaperLow, ulMask);
        ulNext = 1510;
        break;
      case 1510: s.lResult = ops.pfnTakeOutRibbon(ulMask); ulNext = bColorRibbon ? 1800 : 1600; break;
      case 1600:
        paperseq::ShowLine("Mark High Check ");
        s.lResult = ops.pfnMeasureMarkHighLevels(g_aulDiagMarkHigh, ulMask);
        ulNext = 1800;
        break;
      case 1800: s.lResult = ops.pfnCheckKeyTest(); ulNext = 2000; break;
      // For example, colour control on engine 5 runs covers 0, 2, 3, 5, and mark control on engine
      // 2 runs 0, 1, 3, 4, 5.
      case 2000: s.lResult = ops.pfnCoverTest(0, ulMask); ulNext = bColorRibbon ? 2020 : 2010; break;
      case 2010: s.lResult = ops.pfnCoverTest(1, ulMask); ulNext = 2030; break;
      case 2020: s.lResult = ops.pfnCoverTest(2, ulMask); ulNext = 2030; break;
      case 2030:
        s.lResult = ops.pfnCoverTest(3, ulMask);
        ulNext = lEngine < kEngineWithoutPaperGuide ? 2040 : 2050;
        break;
      case 2040: s.lResult = ops.pfnCoverTest(4, ulMask); ulNext = 2050; break;
      case 2050: s.lResult = ops.pfnCoverTest(5, ulMask); ulNext = 2500; break;
      case 2500: s.lResult = ops.pfnHeadTest(0, ulMask); ulNext = 2510; break;
      case 2510: s.lResult = ops.pfnHeadTest(1, ulMask); ulNext = 3000; break;
      // Only shows the line; steps 3100 to 3610 go through TableStep in the default case.
      case 3000: paperseq::ShowLine("Check Thermistor"); ulNext = 3100; break;
      // Reached from the last watched test through kAfterWatched.
      case 4000: s.lResult = ops.pfnSetRibbon(DIAG_RIBBON_PROMPT_8X10, ulMask); ulNext = 4100; break;
      case 4100: g_ulRibbonCheckPending = kBothUnits; ulNext = 4200; break;
      case 4200: s.lResult = ops.pfnSetPaper(ulMask); ulNext = 4500; break;
      case 4500:
        // From here on an open cover ends the run: the covers still open
        // raise their errors again and ask for the mechanism initialisation.
        ulMask |= SEQ_CHECK_COVERS;
        for (uint32_t ulIndex : seqerr::kCoverIndexes) g_ErrorMng.ClearError(ulIndex);
        CheckAbort(ulMask);
        ulNext = 4600;
        break;
      // The mechanism initialisation runs only while EV_INIT_MECHA is set.
      case 4600: ulNext = EventSet(EV_INIT_MECHA) ? 4610 : 4700; break;
      case 4610: s.lResult = ops.pfnInitializeMecha(); ulNext = 4700; break;
      case 4700: ClearCalibrationLevels(); ulNext = 4710; break;
      case 4710:
        g_ulUnitsPrinted = kBothUnits;
        g_ulCisTunedAtLoad = 0;
        // EvaluateSensorLevels at 4720 works through the bits of g_ulDiagLevelPending, so they
        // start empty here.
        g_ulDiagLevelPending = 0;
        s.lResult = ops.pfnRibbonSetup(kSetupForDiagnosis);
        ulNext = 4712;
        break;
      case 4712: s.lResult = ops.pfnSensorHighCheck(ulMask); ulNext = 4720; break;
      // A -1 here ends the run after every test has run, and the NG end then undoes the slices the
      // evaluation saved.
      case 4720: s.lResult = ops.pfnEvaluateLevels(); ulNext = 4730; break;
      case 4730: s.lResult = StoreCalibrationLevels(); ulNext = 5000; break;
      case 5000:
        // Reached only when every step passed; on an NG end these bytes stay 0 from the reset.
        for (uint32_t i = 0; i < DIAG_END_TEST_COUNT; ++i) g_ucDiagResults[DIAG_END_TESTS + i] = 1;
        ulNext = 6000;
        break;
      case 6000:
        // The only place the pass byte is set.
        g_ucDiagResults[DIAG_PASSED] = 1;
        paperseq::ShowLine("AutoDiag OK!    ");
        // The wait's result is not checked; the run ends either way.
        SeqWaitMs(kEndWaitMs, SEQ_CHECK_HOST);
        ulNext = SEQ_STEP_END;
        break;
      case SEQ_STEP_ERROR:
        // s.lResult is left alone, so the run returns the failing step's result (1 for an operator
        // cancel) rather than FailAutoDiag's 0.
        FailAutoDiag();
        SeqWaitMs(kEndWaitMs, SEQ_CHECK_HOST);
        ulNext = SEQ_STEP_END;
        break;
      case SEQ_STEP_END: ulNext = SEQ_STEP_END; break;
      default:
        ulNext = TableStep(s, ulMask, ops);
        // An unknown step ends the run as an error with -1.
        if (ulNext == 0) {
          s.lResult = -1;
          ulNext = SEQ_STEP_ERROR;
        }
        break;
    }
    StepAdvance(s, ulNext, SEQ_STEP_ERROR, ulMask);
  }
  return s.lResult;
}

int32_t AutoDiagnosis(uint32_t ulMask) { return AutoDiagnosisWith(ulMask, g_AutoDiagOps); }

// On "Engine Version" 1 nothing but EV_AUTO_DIAG is touched, so the status, the errors and the
// other events stay as they were.
int32_t RunAutoDiagActionWith(const AutoDiagOps& ops) {
  if (SettingValue(g_ParamEngineVersion) == kEngineWithoutDiagnosis) {
    ClearEvent(EV_AUTO_DIAG);
    return 0;
  }
  // Stays at paper loading after the run; nothing here sets it back.
  SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_PAPER_LOADING, 1);
  g_ErrorMng.ClearError(erridx::kPaperEmpty);
  // The cover-open power-save output is off for the whole run and is set again afterwards,
  // whatever the result.
  g_PortCoverOpenPowerSave.Clear();
  // The cover request goes to 0 only when a front-cover error was raised.
  if (IsErrorRaised(seqerr::kFrontCover)) {
    g_ErrorMng.ClearError(seqerr::kFrontCover);
    g_PowerSave.SetCoverRequest(0);
  }
  // Starts with the host check only; the sequence adds the cover check itself from step 4500.
  const int32_t lResult = AutoDiagnosisWith(SEQ_CHECK_HOST, ops);
  g_PortCoverOpenPowerSave.Set();
  // Cleared whatever the result, so an NG run leaves no load or ribbon request pending.
  for (uint32_t ulEvent : kRunEvents) ClearEvent(ulEvent);
  g_IdleSupervisor.ClearCoverOpenedFlag();
  g_IdleSupervisor.StartMenuKeyGuard();
  return lResult;
}

int32_t RunAutoDiagAction() { return RunAutoDiagActionWith(g_AutoDiagOps); }
