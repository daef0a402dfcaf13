// The ribbon moved in portions on quiet motors: the supply in equal steps
// (below), and the take-up shifted in passes: whenever the take-up motor
// starts, the test counts the pass's pulses on its encoder at once, so the
// overshoot of each pass is the case's; the supply encoder never moves, so
// the supply stands still at once.
#include "firmware/sequences/ribbon_step_moves.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/control/error_manager.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/ribbon_test_rig.h"
#include "sim/fpga/fpga_main_block.h"
#include "sim/mechanism/dc_mechanism.h"

namespace ribbontest {
namespace {

TEST(RibbonPassShares, SpreadTheRemainderOverTheFirstPasses) {
  EXPECT_EQ(RibbonPassShare(10, 3, 0), 4u);
  EXPECT_EQ(RibbonPassShare(10, 3, 1), 3u);
  EXPECT_EQ(RibbonPassShare(10, 3, 2), 3u);
  EXPECT_EQ(RibbonPassShare(9, 3, 2), 3u);
  EXPECT_EQ(RibbonPassShare(5, 0, 0), 0u);
}

struct ShiftCase {
  const char* name;
  uint32_t counts;
  uint32_t passes;
  std::vector<uint32_t> pulses;  // counted at each start of the take-up
  int32_t result;
  uint32_t takeUps;  // take-up runs
  uint32_t carry;
  bool ribbonEmpty;
};

const std::vector<ShiftCase> kCases = {
    // 4, 3, 3: 9 moved in the first (carry 5) skips the second (carry 2),
    // the third moves 1 (2 counted, carry 1).
    {"an overshoot of 5 skips the second pass", 10, 3, {9, 2}, 0, 2, 1, false},
    {"each pass one over its share", 10, 3, {5, 4, 4}, 0, 3, 3, false},
    // A take-up that cannot move is braked after 5000 ms with the
    // ribbon-empty index raised.
    {"a take-up that never moves gives up after 5000 ms", 10, 3, {0}, -1, 1, 0, true},
};

class ShiftInPasses : public QuietRibbon, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(ShiftInPasses, CarriesTheOvershootToTheNextShare) {
  const ShiftCase& c = GetParam();
  static const ShiftCase* s_case;
  static uint32_t s_ulTakeUps, s_ulCarry, s_ulEmpty, s_ulElapsedMs;
  static int32_t s_lResult;
  static bool s_bRunning, s_bSupplyRunning;
  static sim::Nanos s_supplyFrom;
  static std::vector<double> s_supplyRunsMs;
  s_case = &c;
  s_ulTakeUps = 0;
  s_bRunning = false;
  s_bSupplyRunning = false;
  s_supplyRunsMs.clear();
  sim::FpgaMainBlock& fpga = Fpga();
  sim::Machine& machine = *m_machine;
  sim::DcMechanism::ObserveActuatorOutputs(fpga, [&fpga, &machine](uint32_t offset, uint16_t value) {
    if (offset != 0x34) return;
    const bool bRunning = ((value & 0x1) != 0) != ((value & 0x2) != 0);
    if (bRunning && !s_bRunning) {
      if (s_ulTakeUps < s_case->pulses.size() && s_case->pulses[s_ulTakeUps] != 0) {
        fpga.CountPulses(kTakeUpCounter, s_case->pulses[s_ulTakeUps]);
      }
      ++s_ulTakeUps;
    }
    s_bRunning = bRunning;
    const bool bSupply = ((value & 0x4) != 0) != ((value & 0x8) != 0);
    if (bSupply && !s_bSupplyRunning) s_supplyFrom = machine.Now();
    if (!bSupply && s_bSupplyRunning) {
      s_supplyRunsMs.push_back(static_cast<double>(machine.Now() - s_supplyFrom) / sim::kNsPerMs);
    }
    s_bSupplyRunning = bSupply;
  });
  InApp([] {
    const uint32_t ulFrom = paneltest::NowMs();
    s_ulCarry = 99;
    s_lResult = ShiftRibbonInPasses(s_case->counts, 0, s_case->passes, &s_ulCarry, 0);
    s_ulElapsedMs = paneltest::NowMs() - ulFrom;
    g_ErrorMng.IsErrorSet(g_ulCurErrRibbonEmpty, &s_ulEmpty);
    g_ErrorMng.ClearError(g_ulCurErrRibbonEmpty);
  }, Ms(20000));
  EXPECT_EQ(s_lResult, c.result) << c.name;
  EXPECT_EQ(s_ulTakeUps, c.takeUps) << c.name;
  EXPECT_EQ(s_ulCarry, c.carry) << c.name;
  EXPECT_EQ(s_ulEmpty != 0, c.ribbonEmpty) << c.name;
  if (c.ribbonEmpty) {
    EXPECT_GE(s_ulElapsedMs, 4999u) << c.name;  // the ms count lags the microsecond timer
    EXPECT_LT(s_ulElapsedMs, 5100u) << c.name;
  }
  // The supply, which no count moves here, runs its 50 ms and then stands
  // still for more than 100 ms before it stops.
  EXPECT_EQ(s_supplyRunsMs.size(), c.ribbonEmpty ? 0u : c.takeUps) << c.name;
  for (double ms : s_supplyRunsMs) {
    EXPECT_GT(ms, 150.0) << c.name;
    EXPECT_LT(ms, 153.0) << c.name;
  }
  // Every motor braked or stopped, the clutch released.
  EXPECT_FALSE(((QuietLines() & 0x1) != 0) != ((QuietLines() & 0x2) != 0)) << c.name << ": take-up stopped";
  EXPECT_FALSE(ClutchOn()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ShiftInPasses, ::testing::ValuesIn(kCases));

// The supply moved in equal steps on quiet motors: each start of the
// supply drive sets the supply's duty, and the test then counts that run's
// pulses on the supply encoder. Each duty the take-up is given (its start
// at "RollUp Ds[%]", 80, and each raise of the tightening) lets the supply
// give one count: the tightening's 2 counts come after its first raise, one
// interval of 1000 ms after the start.
constexpr uint32_t kQuietSupplyPwm = 0x92;  // channel 17: pair 12

struct StepsCase {
  const char* name;
  uint32_t counts;  // per step
  uint32_t steps;
  std::vector<uint32_t> supplyPulses;  // counted at each start of the supply
  int32_t result;
  uint32_t supplyRuns;
  std::vector<uint32_t> takeUpDuties;  // in %, as set one after the other
  bool ribbonEmpty;
};

const std::vector<StepsCase> kStepsCases = {
    {"one step: one supply move, one tightening", 89, 1, {89}, 0, 1, {80, 85}, false},
    {"three steps of 89 counts", 89, 3, {89, 89, 89}, 0, 3, {80, 85, 80, 85, 80, 85}, false},
    // The supply drive gives up after its third missed window: the
    // ribbon-empty index raised, no tightening.
    {"a supply that never moves", 89, 3, {0, 0, 0}, -1, 3, {}, true},
};

class MoveInSteps : public QuietRibbon, public ::testing::WithParamInterface<StepsCase> {};

TEST_P(MoveInSteps, RunsEachStepAndReleasesTheClutchAtTheEnd) {
  const StepsCase& c = GetParam();
  static const StepsCase* s_case;
  static std::vector<uint32_t> s_takeUpDuties;
  static uint32_t s_ulSupplyRuns, s_ulEmpty, s_ulClutchDuring, s_ulElapsedMs;
  static int32_t s_lResult;
  s_case = &c;
  s_ulSupplyRuns = 0;
  s_takeUpDuties.clear();
  s_ulClutchDuring = 0;
  sim::FpgaMainBlock& fpga = Fpga();
  fpga.AddWriteObserver(kQuietSupplyPwm, kQuietSupplyPwm, [this, &fpga](uint32_t, uint16_t) {
    if (s_ulSupplyRuns < s_case->supplyPulses.size() && s_case->supplyPulses[s_ulSupplyRuns] != 0) {
      fpga.CountPulses(kSupplyCounter, s_case->supplyPulses[s_ulSupplyRuns]);
    }
    if (ClutchOn()) ++s_ulClutchDuring;
    ++s_ulSupplyRuns;
  });
  fpga.AddWriteObserver(kQuietTakeUpPwm, kQuietTakeUpPwm, [&fpga](uint32_t, uint16_t usValue) {
    fpga.CountPulses(kSupplyCounter, 1);
    s_takeUpDuties.push_back(usValue / 8u);
  });
  InApp([] {
    const uint32_t ulFrom = paneltest::NowMs();
    s_lResult = MoveRibbonInSteps(s_case->counts, s_case->steps, 0);
    s_ulElapsedMs = paneltest::NowMs() - ulFrom;
    g_ErrorMng.IsErrorSet(g_ulCurErrRibbonEmpty, &s_ulEmpty);
    g_ErrorMng.ClearError(g_ulCurErrRibbonEmpty);
  }, Ms(20000));
  EXPECT_EQ(s_lResult, c.result) << c.name;
  EXPECT_EQ(s_ulSupplyRuns, c.supplyRuns) << c.name;
  EXPECT_EQ(s_ulClutchDuring, c.supplyRuns) << c.name << ": the supply rewinds through the engaged clutch";
  EXPECT_EQ(s_takeUpDuties, c.takeUpDuties) << c.name;
  EXPECT_EQ(s_ulEmpty != 0, c.ribbonEmpty) << c.name;
  if (!c.ribbonEmpty) {
    // Each step waits 300 ms after the supply move, the tightening's
    // interval of 1000 ms and 300 ms after the tightening.
    EXPECT_GE(s_ulElapsedMs, 1600u * c.steps - 1u) << c.name;  // the ms count lags
    EXPECT_LT(s_ulElapsedMs, 1600u * c.steps + 100u) << c.name;
  }
  // Both motors at rest, the clutch released.
  EXPECT_FALSE(((QuietLines() & 0x1) != 0) != ((QuietLines() & 0x2) != 0)) << c.name << ": take-up at rest";
  EXPECT_FALSE(((QuietLines() & 0x4) != 0) != ((QuietLines() & 0x8) != 0)) << c.name << ": supply at rest";
  EXPECT_FALSE(ClutchOn()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveInSteps, ::testing::ValuesIn(kStepsCases));

}  // namespace
}  // namespace ribbontest
