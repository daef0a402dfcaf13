/*
 * Builds every paper action from one constant table of rows indexed by PaperAction. RunPaperAction
 * marks the printer state as paper loading and runs the row's runner with the row's mask through
 * the given operations table. From the outcome it then switches the mechanism off, sends it home,
 * runs the success hook, clears the row's events and runs the always hook, in that order. The
 * action wrappers pass g_PaperActionOps, which starts as a copy of the real table
 * g_kPaperActionOps.
 */
#include "firmware/sequences/paper_actions.h"

#include "firmware/control/app_startup.h"
#include "firmware/control/debug_records.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/settings.h"
#include "firmware/mechanism/main_pinch.h"
#include "firmware/mechanism/paper_moves.h"
#include "firmware/control/engine_variant.h"
#include "firmware/sequences/event_actions.h"
#include "firmware/sequences/paper_sequence_support.h"
#include "firmware/sequences/paper_sequences.h"
#include "protocol/codes.h"

using namespace paperseq;

namespace {

// Engine-version setting value for which PaperLoadSkipped always answers false.
constexpr int32_t kEngineVersionEm2 = 1;
constexpr uint32_t kHalfPositionA = 2, kHalfPositionB = 4;
// Confirm argument given to the rollback; the tests record it as "Rollback(1,3)".
constexpr uint32_t kAskOperator = 1;

// What ran: the result, and whether the mechanism is to be switched off.
struct ActionOutcome {
  int32_t lResult;
  bool bSwitchOff;
};

using ActionRun = ActionOutcome (*)(const PaperActionOps& ops, uint32_t ulArgA, uint32_t ulArgB, uint32_t ulMask);

enum EventClearing : uint32_t { CLEAR_ON_SUCCESS, CLEAR_ALWAYS };
// HOME_AFTER_FAILURE sends the mechanism home on any nonzero result. HOME_AFTER_NEGATIVE does so
// only below zero, so a rollback returning 1 stays where it is.
enum HomeAfter : uint32_t { HOME_AFTER_FAILURE, HOME_AFTER_NEGATIVE };

// Only the first ulEventCount entries of aulEvents are cleared; the unused entries are
// zero-filled.
struct PaperActionRow {
  ActionRun pfnRun;
  uint32_t ulMask;
  uint32_t aulEvents[3];
  uint32_t ulEventCount;
  EventClearing eClearing;
  HomeAfter eHome;
  void (*pfnAfterSuccess)();
  void (*pfnAfterAll)();
};

// A skipped load still reports success and a switch-off. Its row therefore clears EV_LOAD_PAPER
// and EV_RESERVED_20 with nothing having moved.
ActionOutcome RunLoad(const PaperActionOps& ops, uint32_t ulKind, uint32_t ulMode, uint32_t ulMask) {
  if (PaperLoadSkipped()) return {0, true};
  return {ops.pfnHalfback(ulKind, ulMode, ulMask), true};
}

// The mechanism is switched off only after the reload itself ran.
ActionOutcome RunReload(const PaperActionOps& ops, uint32_t ulKind, uint32_t, uint32_t ulMask) {
  // A failed path change returns before the reload and without a switch-off, but its nonzero
  // result still sends the mechanism home.
  const int32_t lPath = ops.pfnPrepareReloadPath(ulMask);
  if (lPath != 0) return {lPath, false};
  return {ops.pfnReload(ulKind, ulMask), true};
}

ActionOutcome RunRollback(const PaperActionOps& ops, uint32_t, uint32_t, uint32_t ulMask) {
  // Jams are cleared before the rollback runs, whatever its result.
  g_ErrorMng.ClearAllJams();
  uint32_t ulDone = 0;
  return {ops.pfnRollback(kAskOperator, &ulDone, ulMask), true};
}

ActionOutcome RunPrecut(const PaperActionOps& ops, uint32_t, uint32_t, uint32_t ulMask) {
  return {ops.pfnPrecut(ulMask), true};
}

ActionOutcome RunPaperEnd(const PaperActionOps& ops, uint32_t, uint32_t, uint32_t ulMask) {
  // A nonzero g_ucRibbonControlType sends no paper out; zero rolls the paper end back.
  const int32_t lResult = g_ucRibbonControlType != 0 ? ops.pfnNoPaperSend(ulMask) : ops.pfnEndRollback(ulMask);
  return {lResult, true};
}

void TraceReloadDone() { TraceTimeStamp("Reload paper comp ="); }

void ForgetPaperEnd() { g_ulPaperEndFlag = 0; }

// Runs only after a paper end that returned 0. The error follows the same ribbon control type test
// as RunPaperEnd.
void ReportPaperEnd() {
  g_ErrorMng.SetError(g_ucRibbonControlType != 0 ? kErrTakeOutPaper : kErrPaperEmpty);
  SetRollBackFlag(kRollBackPaperEnd);
}

// Rows follow PaperAction's order, since RunPaperAction indexes the table with the action. The
// reload and precut use the wide mask 0x10003; the others use mask 3.
constexpr PaperActionRow kPaperActions[PAPER_ACTION_COUNT] = {
    {RunLoad, PAPER_ACTION_MASK, {EV_LOAD_PAPER, EV_RESERVED_20}, 2, CLEAR_ON_SUCCESS, HOME_AFTER_FAILURE,
     nullptr, nullptr},
    {RunReload, PAPER_ACTION_MASK_WIDE, {EV_RELOAD_PAPER1, EV_RELOAD_PAPER2, EV_RELOAD_PAPER3}, 3,
     CLEAR_ON_SUCCESS, HOME_AFTER_FAILURE, TraceReloadDone, nullptr},
    {RunRollback, PAPER_ACTION_MASK, {EV_ROLLBACK_PAPER}, 1, CLEAR_ALWAYS, HOME_AFTER_NEGATIVE, nullptr, nullptr},
    {RunPrecut, PAPER_ACTION_MASK_WIDE, {EV_PRECUT}, 1, CLEAR_ALWAYS, HOME_AFTER_FAILURE, nullptr, nullptr},
    {RunPaperEnd, PAPER_ACTION_MASK, {EV_PAPER_END}, 1, CLEAR_ALWAYS, HOME_AFTER_FAILURE, ReportPaperEnd,
     ForgetPaperEnd},
};

}  // namespace

// Members in PaperActionOps' declaration order, each the real operation.
const PaperActionOps g_kPaperActionOps = {
    PaperHalfbackSequence, PrepareReloadPath, PaperReloadSequence, PaperRollbackSequence, PaperPrecutSequence,
    NoPaperSend,           PaperEndRollbackSequence, MechaAllOff, RestoreMechaHome,
};
PaperActionOps g_PaperActionOps = g_kPaperActionOps;

// On any engine version but EM2's, reads the main pinch's stored position, and position 2 or 4
// skips the load.
bool PaperLoadSkipped() {
  if (SettingValue(g_ParamEngineVersion) == kEngineVersionEm2) return false;
  uint32_t ulRaw = 0, ulMoving = 0, ulTarget = 0, ulPosition = 0;
  g_pProllMain->GetStoredStatus(&ulRaw, &ulMoving, &ulTarget, &ulPosition);
  return ulPosition == kHalfPositionA || ulPosition == kHalfPositionB;
}

int32_t RunPaperAction(PaperAction eAction, uint32_t ulArgA, uint32_t ulArgB, const PaperActionOps& ops) {
  const PaperActionRow& row = kPaperActions[eAction];
  SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_PAPER_LOADING, 1);
  const ActionOutcome outcome = row.pfnRun(ops, ulArgA, ulArgB, row.ulMask);
  if (outcome.bSwitchOff) ops.pfnMechaAllOff();
  // Example: a rollback returning 1 is not negative, so it skips the return home; a load returning
  // 1 is nonzero and goes home.
  const bool bHome = row.eHome == HOME_AFTER_NEGATIVE ? outcome.lResult < 0 : outcome.lResult != 0;
  if (bHome) ops.pfnRestoreMechaHome();
  if (outcome.lResult == 0 && row.pfnAfterSuccess != nullptr) row.pfnAfterSuccess();
  // On failure a CLEAR_ON_SUCCESS row leaves its events pending; CLEAR_ALWAYS rows clear them
  // either way.
  if (outcome.lResult == 0 || row.eClearing == CLEAR_ALWAYS) {
    for (uint32_t i = 0; i < row.ulEventCount; ++i) g_pCurEventMng->ClearEvent(row.aulEvents[i]);
  }
  // Runs on every outcome, so the paper-end row drops g_ulPaperEndFlag even after a failure.
  if (row.pfnAfterAll != nullptr) row.pfnAfterAll();
  return outcome.lResult;
}

int32_t PaperLoadAction(uint32_t ulKind, uint32_t ulMode) {
  return RunPaperAction(PAPER_ACTION_LOAD, ulKind, ulMode, g_PaperActionOps);
}
int32_t PaperReloadAction(uint32_t ulKind) { return RunPaperAction(PAPER_ACTION_RELOAD, ulKind, 0, g_PaperActionOps); }
int32_t PaperRollbackAction() { return RunPaperAction(PAPER_ACTION_ROLLBACK, 0, 0, g_PaperActionOps); }
int32_t PaperPrecutAction() { return RunPaperAction(PAPER_ACTION_PRECUT, 0, 0, g_PaperActionOps); }
int32_t PaperEndAction() { return RunPaperAction(PAPER_ACTION_END, 0, 0, g_PaperActionOps); }
