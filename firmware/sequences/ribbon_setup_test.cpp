// The ribbon set-up after an exchange with recording doubles for the unit
// steps, the moves and the loading stages: which units are touched, what is
// stored, and how the paper load ends.
#include "firmware/sequences/ribbon_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/control/app_startup.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/event_states.h"
#include "firmware/control/host_status_table.h"
#include "firmware/control/idle_supervisor.h"
#include "firmware/control/lcd.h"
#include "firmware/control/panel_test_rig.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/printengine/media_config.h"
#include "firmware/sequences/sequence_ops_test_support.h"
#include "firmware/sequences/sequence_words.h"
#include "protocol/codes.h"

namespace paneltest {
namespace {

using seqtest::g_rec;
using Calls = std::vector<std::string>;

// The calls of a load on path 3 (unit L) after the units.
const Calls kLoadOnL = {"InitPaperRollRotation(65539)", "TurnPaperRoll(1,65539)", "MovePathSelect(3,65539)",
                        "MoveLoadPinch(1,65539)",       "PaperLoading(1,65539)",  "TurnPaperRollToLoad(2,65539)",
                        "PaperEmptyState()",            "PaperLoadSequence(1,65539)", "PaperLoadFinish(1,65539)",
                        "MechaAllOff()"};

// Appends rest to a copy of first, so the caller's list is left as it was; for example, the two
// unit calls followed by kLoadOnL's ten give the twelve expected calls of the both-units case.
Calls Then(Calls first, const Calls& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// One scenario of the set-up: the state written before it runs, what the recording doubles answer,
// and the result, recorded calls and stored state expected afterwards.
struct SetupCase {
  const char* name;
  uint32_t mode;
  uint32_t pending;
  int32_t ribbonStatus;  // stored before
  uint16_t serviceMode;
  // Result answered by the recording double of each named call; any name missing here answers 0.
  std::map<std::string, int32_t> results;
  uint32_t sizeL, sizeR;     // InitRibbonUnit's answers
  uint32_t paperEmptyState;  // at the load position
  int32_t result;
  Calls calls;
  // Value of g_ulRibbonCheckPending afterwards: in these cases the flags stay at 3 when the set-up
  // stops before the load and are 0 once it gets through.
  uint32_t pendingAfter;
  int32_t ribbonStatusAfter, loadUnitAfter;
  uint32_t printerState;  // item 3 at the end (0 ready: not written)
  bool eventCleared;
  // The test writes 9 to both sizes beforehand, so 9 afterwards means the unit's size was never
  // stored.
  uint32_t storedSizeL, storedSizeR;  // 9 before
};

// Pending 3 flags both units and 0 flags none. A size mismatch (1 against 2) or a failing unit
// leaves the pending flags and the event in place. Service mode 5 swaps the final cut for
// PaperLoadFinishNoCut only in mode 1.
const std::vector<SetupCase> kCases = {
    {"nothing pending: no unit touched, the paper loaded", 1, 0, 0, 0, {}, 1, 1, 1, 0, kLoadOnL, 0, 0, 0,
     protocol::PRINTER_STATE_PAPER_LOADING, true, 9, 9},
    {"both units initialised and stored", 1, 3, 0, 0, {}, 1, 1, 1, 0,
     Then({"InitRibbonUnitL(1,65539)", "InitRibbonUnitR(1,65539)"}, kLoadOnL), 0, 0, 0,
     protocol::PRINTER_STATE_PAPER_LOADING, true, 1, 1},
    {"mode 2 makes Ribbon Status 2 a YMC pair", 2, 3, 2, 0, {}, 1, 1, 1, 0,
     {"InitRibbonUnitL(1,65539)", "InitRibbonUnitR(1,65539)", "InitPaperRollRotation(65539)",
      "TurnPaperRoll(1,65539)", "MovePathSelect(3,65539)", "MoveLoadPinch(1,65539)", "PaperLoading(2,65539)",
      "TurnPaperRollToLoad(2,65539)", "PaperEmptyState()", "PaperLoadSequence(2,65539)",
      "PaperLoadFinish(2,65539)", "MechaAllOff()"},
     0, 0, 0, protocol::PRINTER_STATE_READY, true, 1, 1},
    {"Ribbon Status 3: only unit R, loading unit R on path 4", 1, 3, 3, 0, {}, 1, 1, 1, 0,
     {"InitRibbonUnitR(1,65539)", "InitPaperRollRotation(65539)", "TurnPaperRoll(1,65539)",
      "MovePathSelect(4,65539)", "MoveLoadPinch(1,65539)", "PaperLoading(1,65539)", "TurnPaperRollToLoad(2,65539)",
      "PaperEmptyState()", "PaperLoadSequence(1,65539)", "PaperLoadFinish(1,65539)", "MechaAllOff()"},
     0, 3, 1, protocol::PRINTER_STATE_PAPER_LOADING, true, 0, 1},
    {"unit L failing: unit R untouched, nothing stored, nothing switched off", 1, 3, 0, 0,
     {{"InitRibbonUnitL", -5}}, 1, 1, 1, -5, {"InitRibbonUnitL(1,65539)"}, 3, 0, 0,
     protocol::PRINTER_STATE_RIBBON_INIT, false, 0, 0},
    {"a mismatch is stored and loads no paper", 1, 3, 0, 0, {}, 1, 2, 1, -1,
     {"InitRibbonUnitL(1,65539)", "InitRibbonUnitR(1,65539)"}, 3, 0, 0, protocol::PRINTER_STATE_RIBBON_INIT,
     false, 1, 2},
    {"factory service mode loads without cuts in mode 1", 1, 0, 0, 5, {}, 1, 1, 1, 0,
     {"InitPaperRollRotation(65539)", "TurnPaperRoll(1,65539)", "MovePathSelect(3,65539)", "MoveLoadPinch(1,65539)",
      "PaperLoading(1,65539)", "TurnPaperRollToLoad(2,65539)", "PaperEmptyState()", "PaperLoadSequence(1,65539)",
      "PaperLoadFinishNoCut(1,65539)", "MechaAllOff()"},
     0, 0, 0, protocol::PRINTER_STATE_PAPER_LOADING, true, 9, 9},
    {"factory service mode cuts in mode 2", 2, 0, 0, 5, {}, 1, 1, 1, 0,
     {"InitPaperRollRotation(65539)", "TurnPaperRoll(1,65539)", "MovePathSelect(3,65539)", "MoveLoadPinch(1,65539)",
      "PaperLoading(2,65539)", "TurnPaperRollToLoad(2,65539)", "PaperEmptyState()", "PaperLoadSequence(2,65539)",
      "PaperLoadFinish(2,65539)", "MechaAllOff()"},
     0, 0, 0, protocol::PRINTER_STATE_READY, true, 9, 9},
    {"no paper at PaperEmpty: back to neutral, off and home", 1, 0, 0, 0, {}, 1, 1, 0, -1,
     {"InitPaperRollRotation(65539)", "TurnPaperRoll(1,65539)", "MovePathSelect(3,65539)", "MoveLoadPinch(1,65539)",
      "PaperLoading(1,65539)", "TurnPaperRollToLoad(2,65539)", "PaperEmptyState()", "TurnPaperRoll(1,65539)",
      "MechaAllOff()", "RestoreMechaHome()"},
     0, 0, 0, protocol::PRINTER_STATE_PAPER_LOADING, false, 9, 9},
    {"a failing path selector: no stop, no return home", 1, 0, 0, 0, {{"MovePathSelect", -3}}, 1, 1, 1, -3,
     {"InitPaperRollRotation(65539)", "TurnPaperRoll(1,65539)", "MovePathSelect(3,65539)"}, 0, 0, 0,
     protocol::PRINTER_STATE_PAPER_LOADING, false, 9, 9},
};

// The PanelTest rig, parameterised over kCases.
class RibbonSetup : public PanelTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(RibbonSetup, SetsUpTheFlaggedUnitsThenLoads) {
  const SetupCase& c = GetParam();
  // Clears the recorder so that no calls or results carry over from the previous case, then loads
  // this case's answers into it.
  g_rec = {};
  g_rec.results = c.results;
  g_rec.sizes[0] = c.sizeL;
  g_rec.sizes[1] = c.sizeR;
  g_rec.paperEmptyState = c.paperEmptyState;
  // The lambda handed to InApp captures nothing, so the case goes in and the readings come out
  // through these function-level statics.
  static const SetupCase* s_case;
  static int32_t s_lResult, s_lStatus, s_lLoadUnit, s_lRollUp;
  static uint32_t s_ulState, s_ulSizeL, s_ulSizeR;
  s_case = &c;
  InApp([] {
    // Sets EV_CHECK_RIBBON_SIZE pending, so the last checks can see whether the set-up cleared it.
    g_pCurEventMng = &g_EventMngNoPaper;
    g_pCurEventMng->SetEvent(EV_CHECK_RIBBON_SIZE);
    g_ucRibbonControlType = 1;
    g_usServiceMode = s_case->serviceMode;
    g_ulRibbonCheckPending = s_case->pending;
    g_ParamRibbonStatus.SetValue(s_case->ribbonStatus);
    g_ParamLoadUnit.SetValue(0);
    g_ParamPrintpathFlag.SetValue(3);
    // Writes 50 first, so the check for 80 at the end shows that the set-up wrote RollUp Ds in
    // every case, the failing ones included.
    g_ParamRollUpDs.SetValue(50);
    g_MediaConfig.SetLoadMode(0);
    g_MediaConfig.SetRibbonSize(0, 9);
    g_MediaConfig.SetRibbonSize(1, 9);
    SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_READY, 0);
    // Records only the per-unit steps in the shared table. The moves and loading stages are
    // recorded by passing kRecordedSetupOps directly, which leaves g_RibbonSetupOps untouched.
    seqtest::RecordUnitSteps(&g_RibbonSequenceCalls);
    s_lResult = RibbonSetupSequenceWith(s_case->mode, seqtest::kRecordedSetupOps);
    // Puts back the table as built, so later tests run the real unit steps.
    g_RibbonSequenceCalls = g_kRibbonSequenceCalls;
    s_ulState = GetStatusItem(SI_PRINTER_STATE);
    s_lStatus = SettingValue(g_ParamRibbonStatus);
    s_lLoadUnit = SettingValue(g_ParamLoadUnit);
    s_lRollUp = SettingValue(g_ParamRollUpDs);
    g_MediaConfig.GetRibbonSize(0, &s_ulSizeL);
    g_MediaConfig.GetRibbonSize(1, &s_ulSizeR);
    // Resets service mode 5 so that it does not leak into later tests.
    g_usServiceMode = 0;
  });
  EXPECT_EQ(s_lResult, c.result);
  EXPECT_EQ(g_rec.calls, c.calls);
  EXPECT_EQ(g_ulRibbonCheckPending, c.pendingAfter);
  EXPECT_EQ(s_lStatus, c.ribbonStatusAfter);
  EXPECT_EQ(s_lLoadUnit, c.loadUnitAfter);
  EXPECT_EQ(s_ulState, c.printerState);
  // The event is still pending exactly when the case expects it not to be cleared; in this table
  // it is cleared only in the cases returning 0.
  EXPECT_EQ(IsEventPending(EV_CHECK_RIBBON_SIZE), !c.eventCleared);
  EXPECT_EQ(s_ulSizeL, c.storedSizeL);
  EXPECT_EQ(s_ulSizeR, c.storedSizeR);
  // 80 in every case, even when unit L fails before any paper move.
  EXPECT_EQ(s_lRollUp, 80);
}

// Runs one test for each SetupCase.
INSTANTIATE_TEST_SUITE_P(Cases, RibbonSetup, ::testing::ValuesIn(kCases));

// Under the mark-sensor ribbon control each flagged unit is initialised
// inline under its own line: "RibbonChecking L" while unit L's drive mode
// is found, "RibbonChecking R" for unit R.
TEST_F(PanelTest, TheMarkSensorSetUpShowsTheUnitItChecks) {
  // Resets the recorder and clears the statics, so that lines from an earlier run do not build up.
  g_rec = {};
  static std::vector<std::string> s_lines;
  s_lines.clear();
  InApp([] {
    g_pCurEventMng = &g_EventMngNoPaper;
    // Control type 0 selects the mark-sensor set-up, in which each unit's drive mode is detected
    // inline.
    g_ucRibbonControlType = 0;
    g_ulRibbonCheckPending = 3;
    g_ParamRibbonStatus.SetValue(0);
    g_ParamPrintpathFlag.SetValue(3);
    seqtest::RecordUnitSteps(&g_RibbonSequenceCalls);
    // Installed after RecordUnitSteps, so only this step reads the display while the other unit
    // steps are still recorded.
    g_RibbonSequenceCalls.pfnDetectRibbonDriveMode = [](uint32_t ulUnit, uint32_t) {
      // 16 characters plus a terminating zero; the zero-filled array keeps the string ended even
      // when the line is full.
      char acLine[17] = {};
      g_Lcd.ReadText(acLine, 0, 16);
      // Prefixes the unit number, so unit 0 with "RibbonChecking L" becomes "0 RibbonChecking L".
      s_lines.push_back(std::to_string(ulUnit) + " " + acLine);
      return int32_t{0};
    };
    RibbonSetupSequenceWith(1, seqtest::kRecordedSetupOps);
    // Restores the built table and control type 1, as the parameterised cases set it.
    g_RibbonSequenceCalls = g_kRibbonSequenceCalls;
    g_ucRibbonControlType = 1;
  });
  // One line per flagged unit, unit L first and then unit R.
  EXPECT_EQ(s_lines, (std::vector<std::string>{"0 RibbonChecking L", "1 RibbonChecking R"}));
}

}  // namespace
}  // namespace paneltest
