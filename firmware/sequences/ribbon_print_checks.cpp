/*
 * Runs the ribbon checks done before printing on each unit the ribbon status uses. It reaches the
 * per-unit check through the swappable operation table, so tests can script that step. The idle
 * check moves 3/8 of a print's counts and stores the supply share, in tens of counts, in the
 * current unit's DonorKeep setting. The check before a print and the return read or zero that
 * setting, then wind the kept amount with the supply held. Each unit check sets the unit's bit in
 * g_ulRibbonCheckPending first and clears it only on success. The ribbon set-up's Flagged test
 * reads those same bits.
 */
#include "firmware/sequences/ribbon_print_checks.h"

#include "protocol/codes.h"

#include "firmware/control/engine_variant.h"
#include "firmware/control/event_set.h"
#include "firmware/control/host_status_table.h"
#include "firmware/control/app_startup.h"
#include "firmware/control/lcd.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/printengine/print_line.h"
#include "firmware/sequences/event_actions.h"
#include "firmware/sequences/ribbon_init.h"
#include "firmware/sequences/ribbon_sequence_calls.h"
#include "firmware/sequences/ribbon_sequence_helpers.h"
#include "firmware/sequences/ribbon_step_moves.h"
#include "firmware/sequences/ribbon_winding.h"
#include "firmware/sequences/sequence_words.h"

namespace {

using ribbonseq::kForward;
using ribbonseq::kFullDuty;
using ribbonseq::kReverse;

// Every unit check gets this mask, whatever its caller passed; the tests expect it to equal 3.
constexpr uint32_t kMask = SEQ_CHECK_HOST | SEQ_CHECK_COVERS;
constexpr uint32_t kQuickPhase = 16;
constexpr uint32_t kKeptPhase = 25;
constexpr uint32_t kQuickRetries = 3;
constexpr uint32_t kOvercoatPanel = 3;
constexpr uint32_t kNextPanelSearch = 6;
constexpr int32_t kKeptUnit = 10;  // supply counts per kept unit

// Bit 0 stands for unit L and bit 1 for unit R, matching the 1u << unit test in ribbon_setup.cpp's
// Flagged.
uint32_t PendingBit() { return GetCurrentUnit() == 0 ? 1u : 2u; }

// Both ribbon encoders are cleared before they start, so the windings that follow count from zero.
void StartEncoders() {
  g_pCurSlitRibEncDst->Clear();
  g_pCurSlitRibEncDst->Start();
  g_pCurSlitRibEncSrc->Clear();
  g_pCurSlitRibEncSrc->Start();
}

// Drive mode 2 winds against the supply motor pulling forward through the
// rewind clutch, which then stays on to the end of the winding.
bool HoldSupply() {
  // When g_ulEngModeA is 1, nothing is switched on and the caller's windings get their "not held"
  // argument of 1.
  if (g_ulEngModeA == 1) return false;
  g_pDonorMng->SetKeepClutch(1);
  g_pCurClutchRibRvs->On();
  g_pCurChopMotorRibSrc->SetDuty(kFullDuty);
  g_pCurChopMotorRibSrc->Forward();
  return true;
}

// Called on the STOP and error steps whether or not HoldSupply held anything. The stop and
// clutch-off commands therefore go out in every drive mode.
void ReleaseSupply() {
  g_pCurChopMotorRibSrc->Stop();
  g_pCurClutchRibRvs->Off();
  g_pDonorMng->SetKeepClutch(0);
}

// Runs the unit check on each unit the "Ribbon Status" uses, unit R only
// after unit L passed; bShowUnit writes "RibbonChecking L"/"R" first. The
// last check's result; 0 when no unit was checked.
int32_t CheckUsedUnits(int32_t (*pfnCheck)(uint32_t), bool bShowUnit) {
  // For an unlisted status, RibbonStatusUsesUnit is false for both units, so no check runs.
  const int32_t lStatus = SettingValue(g_ParamRibbonStatus);
  int32_t lResult = 0;
  // The loop condition ends at the first non-zero result. With status 0 and unit L failing, unit R
  // is never selected.
  for (uint32_t ulUnit = 0; ulUnit < 2 && lResult == 0; ++ulUnit) {
    if (!RibbonStatusUsesUnit(lStatus, ulUnit)) continue;
    SelectUnit(ulUnit);
    if (bShowUnit) ShowRibbonCheckingUnit(ulUnit);
    // Each check runs on the unit SelectUnit just made current, which is how the callees'
    // g_pCur... pointers find the right unit.
    lResult = pfnCheck(kMask);
  }
  return lResult;
}

int32_t CallQuickRibbonCheck(uint32_t ulMask) { return g_RibbonSequenceCalls.pfnQuickRibbonCheck(ulMask); }
int32_t CallCheckRibbonBeforePrint(uint32_t ulMask) {
  return g_RibbonSequenceCalls.pfnCheckRibbonBeforePrint(ulMask);
}

// Winds ulCounts kept counts in phase 25 after the encoders restart, the
// supply held in drive mode 2; the error step stops the supply too.
int32_t WindKeptRibbon(uint32_t ulCounts, uint32_t ulMask, bool bFindPanel) {
  // Each case returns the step to run next. A call to WindKeptRibbon always goes HOLD then WIND,
  // then SEARCH and STEP when bFindPanel is set, then STOP.
  enum : uint32_t { HOLD = 0, WIND = 10, SEARCH = 20, STEP = 30, STOP = 40, SETTLE = 50 };
  bool bHeld = false;
  return RunSteps(HOLD, SEQ_STEP_ERROR, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case HOLD:
        StartEncoders();
        bHeld = HoldSupply();
        return WIND;
      case WIND:
        // The last argument is 0 only when HoldSupply held the supply; the stop in the STEP case
        // takes the same choice.
        s.lResult = WindRibbonToCount(kKeptPhase, kForward, ulCounts, ulMask, 1, nullptr, nullptr, 0, bHeld ? 0 : 1);
        return bFindPanel ? SEARCH : STOP;
      case SEARCH:
        // The search for the next panel starts only if the overcoat panel index was accepted;
        // otherwise its result goes on to STEP.
        s.lResult = g_pRibbonRoll->SetPanelIndex(kOvercoatPanel);
        if (s.lResult == 0) s.lResult = g_pDonorMng->StartPanelSearch(kNextPanelSearch);
        return STEP;
      case STEP: {
        uint32_t ulDone = 0;
        s.lResult = g_pDonorMng->Step(&ulDone);
        // The machine stays in STEP, calling Step again, until the donor manager reports the
        // search done.
        if (ulDone == 0) return STEP;
        s.lResult = g_pDonorMng->StopRibbon(1, bHeld ? 0 : 1);
        return STOP;
      }
      case STOP:
        ReleaseSupply();
        // After the release, a 200 ms wait under the caller's mask ends the winding.
        s.lResult = SeqWaitMs(200, ulMask);
        return SEQ_STEP_END;
      case SEQ_STEP_ERROR:
        ReleaseSupply();
        return SEQ_STEP_END;
      case SEQ_STEP_END:
        return SEQ_STEP_END;
      default:
        s.lResult = -1;
        return SEQ_STEP_ERROR;
    }
  });
}

}  // namespace

bool RibbonStatusUsesUnit(int32_t lRibbonStatus, uint32_t ulUnit) {
  // Status 0 uses both units, 1 and 2 use only L, and 3 uses only R. Any other value, such as 4 or
  // -1, uses neither unit.
  if (ulUnit == 0) return lRibbonStatus >= 0 && lRibbonStatus <= 2;
  return lRibbonStatus == 0 || lRibbonStatus == 3;
}

int32_t CheckRibbonsIdle() {
  SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_RIBBON_INIT, 1);
  // Unlike RibbonCheckingAction, the idle check writes no LCD text and does not fold in
  // IsRibbonErrorSet.
  const int32_t lResult = CheckUsedUnits(CallQuickRibbonCheck, false);
  // The checks left the last checked unit selected. This restores the unit the print path names,
  // for example unit L for Printpath Flag 3, before every mechanism output is switched off.
  SelectPrintPathUnit();
  MechaAllOff();
  return lResult;
}

int32_t RibbonCheckingAction() {
  SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_RIBBON_INIT, 1);
  g_Lcd.WriteText("Ribbon Checking ", 0, 16);
  // The event is cleared before the checks run, so a failing check does not leave it pending.
  g_pCurEventMng->ClearEvent(EV_CHECK_RIBBON);
  int32_t lResult = CheckUsedUnits(CallCheckRibbonBeforePrint, true);
  // A ribbon error that is still set makes the action fail even when every unit check passed; the
  // tests see 1 here.
  if (lResult == 0) lResult = IsRibbonErrorSet();
  SelectPrintPathUnit();
  MechaAllOff();
  g_ulRibDummyLines = g_ulRibDummyLinesInit;
  return lResult;
}

// Example: supply scale 807 gives 807 >> 3 = 100, times 3 = 300 counts. The take-up scale goes
// through the same steps. Dividing first drops the scale's remainder below 8.
int32_t GetQuickCheckCounts(uint32_t* pulTakeUpCounts, uint32_t* pulSupplyCounts) {
  uint32_t ulTakeUpScale = 0, ulSupplyScale = 0;
  g_pRibbonRoll->GetCountScale1(&ulTakeUpScale);
  g_pRibbonRoll->GetCountScale0(&ulSupplyScale);
  *pulTakeUpCounts = (ulTakeUpScale >> 3) * 3;
  *pulSupplyCounts = (ulSupplyScale >> 3) * 3;
  return 0;
}

int32_t QuickRibbonCheck(uint32_t ulMask) {
  enum : uint32_t { START = 0, KEEP = 10, MOVE = 20, PASSED = 30 };
  uint32_t ulTakeUp = 0, ulSupply = 0;
  return RunSteps(START, SEQ_STEP_ERROR, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case START:
        StartEncoders();
        // The bit is set before any motion, so a check that never reaches PASSED leaves the unit
        // flagged.
        g_ulRibbonCheckPending |= PendingBit();
        return KEEP;
      case KEEP:
        GetQuickCheckCounts(&ulTakeUp, &ulSupply);
        // The stored value truncates. For example, 300 supply counts store 30, and 305 would also
        // store 30, losing 5 counts on the return.
        s.lResult = g_pCurParamDonorKeep->SetValue(static_cast<int32_t>(ulSupply / kKeptUnit));
        return MOVE;
      case MOVE:
        // In drive mode 1 only the supply side winds, in reverse, for the supply counts with up to
        // 3 retries. Other modes shift both sides in passes sized by the SlackNum setting, and
        // discard the carry that ShiftRibbonInPasses writes.
        if (g_ulEngModeA == 1) {
          s.lResult = WindRibbonToCount(kQuickPhase, kReverse, ulSupply, ulMask, 1, nullptr, nullptr, kQuickRetries, 1);
        } else {
          uint32_t ulCarry = 0;
          s.lResult = ShiftRibbonInPasses(ulTakeUp, ulSupply, static_cast<uint32_t>(SettingValue(g_ParamSlackNum)),
                                          &ulCarry, ulMask);
        }
        return PASSED;
      case PASSED:
        // This is the only place the bit is cleared. The SEQ_STEP_ERROR case ends the run without
        // clearing it.
        g_ulRibbonCheckPending &= ~PendingBit();
        return SEQ_STEP_END;
      case SEQ_STEP_ERROR:
      case SEQ_STEP_END:
        return SEQ_STEP_END;
      default:
        s.lResult = -1;
        return SEQ_STEP_ERROR;
    }
  });
}

int32_t CalcKeptRibbonCount(uint32_t* pulCounts) {
  const CRibbonRoll& roll = *g_pRibbonRoll;
  // Without a job's print size yet the extra lines count as none.
  const int32_t lExtra = g_pCurPrintSize != nullptr ? static_cast<int32_t>(g_pCurPrintSize->aulExtraLines[0]) : 0;
  const int32_t lLength = static_cast<int32_t>(roll.GetExpectedEdgeLines(2) / 2) +
                          static_cast<int32_t>(roll.GetExpectedEdgeLines(3) / 2) -
                          (static_cast<int32_t>(roll.Type().aulPanelStopLines[0]) - lExtra) -
                          static_cast<int32_t>(g_ulEngLineOffset);
  *pulCounts = 0;
  // A negative length, such as the one a line offset of 5000 produces, is converted as 0, so the
  // count is 0.
  roll.LengthToCount(RIBBON_SIDE_SUPPLY, lLength > 0 ? static_cast<uint32_t>(lLength) : 0u, pulCounts);
  return 0;
}

int32_t CheckRibbonBeforePrint(uint32_t ulMask) {
  // Without colour ribbons, this returns at once and leaves the unit's pending bit and kept
  // setting untouched.
  if (g_ulEngColorRibbon == 0) return 0;
  g_ulRibbonCheckPending |= PendingBit();
  uint32_t ulCounts = 0;
  CalcKeptRibbonCount(&ulCounts);
  // The kept amount is zeroed before the winding starts. A failed winding therefore leaves
  // DonorKeep at 0, with the unit's pending bit still set.
  int32_t lResult = g_pCurParamDonorKeep->SetValue(0);
  if (lResult == 0) lResult = WindKeptRibbon(ulCounts, ulMask, true);
  if (lResult == 0) g_ulRibbonCheckPending &= ~PendingBit();
  return lResult;
}

int32_t ReturnKeptRibbon(uint32_t ulMask) {
  if (g_ulEngColorRibbon == 0) return 0;
  // The kept setting is read before it is zeroed. For example, a stored 30 winds 30 x 10 = 300
  // supply counts, with no panel search afterwards.
  const uint32_t ulCounts = static_cast<uint32_t>(SettingValue(*g_pCurParamDonorKeep) * kKeptUnit);
  const int32_t lResult = g_pCurParamDonorKeep->SetValue(0);
  return lResult != 0 ? lResult : WindKeptRibbon(ulCounts, ulMask, false);
}
