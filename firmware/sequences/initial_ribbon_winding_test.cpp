// The winding of a new ribbon with the mark-sensor managers, on a donor
// manager double (winding_donor_double.h) whose phase starts move the
// supply encoder 300 counts (so every target is reached at once) and whose
// two panel runs move the take-up encoder by the case's counts; the unit's
// motors and encoders are the quiet rig's, which no mechanism turns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/event_states.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/ribbon_test_rig.h"
#include "firmware/platform/time_base.h"
#include "firmware/sequences/ribbon_sequence_calls_test_support.h"
#include "firmware/sequences/ribbon_unit_init.h"
#include "firmware/sequences/sequence_words.h"
#include "firmware/sequences/winding_donor_double.h"
#include "sim/mechanism/mechanism_inputs.h"

namespace {

using ribbonseqtest::g_calls;
using testsupport::Ms;
using ribbontest::kSupplyCounter;
using ribbontest::kTakeUpCounter;

// A mark-search answer count no case reaches, so the search never finds a mark. The 75 s window is
// checked only for this value when no cover is opened.
constexpr uint32_t kNever = 0xFFFFFFFFu;
// Supply-encoder counts the double adds at every phase start. A successful winding counts two
// starts into scale 0, so 2 × 300 = 600 is expected there.
constexpr uint32_t kPhaseCounts = 300;

// One winding case. compBefore and compAfter are the Comp Rib.Init parameter around the call, and
// identify is what the double's identification returns. calls is the expected record of the double
// and LevelsDouble, and result is InitialRibbonWinding's return. errorsSet must be raised
// afterwards; errorsClear must not be.
struct WindCase {
  const char* name;
  uint32_t mode;
  int32_t compBefore;
  uint32_t markPolls;        // "not yet" answers of the mark search
  int32_t identify;
  uint32_t takeUp1, takeUp2;  // take-up counts of the two panel runs
  bool openFront, openUpperL;  // opened at the first mark search
  std::vector<std::string> calls;
  int32_t result;
  int32_t compAfter;
  std::vector<uint32_t> errorsSet;
  std::vector<uint32_t> errorsClear;
};

// The two take-up boundary cases pin the total needed over both runs. 400 + 349 = 749 stops after
// "phase 8" with -1 and 0x321 raised. 400 + 350 = 750 runs on to "phase 17" and "phase 16" and
// returns 0. Only the successful cases expect compAfter 1.
const std::vector<WindCase> kCases = {
    {"Comp Rib.Init 0: the mark search first", 0, 0, 3, 0, 400, 350, false, false,
     {"phase 9", "phase 10", "phase 8", "phase 17", "phase 16"}, 0, 1, {}, {0x321}},
    {"Comp Rib.Init 1: 240 counts back first, the flag cleared on the way", 0, 1, 0, 0, 400, 350, false, false,
     {"phase 17 back 240", "phase 9", "phase 10", "phase 8", "phase 17", "phase 16"}, 0, 1, {}, {}},
    {"749 take-up counts over both runs are too few", 0, 0, 0, 0, 400, 349, false, false,
     {"phase 9", "phase 10", "phase 8"}, -1, 0, {0x321}, {}},
    {"750 take-up counts are enough", 0, 0, 0, 0, 400, 350, false, false,
     {"phase 9", "phase 10", "phase 8", "phase 17", "phase 16"}, 0, 1, {}, {0x321}},
    {"a failed identification", 0, 0, 0, -1, 400, 350, false, false, {"phase 9"}, -1, 0, {}, {0x1600, 0x321}},
    {"a mark never found: Incorrect Rib after 75 s", 0, 0, kNever, 0, 400, 350, false, false, {"phase 9"}, -1, 0,
     {0x1600}, {}},
    {"the front cover opened", 0, 0, kNever, 0, 400, 350, true, false, {"phase 9"}, -1, 0, {0x607}, {0x1600}},
    {"upper cover L opened clears the unit's ribbon errors", 0, 0, kNever, 0, 400, 350, false, true, {"phase 9"}, -1, 0,
     {0x603}, {0x1603, 0x1600, 0x1605}},
    {"mode 2 measures the mark levels after the mark and after the first run", 2, 0, 0, 0, 400, 350, false, false,
     {"phase 9", "levels 0", "phase 10", "levels 1", "phase 8", "phase 17", "phase 16"}, 0, 1, {}, {}},
};

// The hooks are plain function pointers and the app lambdas capture nothing. The current case and
// the rig's devices reach them through these statics, which are set at the start of each test.
const WindCase* s_case;
sim::FpgaMainBlock* s_pFpga;
sim::MechanismInputs* s_pInputs;

// The double calls this at every phase start, so every supply target is met at once.
void PulseSupply() { s_pFpga->CountPulses(kSupplyCounter, kPhaseCounts); }
// The double calls this with takeUp1, then takeUp2, for its two panel runs.
void PulseTakeUp(uint32_t ulCounts) { s_pFpga->CountPulses(kTakeUpCounter, ulCounts); }
void OpenCovers() {
  if (s_case->openFront) s_pInputs->SetCoverOpen(sim::Cover::Front, true);
  if (s_case->openUpperL) s_pInputs->SetCoverOpen(sim::Cover::UpperL, true);
}
WindingDonorScript s_script;

// Stands in for pfnMeasureMarkLowLevels. It checks that the sequence measures into
// g_aulDiagMarkLow and records the pair. Mode 2's expected "levels 0" after "phase 9" and "levels
// 1" after "phase 10" show when each pair is measured.
int32_t LevelsDouble(uint32_t* pulLevels, uint32_t ulPair, uint32_t) {
  EXPECT_EQ(pulLevels, g_aulDiagMarkLow);
  g_calls.push_back("levels " + std::to_string(ulPair));
  return 0;
}

class Winding : public ribbontest::QuietRibbon, public ::testing::WithParamInterface<WindCase> {
 protected:
  // Puts the real ribbon-sequence call table back inside the app, so the LevelsDouble swap does
  // not reach later tests.
  void TearDown() override {
    InApp([] { g_RibbonSequenceCalls = g_kRibbonSequenceCalls; });
    QuietRibbon::TearDown();
  }
};

TEST_P(Winding, FollowsItsSteps) {
  const WindCase& c = GetParam();
  s_case = &c;
  s_pFpga = &Fpga();
  s_pInputs = m_machine->GetBoard().FindDevice<sim::MechanismInputs>();
  g_calls.clear();
  // Results leave the capture-free app lambda through these statics and are checked outside it.
  static int32_t s_lResult, s_lComp;
  static uint32_t s_ulElapsedMs, s_ulScale0, s_ulScale1;
  static std::vector<uint32_t> s_set, s_clear;
  static bool s_bInitMecha;
  InApp([] {
    const WindCase& k = *s_case;
    g_RibbonSequenceCalls.pfnMeasureMarkLowLevels = LevelsDouble;
    s_script = {k.markPolls, k.identify, {k.takeUp1, k.takeUp2}, PulseSupply, PulseTakeUp, OpenCovers, &g_calls};
    g_pDonorMng = WindingDonor(s_script);
    // EV_INIT_MECHA starts cleared on the pre-ready manager. Finding it pending afterwards
    // therefore shows the winding set it, which is expected exactly when a cover was opened.
    g_pCurEventMng = &g_EventMngPreReady;
    g_pCurEventMng->ClearEvent(EV_INIT_MECHA);
    g_pCurParamCompRibInit->SetValue(k.compBefore);
    // The errors an open upper cover clears are set before.
    if (k.openUpperL) {
      for (uint32_t ulIndex : k.errorsClear) g_ErrorMng.SetError(ulIndex);
    }
    // Both count scales start at 1, a value no case expects, so the later reads show what the
    // winding stored.
    g_pRibbonRoll->SetCountScale0(1);
    g_pRibbonRoll->SetCountScale1(1);
    // Elapsed time on the app's millisecond timer. A never-found mark must give up between 75000
    // and 77000 ms.
    const uint32_t ulStart = g_MsTimer.NowMs();
    s_lResult = InitialRibbonWinding(k.mode);
    s_ulElapsedMs = g_MsTimer.NowMs() - ulStart;
    s_lComp = SettingValue(*g_pCurParamCompRibInit);
    g_pRibbonRoll->GetCountScale0(&s_ulScale0);
    g_pRibbonRoll->GetCountScale1(&s_ulScale1);
    s_set.clear();
    s_clear.clear();
    // Only indices already in the expected state are kept. Comparing with the case's list then
    // passes when all of them hold and names the ones that do not.
    for (uint32_t ulIndex : k.errorsSet) {
      if (IsErrorRaised(ulIndex)) s_set.push_back(ulIndex);
    }
    for (uint32_t ulIndex : k.errorsClear) {
      if (!IsErrorRaised(ulIndex)) s_clear.push_back(ulIndex);
    }
    s_bInitMecha = IsEventPending(EV_INIT_MECHA);
  }, Ms(120000));
  EXPECT_EQ(g_calls, c.calls) << c.name;
  EXPECT_EQ(s_lResult, c.result) << c.name;
  EXPECT_EQ(s_lComp, c.compAfter) << c.name;
  EXPECT_EQ(s_set, c.errorsSet) << c.name;
  EXPECT_EQ(s_clear, c.errorsClear) << c.name;
  EXPECT_EQ(s_bInitMecha, c.openFront || c.openUpperL) << c.name;
  // An opened cover ends the search early, so the 75 s window applies only when nothing was
  // opened.
  if (c.markPolls == kNever && !c.openFront && !c.openUpperL) {
    EXPECT_GT(s_ulElapsedMs, 75000u) << c.name;
    EXPECT_LT(s_ulElapsedMs, 77000u) << c.name;
  }
  if (c.result == 0) {
    // Both runs' counts: each phase start moved the supply 300 counts.
    EXPECT_EQ(s_ulScale0, 2 * kPhaseCounts) << c.name;
    EXPECT_EQ(s_ulScale1, c.takeUp1 + c.takeUp2) << c.name;
  }
  // The clutch must be off after every case, whatever the result.
  EXPECT_FALSE(ClutchOn()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Winding, ::testing::ValuesIn(kCases));

}  // namespace
