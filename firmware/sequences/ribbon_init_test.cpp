// The initial ribbon handling with the colour-sensor managers on recording
// doubles of its unit steps: which unit steps "Ribbon Status" runs, what is
// stored and compared, and the common end (unit of the paper path, roll-up
// duty, events, result by the ribbon error indexes).
#include "firmware/sequences/ribbon_init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/codes.h"

#include "firmware/control/app_startup.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/event_states.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/printengine/media_config.h"
#include "firmware/sequences/ribbon_sequence_calls_test_support.h"
#include "firmware/sequences/ribbon_unit_init.h"
#include "firmware/sequences/sequence_words.h"

namespace {

using ribbonseqtest::Record;
using testsupport::Ms;
using ribbonseqtest::RibbonSequenceTest;

// The init double returns result, and writes size and kind only when result is 0.
struct UnitOutcome {
  int32_t result;
  uint32_t size, kind;
};

struct InitCase {
  const char* name;
  int32_t ribbonStatus;
  uint32_t pending;
  // 3 means the print-path unit is L, so the case expects unit 0 to be selected after the run.
  int32_t printpathFlag;
  UnitOutcome units[2];        // what the full initialisation of each unit gives
  uint32_t storedSize[2];      // the media configuration before
  // Entries are the Record name followed by L or R for unit 0 or 1, in call order.
  std::vector<std::string> calls;
  int32_t result;
  // Stays 3 whenever StoreUnits does not reach its clearing step.
  uint32_t pendingAfter;
  uint32_t sizeAfter[2];
  uint32_t unitAfter;
  bool stateWritten;
  bool mismatch;
  uint32_t printedAfter;       // g_ulUnitsPrinted, 3 before
};

// For example, in "status 0, different sizes" the stored sizes 1 and 2 fail CheckRibbonMismatch,
// the pending word stays 3, and the raised mismatch makes the result 1. In "status 1", unit R
// keeps size 0 because CheckSpUnit does not size it, and printed drops from 3 to 1.
const std::vector<InitCase> kCases = {
    {"nothing pending: no unit touched", 0, 0, 0, {{0, 1, 1}, {0, 1, 1}}, {2, 2}, {}, 0, 0, {2, 2}, 1, false, false, 3},
    {"status 0, only unit R pending: unit L's kept ribbon, unit R initialised", 0, 2, 0,
     {{0, 1, 1}, {0, 2, 1}}, {2, 0}, {"Kept L", "Init R"}, 0, 0, {2, 2}, 1, true, false, 3},
    {"status 0, both pending", 0, 3, 3, {{0, 1, 1}, {0, 1, 1}}, {0, 0}, {"Init L", "Init R"}, 0, 0, {1, 1}, 0, true,
     false, 3},
    {"status 0, unit L fails: unit R untouched, nothing stored", 0, 3, 0, {{-1, 1, 1}, {0, 1, 1}}, {2, 2},
     {"Init L"}, 0, 3, {0, 0}, 1, true, false, 3},
    {"status 0, different sizes: a mismatch", 0, 3, 0, {{0, 1, 1}, {0, 2, 1}}, {0, 0}, {"Init L", "Init R"}, 1, 3,
     {1, 2}, 1, true, true, 3},
    {"status 0, different kinds: a mismatch", 0, 3, 0, {{0, 1, 1}, {0, 1, 2}}, {0, 0}, {"Init L", "Init R"}, 1, 3,
     {1, 1}, 1, true, true, 3},
    {"status 1: the SP unit only needs a loaded ribbon", 1, 3, 0, {{0, 1, 1}, {0, 2, 2}}, {0, 0},
     {"Init L", "Detect R", "Loaded R"}, 0, 0, {1, 0}, 1, true, false, 1},
    {"status 2: unit L only", 2, 3, 3, {{0, 2, 1}, {0, 1, 1}}, {0, 0}, {"Init L"}, 0, 0, {2, 0}, 0, true, false, 3},
    {"status 3: unit R only, unit L left selected by the paper path", 3, 3, 3, {{0, 1, 1}, {0, 2, 1}}, {0, 0},
     {"Init R"}, 0, 0, {0, 2}, 0, true, false, 3},
};

// The captureless InApp lambda and the doubles reach the current case through this pointer.
const InitCase* s_case;

// Stands in for the full unit initialisation and checks that it is given kMask.
int32_t InitUnitDouble(uint32_t ulUnit, uint32_t* pulSize, uint32_t* pulKind, uint32_t, uint32_t ulMask) {
  Record("Init", ulUnit);
  EXPECT_EQ(ulMask, 3u);
  const UnitOutcome& o = s_case->units[ulUnit];
  *pulSize = o.result == 0 ? o.size : 0;
  *pulKind = o.result == 0 ? o.kind : 0;
  return o.result;
}
int32_t KeptDouble(uint32_t ulUnit, uint32_t) {
  Record("Kept", ulUnit);
  return 0;
}
// Records the unit from its argument.
int32_t DetectDouble(uint32_t ulUnit, uint32_t) {
  Record("Detect", ulUnit);
  return 0;
}
// CheckRibbonLoaded is called with 0, so the selected unit is recorded instead; this shows that
// SelectUnit ran first.
int32_t LoadedDouble(uint32_t, uint32_t) {
  Record("Loaded", GetCurrentUnit());
  return 0;
}

class InitRibbon : public RibbonSequenceTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitRibbon, RunsTheUnitsOfTheRibbonStatus) {
  const InitCase& c = GetParam();
  s_case = &c;
  // Static so the captureless lambda can hand its readings out for checking after InApp returns.
  static int32_t s_lResult;
  static uint32_t s_ulPending, s_aulSize[2], s_ulUnit, s_ulState, s_ulMismatch, s_ulPrinted, s_ulKindL;
  static int32_t s_lRollUp;
  static bool s_bInitCleared, s_bReloadPosted;
  InApp([] {
    const InitCase& k = *s_case;
    g_RibbonSequenceCalls.pfnInitRibbonUnit = InitUnitDouble;
    g_RibbonSequenceCalls.pfnCheckKeptRibbonUnit = KeptDouble;
    g_RibbonSequenceCalls.pfnDetectRibbonDriveMode = DetectDouble;
    g_RibbonSequenceCalls.pfnCheckRibbonLoaded = LoadedDouble;
    g_ucRibbonControlType = 1;
    // SetEvent and ClearEvent then act on a known event manager.
    g_pCurEventMng = &g_EventMngPreReady;
    g_pCurEventMng->SetEvent(EV_INIT_RIBBON);
    g_pCurEventMng->ClearEvent(EV_RELOAD_PAPER1);
    g_ParamRibbonStatus.SetValueNoSave(k.ribbonStatus);
    g_ParamPrintpathFlag.SetValueNoSave(k.printpathFlag);
    // Starts at 50, so reading 80 later shows the handling wrote the duty.
    g_ParamRollUpDs.SetValue(50);
    g_MediaConfig.SetLoadMode(0);
    for (uint32_t u = 0; u < 2; ++u) {
      g_MediaConfig.SetRibbonSize(u, static_cast<uint16_t>(k.storedSize[u]));
      // Both kinds start at 1, so a kind of 2 from a unit double shows as a mismatch.
      g_MediaConfig.SetRibbonKind(u, 1);
    }
    g_ulRibbonCheckPending = k.pending;
    // Both bits are set, so clearing the SP bit shows as 1.
    g_ulUnitsPrinted = 3;
    // A different state, so writing PRINTER_STATE_RIBBON_INIT is visible.
    SetStatusItem(SI_PRINTER_STATE, protocol::PRINTER_STATE_PAPER_LOADING, 0);
    SelectUnit(k.printpathFlag == 3 ? 1 : 0);  // the other unit than the one expected after
    // The init double ignores ulKeepPrinted, so printed changes only through CheckSpUnit.
    s_lResult = InitRibbonColorSen(0);
    s_ulPending = g_ulRibbonCheckPending;
    for (uint32_t u = 0; u < 2; ++u) g_MediaConfig.GetRibbonSize(u, &s_aulSize[u]);
    g_MediaConfig.GetRibbonKind(0, &s_ulKindL);
    s_ulUnit = GetCurrentUnit();
    s_ulState = GetStatusItem(SI_PRINTER_STATE);
    s_lRollUp = SettingValue(g_ParamRollUpDs);
    s_bInitCleared = !IsEventPending(EV_INIT_RIBBON);
    s_bReloadPosted = IsEventPending(EV_RELOAD_PAPER1);
    // The error read into s_ulMismatch is cleared afterwards so it does not carry into the next
    // case.
    g_ErrorMng.IsErrorSet(0x1605, &s_ulMismatch);
    s_ulPrinted = g_ulUnitsPrinted;
    g_ErrorMng.ClearError(0x1605);
  }, Ms(20000));
  EXPECT_EQ(ribbonseqtest::g_calls, c.calls) << c.name;
  EXPECT_EQ(s_lResult, c.result) << c.name;
  EXPECT_EQ(s_ulPending, c.pendingAfter) << c.name;
  EXPECT_EQ(s_aulSize[0], c.sizeAfter[0]) << c.name;
  EXPECT_EQ(s_aulSize[1], c.sizeAfter[1]) << c.name;
  EXPECT_EQ(s_ulUnit, c.unitAfter) << c.name;
  EXPECT_EQ(s_ulState, c.stateWritten ? uint32_t{protocol::PRINTER_STATE_RIBBON_INIT}
                                      : uint32_t{protocol::PRINTER_STATE_PAPER_LOADING})
      << c.name;
  // 80 in every case, including nothing pending, because the common end writes it.
  EXPECT_EQ(s_lRollUp, 80) << c.name;
  EXPECT_TRUE(s_bInitCleared) << c.name;
  // Posted in every case because the colour variant always posts it.
  EXPECT_TRUE(s_bReloadPosted) << c.name;
  EXPECT_EQ(s_ulMismatch != 0, c.mismatch) << c.name;
  EXPECT_EQ(s_ulPrinted, c.printedAfter) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, InitRibbon, ::testing::ValuesIn(kCases));

// The per-unit initialisation: the donor checks run after the ribbon is
// found loaded; their ribbon errors decide; the size and kind come from the
// identified model, and the record of printed units is cleared unless kept.
struct UnitCase {
  const char* name;
  // The results returned by the first and second donor doubles.
  int32_t first, second;
  bool incorrectRib;  // set by the second check
  uint32_t keepPrinted;
  std::vector<std::string> calls;
  int32_t result;
  uint32_t size, kind;
  uint32_t printed;
};

// In "the first check fails", Donor2nd never runs and -1 is returned unchanged. Printed is already
// 0 because it is cleared before the donor checks. In the barcode case both checks return 0, but
// the raised error makes the result 1 with size and kind 0.
const std::vector<UnitCase> kUnitCases = {
    {"both checks pass", 0, 0, false, 0, {"Detect R", "Loaded R", "Donor1st R", "Donor2nd R"}, 0, 1, 1, 0},
    {"the printed units kept", 0, 0, false, 1, {"Detect R", "Loaded R", "Donor1st R", "Donor2nd R"}, 0, 1, 1, 3},
    {"the first check fails", -1, 0, false, 0, {"Detect R", "Loaded R", "Donor1st R"}, -1, 0, 0, 0},
    {"an unreadable barcode leaves Incorrect Rib", 0, 0, true, 0, {"Detect R", "Loaded R", "Donor1st R", "Donor2nd R"},
     1, 0, 0, 0},
};
const UnitCase* s_unitCase;

// Records the selected unit, because the donor checks take only a mask.
int32_t Donor1stDouble(uint32_t) {
  Record("Donor1st", GetCurrentUnit());
  return s_unitCase->first;
}
int32_t Donor2ndDouble(uint32_t) {
  Record("Donor2nd", GetCurrentUnit());
  // Raises the incorrect-ribbon error of the selected unit; the test clears it afterwards.
  if (s_unitCase->incorrectRib) g_ErrorMng.SetError(g_ulCurErrIncorrectRib);
  return s_unitCase->second;
}

class InitUnit : public RibbonSequenceTest, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(InitUnit, ChecksTheDonorAndReadsTheIdentifiedRibbon) {
  const UnitCase& c = GetParam();
  s_unitCase = &c;
  static int32_t s_lResult;
  static uint32_t s_ulSize, s_ulKind, s_ulPrinted, s_ulSlack;
  InApp([] {
    g_RibbonSequenceCalls.pfnDetectRibbonDriveMode = DetectDouble;
    g_RibbonSequenceCalls.pfnCheckRibbonLoaded = LoadedDouble;
    g_RibbonSequenceCalls.pfnCheckDonor1st = Donor1stDouble;
    g_RibbonSequenceCalls.pfnCheckDonor2nd = Donor2ndDouble;
    g_ucRibbonControlType = 1;
    g_ulRibbonTypeIndexR = 0;  // colour 8x10, kind 1
    SelectUnit(1);
    g_ulUnitsPrinted = 3;
    // Starts at 5, so the reset on success shows as 0 and a failure leaves 5.
    g_ulSlackTakeUpCountR = 5;
    // Starts at 99, so the function's zeroing of both outputs is visible.
    s_ulSize = s_ulKind = 99;
    s_lResult = InitRibbonUnit(1, &s_ulSize, &s_ulKind, s_unitCase->keepPrinted, 3);
    s_ulPrinted = g_ulUnitsPrinted;
    s_ulSlack = g_ulSlackTakeUpCountR;
    g_ErrorMng.ClearError(0x1601);
    // Restores unit L as the selected unit after the case.
    SelectUnit(0);
  }, Ms(20000));
  EXPECT_EQ(ribbonseqtest::g_calls, c.calls) << c.name;
  EXPECT_EQ(s_lResult, c.result) << c.name;
  EXPECT_EQ(s_ulSize, c.size) << c.name;
  EXPECT_EQ(s_ulKind, c.kind) << c.name;
  EXPECT_EQ(s_ulPrinted, c.printed) << c.name;
  EXPECT_EQ(s_ulSlack, c.result == 0 ? 0u : 5u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, InitUnit, ::testing::ValuesIn(kUnitCases));

}  // namespace
