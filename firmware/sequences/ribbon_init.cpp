/*
 * Runs the initial ribbon handling for units L (0) and R (1). When g_ulRibbonCheckPending has a
 * bit set, PrepareUnits fills per-unit sizes and kinds, the "Ribbon Status" row picks one
 * treatment per unit, TreatUnit runs them in unit order until one returns nonzero, and StoreUnits
 * commits the results only when all passed. The common end in InitRibbon runs whether or not
 * anything was pending, and its result comes from the ribbon error indexes alone. Every unit step
 * goes through g_RibbonSequenceCalls pointers, and InitVariant holds what the colour-sensor and
 * mark-sensor variants do differently.
 */
#include "firmware/sequences/ribbon_init.h"

#include "protocol/codes.h"

#include "firmware/control/app_startup.h"
#include "firmware/control/engine_variant.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/host_status_table.h"
#include "firmware/control/lcd.h"
#include "firmware/devices/print_log.h"
#include "firmware/devices/ramps.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/ribbon_roll.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/unit_moves.h"
#include "firmware/printengine/media_config.h"
#include "firmware/printengine/print_sequence_support.h"
#include "firmware/printengine/roll_diameter.h"
#include "firmware/sequences/event_actions.h"
#include "firmware/sequences/ribbon_print_checks.h"
#include "firmware/sequences/ribbon_sequence_calls.h"
#include "firmware/sequences/ribbon_unit_init.h"
#include "firmware/sequences/ribbon_winding.h"
#include "firmware/sequences/sequence_words.h"

namespace {

// The mask passed to every unit step of this handling; the test doubles check that they receive 3.
constexpr uint32_t kMask = SEQ_CHECK_HOST | SEQ_CHECK_COVERS;
// Unit index 0 is L and 1 is R; unit n is flagged by bit 1 << n of g_ulRibbonCheckPending.
constexpr uint32_t kUnits = 2;
// Written both before the unit treatments and again at the common end, so the duty reads 80 even
// when nothing was pending.
constexpr int32_t kRollUpDuty = 80;
// The "Printpath Flag" value that selects unit L; any other value selects unit R.
constexpr int32_t kPrintpathUnitL = 3;
// Written to g_RollDiameter only after the stored ribbons pass the mismatch check.
constexpr double kNewPaperRollDiameter = 177.0;
// Unit R's bit (1 << 1) in g_ulUnitsPrinted. For example, 3 becomes 1 after the SP unit passes
// with the colour variant.
constexpr uint32_t kSpUnitPrintedBit = 2;

// What the initial handling does with a unit, by "Ribbon Status".
enum UnitTreatment : uint8_t {
  UNIT_NONE,          // not used
  UNIT_INIT,          // flagged: full initialisation
  UNIT_INIT_OR_KEPT,  // flagged: full initialisation; else the kept-ribbon check
  UNIT_LOADED_ONLY,   // flagged: only a loaded ribbon is required (the SP unit)
};
// One treatment per unit, indexed by unit number.
struct RibbonStatusRow {
  UnitTreatment aeUnits[kUnits];
};
// Rows 0 YMC-YMC, 1 YMC-SP, 2 YMC-***, 3 ***-YMC.
constexpr RibbonStatusRow kRibbonStatusRows[] = {
    {{UNIT_INIT_OR_KEPT, UNIT_INIT_OR_KEPT}},
    {{UNIT_INIT, UNIT_LOADED_ONLY}},
    {{UNIT_INIT, UNIT_NONE}},
    {{UNIT_NONE, UNIT_INIT}},
};
// Four rows, so a "Ribbon Status" outside 0..3 runs no unit and leaves InitRibbon's result at -1,
// which skips StoreUnits.
constexpr uint32_t kRibbonStatusRowCount = sizeof(kRibbonStatusRows) / sizeof(kRibbonStatusRows[0]);

// Where the two variants differ.
struct InitVariant {
  // Per unit, a row of roll models indexed by that unit's ribbon type index. Indexes of
  // RIBBON_ROLL_ROW or more give no model.
  CRibbonRoll* const* apRollRows[kUnits];
  // Full initialisation of a flagged unit. Returns 0 on success, having written the size and kind
  // through the pointers.
  int32_t (*pfnInitUnit)(uint32_t ulUnit, uint32_t* pulSize, uint32_t* pulKind, uint32_t ulKeepPrinted,
                         uint32_t ulMask);
  bool bKinds;              // kinds read and stored
  bool bCheckKept;          // unflagged units of both-YMC get the kept-ribbon check
  bool bClearSpPrinted;     // the SP unit's bit of g_ulUnitsPrinted cleared
  bool bReloadPaper;        // EV_RELOAD_PAPER1 posted at the end
};

// Reads pfnInitRibbonUnit at call time, so replacing that pointer also changes the colour
// variant's unit step.
int32_t InitColorUnit(uint32_t ulUnit, uint32_t* pulSize, uint32_t* pulKind, uint32_t ulKeepPrinted,
                      uint32_t ulMask) {
  return g_RibbonSequenceCalls.pfnInitRibbonUnit(ulUnit, pulSize, pulKind, ulKeepPrinted, ulMask);
}

// The mark-sensor managers' unit initialisation: loaded, wound to its first
// panel and identified by the winding. The kind is not read.
int32_t InitMarkUnit(uint32_t ulUnit, uint32_t* pulSize, uint32_t* pulKind, uint32_t, uint32_t ulMask) {
  *pulSize = 0;
  *pulKind = 0;
  // The steps chain: each runs only while the previous ones returned 0, and the first nonzero
  // result is returned. Select the unit first, because the later steps work on the selected unit.
  SelectUnit(ulUnit);
  ShowRibbonCheckingUnit(ulUnit);
  int32_t lResult = g_RibbonSequenceCalls.pfnDetectRibbonDriveMode(ulUnit, ulMask);
  if (lResult == 0) lResult = g_RibbonSequenceCalls.pfnCheckRibbonLoaded(0, ulMask);
  if (lResult == 0) lResult = g_RibbonSequenceCalls.pfnInitialRibbonWinding(0);
  // Catches ribbon errors raised by the steps even when every step returned 0.
  if (lResult == 0) lResult = IsRibbonErrorSet();
  if (lResult != 0) return lResult;
  // The size is read only on success; on failure the zeroes written above stay.
  g_pDonorMng->GetRibbonSize(pulSize);
  *g_pCurSlackTakeUpCount = 0;
  return 0;
}

// The colour variant reads kinds, runs the kept-ribbon check, clears the SP printed bit and posts
// the paper reload.
constexpr InitVariant kColorVariant = {{g_apRibbonRollColorL, g_apRibbonRollColorR}, InitColorUnit, true, true, true,
                                       true};
// The mark variant does none of these four things.
constexpr InitVariant kMarkVariant = {{g_apRibbonRollMarkL, g_apRibbonRollMarkR}, InitMarkUnit, false, false, false,
                                      false};

// The SP unit: a ribbon must be loaded; it is neither identified nor sized.
int32_t CheckSpUnit(uint32_t ulUnit, const InitVariant& variant) {
  // Only the drive mode and the loaded ribbon are checked. The unit's size stays as PrepareUnits
  // left it, so status 1 stores 0 for unit R.
  SelectUnit(ulUnit);
  int32_t lResult = g_RibbonSequenceCalls.pfnDetectRibbonDriveMode(ulUnit, kMask);
  if (lResult == 0) lResult = g_RibbonSequenceCalls.pfnCheckRibbonLoaded(0, kMask);
  if (lResult != 0) return lResult;
  *g_pCurSlackTakeUpCount = 0;
  // Runs only after both checks passed.
  if (variant.bClearSpPrinted) g_ulUnitsPrinted &= ~kSpUnitPrintedBit;
  return 0;
}

// For example, with pending 2 and row 0, unit L is unflagged and gets the kept-ribbon check, while
// unit R gets the full initialisation. UNIT_INIT and UNIT_LOADED_ONLY return 0 for an unflagged
// unit.
int32_t TreatUnit(uint32_t ulUnit, UnitTreatment eTreatment, uint32_t ulKeepPrinted, const InitVariant& variant,
                  uint32_t* pulSize, uint32_t* pulKind) {
  const bool bFlagged = (g_ulRibbonCheckPending & (1u << ulUnit)) != 0;
  switch (eTreatment) {
    case UNIT_INIT_OR_KEPT:
      // The mark variant returns 0 here without touching the unit.
      if (!bFlagged) return variant.bCheckKept ? g_RibbonSequenceCalls.pfnCheckKeptRibbonUnit(ulUnit, kMask) : 0;
      return variant.pfnInitUnit(ulUnit, pulSize, pulKind, ulKeepPrinted, kMask);
    case UNIT_INIT:
      return bFlagged ? variant.pfnInitUnit(ulUnit, pulSize, pulKind, ulKeepPrinted, kMask) : 0;
    case UNIT_LOADED_ONLY:
      return bFlagged ? CheckSpUnit(ulUnit, variant) : 0;
    case UNIT_NONE:
    default:
      return 0;
  }
}

// A flagged unit's roll model is re-estimated and its stored size cleared
// before the checks; an unflagged unit keeps what the media configuration
// holds.
void PrepareUnits(const InitVariant& variant, uint32_t* aulSizes, uint32_t* aulKinds) {
  // Index type values are captured once before the loop.
  const uint32_t aulTypeIndexes[kUnits] = {g_ulRibbonTypeIndexL, g_ulRibbonTypeIndexR};
  for (uint32_t ulUnit = 0; ulUnit < kUnits; ++ulUnit) {
    // Zeroed first, so a unit that gets no step still has defined values.
    aulSizes[ulUnit] = 0;
    aulKinds[ulUnit] = 0;
    // An unflagged unit takes its stored size (and, when kinds are used, its stored kind), so
    // StoreUnits writes the same value back.
    if ((g_ulRibbonCheckPending & (1u << ulUnit)) == 0) {
      g_MediaConfig.GetRibbonSize(ulUnit, &aulSizes[ulUnit]);
      if (variant.bKinds) g_MediaConfig.GetRibbonKind(ulUnit, &aulKinds[ulUnit]);
      continue;
    }
    const uint32_t ulIndex = aulTypeIndexes[ulUnit];
    // The bounds check keeps an out-of-range type index from reading past the row; such an index
    // gives no model.
    CRibbonRoll* pRoll = ulIndex < RIBBON_ROLL_ROW ? variant.apRollRows[ulUnit][ulIndex] : nullptr;
    // The estimate runs only when IsRibbonRollModel accepts the pointer.
    if (IsRibbonRollModel(pRoll)) {
      pRoll->EstimateDiameters(1, 0xFFFFFFFFu);
      pRoll->UpdateRemainPercent();
    }
    // Cleared before the checks, so a failing unit leaves RIBBON_SIZE_NONE stored; in the test's
    // failure case both sizes read back 0.
    g_MediaConfig.SetRibbonSize(ulUnit, RIBBON_SIZE_NONE);
  }
}

// All units passed: the sizes (and kinds) stored and compared; matching
// ribbons clear the pending word after the paper roll and feed ramps are
// set up again. The mismatch check's result.
int32_t StoreUnits(const InitVariant& variant, const uint32_t* aulSizes, const uint32_t* aulKinds) {
  // The print-path unit is selected before the media configuration is written.
  SelectPrintPathUnit();
  g_MediaConfig.SetLoadMode(LOAD_MODE_LOADED);
  for (uint32_t ulUnit = 0; ulUnit < kUnits; ++ulUnit) {
    // Sizes are narrowed to 16 bits when stored.
    g_MediaConfig.SetRibbonSizeChecked(ulUnit, static_cast<uint16_t>(aulSizes[ulUnit]));
  }
  if (variant.bKinds) {
    for (uint32_t ulUnit = 0; ulUnit < kUnits; ++ulUnit) {
      g_MediaConfig.SetRibbonKind(ulUnit, static_cast<uint16_t>(aulKinds[ulUnit]));
    }
  }
  // On a mismatch the pending word stays set and the paper roll and ramps are left untouched. The
  // caller ignores this value, because the mismatch error index decides the end result.
  const int32_t lResult = g_MediaConfig.CheckRibbonMismatch();
  if (lResult != 0) return lResult;
  g_RollDiameter.SetDiameter(kNewPaperRollDiameter);
  BuildFeedMatchedRamp(g_Ramp28, g_Ramp30, 1, 2, kMask);
  BuildFeedMatchedRamp(g_Ramp22, g_Ramp29, 1, 1, kMask);
  BuildFeedMatchedRamp(g_Ramp18, g_Ramp31, 1, 1, kMask);
  BuildFeedMatchedRamp(g_Ramp20, g_Ramp32, 1, 1, kMask);
  // This is the only place the pending word is cleared, so any failure leaves every flag set.
  g_ulRibbonCheckPending = 0;
  return 0;
}

int32_t InitRibbon(const InitVariant& variant, uint32_t ulKeepPrinted) {
  // With nothing pending, the printer state is not written and only the common end runs.
  if (g_ulRibbonCheckPending != 0) {
    SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_RIBBON_INIT, 1);
    uint32_t aulSizes[kUnits], aulKinds[kUnits];
    PrepareUnits(variant, aulSizes, aulKinds);
    g_ParamRollUpDs.SetValue(kRollUpDuty);
    const int32_t lStatus = SettingValue(g_ParamRibbonStatus);
    // Stays -1 for an out-of-range status, so nothing is stored.
    int32_t lResult = -1;
    if (lStatus >= 0 && static_cast<uint32_t>(lStatus) < kRibbonStatusRowCount) {
      const RibbonStatusRow& row = kRibbonStatusRows[lStatus];
      lResult = 0;
      // Stops at the first nonzero result, so unit R is untouched when unit L fails.
      for (uint32_t ulUnit = 0; ulUnit < kUnits && lResult == 0; ++ulUnit) {
        lResult = TreatUnit(ulUnit, row.aeUnits[ulUnit], ulKeepPrinted, variant, &aulSizes[ulUnit], &aulKinds[ulUnit]);
      }
    }
    // The return value is dropped because the error indexes decide the result.
    if (lResult == 0) StoreUnits(variant, aulSizes, aulKinds);
  }
  // The common end: whatever failed, the ribbon error indexes decide.
  SelectPrintPathUnit();
  g_ParamRollUpDs.SetValue(kRollUpDuty);
  g_pCurEventMng->ClearEvent(EV_INIT_RIBBON);
  // A unit step's -1 with no error index raised ends as 0 here.
  const int32_t lResult = IsRibbonErrorSet();
  // The main pinch is moved only when a ribbon error index is set.
  if (lResult == 1) MoveMainPinch(g_ulEngMainPinchPos, 0);
  MechaAllOff();
  // Posted whatever the result, for the colour variant only.
  if (variant.bReloadPaper) g_pCurEventMng->SetEvent(EV_RELOAD_PAPER1);
  return lResult;
}

}  // namespace

// A flag of 3 selects unit 0 and any other value selects unit 1.
void SelectPrintPathUnit() { SelectUnit(SettingValue(g_ParamPrintpathFlag) == kPrintpathUnitL ? 0 : 1); }

void ShowRibbonCheckingUnit(uint32_t ulUnit) {
  g_Lcd.WriteText(ulUnit == 0 ? "RibbonChecking L" : "RibbonChecking R", 0, 16);
}

// Returns at the first raised index, so the order of the indexes does not change the result.
int32_t IsRibbonErrorSet() {
  static constexpr uint32_t kRibbonErrors[] = {seqerr::kIncorrectRibL, seqerr::kIncorrectRibR,
                                               seqerr::kRibbonMismatch, seqerr::kRibbonEmptyL,
                                               seqerr::kRibbonEmptyR};
  for (uint32_t ulIndex : kRibbonErrors) {
    if (IsErrorRaised(ulIndex)) return 1;
  }
  return 0;
}

int32_t InitRibbonColorSen(uint32_t ulKeepPrinted) { return InitRibbon(kColorVariant, ulKeepPrinted); }
int32_t InitRibbonMarkSen(uint32_t ulKeepPrinted) { return InitRibbon(kMarkVariant, ulKeepPrinted); }

// The print log area is cleared before either variant runs. Any nonzero control type selects the
// colour variant.
int32_t InitRibbonAction(uint32_t ulMode) {
  g_PrintLog.ClearLogArea();
  return g_ucRibbonControlType != 0 ? InitRibbonColorSen(ulMode) : InitRibbonMarkSen(ulMode);
}

// The outputs are zeroed first, so any failure returns size 0 and kind 0.
int32_t InitRibbonUnit(uint32_t ulUnit, uint32_t* pulSize, uint32_t* pulKind, uint32_t ulKeepPrinted,
                       uint32_t ulMask) {
  *pulSize = 0;
  *pulKind = 0;
  SelectUnit(ulUnit);
  ShowRibbonCheckingUnit(ulUnit);
  // Same chain rule as InitMarkUnit: each step runs only while the previous ones returned 0.
  int32_t lResult = g_RibbonSequenceCalls.pfnDetectRibbonDriveMode(ulUnit, ulMask);
  if (lResult == 0) lResult = g_RibbonSequenceCalls.pfnCheckRibbonLoaded(0, ulMask);
  if (lResult == 0 && SettingValue(*g_pCurParamDonorKeep) != 0) lResult = ReturnKeptRibbon(ulMask);
  // Runs unless the bits under 0xC000 read exactly 0x8000.
  if (lResult == 0 && (SettingValue(g_ParamDonorHomePosi) & 0xC000) != 0x8000) lResult = ReturnDonorHome(ulMask);
  if (lResult != 0) return lResult;
  // Cleared only after the steps above pass and before the donor checks, so a failing first donor
  // check still leaves g_ulUnitsPrinted at 0.
  if (ulKeepPrinted == 0) g_ulUnitsPrinted = 0;
  lResult = g_RibbonSequenceCalls.pfnCheckDonor1st(ulMask);
  if (lResult == 0) lResult = g_RibbonSequenceCalls.pfnCheckDonor2nd(ulMask);
  // A ribbon error raised by a check that returned 0 still fails the unit with 1.
  if (lResult == 0) lResult = IsRibbonErrorSet();
  if (lResult != 0) return lResult;
  // The size and kind are read only on success, and the slack take-up count of the selected unit
  // is reset.
  g_pDonorMng->GetRibbonSize(pulSize);
  g_pDonorMng->GetRibbonKind(pulKind);
  *g_pCurSlackTakeUpCount = 0;
  return 0;
}

// The unit is selected even when the kept check is skipped. With donor keep off, 0 is returned
// without running any check.
int32_t CheckKeptRibbonUnit(uint32_t ulUnit, uint32_t ulMask) {
  SelectUnit(ulUnit);
  if (SettingValue(*g_pCurParamDonorKeep) == 0) return 0;
  ShowRibbonCheckingUnit(ulUnit);
  return g_RibbonSequenceCalls.pfnCheckRibbonBeforePrint(ulMask);
}
