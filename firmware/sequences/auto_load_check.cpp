// The auto-load check: loads and roll-backs repeated as the service menu
// asks, with the covers open at the start raised again at the end.
#include "firmware/sequences/auto_load_check.h"

#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/event_actions.h"
#include "firmware/sequences/paper_loading.h"
#include "firmware/sequences/paper_sequence_support.h"
#include "firmware/sequences/paper_sequences.h"
#include "firmware/sequences/ribbon_setup.h"

using paperseq::ShowLine;

namespace {

// Sizes abOpen so that each entry of seqerr::kCoverIndexes has its own slot.
constexpr uint32_t kCoverCount = sizeof(seqerr::kCoverIndexes) / sizeof(seqerr::kCoverIndexes[0]);
// How long the OK or NG verdict line stays on the panel before the sequence goes on.
constexpr uint32_t kShowMs = 3000;
// A "PrintpathFlag" setting equal to this selects unit 0 in AutoLoadCheck; any other value selects
// unit 1.
constexpr int32_t kPathOfUnitL = 3;
// The run serves the host and watches the covers; the verdict's wait only
// serves the host.
constexpr uint32_t kRunMask = SEQ_CHECK_HOST | SEQ_CHECK_COVERS;
constexpr uint32_t kVerdictMask = SEQ_CHECK_HOST;

// Reports false when no event manager is current, without calling TestEvent.
bool EventSet(uint32_t ulEvent) {
  uint32_t ulSet = 0;
  if (g_pCurEventMng != nullptr) g_pCurEventMng->TestEvent(ulEvent, &ulSet);
  return ulSet != 0;
}

// Stops at the first nonzero result and returns it unchanged. A count of zero or less runs nothing
// and returns 0: with "Load Target" 1, the first call asks for 1 - 1 = 0 short cycles.
int32_t Cycles(uint32_t ulFullLoad, int32_t lCount, uint32_t ulMask) {
  for (int32_t i = 0; i < lCount; ++i) {
    const int32_t lResult = LoadAndRollBack(ulFullLoad, 1, ulMask);
    if (lResult != 0) return lResult;
  }
  return 0;
}

}  // namespace

// With the PaperEmpty sensor state at 0 nothing moves and 0 comes back. Otherwise a nonzero
// sequence result passes through, and a zero result with ulDone left at 0 becomes -1.
int32_t RollBackIfPaperPresent(uint32_t ulMask) {
  if (paperseq::SensorState(&g_AdPaperEmpty) == 0) return 0;
  uint32_t ulDone = 0;
  const int32_t lResult = PaperRollbackSequence(1, &ulDone, ulMask);
  if (lResult != 0) return lResult;
  return ulDone != 0 ? 0 : -1;
}

int32_t LoadAndRollBack(uint32_t ulFullLoad, uint32_t ulShowText, uint32_t ulMask) {
  if (ulShowText == 1) ShowLine(paperseq::kTextLoading);
  // ulFullLoad 1 picks PaperLoadDispatch; any other value runs only PaperLoading. A load error is
  // returned as it is.
  int32_t lResult = ulFullLoad == 1 ? PaperLoadDispatch(AUTO_LOAD_MODE, ulMask) : PaperLoading(AUTO_LOAD_MODE, ulMask);
  if (lResult != 0) return lResult;
  if (ulShowText == 1) ShowLine(paperseq::kTextRollback);
  uint32_t ulDone = 0;
  lResult = PaperRollbackSequence(0, &ulDone, ulMask);
  // Unlike RollBackIfPaperPresent, ulDone is not checked here, and any roll-back error becomes -1.
  return lResult != 0 ? -1 : 0;
}

int32_t RunAutoLoad(uint32_t ulMask) {
  // Each cover's raised state is recorded before it is cleared, so the loop after the run can
  // raise the same covers again.
  bool abOpen[kCoverCount] = {};
  for (uint32_t i = 0; i < kCoverCount; ++i) {
    abOpen[i] = IsErrorRaised(seqerr::kCoverIndexes[i]);
    g_ErrorMng.ClearError(seqerr::kCoverIndexes[i]);
  }
  CheckAbort(ulMask);
  int32_t lResult = 0;
  // The mechanism is initialised only while EV_INIT_MECHA is set; otherwise lResult stays 0 and
  // the run goes on.
  if (EventSet(EV_INIT_MECHA)) lResult = InitializeMecha();
  if (lResult == 0) lResult = RollBackIfPaperPresent(ulMask);
  // Read once and used for both short runs: a target of 3 gives 2 short cycles, 1 full cycle and 3
  // short cycles, 6 in all.
  const int32_t lTarget = SettingValue(g_ParamLoadTarget);
  if (lResult == 0) lResult = Cycles(0, lTarget - 1, ulMask);
  if (lResult == 0) lResult = Cycles(1, 1, ulMask);
  if (lResult == 0) lResult = Cycles(0, lTarget, ulMask);
  if (lResult == 0) {
    ShowLine("AutoLoad OK!    ");
    // An abort during this wait turns a passed run into a failure.
    lResult = SeqWaitMs(kShowMs, ulMask);
  }
  // This comes after every step, so the covers are raised again on success and on failure alike.
  for (uint32_t i = 0; i < kCoverCount; ++i) {
    if (abOpen[i]) g_ErrorMng.SetError(seqerr::kCoverIndexes[i]);
  }
  return lResult != 0 ? -1 : 0;
}

int32_t AutoLoadCheck() {
  // The unit is selected before any movement, so every load and roll-back of the run uses it.
  SelectUnit(SettingValue(g_ParamPrintpathFlag) == kPathOfUnitL ? 0 : 1);
  g_ErrorMng.ClearError(paperseq::kErrPaperEmpty);
  const int32_t lResult = RunAutoLoad(kRunMask);
  // Called whether the run passed or failed.
  MechaAllOff();
  if (lResult != 0) {
    ShowLine("AutoLoad NG!    ");
    // The verdict mask drops the cover check, so an open cover does not cut the NG line short. The
    // wait's result is ignored.
    SeqWaitMs(kShowMs, kVerdictMask);
    // Only on failure is the mechanism returned home.
    RestoreMechaHome();
  }
  return lResult;
}
