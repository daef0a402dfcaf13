// The paper-handling, error and cover states: which pending event each
// serves and which survive its pass, their timers at the edges and the
// cover entries by "RollBack Flag".
#include <string>
#include <vector>

#include "firmware/control/control_test_rig.h"
#include "firmware/devices/settings.h"
#include "firmware/platform/time_base.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/life_counters.h"
#include "firmware/devices/panel_ports.h"
#include "firmware/control/engine_variant.h"
#include "firmware/mechanism/roll_rotation.h"
#include "firmware/mechanism/simple_positioners.h"
#include "firmware/printengine/roll_diameter.h"
#include "firmware/sequences/sequence_words.h"
#include "sim/mechanism/input_faults.h"
#include "sim/mechanism/mechanism_inputs.h"

// The timers of the paper states, for tests that place their start in the
// past.
struct PaperStateAccess {
  static void PreReadyEnteredAgo(uint32_t ulMs) { g_EventMngPreReady.m_ulEntryTime = g_MsTimer.NowMs() - ulMs; }
  static uint32_t PreReadyWindow() { return g_EventMngPreReady.m_ulWindow; }
  static void ReadyLoadEnteredAgo(uint32_t ulMs) { g_EventMngReadyLoad.m_ulEntryTime = g_MsTimer.NowMs() - ulMs; }
  static void HalfRollBackEnteredAgo(uint32_t ulMs) {
    g_EventMngHalfRollBack.m_ulEntryTime = g_MsTimer.NowMs() - ulMs;
  }
};

namespace controltest {
namespace {

void Enter(CEventMng* pState) {
  MakeCurrent(pState);
  g_ulCurEventStateId = EVENT_STATE_NONE;
}

// "Take out paper": raised by a paper end, served by the paper removal.
constexpr uint32_t kTakeOutPaper = 0x1602;

struct PassCase {
  const char* name;
  CEventMng* state;
  uint64_t before;
  uint64_t after;
  bool handled;
};

TEST_F(ControlTest, EveryPaperErrorAndReadyStateServesItsOrderWithItsEntryRun) {
  const uint64_t kClearList = Events({2, 1, 10, 11, 13, 20});
  const PassCase cases[] = {
      {"ready A: roll-back", &g_EventMngReadyA, Events({11, 9}), 0, true},
      {"ready B: no active job", &g_EventMngReadyB, Events({1, 9}), 0, true},
      {"ready C: roll-back", &g_EventMngReadyC, Events({11, 9}), 0, true},
      {"pre-ready: mechanism before load, both kept", &g_EventMngPreReady, Events({7, 4}), Events({7}), true},
      {"pre-ready: keys are not its own", &g_EventMngPreReady, Events({11, 8}), Events({11}), true},
      {"no paper: mechanism first", &g_EventMngNoPaper, Events({11, 4, 9}), 0, true},
      {"no paper: ribbon set-up", &g_EventMngNoPaper, Events({10, 11}), 0, true},
      {"load failure: mechanism", &g_EventMngLoadFail, Events({4, 9}), 0, true},
      {"load failure: nothing of its own", &g_EventMngLoadFail, Events({11, 9}), 0, false},
      {"paper removal: paper end first, events kept", &g_EventMngPapRemove, Events({16, 4}), Events({4}), true},
      {"paper removal: nothing of its own", &g_EventMngPapRemove, Events({4, 11}), Events({4, 11}), false},
      {"half roll-back: roll-back", &g_EventMngHalfRollBack, Events({11, 4}), 0, true},
      {"no ribbon: mechanism", &g_EventMngNoRibbon, Events({4, 11}), 0, true},
      {"jam: mechanism before roll-back", &g_EventMngJam, Events({11, 19, 4, 5, 9}), Events({5, 9, 19}), true},
      // The jam eject feeds paper, which this rig's printer cannot: its
      // dispatch is shown on the whole printer (jam_eject_reset_test).
      {"cover: nothing served, the clear list", &g_EventMngCoverOpen, Events({5, 7, 9, 4}) | kClearList,
       Events({5, 7, 9, 4}), false},
      {"paper cover: the same", &g_EventMngPaperCoverOpen, Events({5, 7, 9, 4, 16}) | kClearList,
       Events({5, 7, 9, 4, 16}), false},
      {"control error: mechanism", &g_EventMngCError, Events({4, 9}), 0, true},
      {"hardware error: no mechanism", &g_EventMngHError, Events({4, 9}), 0, false},
      {"mechanism error: no mechanism", &g_EventMngMError, Events({4, 9}), 0, false},
  };
  InApp([&] {
    for (const PassCase& c : cases) {
      // A paper end served asks for the paper to be taken out; each case
      // starts without that request standing.
      g_ErrorMng.ClearError(kTakeOutPaper);
      Enter(c.state);
      g_EventSet = c.before;
      c.state->Dispatch();
      EXPECT_EQ(g_EventSet, c.after) << c.name;
      EXPECT_EQ(g_IdleSupervisor.UpdateRequested() != 0, c.handled) << c.name;
    }
  });
}

// Entering a state that stands for new media (no paper, load failure,
// ready-loading) starts the three "MediaPrn" counters again, in RAM and in
// their EEPROM cells, and puts the zeros in the host's status items 26-28;
// the other counters keep their counts. A state of another kind resets
// nothing.
struct MediaEntryCase {
  const char* name;
  CEventMng* state;
  bool bReset;
};

TEST_F(ControlTest, TheNewMediaStatesStartTheMediaCountersAgainOnEntry) {
  const MediaEntryCase cases[] = {
      {"no paper", &g_EventMngNoPaper, true},
      {"load failure", &g_EventMngLoadFail, true},
      {"ready-loading", &g_EventMngReadyLoad, true},
      {"jam", &g_EventMngJam, false},
  };
  InApp([&] {
    for (const MediaEntryCase& c : cases) {
      g_CounterMediaPrn.Write(301);
      g_CounterMediaPrnL.Write(302);
      g_CounterMediaPrnR.Write(303);
      g_CounterTotal.Write(304);
      RefreshCounterItems();
      Enter(c.state);
      g_EventSet = 0;
      c.state->Dispatch();
      const uint32_t aulWant[] = {c.bReset ? 0u : 301u, c.bReset ? 0u : 302u, c.bReset ? 0u : 303u};
      CLifeCounter* const apCounter[] = {&g_CounterMediaPrn, &g_CounterMediaPrnL, &g_CounterMediaPrnR};
      for (uint32_t i = 0; i < 3; ++i) {
        apCounter[i]->Reload();  // the value its cell holds
        uint32_t ulValue = 9;
        apCounter[i]->GetValue(&ulValue);
        EXPECT_EQ(ulValue, aulWant[i]) << c.name << " counter " << i;
        EXPECT_EQ(static_cast<uint32_t>(GetStatusItem(26 + i)), aulWant[i]) << c.name << " item " << 26 + i;
      }
      uint32_t ulTotal = 0;
      g_CounterTotal.GetValue(&ulTotal);
      EXPECT_EQ(ulTotal, 304u) << c.name;
    }
  });
}

// A mode-menu key (3), a host reset (36) and a refused key (21) that come
// while a handler runs (host commands and keys are polled inside the
// sequences) are cleared at the end of that pass: by the jam state's clear
// list all three, by the states that clear the one-pass events 3 and 21,
// while the kept reset event stays.
TEST_F(ControlTest, EventsArrivingDuringAHandlerEndWithThePassAsTheStateClearsThem) {
  struct Case {
    const char* name;
    CEventMng* state;
    uint64_t after;
  };
  const Case cases[] = {
      {"jam", &g_EventMngJam, 0},
      {"no paper", &g_EventMngNoPaper, Events({36})},
      {"load failure", &g_EventMngLoadFail, Events({36})},
      {"no ribbon", &g_EventMngNoRibbon, Events({36})},
      {"control error", &g_EventMngCError, Events({36})},
  };
  g_pfnInitMecha = []() -> int32_t {
    g_EventSet |= Events({3, 36, 21});
    return 0;
  };
  InApp([&] {
    for (const Case& c : cases) {
      Enter(c.state);
      g_EventSet = Events({EV_INIT_MECHA});
      c.state->Dispatch();
      EXPECT_EQ(g_EventSet, c.after) << c.name;
    }
  });
}

// The mechanism initialisation comes before the ribbon set-up, the
// roll-back, the refused-key blink and the jam eject in the states that
// serve it: with those pending too, it is the one that runs.
uint32_t s_ulInits;

TEST_F(ControlTest, TheMechanismInitialisationRunsBeforeTheLaterEventsOfItsStates) {
  struct Case {
    const char* name;
    CEventMng* state;
    uint64_t pending;
  };
  const Case cases[] = {
      {"no paper", &g_EventMngNoPaper, Events({4, 10, 11, 21})},
      {"load failure", &g_EventMngLoadFail, Events({4, 21})},
      {"no ribbon", &g_EventMngNoRibbon, Events({4, 11, 21})},
      {"jam", &g_EventMngJam, Events({4, 11, 21, 19})},
      {"control error", &g_EventMngCError, Events({4, 21})},
  };
  g_pfnInitMecha = []() -> int32_t {
    ++s_ulInits;
    return 0;
  };
  InApp([&] {
    for (const Case& c : cases) {
      s_ulInits = 0;
      Enter(c.state);
      g_EventSet = c.pending;
      c.state->Dispatch();
      EXPECT_EQ(s_ulInits, 1u) << c.name;
    }
  });
}

// The refused-key blink (event 21) watches the covers in the states that
// pass it 1: a cover error standing ends it at once, while the hardware,
// mechanism and cover states (0) blink their whole five seconds.
TEST_F(ControlTest, TheRefusedKeyBlinkWatchesTheCoversWhereTheStateSaysSo) {
  struct Case {
    const char* name;
    CEventMng* state;
    bool bWatchesCovers;
  };
  const Case cases[] = {
      {"no paper", &g_EventMngNoPaper, true},         {"load failure", &g_EventMngLoadFail, true},
      {"paper removal", &g_EventMngPapRemove, true},  {"half roll-back", &g_EventMngHalfRollBack, true},
      {"no ribbon", &g_EventMngNoRibbon, true},       {"jam", &g_EventMngJam, true},
      {"control error", &g_EventMngCError, true},     {"hardware error", &g_EventMngHError, false},
      {"mechanism error", &g_EventMngMError, false},
  };
  constexpr uint32_t kSideCoverL = 0x0601;
  InApp(
      [&] {
        for (const Case& c : cases) {
          Enter(c.state);
          g_ErrorMng.SetError(kSideCoverL);
          g_EventSet = Events({21});
          const uint32_t ulStart = g_MsTimer.NowMs();
          c.state->Dispatch();
          const uint32_t ulElapsed = g_MsTimer.NowMs() - ulStart;
          g_ErrorMng.ClearError(kSideCoverL);
          if (c.bWatchesCovers) {
            EXPECT_LT(ulElapsed, 1000u) << c.name;
          } else {
            EXPECT_GE(ulElapsed, 4500u) << c.name;
          }
        }
      },
      Ms(60000));
}

TEST_F(ControlTest, PreReadyServesFor2000MsAndOpensANewWindowForAnEventLeftPending) {
  InApp([] {
    Enter(&g_EventMngPreReady);
    g_EventSet = Events({EV_CHECK_RIBBON});
    g_EventMngPreReady.Dispatch();
    EXPECT_EQ(g_EventSet, 0u) << "the ribbon check ran";
    EXPECT_EQ(PaperStateAccess::PreReadyWindow(), 2000u) << "a check does not keep the state serving";
    // At 2000 ms an event is still served, at 2001 not.
    PaperStateAccess::PreReadyEnteredAgo(2000);
    g_EventSet = Events({EV_AUTO_DIAG, EV_RELOAD_PAPER3});
    MakeCurrent(&g_EventMngPreReady);
    g_EventMngPreReady.Dispatch();
    EXPECT_EQ(g_EventSet, Events({EV_AUTO_DIAG})) << "reload 3 served";
    EXPECT_EQ(PaperStateAccess::PreReadyWindow(), CEventMngPreReady::kServeAlways);
    // A fresh entry: the window passes with a mechanism event pending. (The
    // auto-diagnosis left pending above is served in a window, so the entry
    // pass starts with nothing pending.)
    g_EventSet = 0;
    Enter(&g_EventMngPreReady);
    g_EventMngPreReady.Dispatch();
    PaperStateAccess::PreReadyEnteredAgo(2001);
    g_EventSet = Events({EV_INIT_MECHA});
    MakeCurrent(&g_EventMngPreReady);
    g_EventMngPreReady.Dispatch();
    EXPECT_EQ(g_EventSet, Events({EV_INIT_MECHA})) << "nothing served in that pass";
    EXPECT_NE(g_IdleSupervisor.UpdateRequested(), 0u);
    // The next pass serves it instead of asking for the same state again.
    MakeCurrent(&g_EventMngPreReady);
    g_EventMngPreReady.Dispatch();
    EXPECT_EQ(g_EventSet, 0u);
    // Without a pending event of its kind, the passed window serves nothing.
    Enter(&g_EventMngPreReady);
    g_EventMngPreReady.Dispatch();
    PaperStateAccess::PreReadyEnteredAgo(2001);
    g_EventSet = Events({EV_AUTO_DIAG});
    for (int i = 0; i < 2; ++i) g_EventMngPreReady.Dispatch();
    EXPECT_EQ(g_EventSet, Events({EV_AUTO_DIAG}));
  });
}

TEST_F(ControlTest, ReadyLoadingWaits1000MsThenInitialisesAndSetsTheRibbonUp) {
  struct Case {
    uint32_t agoMs;
    int32_t mechaResult;
    uint64_t after;
  };
  InApp([] {
    const InitMechaHook pfnSaved = g_pfnInitMecha;
    for (const Case& c : {Case{1000, 0, Events({EV_INIT_MECHA, EV_LOAD_PAPER, EV_CHECK_RIBBON_SIZE, EV_PRECUT})},
                          Case{1001, 0, 0}, Case{1001, 1, 0}}) {
      // The home run's result as the case gives it.
      g_pfnInitMecha = c.mechaResult == 0 ? +[]() -> int32_t { return 0; } : +[]() -> int32_t { return 1; };
      Enter(&g_EventMngReadyLoad);
      g_EventSet = Events({EV_INIT_MECHA, EV_PRECUT});
      g_EventMngReadyLoad.OnEnter();
      EXPECT_EQ(g_EventSet, Events({EV_INIT_MECHA, EV_PRECUT, EV_LOAD_PAPER, EV_CHECK_RIBBON_SIZE}));
      PaperStateAccess::ReadyLoadEnteredAgo(c.agoMs);
      g_EventMngReadyLoad.Dispatch();
      EXPECT_EQ(g_EventSet, c.after) << c.agoMs << " " << c.mechaResult;
      // A failed initialisation is the pass's work; the ribbon set-up waits.
      EXPECT_EQ(g_IdleSupervisor.UpdateRequested() != 0, c.agoMs > 1000) << c.agoMs;
    }
    g_pfnInitMecha = pfnSaved;
  });
}

// The operations a pass ran, in order: "ribbon" for the ribbon
// initialisation's unit steps, "reload" for the paper reload.
std::vector<std::string> RibbonAndReloadRun() {
  std::vector<std::string> ran;
  for (const std::string& call : seqtest::g_rec.calls) {
    const char* pszKind = call.rfind("InitRibbonUnit", 0) == 0 ? "ribbon" : call.rfind("Reload(", 0) == 0 ? "reload" : nullptr;
    if (pszKind != nullptr && (ran.empty() || ran.back() != pszKind)) ran.emplace_back(pszKind);
  }
  return ran;
}

TEST_F(ControlTest, HalfRollBackReloadsAfter30000MsWithTheRibbonFirstForFlag5) {
  struct Case {
    int32_t flag;
    int32_t ribbonResult;
    uint32_t agoMs;
    std::vector<std::string> ran;
  };
  InApp([] {
    for (const Case& c : {Case{5, 0, 29999, {}}, Case{5, 0, 30000, {"ribbon", "reload"}}, Case{5, 1, 30000, {"ribbon"}},
                          Case{0, 1, 30000, {"reload"}}, Case{0, 0, 30000, {"reload"}}}) {
      g_ParamRollBackFlag.SetValueNoSave(c.flag);
      // The ribbon initialisation treats the units (recorded) and fails by
      // the ribbon error it leaves set.
      g_ulRibbonCheckPending = 1;
      // Unit L's ribbon alone ("Ribbon Status" 2): no mismatch between the units.
      g_ParamRibbonStatus.SetValueNoSave(2);
      if (c.ribbonResult != 0) g_ErrorMng.SetError(0x1600);
      Enter(&g_EventMngHalfRollBack);
      g_EventSet = Events({EV_INIT_RIBBON, EV_RELOAD_PAPER2});
      g_EventMngHalfRollBack.OnEnter();
      EXPECT_EQ(g_EventSet, 0u) << "the entry clears the pending reload";
      PaperStateAccess::HalfRollBackEnteredAgo(c.agoMs);
      seqtest::g_rec.calls.clear();
      g_EventMngHalfRollBack.Dispatch();
      EXPECT_EQ(RibbonAndReloadRun(), c.ran) << c.flag << " " << c.agoMs;
      // The failing ribbon initialisation keeps its event; the pass clears it.
      EXPECT_EQ(g_EventSet, 0u) << c.flag << " " << c.agoMs;
      EXPECT_EQ(g_IdleSupervisor.UpdateRequested() != 0, c.agoMs >= 30000) << c.flag << " " << c.agoMs;
    }
    g_ErrorMng.ClearError(0x1600);
  });
}

// The Menu key in half roll-back: a cover opened while the menu ran ends the
// roll-back ("RollBack Flag" 1); without one the flag stays.
TEST_F(ControlTest, HalfRollBackMenuWithACoverOpenedEndsTheRollBack) {
  ClearEveryMenu();
  InApp([] {
    for (const bool bCoverOpened : {false, true}) {
      g_ParamRollBackFlag.SetValueNoSave(5);
      Enter(&g_EventMngHalfRollBack);
      g_EventMngHalfRollBack.OnEnter();
      if (bCoverOpened) {
        g_IdleSupervisor.SetCoverOpenedFlag();
      } else {
        g_IdleSupervisor.ClearCoverOpenedFlag();
      }
      g_EventSet = Events({EV_MENU_KEY});
      g_EventMngHalfRollBack.Dispatch();
      EXPECT_EQ(g_EventSet, 0u) << bCoverOpened;
      EXPECT_EQ(SettingValue(g_ParamRollBackFlag), bCoverOpened ? 1 : 5) << bCoverOpened;
      EXPECT_NE(g_IdleSupervisor.UpdateRequested(), 0u) << bCoverOpened;
    }
    g_IdleSupervisor.ClearCoverOpenedFlag();
  }, Ms(10000));
}

// Paper removal ends when the paper reads gone while "take out paper"
// stands: after a 2000 ms wait the carousel turns home (it stands there
// already, so the turn only publishes the "Carousel" status item), the
// error clears and the roll-back ends. A paper end pending is served first.
TEST_F(ControlTest, PaperRemovalEndsOnceThePaperIsTakenOut) {
  constexpr uint32_t kNotPublished = 0xC0FFEEu;
  struct Case {
    const char* name;
    bool raised;
    bool paperSeen;  // by the position sensor
    uint64_t events;
    bool ends;
  };
  const Case cases[] = {
      {"paper still there", true, true, 0, false},
      {"paper taken out", true, false, 0, true},
      {"nothing to take out", false, false, 0, false},
      {"the paper end first", true, false, Events({EV_PAPER_END}), false},
  };
  sim::MechanismInputs& mechanism = *m_machine->GetBoard().FindDevice<sim::MechanismInputs>();
  InApp([&] {
    // The application start-up's photo-sensor LEDs, which the rig leaves out.
    g_PortPhotoSenLed1.Set();
    g_PortPhotoSenLed2.Set();
    for (const Case& c : cases) {
      g_ParamRollBackFlag.SetValueNoSave(3);
      if (c.raised) g_ErrorMng.SetError(kTakeOutPaper);
      mechanism.SetPaperSeen(sim::PhotoSensor::Position, c.paperSeen);
      g_ParamRotationFlag.SetValueNoSave(ROLL_POS_NEUTRAL);
      SetStatusItem(SI_COUNTER_CAROUSEL, kNotPublished, 0);
      Enter(&g_EventMngPapRemove);
      g_EventSet = c.events;
      const uint32_t ulStart = NowMs();
      g_EventMngPapRemove.Dispatch();
      const uint32_t ulSpent = NowMs() - ulStart;
      EXPECT_EQ(IsErrorSet(kTakeOutPaper), c.raised && !c.ends) << c.name;
      EXPECT_EQ(SettingValue(g_ParamRollBackFlag), c.ends ? 0 : 3) << c.name;
      EXPECT_EQ(GetStatusItem(SI_COUNTER_CAROUSEL) != kNotPublished, c.ends) << c.name << ": turned home";
      // Two seconds' wait before the carousel turns home.
      EXPECT_EQ(ulSpent >= 2000u, c.ends) << c.name << " " << ulSpent;
      EXPECT_EQ(g_IdleSupervisor.UpdateRequested() != 0, c.ends || c.events != 0) << c.name;
      g_ErrorMng.ClearError(kTakeOutPaper);
    }
    mechanism.SetPaperSeen(sim::PhotoSensor::Position, true);
  }, Ms(12000));
}

struct CoverCase {
  const char* name;
  CEventMng* state;
  int32_t flag;
  bool homeFails;  // the load bar, down, sticks: the return home fails
  uint64_t events;
  int32_t flagAfter;
};

TEST_F(ControlTest, CoverEntriesByRollBackFlagEndEarlyWhenTheMechanismFails) {
  const uint64_t kRibbonReload = Events({EV_INIT_RIBBON, EV_RELOAD_PAPER2});
  const CoverCase cases[] = {
      {"flag 0", &g_EventMngCoverOpen, 0, false, kRibbonReload | Events({EV_LOAD_PAPER}), 0},
      {"flag 2", &g_EventMngCoverOpen, 2, false, kRibbonReload, 2},
      {"flag 4", &g_EventMngCoverOpen, 4, false, kRibbonReload, 1},
      {"flag 5", &g_EventMngPaperCoverOpen, 5, false, kRibbonReload, 1},
      {"flag 5, home fails", &g_EventMngCoverOpen, 5, true, 0, 1},
  };
  InApp([&] {
    // The lock is known: the return home ends with the load bar's result.
    g_ParamRotationLockFlag.SetValueNoSave(1);
    for (const CoverCase& c : cases) {
      if (c.homeFails) {
        g_LoadBar.MoveDownAndWait();
        m_machine->MechanismFaults().SetAxisStuck(sim::Axis::LoadBar, true);
      }
      g_ParamRollBackFlag.SetValueNoSave(c.flag);
      g_ErrorMng.SetError(0x1609);
      g_EventSet = 0;
      Enter(c.state);
      c.state->OnEnter();
      EXPECT_EQ(g_EventSet, c.events) << c.name;
      EXPECT_EQ(SettingValue(g_ParamRollBackFlag), c.flagAfter) << c.name;
      EXPECT_EQ(IsErrorSet(0x1609), c.flag < 4) << c.name;
      // An entry that ended early is not run again during the stay.
      g_EventSet = 0;
      c.state->OnEnter();
      EXPECT_EQ(g_EventSet, 0u) << c.name;
      g_ErrorMng.ClearError(0x1609);
    }
  }, Ms(60000));
  EXPECT_TRUE(Leds().IsOn(PanelLed::Error));
}

// Both cover entries publish the counters and the paper left and clear
// status item 4; only the paper cover's entry starts the paper left over
// (0 until the roll is measured again).
TEST_F(ControlTest, TheCoverEntriesPublishTheCountersAndOnlyThePaperCoverStartsThePaperLeftOver) {
  struct Row {
    const char* name;
    CEventMng* state;
    bool bPaperLeftReset;
  };
  const Row rows[] = {
      {"cover", &g_EventMngCoverOpen, false},
      {"paper cover", &g_EventMngPaperCoverOpen, true},
  };
  InApp([&] {
    for (const Row& r : rows) {
      g_ParamRollBackFlag.SetValueNoSave(2);
      g_ucRibbonControlType = 1;
      g_RollDiameter.SetDiameter(150.0);
      g_RollDiameter.Recalc();
      uint32_t ulBefore = 0;
      g_RollDiameter.GetRemainPercent(&ulBefore);
      ASSERT_NE(ulBefore, 0u) << "a roll with paper left";
      g_CounterCut.Write(4321);
      SetStatusItem(SI_COUNTER_CUT, 1, 0);
      SetStatusItem(SI_PAPER_REMAIN, 101, 0);
      SetStatusItem(SI_AUX_STATUS, 9, 0);
      TakeNotifications();
      Enter(r.state);
      r.state->OnEnter();
      uint32_t ulAfter = 0;
      g_RollDiameter.GetRemainPercent(&ulAfter);
      EXPECT_EQ(ulAfter, r.bPaperLeftReset ? 0u : ulBefore) << r.name;
      EXPECT_EQ(GetStatusItem(SI_PAPER_REMAIN), ulAfter) << r.name;
      EXPECT_EQ(GetStatusItem(SI_COUNTER_CUT), 4321u) << r.name;
      EXPECT_EQ(GetStatusItem(SI_AUX_STATUS), 0u) << r.name;
      EXPECT_NE(TakeNotifications(), 0u) << r.name << ": the host is told";
    }
  }, Ms(60000));
}

TEST_F(ControlTest, TheJamEntryClearsReadyLoadingAndEndsTheRollBackUnlessItsOwnJamsStand) {
  InApp([] {
    for (const auto& [jam, flagAfter] : {std::pair<uint32_t, int32_t>{0x1503, 1}, {0x15D6, 4}, {0x15C4, 4}}) {
      g_ParamRollBackFlag.SetValueNoSave(4);
      g_ErrorMng.SetError(jam);
      g_ErrorMng.SetError(0x160A);
      Enter(&g_EventMngJam);
      g_EventMngJam.OnEnter();
      EXPECT_EQ(SettingValue(g_ParamRollBackFlag), flagAfter) << std::hex << jam;
      EXPECT_FALSE(IsErrorSet(0x160A));
      g_ErrorMng.ClearError(jam);
    }
  });
}

}  // namespace
}  // namespace controltest
