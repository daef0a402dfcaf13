// The paper web's fault switches as the mechanism's other switches are
// reached (Machine::MechanismFaults), each under the feed that meets it on
// a printer running its main loop: jammed paper stands under the reload's
// feed, which then raises the unit's jam into the jam state; a roll that lets go of
// the web spins free while the tail runs past "PaperEmpty"; a jammed
// RollEnc and a stalled roll leave the roll-limited feed to its sub-stepper
// limit, the stalled roll holding the web as well; the half-back reload's
// and the load's roll-limited feeds end just past their own budgets; paper
// held fast stops the paper end's roll-back just past its feed's limit.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "firmware/control/event_states.h"
#include "firmware/sequences/paper_loading.h"
#include "firmware/sequences/paper_sequences.h"
#include "firmware/devices/machine_actuators.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/main_pinch.h"
#include "firmware/mechanism/sensor_feeds.h"
#include "firmware/mechanism/simple_positioners.h"
#include "firmware/mechanism/step_machine.h"
#include "sim/mechanism/input_faults.h"
#include "sim/mechanism/stepper_drivers.h"
#include "tests/support/paper_web.h"

namespace {

using namespace webtest;

constexpr uint32_t kMask = SEQ_CHECK_COVERS;
constexpr uint32_t kJam = 0x150D;

class PaperWebFaults : public WebPrinter {
 protected:
  void SetUp() override { BootWeb(sim::EngineVariant::EM3); }
  sim::InputFaults& Faults() { return m_machine->MechanismFaults(); }
  // The sub stepper's steps in the roll-limited feed that just ended.
  static uint32_t SubSteps() { return 0xFFFFFFFFu - Countdown(g_StpmtrSub); }
  static int32_t RollLimitedToTopR() { return FeedToSensorRollLimited(&g_AdTopR, kForward, 1, 300, kJam, 1, kMask); }
  // From the moment the main drive and a fresh sub-stepper count start
  // (a roll-limited feed), the paper stands and RollEnc counts no more.
  void JamTheWebAndRollEncWhenTheMainDriveStarts() {
    m_machine->GetBoard().Clock().ScheduleIn(Ms(1), [this] {
      const int32_t lMain = StateOf(g_StpmtrMain);
      if (lMain == STPMTR_IDLE || lMain == STPMTR_STOPPED || Countdown(g_StpmtrSub) < 0xFFFF0000u) {
        JamTheWebAndRollEncWhenTheMainDriveStarts();
        return;
      }
      Faults().SetPaperFault(sim::WebFault::PaperJammed, true);
      Faults().SetPaperFault(sim::WebFault::RollEncJammed, true);
      m_ulCountsAtJam = Web().RollEncCounts();
      m_bJammed = true;
    });
  }
  bool m_bJammed = false;
  uint64_t m_ulCountsAtJam = 0;
};

// Jammed paper in the reload's feed to the top sensor: the web at its
// reload position, short of the sensor, stands; the unit's jam "13" stops
// the reload and selects the jam state.
TEST_F(PaperWebFaults, JammedPaperStandsAndTheReloadRaisesUpperLJam13) {
  Faults().SetPaperFault(sim::WebFault::PaperJammed, true);
  const double before = Web().Front();
  ASSERT_EQ(SensorNow(g_AdTopL), 0u);
  EXPECT_EQ(Run([] { return PaperReloadSequence(1, kMask); }), -1);
  EXPECT_EQ(Web().Front(), before);
  EXPECT_TRUE(IsErrorRaised(kJam));
  m_machine->RunUntil([this] { return Lcd().Visible() == "Upper L Jam   13"; }, Ms(3000));
  EXPECT_EQ(Lcd().Visible(), "Upper L Jam   13");
  EXPECT_EQ(g_pCurEventMng, static_cast<CEventMng*>(&g_EventMngJam));
}

TEST_F(PaperWebFaults, ADetachedRollSpinsFreeAndTheTailPassesPaperEmpty) {
  Faults().DetachPaperRoll();
  EXPECT_FALSE(Web().Attached());
  EXPECT_EQ(SensorNow(g_AdPaperEmpty), 1u) << "the tail lies behind the sensor";
  const double front = Web().Front();
  const double diameter = Web().DiameterMm();
  const uint64_t counts = Web().RollEncCounts();
  EXPECT_EQ(Run([] { return FeedToSensor(&g_AdPaperEmpty, kForward, 0, 2000, kJam, 1, 0, kMask); }), 0);
  EXPECT_FALSE(IsErrorRaised(kJam));
  // From where the web leaves the roll to the sensor.
  EXPECT_NEAR(Web().Front() - front, sim::PaperWeb::kPaperEmpty - sim::PaperWeb::kRollExit, 20.0);
  EXPECT_GT(Web().Tail(), sim::PaperWeb::kPaperEmpty);
  // The sub stepper spun the empty roll: RollEnc counted, no paper left it.
  EXPECT_GT(Web().RollEncCounts(), counts);
  EXPECT_EQ(Web().DiameterMm(), diameter);
}

TEST_F(PaperWebFaults, AJammedRollEncLeavesTheRollLimitedFeedToItsSubStepperLimit) {
  Faults().SetPaperFault(sim::WebFault::RollEncJammed, true);
  const uint64_t counts = Web().RollEncCounts();
  const double onRoll = Web().PaperOnRollMm();
  EXPECT_EQ(Run(RollLimitedToTopR), -1);
  EXPECT_TRUE(IsErrorRaised(kJam));
  EXPECT_EQ(Web().RollEncCounts(), counts);
  EXPECT_LT(Web().PaperOnRollMm(), onRoll) << "the roll turned";
  EXPECT_GT(SubSteps(), RollSubStepLimit(RollEncoderLimit(300)));
}

TEST_F(PaperWebFaults, AStalledRollHoldsTheWebAndLeavesTheFeedToItsSubStepperLimit) {
  Faults().SetPaperFault(sim::WebFault::RollStalled, true);
  const uint64_t counts = Web().RollEncCounts();
  const double front = Web().Front();
  EXPECT_EQ(Run(RollLimitedToTopR), -1);
  EXPECT_TRUE(IsErrorRaised(kJam));
  EXPECT_EQ(Web().RollEncCounts(), counts);
  EXPECT_GT(SubSteps(), RollSubStepLimit(RollEncoderLimit(300)));
  // No slack to use: the main drive slipped as well.
  EXPECT_EQ(Web().SlackMm(), 0.0);
  EXPECT_EQ(Web().Front(), front);
}

// The half-back reload's first feed to the top sensor gives up once the
// sub stepper has turned the roll for 2291 lines of paper: a stalled roll
// never lets the roll encoder count, so the sub stepper's budget for 2291
// lines is the one that ends it, just past its value and not before.
TEST_F(PaperWebFaults, TheHalfbackReloadsFirstFeedGivesUpJustPastItsBudgetFor2291Lines) {
  Faults().SetPaperFault(sim::WebFault::RollStalled, true);
  const uint64_t counts = Web().RollEncCounts();
  static uint32_t s_ulBudget;
  EXPECT_EQ(Run([] {
              s_ulBudget = RollSubStepLimit(RollEncoderLimit(2291));
              return PaperReloadSequence(PAPER_KIND_HALFBACK, kMask);
            }),
            -1);
  EXPECT_TRUE(IsErrorRaised(kJam)) << "Upper L Jam 13";
  EXPECT_EQ(Web().RollEncCounts(), counts);
  EXPECT_GT(SubSteps(), s_ulBudget);
  EXPECT_LE(SubSteps(), s_ulBudget + 32) << "within a few polls of it";
}

// The load's feed of the new roll's front to "PaperEmpty" gives up once
// the sub stepper has turned the roll for 2934 lines of paper. As that feed
// starts (the main drive joins the sub stepper there) the paper jams and
// RollEnc stops counting, so the roll turns into slack and slips, and the
// sub stepper's budget for 2934 lines ends the load with "Paper Empty",
// just past its value and not before.
TEST_F(PaperWebFaults, TheLoadsFeedToPaperEmptyGivesUpJustPastItsBudgetFor2934Lines) {
  WebDevice().InsertRoll(200000.0, sim::PaperWeb::kNewRollEdgeDeg);
  ASSERT_FALSE(Web().HasWeb());
  JamTheWebAndRollEncWhenTheMainDriveStarts();
  static uint32_t s_ulBudget;
  EXPECT_EQ(Run([] { return PaperLoading(PAPER_LOAD_NORMAL, kMask); }, Ms(120000)), -1);
  ASSERT_TRUE(m_bJammed) << "the load reached its feed to \"PaperEmpty\"";
  InLoop([] { s_ulBudget = RollSubStepLimit(RollEncoderLimit(2934)); });
  EXPECT_TRUE(IsErrorRaised(0x1607)) << "Paper Empty";
  EXPECT_EQ(Web().RollEncCounts(), m_ulCountsAtJam);
  EXPECT_GT(SubSteps(), s_ulBudget);
  EXPECT_LE(SubSteps(), s_ulBudget + 32) << "within a few polls of it";
}


// The paper end's roll-back (the ribbon control without the colour sensor)
// of a roll whose last paper still holds on its core: the roll winds the
// web back until its front has just left "PaperEmpty", through the top
// sensor first when the front lies past it. Paper held fast stands, and the
// feed that meets it gives up just past its limit with its own jam.
struct EndRollbackRow {
  const char* name;
  double front;
  bool bJammed;
  int32_t lResult;
  uint32_t ulJam;       // the jam raised (0: none)
  int64_t llLimitLines;  // the feed's limit that ends it (0: none)
};

void PrintTo(const EndRollbackRow& row, std::ostream* os) { *os << row.name; }

class PaperEndRollback : public PaperWebFaults, public ::testing::WithParamInterface<EndRollbackRow> {};

TEST_P(PaperEndRollback, WindsTheWebBackBehindPaperEmpty) {
  const EndRollbackRow& row = GetParam();
  sim::PaperWeb::Placement web = Web().GetPlacement();
  web.front = row.front;
  web.bAttached = true;
  web.tail = sim::PaperWeb::kRollExit;
  web.onRollMm = 20.0;
  web.slackMm = 0.0;
  WebDevice().Place(web);
  ASSERT_EQ(SensorNow(g_AdTopL), row.front > sim::PaperWeb::kTop ? 1u : 0u);
  if (row.bJammed) Faults().SetPaperFault(sim::WebFault::PaperJammed, true);
  sim::StepperDrivers& shafts = *m_machine->GetBoard().FindDevice<sim::StepperDrivers>();
  const int64_t llStart = shafts.ShaftEighths(sim::Stepper::Main);
  EXPECT_EQ(Run([] { return PaperEndRollbackSequence(kMask); }, Ms(120000)), row.lResult);
  EXPECT_EQ(Lcd().Visible(), "Paper Rollback  ");
  for (uint32_t ulJam : {g_ulCurErrUpperJam31, 0x1520u, 0x1521u}) {
    EXPECT_EQ(IsErrorRaised(ulJam), ulJam == row.ulJam) << std::hex << ulJam;
  }
  uint32_t ulLoadClutch = 9, ulReverseClutch = 9, ulMainPinch = 9, ulLoadPinch = 9;
  InLoop([&] {
    g_ClutchLoad.GetState(&ulLoadClutch);
    g_pCurClutchRibRvs->GetState(&ulReverseClutch);
    g_pProllMain->GetPosition(&ulMainPinch);
    g_LoadPinch.GetPosition(&ulLoadPinch);
  });
  EXPECT_EQ(ulLoadClutch, 0u);
  EXPECT_EQ(ulReverseClutch, 0u);
  if (row.lResult == 0) {
    EXPECT_LT(Web().Front(), sim::PaperWeb::kPaperEmpty);
    EXPECT_GT(Web().Front(), sim::PaperWeb::kPaperEmpty - 5.0) << "stopped as the front left the sensor";
    EXPECT_EQ(SensorNow(g_AdPaperEmpty), 0u);
    EXPECT_EQ(ulMainPinch, 1u) << "up";
    EXPECT_EQ(ulLoadPinch, 1u) << "up";
  } else {
    EXPECT_EQ(Web().Front(), row.front);
    const int64_t llEighths = shafts.ShaftEighths(sim::Stepper::Main) - llStart;
    const int64_t llLines =
        (llEighths < 0 ? -llEighths : llEighths) / static_cast<int64_t>(sim::PaperWeb::kEighthsPerLine);
    EXPECT_GE(llLines, row.llLimitLines);
    EXPECT_LE(llLines, row.llLimitLines + 5) << "a few lines run on after the last poll";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PaperEndRollback,
    ::testing::Values(EndRollbackRow{"FromPastTheTopSensor", sim::PaperWeb::kPosition, false, 0, 0, 0},
                      EndRollbackRow{"FromShortOfTheTopSensor", sim::PaperWeb::kTop - 500.0, false, 0, 0, 0},
                      // Upper L Jam 31 in the feed back past the top sensor.
                      EndRollbackRow{"HeldPastTheTopSensor", sim::PaperWeb::kPosition, true, -1, 0x151F, 8471},
                      // Lower Jam 33 in the feed back past "PaperEmpty".
                      EndRollbackRow{"HeldShortOfTheTopSensor", sim::PaperWeb::kTop - 500.0, true, -1, 0x1521, 3611}),
    [](const ::testing::TestParamInfo<EndRollbackRow>& row) { return std::string(row.param.name); });

}  // namespace
