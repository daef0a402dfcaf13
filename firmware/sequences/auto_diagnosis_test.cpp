// The auto-diagnosis with recording doubles for its tests: the order of the
// tests by ribbon control type and engine, the NG end, the record's end
// bytes and the calibration store; the level evaluation on chosen levels.
#include "firmware/sequences/auto_diagnosis.h"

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
#include "firmware/devices/chop_motor.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/machine_actuators.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/paper_sequence_support.h"
#include "firmware/sequences/sequence_ops_test_support.h"
#include "protocol/codes.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/mechanism/dc_wiring.h"
#include "sim/mechanism/h_bridge.h"
#include "sim/memory/board_eeproms.h"
#include "sim/soc/gpio.h"

namespace paneltest {
namespace {

using seqtest::g_rec;
using seqtest::Record;
using Calls = std::vector<std::string>;

// The device a watched or read test was handed, by its name on the panel,
// and the line the LCD showed when it was called: "Fan Side Fan R @Side Fan R      (3000,1)".
int32_t RecordDevice(const char* pszTest, const void* pDevice, uint32_t ulArg, uint32_t ulMask) {
  struct Named {
    const void* p;
    const char* psz;
  };
  const Named kDevices[] = {
      {&g_AdEnvTherm, "EnvTherm"},        {&g_AdHThermL, "H.Therm L"},        {&g_AdHThermR, "H.Therm R"},
      {&g_AdEnvHumid, "EnvHumid"},        {&g_ChopMotorRibSrcL, "RibSrc L"},  {&g_ChopMotorRibSrcR, "RibSrc R"},
      {&g_FanHeadL, "Head Fan L"},        {&g_FanSideL, "Side Fan L"},        {&g_FanHeadR, "Head Fan R"},
      {&g_FanSideR, "Side Fan R"},        {&g_FanStpMtr, "Motor Fan"},        {&g_FanPcb, "PCB Fan"},
  };
  const char* pszName = "?";
  for (const Named& named : kDevices) {
    if (named.p == pDevice) pszName = named.psz;
  }
  char acLine[17] = {};
  g_Lcd.ReadText(acLine, 0, 16);
  const std::string name = std::string(pszTest) + " " + pszName + " @" + acLine;
  return Record(name.c_str(), ulArg, ulMask);
}

const AutoDiagOps kRecordedDiagOps = {
    [](uint32_t m) { return Record("TakeOutPaper", m); },
    [](uint32_t p, uint32_t m) { return Record("EnsureRibbons", p, m); },
    [](uint32_t* pul, uint32_t m) { return Record(pul == g_aulDiagPaperLow ? "PaperLow" : "PaperHigh", m); },
    [](uint32_t m) { return Record("TakeOutRibbon", m); },
    [](uint32_t*, uint32_t m) { return Record("MarkHigh", m); },
    [] { return Record("KeyTest"); },
    [](uint32_t t, uint32_t m) { return Record("Cover", t, m); },
    [](uint32_t u, uint32_t m) { return Record("Head", u, m); },
    [](CAnalogSensor* p, uint32_t b, uint32_t m) { return RecordDevice("Therm", p, b, m); },
    [](CChopMotor* p, uint32_t ms, uint32_t m) { return RecordDevice("Motor", p, ms, m); },
    [](CFanCrutch* p, uint32_t ms, uint32_t m) { return RecordDevice("Fan", p, ms, m); },
    [](uint32_t p, uint32_t m) { return Record("SetRibbon", p, m); },
    [](uint32_t m) { return Record("SetPaper", m); },
    [] { return Record("InitializeMecha"); },
    [](uint32_t mode) { return Record("RibbonSetup", mode); },
    [](uint32_t m) { return Record("HighCheck", m); },
    [] { return Record("Evaluate"); },
};

Calls Join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Calls kStart = {"TakeOutPaper(1)", "EnsureRibbons(1,1)", "PaperLow(1)", "TakeOutRibbon(1)"};
// Each read and watched test with the device it was handed and the line
// shown while it runs: byte 3 ambient, 1 head L, 2 head R, 4 humidity; the
// supply motors L then R; the fans head L, side L, head R, side R, motor,
// PCB, 3000 ms each.
const Calls kWatched = {"Head(0,1)",
                        "Head(1,1)",
                        "Therm EnvTherm @Check Thermistor(3,1)",
                        "Therm H.Therm L @Check Thermistor(1,1)",
                        "Therm H.Therm R @Check Thermistor(2,1)",
                        "Therm EnvHumid @Check Thermistor(4,1)",
                        "Motor RibSrc L @RibRvsMotorL    (3000,1)",
                        "Motor RibSrc R @RibRvsMotorR    (3000,1)",
                        "Fan Head Fan L @Head Fan L      (3000,1)",
                        "Fan Side Fan L @Side Fan L      (3000,1)",
                        "Fan Head Fan R @Head Fan R      (3000,1)",
                        "Fan Side Fan R @Side Fan R      (3000,1)",
                        "Fan Motor Fan @Motor Fan       (3000,1)",
                        "Fan PCB Fan @PCB Fan         (3000,1)",
                        "SetRibbon(1,1)",
                        "SetPaper(1)"};
const Calls kEnd = {"RibbonSetup(2)", "HighCheck(3)", "Evaluate()"};

struct SequenceCase {
  const char* name;
  uint8_t ribbonControl;
  int32_t engine;
  std::map<std::string, int32_t> results;
  int32_t result;
  Calls calls;
};

const std::vector<SequenceCase> kSequenceCases = {
    {"colour-sensor ribbon control, engine 5", 1, 5, {}, 0,
     Join({kStart, {"KeyTest()", "Cover(0,1)", "Cover(2,1)", "Cover(3,1)", "Cover(5,1)"}, kWatched, kEnd})},
    {"mark-sensor ribbon control, engine 2: mark high check, covers 1 and 4", 0, 2, {}, 0,
     Join({kStart, {"MarkHigh(1)", "KeyTest()", "Cover(0,1)", "Cover(1,1)", "Cover(3,1)", "Cover(4,1)", "Cover(5,1)"},
           kWatched, kEnd})},
    {"mark-sensor ribbon control, engine 3: no paper-guide test", 0, 3, {}, 0,
     Join({kStart, {"MarkHigh(1)", "KeyTest()", "Cover(0,1)", "Cover(1,1)", "Cover(3,1)", "Cover(5,1)"}, kWatched,
           kEnd})},
    {"a cancelled cover test ends the run", 1, 5, {{"Cover", 1}}, 1,
     Join({kStart, {"KeyTest()", "Cover(0,1)"}})},
    {"a failing evaluation ends it after all tests", 1, 5, {{"Evaluate", -1}}, -1,
     Join({kStart, {"KeyTest()", "Cover(0,1)", "Cover(2,1)", "Cover(3,1)", "Cover(5,1)"}, kWatched, kEnd})},
};

class AutoDiagSequence : public PanelTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(AutoDiagSequence, RunsItsTestsInOrder) {
  const SequenceCase& c = GetParam();
  g_rec = {};
  g_rec.results = c.results;
  g_rec.results.emplace("KeyTest", 0);
  static const SequenceCase* s_case;
  static int32_t s_lResult;
  static int32_t s_lSliceAfter;
  s_case = &c;
  InApp(
      [] {
        g_pCurEventMng = &g_EventMngReadyA;
        g_ucRibbonControlType = s_case->ribbonControl;
        g_ParamEngineVersion.SetValueNoSave(s_case->engine);
        const int32_t lStart = SettingValue(g_ParamSliceTopL);
        g_ucDiagResults[DIAG_COVER_FRONT] = 7;  // reset at the start
        g_ParamSliceTopL.SetValueNoSave(lStart);
        s_lResult = AutoDiagnosisWith(SEQ_CHECK_HOST, kRecordedDiagOps);
        s_lSliceAfter = SettingValue(g_ParamSliceTopL) - lStart;
      },
      Ms(120000));
  EXPECT_EQ(s_lResult, c.result);
  EXPECT_EQ(g_rec.calls, c.calls);
  EXPECT_EQ(g_ucDiagResults[DIAG_COVER_FRONT], 0);
  const uint8_t ucEnd = c.result == 0 ? 1 : 0;
  EXPECT_EQ(g_ucDiagResults[DIAG_PASSED], ucEnd);
  for (uint32_t i = 0; i < DIAG_END_TEST_COUNT; ++i) EXPECT_EQ(g_ucDiagResults[DIAG_END_TESTS + i], ucEnd);
  EXPECT_EQ(Lcd().Visible(), c.result == 0 ? "AutoDiag OK!    " : "AutoDiag NG.    ");
  EXPECT_EQ(s_lSliceAfter, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoDiagSequence, ::testing::ValuesIn(kSequenceCases));

TEST(StoreCalibrationLevels, FillsTheReadingsAndTheirMeans) {
  const uint32_t kWords[DIAG_COLOR_CAL_WORDS] = {400, 403, 810, 1023, 7, 200, 4, 999,
                                                 0,   4,   8,   12,   16, 20, 24, 1020};
  for (uint32_t i = 0; i < DIAG_COLOR_CAL_WORDS; ++i) g_aulDiagColorCal[i] = kWords[i];
  StoreCalibrationLevels();
  // Unit L: 100 100 202 255 1 50 1 249; means (100+202)/2, (255+1)/2,
  // (1+1)/2 (bytes 79 and 81, not 80), (249+100)/2.
  const uint8_t kL[12] = {100, 100, 202, 255, 1, 50, 1, 249, 151, 128, 1, 174};
  const uint8_t kR[12] = {0, 1, 2, 3, 4, 5, 6, 255, 1, 3, 5, 127};
  for (uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(g_ucDiagResults[DIAG_COLOR_CAL_L + i], kL[i]) << "L " << i;
    EXPECT_EQ(g_ucDiagResults[DIAG_COLOR_CAL_R + i], kR[i]) << "R " << i;
  }
}

// The NG end writes every slice saved at the run's start back, in RAM and
// in EEPROM, whatever the run had set or saved since.
TEST_F(PanelTest, TheNgEndRestoresTheFourteenSlicesInRamAndEeprom) {
  static CParameter* const kSlices[DIAG_SAVED_SLICES] = {
      &g_ParamSliceExitPrint, &g_ParamSlicePosition, &g_ParamSliceTopL,    &g_ParamSliceTopR,    &g_ParamSlicePaperPath,
      &g_ParamSlicePaperEnd,  &g_ParamSliceRMark1L,  &g_ParamSliceRMark2L, &g_ParamSliceRMark3L, &g_ParamSliceRMark4L,
      &g_ParamSliceRMark1R,   &g_ParamSliceRMark2R,  &g_ParamSliceRMark3R, &g_ParamSliceRMark4R,
  };
  sim::MicrowireEeprom& eeprom = m_machine->GetBoard().FindDevice<sim::BoardEeproms>()->Main();
  auto stored = [&eeprom] {
    std::vector<int32_t> values;
    for (CParameter* pSlice : kSlices) values.push_back(eeprom.PeekByte(FindSettingSpec(pSlice)->usMainCell));
    return values;
  };
  static std::vector<int32_t> s_start, s_changed, s_after;
  InApp([] {
    for (CParameter* pSlice : kSlices) s_start.push_back(SettingValue(*pSlice));
    ResetDiagRecords();
    // Half saved as a passing evaluation would, half set in RAM only.
    for (uint32_t i = 0; i < DIAG_SAVED_SLICES; ++i) {
      const int32_t lValue = 20 + static_cast<int32_t>(i);
      if (i % 2 == 0) {
        kSlices[i]->SetValue(lValue);
      } else {
        kSlices[i]->SetValueNoSave(lValue);
      }
      s_changed.push_back(SettingValue(*kSlices[i]));
    }
  });
  const std::vector<int32_t> storedChanged = stored();
  InApp([] {
    FailAutoDiag();
    for (CParameter* pSlice : kSlices) s_after.push_back(SettingValue(*pSlice));
  });
  EXPECT_NE(s_changed, s_start);
  EXPECT_NE(storedChanged, s_start);
  EXPECT_EQ(s_after, s_start) << "in RAM";
  EXPECT_EQ(stored(), s_start) << "in EEPROM";
  EXPECT_EQ(Lcd().Visible(), "AutoDiag NG.    ");
}

// A watched test switches on the very device it is handed for its time,
// with the others left off, and then off for its time again; the status
// columns follow ("Side Fan R   : ON", then ":OFF").
TEST_F(PanelTest, AWatchedTestRunsTheDeviceItIsHandedThenStopsIt) {
  // The fans' load bits: head L 0x08, head R 0x10, side L 0x20, side R 0x40,
  // motor fan 0x80, PCB fan 0x100.
  constexpr uint16_t kFanBits = 0x01F8;
  struct Row {
    const char* pszLine;
    int32_t (*pfnRun)();
    uint16_t usFanOn;            // the fan bit on while it runs
    bool bSupplyMotorR;          // the supply motor R runs forward instead
  };
  const Row rows[] = {
      {"Side Fan R      ", [] { return DiagFanTest(&g_FanSideR, 3000, SEQ_CHECK_HOST); }, 0x0040, false},
      {"Head Fan L      ", [] { return DiagFanTest(&g_FanHeadL, 3000, SEQ_CHECK_HOST); }, 0x0008, false},
      {"RibRvsMotorR    ", [] { return DiagRibbonMotorTest(&g_ChopMotorRibSrcR, 3000, SEQ_CHECK_HOST); }, 0, true},
  };
  sim::DcMechanism& mechanism = *m_machine->GetBoard().FindDevice<sim::DcMechanism>();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pszLine);
    static const Row* s_row;
    static int32_t s_lResult;
    s_row = &row;
    s_lResult = 9;
    Start([] {
      paperseq::ShowLine(s_row->pszLine);
      s_lResult = s_row->pfnRun();
    });
    RunFor(Ms(1500));
    EXPECT_EQ(Lcd().Visible().substr(12), " :ON");
    EXPECT_EQ(mechanism.LoadsOn() & kFanBits, row.usFanOn);
    EXPECT_EQ(mechanism.Drive(sim::DcMotor::RibSrcR) == sim::DriveState::Forward, row.bSupplyMotorR);
    EXPECT_NE(mechanism.Drive(sim::DcMotor::RibSrcL), sim::DriveState::Forward);
    RunFor(Ms(3000));
    EXPECT_EQ(Lcd().Visible().substr(12), ":OFF");
    EXPECT_EQ(mechanism.LoadsOn() & kFanBits, 0);
    EXPECT_NE(mechanism.Drive(sim::DcMotor::RibSrcR), sim::DriveState::Forward);
    EXPECT_TRUE(Finish(Ms(3000)));
    EXPECT_EQ(s_lResult, 0);
  }
}

// The evaluation on chosen levels: the gap rule, ExitPrint only logged,
// the bits it leaves.
struct EvalCase {
  const char* name;
  uint8_t ribbonControl;
  uint32_t pending;
  uint32_t high, low;  // Top L's levels
  int32_t result;
  uint32_t pendingAfter;
};

class EvaluateLevels : public PanelTest, public ::testing::WithParamInterface<EvalCase> {};

TEST_P(EvaluateLevels, FollowsTheGapRule) {
  const EvalCase& c = GetParam();
  static const EvalCase* s_case;
  static int32_t s_lResult, s_lSlice;
  s_case = &c;
  InApp([] {
    g_ucRibbonControlType = s_case->ribbonControl;
    g_ulDiagLevelPending = s_case->pending;
    for (uint32_t i = 0; i < DIAG_PAPER_SENSORS; ++i) {
      g_aulDiagPaperHigh[i] = 180;
      g_aulDiagPaperLow[i] = 40;
    }
    g_aulDiagPaperHigh[0] = 50;  // ExitPrint: gap 10
    g_aulDiagPaperHigh[2] = s_case->high;
    g_aulDiagPaperLow[2] = s_case->low;
    g_ParamSliceTopL.SetValueNoSave(155);
    s_lResult = EvaluateSensorLevels();
    s_lSlice = SettingValue(g_ParamSliceTopL);
  });
  EXPECT_EQ(s_lResult, c.result);
  EXPECT_EQ(g_ulDiagLevelPending, c.pendingAfter);
  if (c.pending & DIAG_PENDING_TOP_L) {
    EXPECT_EQ(g_ucDiagResults[DIAG_LEVEL_TOP_L], c.high);
    EXPECT_EQ(g_ucDiagResults[DIAG_LEVEL_TOP_L + 1], c.low);
    EXPECT_EQ(g_ucDiagResults[DIAG_LEVEL_TOP_L + 2], (c.high + c.low) / 2);
    EXPECT_EQ(s_lSlice, c.high >= c.low + 29 ? static_cast<int32_t>((c.high + c.low) / 2) : 155);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EvaluateLevels,
    ::testing::Values(EvalCase{"gap 29 passes", 1, 0x3F, 129, 100, 0, 0},
                      EvalCase{"gap 28 fails", 1, 0x3F, 128, 100, -1, 0},
                      EvalCase{"high below low fails", 1, 0x3F, 90, 100, -1, 0},
                      EvalCase{"colour bits evaluated", 1, 0x18004, 129, 100, 0, 0},
                      EvalCase{"mark control leaves ExitPrint and colour bits", 0, 0x18005, 129, 100, 0, 0x18001}));

// The action around the run: "Engine Version" 1 only clears its event;
// otherwise state 0x33, the paper-empty and front-cover rows cleared, the
// cover-open power-save output off during the run and on after it, the
// run's events and the cover note cleared at its end.
constexpr uint32_t kPinCoverOpenPowerSave = 3 * 32 + 13;  // GPIO pair 3, bit 13

TEST_F(PanelTest, TheAutoDiagActionClearsWhatTheRunLeaves) {
  static sim::GpioController* s_pGpio;
  static bool s_bOutputDuring;
  s_pGpio = &Gpio();
  static AutoDiagOps s_ops = kRecordedDiagOps;
  s_ops.pfnTakeOutPaper = [](uint32_t m) {
    s_bOutputDuring = s_pGpio->PinLevel(kPinCoverOpenPowerSave);
    return Record("TakeOutPaper", m);
  };
  for (int32_t lEngine : {1, 5}) {
    g_rec = {};
    static int32_t s_lEngine;
    static uint32_t s_ulState;
    static uint32_t s_ulCoverNote;
    s_lEngine = lEngine;
    s_bOutputDuring = true;
    InApp(
        [] {
          g_pCurEventMng = &g_EventMngReadyA;
          for (uint32_t ulEvent : {EV_AUTO_DIAG, EV_INIT_RIBBON, EV_LOAD_PAPER, EV_RELOAD_PAPER1, EV_RELOAD_PAPER2}) {
            g_pCurEventMng->SetEvent(ulEvent);
          }
          g_ErrorMng.SetError(0x1607);
          g_ErrorMng.SetError(0x0607);
          g_IdleSupervisor.SetCoverOpenedFlag();
          g_ParamEngineVersion.SetValueNoSave(s_lEngine);
          SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_READY, 0);
          g_ucDiagResults[DIAG_PASSED] = 9;
          RunAutoDiagActionWith(s_ops);
          s_ulState = GetStatusItem(SI_PRINTER_STATE);
          g_IdleSupervisor.GetCoverOpenedFlag(&s_ulCoverNote);
        },
        Ms(120000));
    const bool bRan = lEngine != 1;
    SCOPED_TRACE(lEngine);
    EXPECT_EQ(!g_rec.calls.empty(), bRan);
    EXPECT_EQ(s_ulState, bRan ? protocol::PRINTER_STATE_PAPER_LOADING : protocol::PRINTER_STATE_READY);
    EXPECT_FALSE(IsEventPending(EV_AUTO_DIAG));
    for (uint32_t ulEvent : {EV_INIT_RIBBON, EV_LOAD_PAPER, EV_RELOAD_PAPER1, EV_RELOAD_PAPER2}) {
      EXPECT_EQ(IsEventPending(ulEvent), !bRan) << "event " << ulEvent;
    }
    EXPECT_EQ(IsErrorRaised(0x1607), !bRan);
    EXPECT_EQ(IsErrorRaised(0x0607), !bRan);
    EXPECT_EQ(s_ulCoverNote != 0, !bRan);
    if (bRan) {
      EXPECT_FALSE(s_bOutputDuring);
      EXPECT_TRUE(Gpio().PinLevel(kPinCoverOpenPowerSave));
    }
    EXPECT_EQ(g_ucDiagResults[DIAG_PASSED], bRan ? 1 : 9);
  }
}

}  // namespace
}  // namespace paneltest
