// Ready state A: the entry's job cancellation, the pre-heat stepped unless
// power save is in force, the energy-save pre-heat window, the long-idle
// ribbon check and the menu with a cover opened.
#include <vector>

#include "firmware/control/app_startup.h"
#include "firmware/control/control_test_rig.h"
#include "firmware/control/engine_variant.h"
#include "firmware/control/head_preheat.h"
#include "firmware/control/leds.h"
#include "firmware/control/power_save.h"
#include "firmware/devices/settings.h"
#include "firmware/platform/head_drive.h"
#include "firmware/printengine/job_queue_test_support.h"
#include "firmware/printengine/media_config.h"
#include "firmware/printengine/print_job_queue.h"
#include "firmware/sequences/ribbon_sequence_calls.h"
#include "sim/mechanism/mechanism_inputs.h"

// The timers of ready state A, for tests that place them in the past.
struct ReadyAStateAccess {
  static void PlacePreheatStart(uint32_t ulAgoMs) { g_EventMngReadyA.m_ulPreheatStart = g_MsTimer.NowMs() - ulAgoMs; }
  static uint16_t PreheatStopped() { return g_EventMngReadyA.m_usPreheatStopped; }
  static void PlacePeriodStart(uint32_t ulAgoMs) { g_EventMngReadyA.m_ulPeriodStart = g_MsTimer.NowMs() - ulAgoMs; }
  static uint32_t& PeriodsLeft() { return g_EventMngReadyA.m_ulPeriodsLeft; }
};

namespace controltest {
namespace {

void EnterReadyA() {
  MakeCurrent(&g_EventMngReadyA);
  g_ulCurEventStateId = EVENT_STATE_NONE;
  g_EventMngReadyA.OnEnter();
}

// The print-size ids of the active jobs, head first.
std::vector<uint32_t> QueuedSizeIds() {
  std::vector<uint32_t> ids;
  PrintJobRecord* pJob = nullptr;
  for (uint32_t n = 1; g_PrintJobQueue.GetNthActiveJob(n, &pJob) == 0; ++n) ids.push_back(pJob->pPrintSize->ulSizeId);
  return ids;
}

struct EntryCase {
  const char* name;
  int32_t ribbonStatus;
  uint16_t mediaSize;  // of both units
  std::vector<uint32_t> jobRows;  // print-size rows of the jobs queued before the entry
  std::vector<uint32_t> leftIds;
  bool eventsCleared;
};

TEST_F(ControlTest, ReadyAEntryCancelsTheJobsOfAChangedRibbonOrPrintSize) {
  // Each row enters A again after the one before it.
  const EntryCase cases[] = {
      {"ribbon status changed", 2, 1, {PRINT_SIZE_ROW_8X10, PRINT_SIZE_ROW_8X12, 2}, {9}, false},
      {"ribbon status changed, nothing left", 3, 1, {PRINT_SIZE_ROW_8X10, PRINT_SIZE_ROW_8X12}, {}, true},
      {"nothing changed", 3, 1, {}, {}, false},
      {"table changed to 8x12", 3, 2, {PRINT_SIZE_ROW_8X10, PRINT_SIZE_ROW_8X12}, {5, 6}, false},
      {"table changed back to 8x10", 3, 1, {PRINT_SIZE_ROW_8X12, 2}, {9}, false},
      {"table changed, no ready job left", 3, 2, {}, {}, true},
  };
  InApp([&] {
    g_ulLastRibbonStatus = 0;
    g_MediaConfig.SetRibbonSize(0, 1);
    g_MediaConfig.SetLoadMode(LOAD_MODE_LOADED);
    g_MediaConfig.SelectPrintSizeTable();
    SavePrintSizeTable();
    for (const EntryCase& c : cases) {
      jobtest::EmptyQueue();
      for (uint32_t ulRow : c.jobRows) ASSERT_NE(jobtest::MakeInternalJob(1, 1, &g_PrintSizeTable[ulRow]), nullptr);
      g_ParamRibbonStatus.SetValueNoSave(c.ribbonStatus);
      g_MediaConfig.SetRibbonSize(0, c.mediaSize);
      g_MediaConfig.SetRibbonSize(1, c.mediaSize);
      g_MediaConfig.SelectPrintSizeTable();
      g_EventSet = Events({EV_PRINT_JOB, EV_PREPARE_JOB});
      EnterReadyA();
      EXPECT_EQ(QueuedSizeIds(), c.leftIds) << c.name;
      EXPECT_EQ(g_EventSet == 0, c.eventsCleared) << c.name;
      EXPECT_EQ(g_ulLastRibbonStatus, static_cast<uint32_t>(c.ribbonStatus)) << c.name;
    }
    jobtest::EmptyQueue();
  }, Ms(5000));
  EXPECT_TRUE(Leds().IsOn(PanelLed::Ready));
  EXPECT_FALSE(Leds().IsOn(PanelLed::Error));
}

// Without energy save every pass of ready state A ends with the pre-heat of
// both heads stepped, and reset (both heads off) while power save is in
// force. The heads read hotter than the level (200 against 110 at the
// ambient reading 500 >> 2), so a stepped pre-heat heats both.
TEST_F(ControlTest, ReadyAStepsThePreheatOfBothHeadsUnlessPowerSaveIsInForce) {
  sim::MechanismInputs& mechanism = *m_machine->GetBoard().FindDevice<sim::MechanismInputs>();
  mechanism.SetThermistor(sim::Thermistor::Ambient, 500);
  mechanism.SetThermistor(sim::Thermistor::HeadL, 200 << 2);
  mechanism.SetThermistor(sim::Thermistor::HeadR, 200 << 2);
  struct Case {
    const char* name;
    uint32_t ulCoverRequest;  // holds power save
    uint32_t ulHeat;
  };
  const Case cases[] = {{"normal", 0, 1}, {"power save", 1, 0}, {"normal again", 0, 1}};
  InApp([&] {
    g_HeadDrive.Init();
    g_ParamEnergySave.SetValueNoSave(0);
    g_ParamPreheatSW.SetValueNoSave(1);
    for (const Case& c : cases) {
      g_PowerSave.SetCoverRequest(c.ulCoverRequest);
      EnterReadyA();
      g_EventSet = 0;
      g_EventMngReadyA.Dispatch();
      uint32_t ulHeatL = 9;
      uint32_t ulHeatR = 9;
      g_PreheatBoth.GetHeatFlags(&ulHeatL, &ulHeatR);
      EXPECT_EQ(ulHeatL, c.ulHeat) << c.name;
      EXPECT_EQ(ulHeatR, c.ulHeat) << c.name;
    }
    g_PowerSave.SetCoverRequest(0);
    g_PreheatBoth.Reset();
  }, Ms(10000));
}

TEST_F(ControlTest, WithEnergySaveThePreheatStopsOnceThirtySecondsHavePassed) {
  InApp([] {
    g_ParamEnergySave.SetValueNoSave(1);
    EnterReadyA();
    for (const auto& [agoMs, stopped] : {std::pair<uint32_t, uint16_t>{0, 0}, {29999, 0}, {30000, 1}}) {
      ReadyAStateAccess::PlacePreheatStart(agoMs);
      g_EventMngReadyA.Dispatch();
      EXPECT_EQ(ReadyAStateAccess::PreheatStopped(), stopped) << agoMs;
    }
    // A new entry opens a new window.
    EnterReadyA();
    EXPECT_EQ(ReadyAStateAccess::PreheatStopped(), 0);
  });
}

TEST_F(ControlTest, TheLongIdleRibbonCheckRunsInThe360thPeriodOnly) {
  InApp([] {
    // The ribbon check itself moves nothing here: only its timing counts.
    g_RibbonSequenceCalls.pfnQuickRibbonCheck = [](uint32_t) { return int32_t{0}; };
    g_ulEngColorRibbon = 1;
    EnterReadyA();
    EXPECT_EQ(ReadyAStateAccess::PeriodsLeft(), 360u);
    struct Pass {
      uint32_t agoMs;
      uint32_t periodsLeft;
      bool checked;
    };
    ReadyAStateAccess::PeriodsLeft() = 2;
    for (const Pass& p : {Pass{119999, 2, false}, Pass{120000, 1, false}, Pass{120000, 0, true},
                          Pass{120000, 0xFFFFFFFFu, false}, Pass{120000, 0xFFFFFFFEu, false}}) {
      MakeCurrent(&g_EventMngReadyA);
      ReadyAStateAccess::PlacePeriodStart(p.agoMs);
      g_EventMngReadyA.Dispatch();
      EXPECT_EQ(ReadyAStateAccess::PeriodsLeft(), p.periodsLeft) << p.agoMs;
      EXPECT_EQ(g_IdleSupervisor.UpdateRequested() != 0, p.checked) << p.periodsLeft;
    }
    // Without the colour-ribbon engine it never runs.
    g_ulEngColorRibbon = 0;
    ReadyAStateAccess::PeriodsLeft() = 1;
    ReadyAStateAccess::PlacePeriodStart(200000);
    g_EventMngReadyA.Dispatch();
    EXPECT_EQ(ReadyAStateAccess::PeriodsLeft(), 1u);
    g_RibbonSequenceCalls = g_kRibbonSequenceCalls;
  });
}

// The LEDs a state's entry sets, whatever they showed before: ready state C
// lights Ready and puts out Error; ready state A puts out Error (its Ready
// depends on the image buffers); paper removal puts out Ready and lights
// Error. An entry while the state is current changes nothing.
TEST_F(ControlTest, EnteringAStateSetsItsLeds) {
  enum Led { kOff, kOn, kAsBefore };
  struct Case {
    const char* name;
    CEventMng* state;
    bool bReadyBefore, bErrorBefore;
    bool bAlreadyCurrent;
    Led eReady, eError;
  };
  const Case cases[] = {
      {"ready C", &g_EventMngReadyC, false, true, false, kOn, kOff},
      {"ready C, Ready already on", &g_EventMngReadyC, true, false, false, kOn, kOff},
      {"ready C, current", &g_EventMngReadyC, false, true, true, kOff, kOn},
      {"ready A", &g_EventMngReadyA, false, true, false, kAsBefore, kOff},
      {"paper removal", &g_EventMngPapRemove, true, false, false, kOff, kOn},
      {"paper removal, current", &g_EventMngPapRemove, true, false, true, kOn, kOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InApp([&] {
      MakeCurrent(c.state);
      if (!c.bAlreadyCurrent) g_ulCurEventStateId = EVENT_STATE_NONE;
      c.bReadyBefore ? g_LedReady.On() : g_LedReady.Off();
      c.bErrorBefore ? g_LedError.On() : g_LedError.Off();
      c.state->OnEnter();
    });
    if (c.eReady != kAsBefore) {
      EXPECT_EQ(Leds().IsOn(PanelLed::Ready), c.eReady == kOn);
    }
    EXPECT_EQ(Leds().IsOn(PanelLed::Error), c.eError == kOn);
  }
}

TEST_F(ControlTest, ACoverOpenedDuringTheMenuAsksForReloadAndLeavesTheReadyLedOff) {
  ClearEveryMenu();
  for (CEventMng* pState : {static_cast<CEventMng*>(&g_EventMngReadyA), static_cast<CEventMng*>(&g_EventMngReadyC)}) {
    InApp([pState] {
      MakeCurrent(pState);
      g_ulCurEventStateId = EVENT_STATE_NONE;
      pState->OnEnter();
      g_IdleSupervisor.SetCoverOpenedFlag();
      g_EventSet = Events({EV_MENU_KEY, EV_PREPARE_JOB});
      pState->Dispatch();
      EXPECT_EQ(g_EventSet, Events({EV_LOAD_PAPER, EV_INIT_RIBBON, EV_RELOAD_PAPER2}));
      uint32_t ulOn = 1;
      g_LedReady.GetState(&ulOn);
      EXPECT_EQ(ulOn, 0u);
      // Without the note the Ready LED comes back.
      g_IdleSupervisor.ClearCoverOpenedFlag();
      g_LedReady.On();
      g_EventSet = Events({EV_MENU_KEY});
      pState->Dispatch();
      EXPECT_EQ(g_EventSet, 0u);
      g_LedReady.GetState(&ulOn);
      EXPECT_EQ(ulOn, 1u);
    }, Ms(10000));
  }
}

}  // namespace
}  // namespace controltest
