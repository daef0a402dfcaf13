// The paper actions' table with recording doubles: per action the printer
// state item, the sequences and masks, the mechanism stop and return home,
// and the events cleared always or only on success.
#include "firmware/sequences/paper_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/control/app_startup.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/event_states.h"
#include "firmware/control/host_status_table.h"
#include "firmware/control/panel_test_rig.h"
#include "firmware/devices/settings.h"
#include "firmware/mechanism/paper_moves.h"
#include "firmware/sequences/paper_sequences.h"
#include "firmware/sequences/sequence_ops_test_support.h"
#include "protocol/codes.h"

namespace paneltest {
namespace {

using seqtest::g_rec;
using Calls = std::vector<std::string>;

// Every event that any row clears. Each case sets all of them first, so an event still pending
// afterwards was not cleared.
constexpr std::initializer_list<uint32_t> kAllEvents = {EV_LOAD_PAPER, EV_RESERVED_20, EV_RELOAD_PAPER1,
                                                        EV_RELOAD_PAPER2, EV_RELOAD_PAPER3, EV_ROLLBACK_PAPER,
                                                        EV_PRECUT, EV_PAPER_END};

// results forces a recorded operation's return by its name, and ribbonControl is
// g_ucRibbonControlType for the run. cleared lists the events of kAllEvents expected cleared, and
// errorIndex is the paper-end error expected raised, 0 for neither.
struct ActionCase {
  const char* name;
  PaperAction action;
  uint32_t argA, argB;
  std::map<std::string, int32_t> results;
  uint8_t ribbonControl;
  int32_t result;
  Calls calls;
  std::vector<uint32_t> cleared;  // of kAllEvents
  uint32_t errorIndex;            // raised, 0 none
};

// The last argument of each expected call is the row's mask: 3, or 65539 (0x10003) for the reload
// and precut. A load or reload failure keeps its events, while rollback, precut and paper-end
// failures still clear them. A reload whose path change fails skips both the reload and
// MechaAllOff, and a rollback returning 1 does not go home.
const std::vector<ActionCase> kCases = {
    {"load", PAPER_ACTION_LOAD, 2, 1, {}, 1, 0, {"Halfback(2,1,3)", "MechaAllOff()"},
     {EV_LOAD_PAPER, EV_RESERVED_20}, 0},
    {"load failing keeps its events", PAPER_ACTION_LOAD, 2, 1, {{"Halfback", -1}}, 1, -1,
     {"Halfback(2,1,3)", "MechaAllOff()", "RestoreMechaHome()"}, {}, 0},
    {"reload", PAPER_ACTION_RELOAD, 3, 0, {}, 1, 0, {"PrepareReloadPath(65539)", "Reload(3,65539)", "MechaAllOff()"},
     {EV_RELOAD_PAPER1, EV_RELOAD_PAPER2, EV_RELOAD_PAPER3}, 0},
    {"reload whose path change fails", PAPER_ACTION_RELOAD, 1, 0, {{"PrepareReloadPath", -1}}, 1, -1,
     {"PrepareReloadPath(65539)", "RestoreMechaHome()"}, {}, 0},
    {"reload failing", PAPER_ACTION_RELOAD, 1, 0, {{"Reload", -1}}, 1, -1,
     {"PrepareReloadPath(65539)", "Reload(1,65539)", "MechaAllOff()", "RestoreMechaHome()"}, {}, 0},
    {"rollback", PAPER_ACTION_ROLLBACK, 0, 0, {}, 1, 0, {"Rollback(1,3)", "MechaAllOff()"}, {EV_ROLLBACK_PAPER}, 0},
    {"rollback failing", PAPER_ACTION_ROLLBACK, 0, 0, {{"Rollback", -1}}, 1, -1,
     {"Rollback(1,3)", "MechaAllOff()", "RestoreMechaHome()"}, {EV_ROLLBACK_PAPER}, 0},
    {"rollback with a positive result goes not home", PAPER_ACTION_ROLLBACK, 0, 0, {{"Rollback", 1}}, 1, 1,
     {"Rollback(1,3)", "MechaAllOff()"}, {EV_ROLLBACK_PAPER}, 0},
    {"precut", PAPER_ACTION_PRECUT, 0, 0, {}, 1, 0, {"Precut(65539)", "MechaAllOff()"}, {EV_PRECUT}, 0},
    {"precut failing", PAPER_ACTION_PRECUT, 0, 0, {{"Precut", -2}}, 1, -2,
     {"Precut(65539)", "MechaAllOff()", "RestoreMechaHome()"}, {EV_PRECUT}, 0},
    {"paper end, colour-sensor ribbon control", PAPER_ACTION_END, 0, 0, {}, 1, 0,
     {"NoPaperSend(3)", "MechaAllOff()"}, {EV_PAPER_END}, 0x1602},
    {"paper end, mark-sensor ribbon control", PAPER_ACTION_END, 0, 0, {}, 0, 0,
     {"EndRollback(3)", "MechaAllOff()"}, {EV_PAPER_END}, 0x1607},
    {"paper end failing", PAPER_ACTION_END, 0, 0, {{"NoPaperSend", -1}}, 1, -1,
     {"NoPaperSend(3)", "MechaAllOff()", "RestoreMechaHome()"}, {EV_PAPER_END}, 0},
};

class PaperActions : public PanelTest, public ::testing::WithParamInterface<ActionCase> {};

// Each case starts with all events pending, g_ulPaperEndFlag 1, the roll-back flag 0 and the
// printer state READY. The later checks then show only what the action itself changed.
TEST_P(PaperActions, FollowTheirRow) {
  const ActionCase& c = GetParam();
  g_rec = {};
  g_rec.results = c.results;
  static const ActionCase* s_case;
  static int32_t s_lResult;
  static uint32_t s_ulState;
  static int32_t s_lRollBack;
  s_case = &c;
  InApp([] {
    g_pCurEventMng = &g_EventMngReadyA;
    for (uint32_t ulEvent : kAllEvents) g_pCurEventMng->SetEvent(ulEvent);
    g_ucRibbonControlType = s_case->ribbonControl;
    g_ulPaperEndFlag = 1;
    g_ParamRollBackFlag.SetValue(0);
    SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_READY, 0);
    // The recording operations table stands in for the real one, so no mechanism moves and g_rec
    // gets each call with its arguments.
    s_lResult = RunPaperAction(s_case->action, s_case->argA, s_case->argB, seqtest::kRecordedPaperOps);
    s_ulState = GetStatusItem(SI_PRINTER_STATE);
    s_lRollBack = SettingValue(g_ParamRollBackFlag);
  });
  EXPECT_EQ(s_lResult, c.result);
  EXPECT_EQ(g_rec.calls, c.calls);
  EXPECT_EQ(s_ulState, protocol::PRINTER_STATE_PAPER_LOADING);
  for (uint32_t ulEvent : kAllEvents) {
    const bool bCleared = std::find(c.cleared.begin(), c.cleared.end(), ulEvent) != c.cleared.end();
    EXPECT_EQ(IsEventPending(ulEvent), !bCleared) << "event " << ulEvent;
  }
  // Neither paper-end error may be raised unless the case names it, and only the successful
  // paper-end cases do.
  for (uint32_t ulIndex : {0x1602u, 0x1607u}) EXPECT_EQ(IsErrorRaised(ulIndex), ulIndex == c.errorIndex);
  // The paper-end flag is dropped on every outcome. The roll-back flag reads 3 only after
  // ReportPaperEnd ran on success.
  if (c.action == PAPER_ACTION_END) {
    EXPECT_EQ(g_ulPaperEndFlag, 0u);
    EXPECT_EQ(s_lRollBack, c.result == 0 ? 3 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PaperActions, ::testing::ValuesIn(kCases));

// An EM3 engine whose main pinch was stored half-way does not load: nothing
// moves, and the load's events are cleared.
TEST_F(PanelTest, ALoadOnEm3WithTheMainPinchStoredHalfWayRunsNoSequence) {
  // Engine version 5 is not EM2's value, and the stored main pinch status is set to 2, then 4, the
  // half-way positions. Each run must therefore skip the load: only MechaAllOff is recorded, and
  // the result 0 clears both load events.
  for (int32_t lStored : {2, 4}) {
    g_rec = {};
    static int32_t s_lStored, s_lResult;
    s_lStored = lStored;
    InApp([] {
      g_pCurEventMng = &g_EventMngPreReady;
      g_pCurEventMng->SetEvent(EV_LOAD_PAPER);
      g_pCurEventMng->SetEvent(EV_RESERVED_20);
      g_ParamEngineVersion.SetValueNoSave(5);
      g_ParamMainPinStatus.SetValueNoSave(s_lStored);
      s_lResult = RunPaperAction(PAPER_ACTION_LOAD, 2, 1, seqtest::kRecordedPaperOps);
    });
    EXPECT_EQ(s_lResult, 0);
    EXPECT_EQ(g_rec.calls, Calls{"MechaAllOff()"}) << lStored;
    EXPECT_FALSE(IsEventPending(EV_LOAD_PAPER));
    EXPECT_FALSE(IsEventPending(EV_RESERVED_20));
  }
}

// Of the eight status and unit pairs, only status 2 with unit 1 changes (to 0) and status 3 with
// unit 0 changes (to 1).
TEST(ReloadPath, ChangesOnlyToTheUnitThatCarriesTheOnlyRibbon) {
  struct Case {
    int32_t status;
    uint32_t unit;
    bool change;
    uint32_t to;
  };
  for (const Case c : {Case{0, 0, false, 0}, Case{0, 1, false, 0}, Case{1, 0, false, 0}, Case{1, 1, false, 0},
                       Case{2, 0, false, 0}, Case{2, 1, true, 0}, Case{3, 0, true, 1}, Case{3, 1, false, 0}}) {
    // No case expects 7, so finding it afterwards shows that ReloadPathChange left the output
    // untouched when it answered false.
    uint32_t ulTo = 7;
    EXPECT_EQ(ReloadPathChange(c.status, c.unit, &ulTo), c.change) << c.status << "/" << c.unit;
    EXPECT_EQ(ulTo, c.change ? c.to : 7u) << c.status << "/" << c.unit;
  }
}

}  // namespace
}  // namespace paneltest
