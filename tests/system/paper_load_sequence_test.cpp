// The load's feed to the top sensor and its roll measurement on a printer
// whose paper is already threaded: paper at the top sensor when the stage
// starts is a jam, and nothing moves; a roll whose end comes in the stage
// leaves the roll model at the full roll's diameter, whatever was measured;
// the finish without cuts feeds on uncut, and a roll's end found in it
// ends it where the paper stood.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "firmware/control/app_startup.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/life_counters.h"
#include "firmware/devices/paper_position.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/sensor_feeds.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/printengine/print_geometry.h"
#include "firmware/printengine/roll_diameter.h"
#include "firmware/sequences/paper_loading.h"
#include "sim/mechanism/stepper_drivers.h"
#include "tests/support/paper_web.h"

namespace {

using namespace webtest;
using sim::PaperWeb;

constexpr uint32_t kMask = SEQ_CHECK_COVERS;

class PaperLoadStage : public WebPrinter {
 protected:
  void SetUp() override { BootWeb(sim::EngineVariant::EM3); }
  double Diameter() {
    double dDiameter = 0.0;
    InLoop([&] { g_RollDiameter.GetDiameter(&dDiameter); });
    return dDiameter;
  }
};

TEST_F(PaperLoadStage, PaperAlreadyAtTheTopSensorIsJam03AndNothingMoves) {
  ASSERT_EQ(Run([] { return FeedToSensor(&g_AdTopL, kForward, 1, 200, g_ulCurErrUpperJam13, 1, 0, kMask); }), 0);
  ASSERT_EQ(SensorNow(g_AdTopL), 1u);
  const double front = Web().Front();
  const double onRoll = Web().PaperOnRollMm();
  EXPECT_EQ(Run([] { return PaperLoadSequence(PAPER_LOAD_NORMAL, kMask); }), -1);
  EXPECT_TRUE(IsErrorRaised(g_ulCurErrUpperJam03));
  EXPECT_EQ(Web().Front(), front);
  EXPECT_EQ(Web().PaperOnRollMm(), onRoll);
}

// The feed up to the top sensor is bounded at 7879 lines. With the paper
// held fast short of "Top L", the main shaft turns the whole 7879 lines
// without a word, and the jam comes as the limit passes: "Lower Jam" 04,
// the stage failed.
TEST_F(PaperLoadStage, TheFeedToTheTopSensorGivesUpJustPast7879Lines) {
  constexpr int64_t kLimitLines = 7879;
  PaperWeb::Placement web = Web().GetPlacement();
  web.front = PaperWeb::kTop - 300.0;
  web.slackMm = 0.0;
  WebDevice().Place(web);
  ASSERT_EQ(SensorNow(g_AdTopL), 0u);
  WebDevice().SetFault(sim::WebFault::PaperJammed, true);
  sim::StepperDrivers& shafts = *m_machine->GetBoard().FindDevice<sim::StepperDrivers>();
  const int64_t llStart = shafts.ShaftEighths(sim::Stepper::Main);
  EXPECT_EQ(Run([] { return PaperLoadSequence(PAPER_LOAD_NORMAL, kMask); }, Ms(120000)), -1);
  const int64_t llEighths = shafts.ShaftEighths(sim::Stepper::Main) - llStart;
  const int64_t llLines = (llEighths < 0 ? -llEighths : llEighths) / static_cast<int64_t>(PaperWeb::kEighthsPerLine);
  EXPECT_GE(llLines, kLimitLines);
  EXPECT_LE(llLines, kLimitLines + 5) << "a few lines run on after the last poll";
  EXPECT_TRUE(IsErrorRaised(0x1504));
}

// The finishing stage without cuts (the factory mode's loads): from the
// top sensor the paper is parked at the load's end position with the CIS
// tuned on the way, no sheet is cut, the other side's tracking length is
// set from where the paper stood and the "RollBack Flag" is cleared.
TEST_F(PaperLoadStage, TheFinishWithoutCutsParksThePaperUncutAndSetsTheTrackingLength) {
  ASSERT_EQ(Run([] { return PaperLoadSequence(PAPER_LOAD_NORMAL, kMask); }, Ms(120000)), 0);
  ASSERT_EQ(SensorNow(g_AdTopL), 1u);
  ASSERT_TRUE(InLoop([] { g_ParamRollBackFlag.SetValue(3); }));
  const size_t sheets = Web().Sheets().size();
  uint32_t ulCuts = 0;
  ASSERT_TRUE(InLoop([&] { g_CounterCut.GetValue(&ulCuts); }));
  uint32_t ulLine = 0;
  ASSERT_TRUE(InLoop([&] {
    g_PaperPosition.GetCurrentPoint(&ulLine);
    g_TrackCorrect.SetActive();
  }));
  EXPECT_EQ(Run([] { return PaperLoadFinishNoCut(PAPER_LOAD_NORMAL, kMask); }, Ms(120000)), 0);
  // Unit L's load gives side B's first tracking length: the line it stood
  // at less the EM3 reference 65336; the correction is no longer active.
  uint32_t aulLengths[CTrackCorrect::kLengths] = {};
  uint32_t ulActive = 9;
  ASSERT_TRUE(InLoop([&] {
    g_TrackCorrect.GetLengths(1, aulLengths);
    g_TrackCorrect.IsActive(&ulActive);
  }));
  ASSERT_GT(ulLine, 65336u);
  EXPECT_EQ(aulLengths[0], ulLine - 65336u);
  EXPECT_EQ(ulActive, 0u);
  EXPECT_EQ(Web().Sheets().size(), sheets) << "no sheet cut";
  uint32_t ulCutsAfter = 0;
  ASSERT_TRUE(InLoop([&] { g_CounterCut.GetValue(&ulCutsAfter); }));
  EXPECT_EQ(ulCutsAfter, ulCuts);
  // Parked at the EM3 load's end, line 65383, within a line and a half.
  EXPECT_NEAR(Web().Front(), 65383.0, 1.5);
  EXPECT_EQ(SettingValue(g_ParamRollBackFlag), 0);
  EXPECT_FALSE(IsEventPending(EV_PAPER_END));
}

// Where the web stands when the stage starts, short of the top sensor on
// path L, and what the stage ends with.
struct RollEndRow {
  const char* name;
  double front;
  bool bAttached;
  double tail;     // a loose web's tail
  double onRollMm;  // an attached roll's paper left
  // The ribbon control without the colour sensor: "PaperEmpty" seen free
  // in the feed is the paper end (with it, the unit's jam "31").
  bool bNoColourSensor;
  int32_t lResult;
  bool bPaperEnd;  // the paper end raised
};

void PrintTo(const RollEndRow& row, std::ostream* os) { *os << row.name; }

class PaperLoadRollEnd : public PaperLoadStage, public ::testing::WithParamInterface<RollEndRow> {};

TEST_P(PaperLoadRollEnd, LeavesTheRollModelAtTheFullRollsDiameter) {
  const RollEndRow& row = GetParam();
  ASSERT_TRUE(InLoop([] { g_RollDiameter.SetDiameter(120.0); }));
  PaperWeb::Placement web = Web().GetPlacement();
  web.front = row.front;
  web.bAttached = row.bAttached;
  web.tail = row.bAttached ? PaperWeb::kRollExit : row.tail;
  web.onRollMm = row.onRollMm;
  web.slackMm = 0.0;
  WebDevice().Place(web);
  ASSERT_EQ(SensorNow(g_AdTopL), 0u);

  bool bPaperEnd = false;
  EXPECT_EQ(Run(
                [&] {
                  const uint8_t ucControl = g_ucRibbonControlType;
                  if (row.bNoColourSensor) g_ucRibbonControlType = 0;
                  const int32_t lResult = PaperLoadSequence(PAPER_LOAD_NORMAL, kMask);
                  g_ucRibbonControlType = ucControl;
                  bPaperEnd = IsEventPending(EV_PAPER_END);
                  return lResult;
                },
                Ms(120000)),
            row.lResult);
  EXPECT_EQ(Diameter(), CRollDiameter::kFullDiameterMm);
  EXPECT_EQ(bPaperEnd, row.bPaperEnd);
  EXPECT_FALSE(IsErrorRaised(g_ulCurErrUpperJam08)) << "no jam for a roll's end";
}

INSTANTIATE_TEST_SUITE_P(
    Where, PaperLoadRollEnd,
    ::testing::Values(
        // The tail passes "PaperEmpty" on the way up to the top sensor
        // (the ribbon control without the colour sensor).
        RollEndRow{"InTheFeedToTheTopSensor", PaperWeb::kMainReach + 100.0, false, PaperWeb::kRollExit, 0.0, true, -1,
                   true},
        // The tail loose behind "PaperEmpty" once the top sensor is found:
        // the roll check finds the roll standing and marks the paper end,
        // and the stage ends without measuring.
        RollEndRow{"InTheRollCheck", PaperWeb::kTop - 100.0, false, PaperWeb::kPaperEmpty - 400.0, 0.0, false,
                   0, true},
        // The roll's last turn used up while the roll is measured: the
        // tail passes "PaperEmpty" before the encoder has counted the
        // measurement's 36 counts.
        RollEndRow{"InTheMeasurement", PaperWeb::kTop - 100.0, true, 0.0, 20.0, false, -1, true}),
    [](const ::testing::TestParamInfo<RollEndRow>& row) { return std::string(row.param.name); });


// The finish without cuts on a web let go by the roll, its tail behind
// "PaperEmpty", short of the top sensor: the roll check finds the roll's
// end before the tuning, and the stage ends there: nothing moved, nothing
// cut or counted, "RollBack Flag" as it was.
TEST_F(PaperLoadStage, AFinishWithoutCutsThatFindsTheRollsEndLeavesThePaperWhereItStood) {
  PaperWeb::Placement web = Web().GetPlacement();
  web.front = PaperWeb::kTop - 100.0;
  web.bAttached = false;
  web.tail = PaperWeb::kPaperEmpty - 400.0;
  web.slackMm = 0.0;
  WebDevice().Place(web);
  const double front = Web().Front();
  const size_t sheets = Web().Sheets().size();
  const uint32_t ulCuts = GetStatusItem(SI_COUNTER_CUT);
  bool bPaperEnd = false;
  int32_t lFlag = -1;
  EXPECT_EQ(Run(
                [&] {
                  g_ParamRollBackFlag.SetValueNoSave(3);
                  const int32_t lResult = PaperLoadFinishNoCut(PAPER_LOAD_NORMAL, kMask);
                  bPaperEnd = IsEventPending(EV_PAPER_END);
                  g_ParamRollBackFlag.GetValue(&lFlag);
                  return lResult;
                },
                Ms(120000)),
            0);
  EXPECT_TRUE(bPaperEnd);
  EXPECT_EQ(lFlag, 3);
  EXPECT_EQ(Web().Front(), front);
  EXPECT_EQ(Web().Sheets().size(), sheets);
  EXPECT_EQ(GetStatusItem(SI_COUNTER_CUT), ulCuts);
}

}  // namespace
