/*
 * Prepares the ribbons and loads the paper roll before printing. First it resets the print log,
 * error, media and tracking state. If any unit is flagged in g_ulRibbonCheckPending, it runs each
 * unit's step from the ribbon status row, stores sizes and kinds in the media configuration and
 * clears the flags. It then readies the carousel, path selector and load pinch, and dispatches the
 * paper load. Mechanism moves go through a RibbonSetupOps table so tests can replace them; the
 * ribbon unit operations go through g_RibbonSequenceCalls.
 */
#include "firmware/sequences/ribbon_setup.h"

#include <initializer_list>

#include "firmware/control/app_startup.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/host_status_table.h"
#include "firmware/control/idle_supervisor.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/print_log.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/hal/kernel.h"
#include "firmware/mechanism/donor_mng.h"
#include "firmware/mechanism/paper_moves.h"
#include "firmware/mechanism/ribbon_roll.h"
#include "firmware/mechanism/roll_encoder_checks.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/unit_moves.h"
#include "firmware/printengine/media_config.h"
#include "firmware/sequences/event_actions.h"
#include "firmware/sequences/paper_loading.h"
#include "firmware/sequences/paper_sequence_support.h"
#include "firmware/sequences/ribbon_sequence_calls.h"
#include "firmware/sequences/ribbon_unit_init.h"
#include "firmware/sequences/ribbon_winding.h"
#include "firmware/sequences/sequence_words.h"
#include "protocol/codes.h"

using namespace paperseq;

namespace {

constexpr uint32_t kUnits = 2;
constexpr uint32_t kKeepPrinted = 1;
constexpr int32_t kRollUpDuty = 80;
constexpr int32_t kRibbonStatusLast = 3;
constexpr uint32_t kCarouselNeutral = 1, kCarouselLoad = 2;
constexpr uint32_t kPathOfUnitL = 3, kPathOfUnitR = 4;
constexpr uint32_t kSize8x10 = 1;
constexpr uint32_t kNot8x10WaitMs = 3000;
constexpr uint32_t kNot8x10WaitMask = 1;
constexpr uint32_t kSupplyUnknown = 0xFFFFFFFFu;

uint32_t PaperEmptyState() { return SensorState(&g_AdPaperEmpty); }

// What "Ribbon Status" asks of each unit, and the unit that loads.
enum UnitStep : uint32_t {
  UNIT_SKIP,          // the unit carries no ribbon
  UNIT_INIT,          // a flagged unit initialised
  UNIT_INIT_OR_KEPT,  // a flagged unit initialised, another one's kept ribbon checked
  UNIT_DRIVE_ONLY,    // a flagged unit's drive mode and ribbon checked (the SP unit)
};
struct RibbonStatusRow {
  UnitStep aeUnit[kUnits];
  uint32_t ulLoadUnit;
};
// Indexed directly by the ribbon status, so SetUpRibbons rejects any value outside 0 to 3 before
// indexing.
constexpr RibbonStatusRow kRibbonStatusRows[kRibbonStatusLast + 1] = {
    {{UNIT_INIT_OR_KEPT, UNIT_INIT_OR_KEPT}, 0},  // 0: YMC-YMC
    {{UNIT_INIT, UNIT_DRIVE_ONLY}, 0},            // 1: YMC-SP
    {{UNIT_INIT, UNIT_SKIP}, 0},                  // 2: YMC only in L
    {{UNIT_SKIP, UNIT_INIT}, 1},                  // 3: YMC only in R
};

// One of the ribbon texts of a unit, L then R.
struct UnitTexts {
  const char* apszText[kUnits];
};
constexpr UnitTexts kCheckingTexts = {{"RibbonChecking L", "RibbonChecking R"}};
constexpr UnitTexts kNot8x10Texts = {{"Not 8x10 RibbonL", "Not 8x10 RibbonR"}};
constexpr UnitTexts kNot8x10Logs = {{"[AutoDiag] Not 8x10 Ribbon L ", "[AutoDiag] Not 8x10 Ribbon R "}};

// Bit 0 is unit L and bit 1 is unit R. These are the bits the ribbon checks set, and SetUpRibbons
// clears them all only after a full success.
bool Flagged(uint32_t ulUnit) { return (g_ulRibbonCheckPending & (1u << ulUnit)) != 0; }
bool ColourSensorControl() { return g_ucRibbonControlType != 0; }

// A ribbon error index set: incorrect L or R, mismatch, empty L or R.
bool RibbonErrorRaised() {
  for (uint32_t ulIndex : {erridx::kIncorrectRibL, erridx::kIncorrectRibR, erridx::kRibbonMismatch,
                           erridx::kRibbonEmptyL, erridx::kRibbonEmptyR}) {
    if (IsErrorRaised(ulIndex)) return true;
  }
  return false;
}

struct UnitRibbons {
  uint32_t aulSize[kUnits] = {0, 0};
  uint32_t aulKind[kUnits] = {0, 0};
};

// Flagged units: the current ribbon-roll model's diameters estimated again
// and size 0 stored; the others keep what the media configuration holds.
void ResetUnits(UnitRibbons& ribbons) {
  // Example: with pending value 2, unit L keeps the size and kind from the media configuration,
  // while unit R is re-estimated and stored with size 0.
  for (uint32_t ulUnit = 0; ulUnit < kUnits; ++ulUnit) {
    if (!Flagged(ulUnit)) {
      g_MediaConfig.GetRibbonSize(ulUnit, &ribbons.aulSize[ulUnit]);
      g_MediaConfig.GetRibbonKind(ulUnit, &ribbons.aulKind[ulUnit]);
      continue;
    }
    CRibbonRoll* pRoll = CurrentRibbonRollOf(ulUnit);
    // A unit without a current roll model skips the estimate but still gets size 0.
    if (pRoll != nullptr) {
      pRoll->EstimateDiameters(1, kSupplyUnknown);
      pRoll->UpdateRemainPercent();
    }
    g_MediaConfig.SetRibbonSize(ulUnit, 0);
    ribbons.aulSize[ulUnit] = 0;
    ribbons.aulKind[ulUnit] = 0;
  }
}

// The mark-sensor managers' initialisation of a flagged unit.
int32_t InitMarkSensorUnit(uint32_t ulUnit, uint32_t ulWindingMode, UnitRibbons& ribbons, uint32_t ulMask) {
  const RibbonSequenceCalls& calls = g_RibbonSequenceCalls;
  SelectUnit(ulUnit);
  ShowLine(kCheckingTexts.apszText[ulUnit]);
  int32_t lResult = calls.pfnDetectRibbonDriveMode(ulUnit, ulMask);
  if (lResult == 0) lResult = calls.pfnCheckRibbonLoaded(0, ulMask);
  if (lResult == 0) lResult = calls.pfnInitialRibbonWinding(ulWindingMode);
  // A ribbon error raised during the three calls counts as a failure, -1, even though each call
  // returned 0.
  if (lResult == 0 && RibbonErrorRaised()) lResult = -1;
  if (lResult != 0) return lResult;
  // Size and kind are read from the donor manager only after every step passed, and only for this
  // unit's slot.
  g_pDonorMng->GetRibbonSize(&ribbons.aulSize[ulUnit]);
  g_pDonorMng->GetRibbonKind(&ribbons.aulKind[ulUnit]);
  return 0;
}

int32_t RunUnitStep(UnitStep eStep, uint32_t ulUnit, uint32_t ulWindingMode, UnitRibbons& ribbons, uint32_t ulMask) {
  const RibbonSequenceCalls& calls = g_RibbonSequenceCalls;
  const bool bColour = ColourSensorControl();
  // Decision order: a skipped unit does nothing, and an unflagged one only has its kept ribbon
  // checked, for INIT_OR_KEPT under colour-sensor control. Drive-only units check drive mode and
  // loading. The others are initialised by the colour-sensor or the mark-sensor path.
  if (eStep == UNIT_SKIP) return 0;
  if (!Flagged(ulUnit)) {
    return eStep == UNIT_INIT_OR_KEPT && bColour ? calls.pfnCheckKeptRibbonUnit(ulUnit, ulMask) : 0;
  }
  // This path writes nothing into ribbons, so the drive-only unit keeps the size 0 and kind 0 that
  // ResetUnits gave it.
  if (eStep == UNIT_DRIVE_ONLY) {
    SelectUnit(ulUnit);
    int32_t lResult = calls.pfnDetectRibbonDriveMode(ulUnit, ulMask);
    if (lResult == 0) lResult = calls.pfnCheckRibbonLoaded(0, ulMask);
    // Under colour-sensor control the unit's bit in g_ulUnitsPrinted is cleared, but only once
    // both steps passed.
    if (lResult == 0 && bColour) g_ulUnitsPrinted &= ~(1u << ulUnit);
    return lResult;
  }
  if (!bColour) return InitMarkSensorUnit(ulUnit, ulWindingMode, ribbons, ulMask);
  return calls.pfnInitRibbonUnit(ulUnit, &ribbons.aulSize[ulUnit], &ribbons.aulKind[ulUnit], kKeepPrinted, ulMask);
}

// The auto-diagnosis runs on 8x10 ribbons only (mark-sensor managers).
int32_t Check8x10(uint32_t ulUnit, const UnitRibbons& ribbons) {
  if (ribbons.aulSize[ulUnit] == kSize8x10) return 0;
  // The log line, the LCD text and a 3000 ms wait all come before the -1, so the operator can read
  // the message.
  syslog(LOG_EMERG, kNot8x10Logs.apszText[ulUnit]);
  ShowLine(kNot8x10Texts.apszText[ulUnit]);
  SeqWaitMs(kNot8x10WaitMs, kNot8x10WaitMask);
  return -1;
}

// Steps 5-8: the flagged units' ribbons, stored in the media configuration.
int32_t SetUpRibbons(uint32_t ulMode, int32_t lStatus) {
  if (ulMode != PAPER_LOAD_DIAG) {
    SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_RIBBON_INIT, 1);
  }
  UnitRibbons ribbons;
  // The reset and the roll-up duty happen before the status range check. An out-of-range status
  // still zeroes the flagged units' sizes and then returns -1.
  ResetUnits(ribbons);
  g_ParamRollUpDs.SetValue(kRollUpDuty);
  if (lStatus < 0 || lStatus > kRibbonStatusLast) return -1;
  const RibbonStatusRow& row = kRibbonStatusRows[lStatus];
  // The 8x10 check applies only to mark-sensor control in the diagnosis load with status 0, where
  // both units are initialised.
  const bool b8x10Test = !ColourSensorControl() && ulMode == PAPER_LOAD_DIAG && lStatus == 0;
  // Only status 0 passes the caller's mode on to the winding; every other status winds with mode
  // 0.
  const uint32_t ulWindingMode = lStatus == 0 ? ulMode : 0;
  for (uint32_t ulUnit = 0; ulUnit < kUnits; ++ulUnit) {
    int32_t lResult = RunUnitStep(row.aeUnit[ulUnit], ulUnit, ulWindingMode, ribbons, RIBBON_SETUP_MASK);
    if (lResult == 0 && b8x10Test) lResult = Check8x10(ulUnit, ribbons);
    // The first failing unit ends the set-up. Unit R is not run after unit L fails, and the media
    // configuration is not written.
    if (lResult != 0) return lResult;
  }
  g_ParamLoadUnit.SetValue(static_cast<int32_t>(row.ulLoadUnit));
  SelectUnit(row.ulLoadUnit);
  // The load unit is already stored and selected when an empty error ends the set-up. The pending
  // bits stay set, so the next set-up runs the units again.
  if (IsErrorRaised(erridx::kRibbonEmptyL) || IsErrorRaised(erridx::kRibbonEmptyR)) return -1;
  for (uint32_t ulUnit = 0; ulUnit < kUnits; ++ulUnit) {
    // All sizes are written before all kinds, and the mismatch check runs only after both are in
    // place.
    g_MediaConfig.SetRibbonSizeChecked(ulUnit, static_cast<uint16_t>(ribbons.aulSize[ulUnit]));
  }
  for (uint32_t ulUnit = 0; ulUnit < kUnits; ++ulUnit) {
    g_MediaConfig.SetRibbonKind(ulUnit, static_cast<uint16_t>(ribbons.aulKind[ulUnit]));
  }
  g_MediaConfig.CheckRibbonMismatch();
  for (uint32_t ulIndex : {erridx::kIncorrectRibL, erridx::kIncorrectRibR, erridx::kRibbonMismatch}) {
    if (IsErrorRaised(ulIndex)) return -1;
  }
  // Clearing every pending bit here marks both units as set up, including unflagged units that
  // only had a kept ribbon check.
  g_ulRibbonCheckPending = 0;
  return 0;
}

// Step 10: the carousel, the path selector and the load pinch made ready;
// a failing move ends the set-up with its result as it left the mechanism.
int32_t PrepareLoad(int32_t lStatus, const RibbonSetupOps& ops) {
  int32_t lResult = ops.pfnInitPaperRollRotation(RIBBON_SETUP_MASK);
  if (lResult == 0) lResult = ops.pfnTurnPaperRoll(kCarouselNeutral, RIBBON_SETUP_MASK);
  if (lResult == 0) {
    // Status 3 is the only status routed to unit R's path; every other status uses unit L's path.
    lResult = ops.pfnMovePathSelect(lStatus == kRibbonStatusLast ? kPathOfUnitR : kPathOfUnitL, RIBBON_SETUP_MASK);
  }
  if (lResult != 0) return lResult;
  // The unit is selected from the print path only after the path selector moved.
  SelectUnitByPrintpath();
  return ops.pfnMoveLoadPinch(kLoadPinchUp, RIBBON_SETUP_MASK);
}

int32_t SetUpRibbonsAndLoad(uint32_t ulMode, const RibbonSetupOps& ops) {
  g_PrintLog.ClearLogArea();
  g_ErrorMng.ClearError(kErrReadyLoading);
  g_MediaConfig.SetLoadMode(0);
  g_MediaConfig.SelectPrintSizeTable();
  g_MediaConfig.SendMediaInfo();
  ResetTrackingPoints();
  g_ulRollEndDetected = 0;
  g_ulPaperInNearZone = 0;
  int32_t lStatus = SettingValue(g_ParamRibbonStatus);
  // The diagnosis load always runs with both units. A different status is overwritten and saved as
  // 0 before the ribbon steps read it.
  if (ulMode == PAPER_LOAD_DIAG && lStatus != 0) {
    g_ParamRibbonStatus.SetValue(0);
    lStatus = 0;
  }
  // With no unit flagged, the ribbon set-up is skipped entirely and the stored sizes and kinds
  // stand.
  if (g_ulRibbonCheckPending != 0) {
    const int32_t lResult = SetUpRibbons(ulMode, lStatus);
    if (lResult != 0) return lResult;
  }
  if (ulMode != PAPER_LOAD_DIAG) {
    SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_PAPER_LOADING, 1);
  }
  const int32_t lPrepared = PrepareLoad(lStatus, ops);
  // A failing preparation returns before MechaAllOff, leaving the mechanism as the failed move
  // left it.
  if (lPrepared != 0) return lPrepared;
  const int32_t lResult = PaperLoadDispatchWith(ulMode, RIBBON_SETUP_MASK, ops);
  // The outputs are switched off whatever the load returned. On success the size-check event and
  // the rollback error are cleared; on failure the mechanism goes back to its home positions.
  ops.pfnMechaAllOff();
  if (lResult == 0) {
    g_pCurEventMng->ClearEvent(EV_CHECK_RIBBON_SIZE);
    g_ErrorMng.ClearError(kErrLoadPaperRollback);
  } else {
    ops.pfnRestoreMechaHome();
  }
  return lResult;
}

}  // namespace

// Positional like the calls table: each function must sit in the slot of its RibbonSetupOps field.
const RibbonSetupOps g_kRibbonSetupOps = {
    InitPaperRollRotation, TurnPaperRoll,        MovePathSelect,   MoveLoadPinch,
    PaperLoading,          PaperLoadSequence,    PaperLoadFinishSequence, PaperLoadFinishNoCut,
    PaperEmptyState,       MechaAllOff,          RestoreMechaHome,
};
RibbonSetupOps g_RibbonSetupOps = g_kRibbonSetupOps;

int32_t RibbonSetupSequenceWith(uint32_t ulMode, const RibbonSetupOps& ops) {
  const int32_t lResult = SetUpRibbonsAndLoad(ulMode, ops);
  // The roll-up duty is set to 80 again on every return, including failures inside the ribbon
  // set-up or the load.
  g_ParamRollUpDs.SetValue(kRollUpDuty);
  return lResult;
}

int32_t RibbonSetupSequence(uint32_t ulMode) { return RibbonSetupSequenceWith(ulMode, g_RibbonSetupOps); }

int32_t PaperLoadDispatchWith(uint32_t ulMode, uint32_t ulMask, const RibbonSetupOps& ops) {
  int32_t lResult = ops.pfnPaperLoading(ulMode, ulMask);
  if (lResult == 0) lResult = CheckRollAtLoadPositionWith(ulMask, ops);
  if (lResult == 0) lResult = ops.pfnPaperLoadSequence(ulMode, ulMask);
  if (lResult != 0) return lResult;
  // Only factory service mode skips the cut finish, and never for the diagnosis or service load
  // modes.
  const bool bNoCut = g_usServiceMode == SVC_FACTORY && ulMode != PAPER_LOAD_DIAG && ulMode != PAPER_LOAD_SERVICE;
  return bNoCut ? ops.pfnPaperLoadFinishNoCut(ulMode, ulMask) : ops.pfnPaperLoadFinish(ulMode, ulMask);
}

int32_t PaperLoadDispatch(uint32_t ulMode, uint32_t ulMask) {
  return PaperLoadDispatchWith(ulMode, ulMask, g_RibbonSetupOps);
}

int32_t CheckRollAtLoadPositionWith(uint32_t ulMask, const RibbonSetupOps& ops) {
  // The load clutch is engaged only around the carousel turns, and every path switches it off
  // before returning.
  g_ClutchLoad.On();
  int32_t lResult = ops.pfnTurnPaperRoll(kCarouselLoad, ulMask);
  if (lResult == 0 && ops.pfnPaperEmptyState() == kNoPaper) {
    const int32_t lBack = ops.pfnTurnPaperRoll(kCarouselNeutral, ulMask);
    // No paper at the load position sends the carousel back to neutral. The result is -1, unless
    // that turn back failed, in which case its own result is returned.
    lResult = lBack == 0 ? -1 : lBack;
  }
  g_ClutchLoad.Off();
  return lResult;
}

int32_t CheckRollAtLoadPosition(uint32_t ulMask) { return CheckRollAtLoadPositionWith(ulMask, g_RibbonSetupOps); }
