// The cover, paper, fan, thermistor and slack stages of the idle
// supervision against the board's mechanism: covers by their open reading,
// the power-save skip, the actions on raise and on clear, the 1000 ms
// closed time, the roll taken out and the idle jams after a roll-back, the
// paper-end check of the sequences, the fan levels, the thermistor range
// and the slack counts.
#include "firmware/control/control_test_rig.h"
#include "firmware/control/fan_levels.h"
#include "firmware/control/power_save.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/panel_ports.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/abort_check_inputs.h"
#include "firmware/mechanism/donor_mng.h"
#include "firmware/mechanism/paper_moves.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/event_actions.h"
#include "sim/bus_trace.h"
#include "sim/fpga/fpga_main_block.h"
#include "sim/mechanism/mechanism_inputs.h"

namespace controltest {
namespace {

using Stage = int32_t (CIdleSupervisor::*)();

// Fixture for the idle supervision tests: each test sets the simulated mechanism's inputs from the
// host side, runs the supervisor stages inside InApp, then checks the error indices they leave.
class Supervision : public ControlTest {
 protected:
  // The application start-up's photo-sensor LEDs, which the rig leaves out.
  void SetUp() override {
    // The rig's own set-up runs first, so the LEDs are switched on in the board it has built.
    ControlTest::SetUp();
    InApp([] {
      g_PortPhotoSenLed1.Set();
      g_PortPhotoSenLed2.Set();
    });
  }
  // Every test drives the covers, paper sensors and thermistors through this one device of the
  // board.
  sim::MechanismInputs& Mechanism() { return *m_machine->GetBoard().FindDevice<sim::MechanismInputs>(); }
  // The EEPROM hangs on GPIO lines: every access to it writes GPIO
  // registers.
  sim::BusTrace& Trace() { return m_machine->GetBoard().GetBus().Trace(); }
  // Counts the bus writes that fall in the GPIO register block; a test wraps passes in
  // Trace().Start() and Stop() and expects zero, which shows that a setting was not saved again.
  size_t GpioWrites() { return Trace().In(0x01E26000u, 0x01E26FFFu, sim::BusTrace::Kind::Writes).size(); }
};

// Waits for the start of a millisecond, so a stage run next stamps it.
uint32_t NextMs() {
  // The value returned is the first millisecond after the wait, so a stage run at once is stamped
  // with it and the test can count its 1000 ms from that exact value.
  const uint32_t ulStart = NowMs();
  while (NowMs() == ulStart) CpuRelax();
  return NowMs();
}

// Spins until the clock reaches ulMs; with ulMs = ulOpen + 1000, the next pass sees exactly 1000
// ms since the open reading.
void WaitUntil(uint32_t ulMs) {
  while (NowMs() < ulMs) CpuRelax();
}

// One cover and the supervisor stage that reads it: stage is a member pointer called on
// g_IdleSupervisor, index is the error index the cover raises, and skippedInPowerSave tells
// whether power save suppresses it.
struct CoverCase {
  const char* name;
  sim::Cover cover;
  Stage stage;
  uint32_t index;
  bool skippedInPowerSave;
};

// Both side covers share CheckSideCovers and both upper covers share CheckUpperCovers, so each
// entry raises its own index from a shared stage.
const CoverCase kCoverCases[] = {
    {"front", sim::Cover::Front, &CIdleSupervisor::CheckFrontCover, 0x0607, false},
    {"side L", sim::Cover::SideL, &CIdleSupervisor::CheckSideCovers, 0x0601, true},
    {"side R", sim::Cover::SideR, &CIdleSupervisor::CheckSideCovers, 0x0602, true},
    {"upper L", sim::Cover::UpperL, &CIdleSupervisor::CheckUpperCovers, 0x0603, false},
    {"upper R", sim::Cover::UpperR, &CIdleSupervisor::CheckUpperCovers, 0x0604, false},
    {"paper cover", sim::Cover::Paper, &CIdleSupervisor::CheckPaperCover, 0x0605, true},
    {"paper guide", sim::Cover::PaperGuide, &CIdleSupervisor::CheckPaperGuide, 0x0606, true},
};

TEST_F(Supervision, ACoverClearsOnlyAfterMoreThan1000MsClosedAfterItsLastOpenReading) {
  for (const CoverCase& c : kCoverCases) {
    InApp([this, &c] {
      Mechanism().SetCoverOpen(c.cover, true);
      (g_IdleSupervisor.*c.stage)();
      EXPECT_TRUE(IsErrorSet(c.index)) << c.name;
      // Stamped after the first raise, so the stage below is the last open reading and the closed
      // time counts from ulOpen, not from the first pass.
      const uint32_t ulOpen = NextMs();
      (g_IdleSupervisor.*c.stage)();  // the last open reading
      Mechanism().SetCoverOpen(c.cover, false);
      // At ulOpen + 1000 the cover has been closed exactly 1000 ms and the index must still be
      // set, so the rule is strictly more than 1000 ms.
      WaitUntil(ulOpen + 1000);
      (g_IdleSupervisor.*c.stage)();
      EXPECT_TRUE(IsErrorSet(c.index)) << c.name << ": 1000 ms closed";
      // One millisecond later, at 1001 ms closed, is the first pass that clears it.
      WaitUntil(ulOpen + 1001);
      (g_IdleSupervisor.*c.stage)();
      EXPECT_FALSE(IsErrorSet(c.index)) << c.name << ": 1001 ms closed";
    }, Ms(3000));
  }
}

// A cover open for one pass only: its time is that pass's, not a stale one.
TEST_F(Supervision, ACoverOpenForOnePassStaysRaisedFor1000Ms) {
  for (const CoverCase& c : kCoverCases) {
    InApp([this, &c] {
      WaitUntil(NowMs() + 1500);  // the cover's time field lies far back
      Mechanism().SetCoverOpen(c.cover, true);
      // ulOpen is the time of the single open pass; the closed pass right after it keeps the
      // index, and it clears at ulOpen + 1001, as in the test above.
      const uint32_t ulOpen = NextMs();
      (g_IdleSupervisor.*c.stage)();
      Mechanism().SetCoverOpen(c.cover, false);
      (g_IdleSupervisor.*c.stage)();
      EXPECT_TRUE(IsErrorSet(c.index)) << c.name;
      WaitUntil(ulOpen + 1001);
      (g_IdleSupervisor.*c.stage)();
      EXPECT_FALSE(IsErrorSet(c.index)) << c.name;
    }, Ms(4000));
  }
}

// A side-cover switch that never settles: its sensor's own error is
// raised, and the cover keeps its state whatever the bouncing bit says.
TEST_F(Supervision, ACoverWhoseSwitchNeverSettlesKeepsItsState) {
  sim::FpgaMainBlock& fpga = *m_machine->GetBoard().FindDevice<sim::FpgaMainBlock>();
  // Static, so the captureless lambda handed to the FPGA can reach it; every read of input source
  // 1 flips bit 0x0004, so no two consecutive samples agree and the reading never settles.
  static uint16_t s_usToggle;
  fpga.SetInputSource(1, [] { return s_usToggle ^= 0x0004; });
  // Runs once with the cover's index clear and once with it set, to show that the bouncing input
  // changes neither.
  for (const bool bRaised : {false, true}) {
    InApp([bRaised] {
      if (bRaised) g_ErrorMng.SetError(0x0601);
      WaitUntil(NowMs() + 1100);
      g_IdleSupervisor.CheckSideCovers();
      EXPECT_TRUE(IsErrorSet(0x031C)) << "the sensor's own error";
      EXPECT_EQ(IsErrorSet(0x0601), bRaised) << "the cover's state stays";
      // Cleared by hand, so the second pass must raise it again for its own check.
      g_ErrorMng.ClearError(0x031C);
    }, Ms(3000));
  }
}

TEST_F(Supervision, InPowerSaveTheSideAndPaperCoversAreNotReported) {
  for (const CoverCase& c : kCoverCases) {
    InApp([this, &c] {
      // Power save is switched on inside each case and back to normal at its end, so no case
      // depends on the one before.
      g_PowerSave.Apply(POWER_SAVE_ON);
      Mechanism().SetCoverOpen(c.cover, true);
      (g_IdleSupervisor.*c.stage)();
      // Per the table, the front and upper covers are still reported in power save, while side L,
      // side R, paper cover and paper guide raise nothing.
      EXPECT_EQ(IsErrorSet(c.index), !c.skippedInPowerSave) << c.name;
      Mechanism().SetCoverOpen(c.cover, false);
      // The cover closes and its index is cleared directly, since this test does not need to wait
      // out the 1000 ms closed time.
      g_ErrorMng.ClearError(c.index);
      g_PowerSave.Apply(POWER_SAVE_NORMAL);
    });
  }
}

TEST_F(Supervision, TheFrontAndUpperCoversActOnRaiseAndOnClear) {
  // clearedOnRaise lists indices set before the cover opens that the raise must clear,
  // eventsOnClear the events posted when the cover clears, and ribbonCheck the bits expected in
  // g_ulRibbonCheckPending: 1 for upper L, 2 for upper R, none for front.
  struct Case {
    const char* name;
    sim::Cover cover;
    Stage stage;
    std::initializer_list<uint32_t> clearedOnRaise;
    uint64_t eventsOnClear;
    uint32_t ribbonCheck;
  };
  // The same three events that the slack test expects from a ribbon check of a unit.
  const uint64_t kRibbonEvents = Events({EV_INIT_RIBBON, EV_LOAD_PAPER, EV_RELOAD_PAPER1});
  const Case cases[] = {
      {"front", sim::Cover::Front, &CIdleSupervisor::CheckFrontCover, {}, Events({EV_INIT_MECHA}), 0},
      {"upper L", sim::Cover::UpperL, &CIdleSupervisor::CheckUpperCovers, {0x1603, 0x1600, 0x1605}, kRibbonEvents, 1},
      {"upper R", sim::Cover::UpperR, &CIdleSupervisor::CheckUpperCovers, {0x1604, 0x1601, 0x1605}, kRibbonEvents, 2},
  };
  for (const Case& c : cases) {
    InApp([this, &c] {
      // Pending bits are zeroed per case, so a bit left by upper L cannot pass for upper R's.
      g_ulRibbonCheckPending = 0;
      for (uint32_t ulIndex : c.clearedOnRaise) g_ErrorMng.SetError(ulIndex);
      Mechanism().SetCoverOpen(c.cover, true);
      (g_IdleSupervisor.*c.stage)();
      for (uint32_t ulIndex : c.clearedOnRaise) EXPECT_FALSE(IsErrorSet(ulIndex)) << c.name << std::hex << ulIndex;
      g_EventSet = 0;
      Mechanism().SetCoverOpen(c.cover, false);
      // Waiting 1002 ms from here puts the closed time past the 1000 ms that the first test shows
      // is not enough.
      WaitUntil(NowMs() + 1002);
      (g_IdleSupervisor.*c.stage)();
      // EV_PAPER_END is masked out of the comparison, so whether the pass also posts it does not
      // affect the result.
      EXPECT_EQ(g_EventSet & ~Events({EV_PAPER_END}), c.eventsOnClear) << c.name;
      EXPECT_EQ(g_ulRibbonCheckPending, c.ribbonCheck) << c.name;
      // Cleared once: the next pass adds nothing.
      g_EventSet = 0;
      (g_IdleSupervisor.*c.stage)();
      EXPECT_EQ(g_EventSet, 0u) << c.name;
    }, Ms(3000));
  }
}

TEST_F(Supervision, OpeningAndClosingTheFrontCoverAfterARollBackAsksForReadyLoading) {
  // Flags 2 and 1 both count as a roll-back in the idle jam test below, but only 2 turns the
  // load-paper request into ready loading when the front cover closes.
  for (const int32_t lFlag : {2, 1}) {
    InApp([this, lFlag] {
      g_ParamRollBackFlag.SetValueNoSave(lFlag);
      g_ErrorMng.SetError(erridx::kLoadPaper);
      g_ErrorMng.SetError(erridx::kPaperEmpty);
      Mechanism().SetCoverOpen(sim::Cover::Front, true);
      g_IdleSupervisor.CheckFrontCover();
      // Opening the front cover clears the paper-empty index at once; load paper stays until the
      // close.
      EXPECT_FALSE(IsErrorSet(erridx::kPaperEmpty));
      Mechanism().SetCoverOpen(sim::Cover::Front, false);
      g_IdleSupervisor.CheckFrontCover();
      EXPECT_EQ(IsErrorSet(erridx::kReadyLoading), lFlag == 2) << lFlag;
      EXPECT_EQ(IsErrorSet(erridx::kLoadPaper), lFlag != 2) << lFlag;
      g_ErrorMng.ClearError(erridx::kReadyLoading);
      g_ErrorMng.ClearError(erridx::kLoadPaper);
      // The close came without 1000 ms closed, so the front cover's own index 0x0607 is still set
      // and is cleared by hand.
      g_ErrorMng.ClearError(0x0607);
    });
  }
}

// ---- paper -------------------------------------------------------------------------------

TEST_F(Supervision, TheRollTakenOutAsksForPaperAndMarksTheRollBackOnce) {
  // The roll is taken out on the mechanism before the app runs, so the first CheckPaperPresence
  // already sees no roll.
  Mechanism().SetRollLoaded(false);
  MakeCurrent(&g_EventMngReadyA);
  InApp([this] {
    g_ErrorMng.SetError(0x1510);  // a jam
    g_IdleSupervisor.CheckPaperPresence();
    EXPECT_TRUE(IsErrorSet(erridx::kLoadPaper));
    EXPECT_TRUE(IsErrorSet(erridx::kLoadPaperRollback));
    EXPECT_FALSE(IsErrorSet(0x1510));
    // The roll-back flag becomes 2, the value for which the front cover test expects ready loading
    // on close.
    EXPECT_EQ(SettingValue(g_ParamRollBackFlag), 2);
    Trace().Start();
    // These passes see the same empty roll with the flag already 2; a zero write count under the
    // trace means no EEPROM access took place.
    for (int i = 0; i < 5; ++i) g_IdleSupervisor.CheckPaperPresence();
    Trace().Stop();
    EXPECT_EQ(GpioWrites(), 0u) << "the unchanged flag is not written again";
  });
}

TEST_F(Supervision, WithNoPaperStateCurrentTheEmptyRollOnlyAsksForPaper) {
  Mechanism().SetRollLoaded(false);
  InApp([] {
    // With the no-paper state current, the jam 0x1510 is kept and the flag is left at 0, unlike
    // with ready A current.
    MakeCurrent(&g_EventMngNoPaper);
    g_ParamRollBackFlag.SetValueNoSave(0);
    g_ErrorMng.SetError(0x1510);
    g_IdleSupervisor.CheckPaperPresence();
    EXPECT_TRUE(IsErrorSet(erridx::kLoadPaper));
    EXPECT_FALSE(IsErrorSet(erridx::kLoadPaperRollback));
    EXPECT_TRUE(IsErrorSet(0x1510));
    EXPECT_EQ(SettingValue(g_ParamRollBackFlag), 0);
  });
}

TEST_F(Supervision, AfterARollBackEverySensorThatSeesPaperIsAnIdleJam) {
  using sim::PhotoSensor;
  // jams is the exact set of idle jam indices expected when the flag marks a roll-back.
  struct Case {
    const char* name;
    bool topL, topR, position, paperEmpty;
    std::initializer_list<uint32_t> jams;
  };
  // The sets are not one index per sensor: position alone gives 0x15D1, yet together with top R it
  // gives 0x15D2 and 0x15D4 and no 0x15D1.
  const Case cases[] = {
      {"position alone", false, false, true, false, {0x15D1}},
      {"position and top R", false, true, true, false, {0x15D2, 0x15D4}},
      {"position and both tops", true, true, true, false, {0x15D1, 0x15D3, 0x15D4}},
      {"paper empty", false, false, false, true, {0x15D5}},
  };
  MakeCurrent(&g_EventMngReadyA);
  // Flags 1 and 2 mark a roll-back; 0 and 3 must raise no idle jam at all.
  for (const int32_t lFlag : {1, 2, 0, 3}) {
    for (const Case& c : cases) {
      // The photo sensors are set on the board before each InApp, so the pass reads them as a
      // fresh state.
      Mechanism().SetPaperSeen(PhotoSensor::TopL, c.topL);
      Mechanism().SetPaperSeen(PhotoSensor::TopR, c.topR);
      Mechanism().SetPaperSeen(PhotoSensor::Position, c.position);
      Mechanism().SetPaperSeen(PhotoSensor::PaperEmpty, c.paperEmpty);
      InApp([&c, lFlag] {
        g_ErrorMng.ClearAllJams();
        g_ParamRollBackFlag.SetValueNoSave(lFlag);
        g_IdleSupervisor.CheckPaperPresence();
        uint32_t ulJams = 0;
        // Counting every index from 0x15D1 to 0x15D5 catches an extra jam beyond the expected set,
        // which checking the set alone would miss.
        for (uint32_t ulIndex = 0x15D1; ulIndex <= 0x15D5; ++ulIndex) ulJams += IsErrorSet(ulIndex) ? 1 : 0;
        const bool bRolledBack = lFlag == 1 || lFlag == 2;
        EXPECT_EQ(ulJams, bRolledBack ? c.jams.size() : 0u) << c.name << ", flag " << lFlag;
        if (bRolledBack) {
          for (uint32_t ulIndex : c.jams) EXPECT_TRUE(IsErrorSet(ulIndex)) << c.name << std::hex << ulIndex;
        }
      });
    }
  }
}

TEST_F(Supervision, ThePaperEndCheckOfTheSequences) {
  // The paper-empty sensor sees no paper in every case, so the outcome depends only on unit,
  // ribbon control type and mode.
  Mechanism().SetPaperSeen(sim::PhotoSensor::PaperEmpty, false);
  MakeCurrent(&g_EventMngReadyA);
  struct Case {
    uint32_t unit;
    uint8_t controlType;
    uint32_t mode;
    bool paperEnd;
    uint32_t jam;
  };
  // Traced: mode 1 with type 1, and mode 2 with type 0, set the paper-end flag and post
  // EV_PAPER_END; mode 2 with type 1 raises a jam instead, 0x151F on unit 0 and 0x1583 on unit 1;
  // mode 3 does neither.
  const Case cases[] = {{0, 1, 1, true, 0}, {0, 0, 2, true, 0}, {0, 1, 2, false, 0x151F},
                        {1, 1, 2, false, 0x1583}, {0, 1, 3, false, 0}};
  for (const Case& c : cases) {
    InApp([&c] {
      SelectUnit(c.unit);
      g_ucRibbonControlType = c.controlType;
      g_ulPaperEndFlag = 0;
      g_EventSet = 0;
      g_ErrorMng.ClearAllJams();
      // CheckPaperEmpty returns 0 in every case, the jam case included, so its effect is judged
      // only by the flag, the event and the jam index.
      EXPECT_EQ(CheckPaperEmpty(c.mode), 0);
      EXPECT_EQ(g_ulPaperEndFlag, c.paperEnd ? 1u : 0u) << c.mode;
      EXPECT_EQ((g_EventSet & Events({EV_PAPER_END})) != 0, c.paperEnd) << c.mode;
      if (c.jam != 0) {
        EXPECT_TRUE(IsErrorSet(c.jam)) << std::hex << c.jam;
      }
      // Unit 0 is selected again, so the later cases start on it.
      SelectUnit(0);
    });
  }
}

// ---- fans, thermistors, slack ------------------------------------------------------------

TEST_F(Supervision, TheFansSwitchOnlyBeyondTheirLevels) {
  // Ambient 100 (raw 400): on level 89, off level 104.
  Mechanism().SetThermistor(sim::Thermistor::Ambient, 400);
  struct Case {
    uint16_t head;
    uint32_t before;
    uint32_t after;
  };
  // Readings are given as reading times 4. With on level 89 and off level 104, a head reading of
  // 88 (below the on level) switches both fans on, while 89 does not. A reading of 105 (above the
  // off level) switches them off, while 104 does not. A reading of 95, between the levels, leaves
  // either state as it was.
  const Case cases[] = {{88 * 4, FAN_OFF, FAN_ON},  {89 * 4, FAN_OFF, FAN_OFF}, {104 * 4, FAN_ON, FAN_ON},
                        {105 * 4, FAN_ON, FAN_OFF}, {95 * 4, FAN_ON, FAN_ON},   {95 * 4, FAN_OFF, FAN_OFF}};
  for (const Case& c : cases) {
    Mechanism().SetThermistor(sim::Thermistor::HeadR, c.head);
    InApp([&c] {
      if (c.before == FAN_ON) {
        g_FanHeadR.On();
        g_FanSideR.On();
      } else {
        g_FanHeadR.Off();
        g_FanSideR.Off();
      }
      // Both fans are put in the same state first, and ControlFansR is expected to switch the head
      // and side fans together.
      g_IdleSupervisor.ControlFansR();
      uint32_t ulHead = 9, ulSide = 9;
      g_FanHeadR.GetState(&ulHead);
      g_FanSideR.GetState(&ulSide);
      // The message shows the reading, raw divided by 4, not the raw value.
      EXPECT_EQ(ulHead, c.after) << c.head / 4;
      EXPECT_EQ(ulSide, c.after) << c.head / 4;
    });
  }
}

TEST(FanLevels, TheTablesAtTheirBandEdges) {
  struct Case {
    uint32_t ambient;
    uint8_t on;
    uint8_t off;
  };
  // Traced edges: both levels hold at 89 and 104 up to ambient 142, then fall as ambient rises,
  // and the gap between off and on narrows from 15 there to 4 from 175 on (57 and 61, the same at
  // 255).
  for (const Case& c : {Case{0, 89, 104}, Case{142, 89, 104}, Case{143, 88, 103}, Case{157, 74, 84},
                        Case{158, 73, 83}, Case{159, 73, 82}, Case{160, 72, 81}, Case{174, 58, 62},
                        Case{175, 57, 61}, Case{255, 57, 61}}) {
    EXPECT_EQ(g_aucFanOnLevel[c.ambient], c.on) << c.ambient;
    EXPECT_EQ(g_aucFanOffLevel[c.ambient], c.off) << c.ambient;
  }
}

TEST_F(Supervision, AThermistorOutOfRangeRaisesItsIndex) {
  struct Case {
    sim::Thermistor thermistor;
    uint16_t value;
    uint32_t index;  // 0: none
  };
  // A reading of 226 is in range and 227 above it; 30 is in range and 29 below it. HeadL raises
  // 0x401 high and 0x402 low, HeadR raises 0x403 high, and Ambient raises 0x405 high and 0x406
  // low.
  const Case cases[] = {{sim::Thermistor::HeadL, 226, 0},     {sim::Thermistor::HeadL, 227, 0x401},
                        {sim::Thermistor::HeadL, 29, 0x402},  {sim::Thermistor::HeadR, 30, 0},
                        {sim::Thermistor::HeadR, 227, 0x403}, {sim::Thermistor::Ambient, 29, 0x406},
                        {sim::Thermistor::Ambient, 227, 0x405}};
  for (const Case& c : cases) {
    // The raw value is the reading times 4 plus 3; CheckThermistorRange shifts raw right by 2, so
    // the extra 3 is dropped: 227 gives 911, and 911 >> 2 is 227 again.
    Mechanism().SetThermistor(c.thermistor, static_cast<uint16_t>(c.value * 4 + 3));
    InApp([&c] {
      g_IdleSupervisor.CheckThermistorRange();
      // Each index from 0x401 to 0x406 is checked and then cleared, which proves that exactly the
      // expected one, or none, was raised and lets the next case start clean.
      for (uint32_t ulIndex = 0x401; ulIndex <= 0x406; ++ulIndex) {
        EXPECT_EQ(IsErrorSet(ulIndex), ulIndex == c.index) << c.value << " " << std::hex << ulIndex;
        g_ErrorMng.ClearError(ulIndex);
      }
    });
    // The thermistor goes back in range after its case, so only one is out of range at a time.
    Mechanism().SetThermistor(c.thermistor, sim::MechanismInputs::kTemperatureInRange);
  }
}

// More than two slack take-ups check the unit's ribbon again, as the
// closing of its upper unit does, but the upper unit was never opened: no
// cover index is raised for it.
TEST_F(Supervision, ThreeSlackTakeUpAttemptsCheckTheUnitsRibbonAgainWithoutACoverIndex) {
  struct Case {
    const char* name;
    uint32_t countL;
    uint32_t countR;
    uint32_t ribbonCheck;
  };
  // Only counts above two trigger a recheck. L's bit is 1 and R's is 2, so three on both gives 3.
  // A count of 2 is left as it is, while a triggering count is zeroed.
  const Case cases[] = {
      {"two each", 2, 2, 0}, {"three on L", 3, 2, 1}, {"three on R", 0, 3, 2}, {"three each", 3, 3, 3},
  };
  const uint64_t kRibbonEvents = Events({EV_INIT_RIBBON, EV_LOAD_PAPER, EV_RELOAD_PAPER1});
  for (const Case& c : cases) {
    InApp([&c, kRibbonEvents] {
      g_ulRibbonCheckPending = 0;
      g_EventSet = 0;
      g_ulSlackTakeUpCountL = c.countL;
      g_ulSlackTakeUpCountR = c.countR;
      CheckSlackTakeUpCounts();
      // 0x603 and 0x604 are the indices that the upper L and upper R covers raise in the cover
      // table; a slack recheck must set neither.
      EXPECT_FALSE(IsErrorSet(0x603)) << c.name;
      EXPECT_FALSE(IsErrorSet(0x604)) << c.name;
      EXPECT_EQ(g_ulRibbonCheckPending, c.ribbonCheck) << c.name;
      // g_EventSet is zeroed per case, so it holds only what this pass posted: the three ribbon
      // events, once for any recheck, even when both units trigger.
      EXPECT_EQ(g_EventSet, c.ribbonCheck != 0 ? kRibbonEvents : 0u) << c.name;
      EXPECT_EQ(g_ulSlackTakeUpCountL, c.countL == 3 ? 0u : c.countL) << c.name;
      EXPECT_EQ(g_ulSlackTakeUpCountR, c.countR == 3 ? 0u : c.countR) << c.name;
    });
  }
}

}  // namespace
}  // namespace controltest
