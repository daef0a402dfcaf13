// The ribbon checks before printing: the units each "Ribbon Status" checks,
// the kept ribbon the idle check stores and the return consumes (on the
// quiet rig, where every motor start moves the supply encoder 1000 counts
// so each winding reaches its target at once), the engine without colour
// ribbons, and the kept count's arithmetic.
#include "firmware/sequences/ribbon_print_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/control/app_startup.h"
#include "firmware/control/engine_variant.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/event_states.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/ribbon_test_rig.h"
#include "firmware/printengine/print_line.h"
#include "firmware/printengine/print_size.h"
#include "firmware/sequences/event_actions.h"
#include "firmware/sequences/ribbon_sequence_calls_test_support.h"
#include "firmware/sequences/sequence_words.h"
#include "sim/mechanism/dc_mechanism.h"

namespace {

using ribbonseqtest::g_calls;
using ribbonseqtest::Record;
using ribbonseqtest::RibbonSequenceTest;
using testsupport::Ms;

// One row of the unit table: a ribbon status, the unit whose check double fails, and the units the
// doubles must see, in order.
struct UnitsCase {
  int32_t ribbonStatus;
  int32_t failingUnit;  // -1 none
  std::vector<std::string> calls;
};

// Status 0 with unit L failing checks only L. With unit R failing, both are checked and both
// checks return -1. Statuses 1 and 2 check L alone; status 3 checks R alone.
const std::vector<UnitsCase> kUnitsCases = {
    {0, -1, {"L", "R"}}, {0, 0, {"L"}}, {0, 1, {"L", "R"}}, {1, -1, {"L"}}, {2, -1, {"L"}}, {3, -1, {"R"}},
};
// The captureless lambdas handed to InApp reach the current case through this pointer; the test
// results come back out through statics for the same reason.
const UnitsCase* s_units;

// The double stands in for both unit checks. It asserts the mask CheckUsedUnits forces, records
// the selected unit, and fails only on the row's failing unit.
int32_t UnitCheckDouble(uint32_t ulMask) {
  EXPECT_EQ(ulMask, 3u);
  Record("", GetCurrentUnit());
  return static_cast<int32_t>(GetCurrentUnit()) == s_units->failingUnit ? -1 : 0;
}

// "L"/"R" from the recorded " L"/" R".
std::vector<std::string> Units() {
  std::vector<std::string> units;
  // Record with an empty name writes " L" or " R", so dropping the first character leaves the unit
  // letter.
  for (const std::string& call : g_calls) units.push_back(call.substr(1));
  return units;
}

class UsedUnits : public RibbonSequenceTest, public ::testing::WithParamInterface<UnitsCase> {};

TEST_P(UsedUnits, AreCheckedByTheIdleCheckAndBeforeAPrint) {
  const UnitsCase& c = GetParam();
  s_units = &c;
  static int32_t s_lIdle, s_lCheck;
  static uint32_t s_ulUnitAfter;
  static std::vector<std::string> s_idleUnits;
  InApp([] {
    g_RibbonSequenceCalls.pfnQuickRibbonCheck = UnitCheckDouble;
    g_RibbonSequenceCalls.pfnCheckRibbonBeforePrint = UnitCheckDouble;
    g_pCurEventMng = &g_EventMngPreReady;
    g_ParamRibbonStatus.SetValueNoSave(s_units->ribbonStatus);
    g_ParamPrintpathFlag.SetValueNoSave(3);
    s_lIdle = CheckRibbonsIdle();
    s_idleUnits = Units();
    // The call record is emptied between the two runs, so the second Units() holds only the
    // action's checks.
    g_calls.clear();
    g_ulRibDummyLines = 0;
    s_lCheck = RibbonCheckingAction();
    s_ulUnitAfter = GetCurrentUnit();
  }, Ms(20000));
  const int32_t expected = c.failingUnit >= 0 ? -1 : 0;
  EXPECT_EQ(s_idleUnits, c.calls) << c.ribbonStatus << " " << c.failingUnit;
  EXPECT_EQ(Units(), c.calls) << c.ribbonStatus << " " << c.failingUnit;
  EXPECT_EQ(s_lIdle, expected);
  EXPECT_EQ(s_lCheck, expected);
  // Both functions end by selecting the print path's unit, so the last checked unit (often R) must
  // not stay selected.
  EXPECT_EQ(s_ulUnitAfter, 0u) << "Printpath Flag 3: unit L";
}

INSTANTIATE_TEST_SUITE_P(Cases, UsedUnits, ::testing::ValuesIn(kUnitsCases));

// The check action reports a ribbon error still set even when every unit
// passed, shows its texts, clears its event and reloads the dummy lines.
TEST_F(RibbonSequenceTest, CheckActionReportsARibbonErrorStillSet) {
  static int32_t s_lResult;
  static bool s_bEventCleared;
  static uint32_t s_ulDummyLines, s_ulDummyInit;
  s_units = &kUnitsCases[0];
  InApp([] {
    g_RibbonSequenceCalls.pfnCheckRibbonBeforePrint = UnitCheckDouble;
    g_pCurEventMng = &g_EventMngPreReady;
    g_pCurEventMng->SetEvent(EV_CHECK_RIBBON);
    // The error is raised only for this run and cleared inside the same InApp, so later tests
    // start without it.
    g_ErrorMng.SetError(0x1605);
    g_ulRibDummyLines = 12345;
    s_lResult = RibbonCheckingAction();
    s_bEventCleared = !IsEventPending(EV_CHECK_RIBBON);
    s_ulDummyLines = g_ulRibDummyLines;
    s_ulDummyInit = g_ulRibDummyLinesInit;
    g_ErrorMng.ClearError(0x1605);
  }, Ms(20000));
  // Every unit passes here, so the 1 comes from the ribbon error still set.
  EXPECT_EQ(s_lResult, 1);
  EXPECT_TRUE(s_bEventCleared);
  EXPECT_EQ(s_ulDummyLines, s_ulDummyInit);
  EXPECT_EQ(Units(), (std::vector<std::string>{"L", "R"}));
  // The action's own "Ribbon Checking " line is overwritten by the per-unit text, so the last unit
  // shown, R, stays visible.
  EXPECT_EQ(Lcd().Visible(), "RibbonChecking R");
}

// The quiet rig: every start of a motor moves the supply encoder.
class KeptRibbon : public ribbontest::QuietRibbon {
 protected:
  // Writes to actuator offset 0x34 are watched. A change in its low four bits to a pattern that is
  // neither all clear nor all set counts as one motor start. Each start adds 1000 pulses to the
  // supply counter, enough to reach every target in these tests at once.
  void SetUp() override {
    QuietRibbon::SetUp();
    // These are statics because the observer outlives SetUp. The lambda captures only the FPGA
    // reference, and s_usLines keeps the previous pattern so a repeated write is not counted
    // twice.
    static uint32_t* s_pulStarts;
    static uint16_t s_usLines;
    s_pulStarts = &m_ulStarts;
    s_usLines = 0;
    sim::FpgaMainBlock& fpga = Fpga();
    sim::DcMechanism::ObserveActuatorOutputs(fpga, [&fpga](uint32_t offset, uint16_t value) {
      if (offset != 0x34) return;
      const uint16_t usRunning = value & 0x000F;
      if (usRunning != 0 && usRunning != 0x000F && usRunning != s_usLines) {
        fpga.CountPulses(ribbontest::kSupplyCounter, 1000);
        ++*s_pulStarts;
      }
      s_usLines = usRunning;
    });
  }
  uint32_t m_ulStarts = 0;
};

TEST_F(KeptRibbon, TheQuickCheckKeepsItsSupplyShareAndTheReturnConsumesIt) {
  static int32_t s_lQuick, s_lReturn, s_lKeptAfterQuick, s_lKeptAfterReturn;
  static uint32_t s_ulPendingAfter;
  InApp([] {
    g_ulEngColorRibbon = 1;
    g_ulEngModeA = 1;
    // (807 >> 3) x 3 = 300 supply counts. Stored in tens, that is 30, and the return winds 30 x 10
    // = 300 counts.
    g_pRibbonRoll->SetCountScale0(807);   // (807 >> 3) x 3 = 300 supply counts
    g_pRibbonRoll->SetCountScale1(1600);
    g_ParamDonorKeepA.SetValue(0);
    // Unit R's bit is preset. The quick check on unit L sets bit 0, making 3, and clears it again
    // on success, leaving 2.
    g_ulRibbonCheckPending = 2;
    s_lQuick = QuickRibbonCheck(0);
    s_lKeptAfterQuick = SettingValue(g_ParamDonorKeepA);
    s_ulPendingAfter = g_ulRibbonCheckPending;
    s_lReturn = ReturnKeptRibbon(0);
    s_lKeptAfterReturn = SettingValue(g_ParamDonorKeepA);
  }, Ms(30000));
  EXPECT_EQ(s_lQuick, 0);
  EXPECT_EQ(s_lKeptAfterQuick, 30) << "tens of supply counts";
  EXPECT_EQ(s_ulPendingAfter, 2u) << "unit L's bit cleared once it passed, unit R's kept";
  EXPECT_EQ(s_lReturn, 0);
  EXPECT_EQ(s_lKeptAfterReturn, 0);
  EXPECT_GE(m_ulStarts, 2u) << "both moved the ribbon";
  // Drive mode 1 never holds the supply, and ReleaseSupply switches the clutch off on both runs
  // anyway.
  EXPECT_FALSE(ClutchOn());
}

TEST_F(KeptRibbon, WithoutColourRibbonsNothingMovesAndTheKeptRibbonStays) {
  static int32_t s_lReturn, s_lBefore, s_lCheck, s_lKept;
  static uint32_t s_ulPending;
  InApp([] {
    g_ulEngColorRibbon = 0;
    g_pCurEventMng = &g_EventMngPreReady;
    g_ParamDonorKeepA.SetValue(30);
    g_ulRibbonCheckPending = 0;
    s_lReturn = ReturnKeptRibbon(0);
    // Both return 0 without a motor start, and neither touches the kept 30 or the pending bits.
    s_lBefore = CheckRibbonBeforePrint(0);
    s_lKept = SettingValue(g_ParamDonorKeepA);
    s_ulPending = g_ulRibbonCheckPending;
    g_ParamRibbonStatus.SetValueNoSave(0);
    g_ErrorMng.SetError(0x1604);
    // Status 0 checks both units with the real check, which returns 0 at once. The result then
    // comes only from the ribbon error set just before.
    s_lCheck = RibbonCheckingAction();
    g_ErrorMng.ClearError(0x1604);
  }, Ms(20000));
  EXPECT_EQ(s_lReturn, 0);
  EXPECT_EQ(s_lBefore, 0);
  EXPECT_EQ(s_lKept, 30);
  EXPECT_EQ(s_ulPending, 0u);
  EXPECT_EQ(s_lCheck, 1) << "the check still reports the ribbon error";
  EXPECT_EQ(Lcd().Visible(), "RibbonChecking R") << "and still shows its texts";
  EXPECT_EQ(m_ulStarts, 0u);
}

TEST_F(KeptRibbon, ANothingKeptReturnsAtOnceAndStoresNothingElse) {
  static int32_t s_lReturn, s_lKept;
  InApp([] {
    g_ulEngColorRibbon = 1;
    g_ulEngModeA = 1;
    // ReturnKeptRibbon still runs a winding for 0 counts here; the test expects it to succeed and
    // leave the setting at 0.
    g_ParamDonorKeepA.SetValue(0);
    s_lReturn = ReturnKeptRibbon(0);
    s_lKept = SettingValue(g_ParamDonorKeepA);
  }, Ms(20000));
  EXPECT_EQ(s_lReturn, 0);
  EXPECT_EQ(s_lKept, 0);
  EXPECT_FALSE(ClutchOn());
}

// The kept count: half of each of the third and fourth panel offsets, less
// the first panel's length beyond the print's extra lines and the engine's
// line offset; never below 0.
struct KeptCase {
  const char* name;
  CRibbonRoll* roll;
  // The table's first print size carries 12 extra lines. Without a print size the whole first
  // panel stop length, 296 for the colour 8x10 roll, is subtracted.
  bool printSize;  // a job's print size (extra lines 12), else none yet
  uint32_t lineOffset;
  uint32_t lines;  // the length the count converts
};

// The expected count comes from converting the hand-worked length on the same roll. That pins the
// arithmetic before the conversion, whatever the scale makes of it.
TEST_F(RibbonSequenceTest, KeptCountArithmetic) {
  static const KeptCase kCases[] = {
      {"colour 8x10", &g_RibbonRolls.color8x10K1L, true, 100, 3596 - (296 - 12) - 100},
      {"colour 8x12", &g_RibbonRolls.color8x12K1L, true, 100, 4202 - (296 - 12) - 100},
      {"mark 8x10", &g_RibbonRolls.mark8x10L, true, 100, 4085 - (118 - 12) - 100},
      {"no print size yet", &g_RibbonRolls.color8x10K1L, false, 100, 3596 - 296 - 100},
      {"a line offset beyond the panel: 0", &g_RibbonRolls.color8x10K1L, true, 5000, 0},
  };
  for (const KeptCase& c : kCases) {
    static const KeptCase* s_c;
    static uint32_t s_ulCount, s_ulExpected;
    s_c = &c;
    InApp([] {
      CRibbonRoll* pSaved = g_pRibbonRoll;
      PrintSizeRecord* pSavedSize = g_pCurPrintSize;
      const uint32_t ulSavedOffset = g_ulEngLineOffset;
      g_pRibbonRoll = s_c->roll;
      // A fixed supply scale gives both conversions the same factor.
      g_pRibbonRoll->SetCountScale0(1000);
      g_pCurPrintSize = s_c->printSize ? &g_PrintSizeTable[0] : nullptr;
      g_ulEngLineOffset = s_c->lineOffset;
      // A non-zero start value shows CalcKeptRibbonCount overwrites the output even when the
      // length clamps to 0.
      s_ulCount = 12345;
      CalcKeptRibbonCount(&s_ulCount);
      s_ulExpected = 0;
      g_pRibbonRoll->LengthToCount(RIBBON_SIDE_SUPPLY, s_c->lines, &s_ulExpected);
      // The roll, print size and line offset are restored, so later cases and tests see the
      // application's own values.
      g_pRibbonRoll = pSaved;
      g_pCurPrintSize = pSavedSize;
      g_ulEngLineOffset = ulSavedOffset;
    });
    EXPECT_EQ(s_ulCount, s_ulExpected) << c.name;
    // A positive length must still convert to a positive count, so the equality cannot pass with
    // both sides at 0.
    if (c.lines != 0) {
      EXPECT_GT(s_ulCount, 0u) << c.name;
    }
  }
}

}  // namespace
