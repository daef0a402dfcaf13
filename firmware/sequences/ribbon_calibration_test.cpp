// The colour calibration on scripted readings (every reading follows a
// 10-count advance), the thresholds and calibration records of a unit, and
// the barcode levels with the slice rule.
#include "firmware/sequences/ribbon_calibration.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "firmware/control/error_manager.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/ribbon_sequence_calls_test_support.h"
#include "firmware/sequences/sequence_words.h"

namespace {

using ribbonseqtest::RibbonSequenceTest;
using Rgb = std::array<uint16_t, RGB_WORDS>;

// One scripted calibration: the readings are consumed one per advance, and advances is both the
// expected advance count and the number of readings used.
struct CalibCase {
  const char* name;
  int32_t threshold;
  std::vector<Rgb> readings;  // the colour sensor's, one per advance
  int32_t result;
  Rgb average;
  uint32_t advances;
  bool ribbonEmpty;
};

// Traces at threshold 100. In the "fall" case the second 400 agrees once. Then 299 differs on
// green by 101, a second change that resets the run, and four 299s finish after 7 advances. In the
// "run" case three 10s agree, 500 is the second change, and four more agree, giving 9. The second
// case averages 110, 120, 130 and 140 to 125.
const std::vector<CalibCase> kCalibCases = {
    {"five equal readings: one change, then four agree", 100,
     {{500, 600, 700}, {500, 600, 700}, {500, 600, 700}, {500, 600, 700}, {500, 600, 700}}, 0, {500, 600, 700}, 5,
     false},
    {"the first reading is not in the average", 100,
     {{100, 200, 300}, {110, 210, 310}, {120, 220, 320}, {130, 230, 330}, {140, 240, 340}}, 0, {125, 225, 325}, 5,
     false},
    {"a drift of exactly the threshold is no change", 100,
     {{100, 900, 50}, {200, 900, 50}, {300, 900, 50}, {400, 900, 50}, {500, 900, 50}}, 0, {350, 900, 50}, 5, false},
    {"a fall beyond the threshold is a change", 100,
     {{400, 400, 400}, {400, 400, 400}, {400, 299, 400}, {400, 299, 400}, {400, 299, 400}, {400, 299, 400},
      {400, 299, 400}},
     0, {400, 299, 400}, 7, false},
    {"a change in the run starts the count again", 100,
     {{10, 10, 10}, {10, 10, 10}, {10, 10, 10}, {10, 10, 10}, {500, 10, 10}, {500, 10, 10}, {500, 10, 10},
      {500, 10, 10}, {500, 10, 10}},
     0, {500, 10, 10}, 9, false},
    {"a reading that changes at every advance fails at the fourth change", 100,
     {{100, 100, 100}, {300, 100, 100}, {100, 100, 100}, {300, 100, 100}, {100, 100, 100}}, -1, {0, 0, 0}, 4, true},
};

// The stubs are plain functions in the call table, so the current script, its read position and
// the advance count pass through these file statics.
const CalibCase* s_case;
size_t s_next;
uint32_t s_advances;

int32_t ScriptedAdvance(uint32_t ulCounts, uint32_t) {
  // Every advance of the calibration must be kCalibAdvanceCounts long.
  EXPECT_EQ(ulCounts, 10u);
  ++s_advances;
  return 0;
}
int32_t ScriptedReading(uint32_t* pulClass, uint16_t* pusReading, uint32_t) {
  // Past the end of the script the reading fails with -1, as a failed measurement does.
  if (s_next >= s_case->readings.size()) return -1;
  const Rgb& r = s_case->readings[s_next++];
  for (uint32_t i = 0; i < RGB_WORDS; ++i) pusReading[i] = r[i];
  *pulClass = 3;
  return 0;
}

class Calibration : public RibbonSequenceTest, public ::testing::WithParamInterface<CalibCase> {};

TEST_P(Calibration, FindsFourAgreeingReadings) {
  const CalibCase& c = GetParam();
  s_case = &c;
  s_next = 0;
  s_advances = 0;
  // The lambda given to InApp captures nothing, so its results come out through statics.
  static int32_t s_lResult;
  static Rgb s_reading;
  static uint32_t s_ulClass, s_ulEmpty;
  InApp([] {
    g_RibbonSequenceCalls.pfnAdvanceRibbonCounts = ScriptedAdvance;
    g_RibbonSequenceCalls.pfnMeasurePanelRgb = ScriptedReading;
    s_reading = {0, 0, 0};
    // A marker the calibration must leave unchanged.
    s_ulClass = 77;
    s_lResult = Calib2th(&s_ulClass, s_reading.data(), s_case->threshold, 0);
    // The error compared with ribbonEmpty is read and then cleared, so it does not carry into the
    // next case.
    g_ErrorMng.IsErrorSet(0x1603, &s_ulEmpty);
    g_ErrorMng.ClearError(0x1603);
  });
  EXPECT_EQ(s_lResult, c.result) << c.name;
  EXPECT_EQ(s_reading, c.average) << c.name;
  EXPECT_EQ(s_advances, c.advances) << c.name;
  EXPECT_EQ(s_next, c.advances) << c.name << ": one reading per advance";
  EXPECT_EQ(s_ulEmpty != 0, c.ribbonEmpty) << c.name;
  EXPECT_EQ(s_ulClass, 77u) << c.name << ": the class is left alone";
}

INSTANTIATE_TEST_SUITE_P(Cases, Calibration, ::testing::ValuesIn(kCalibCases));

TEST_F(RibbonSequenceTest, CalibrationPassesOnAFailedReadingAndStopsThere) {
  static int32_t s_lResult;
  // An empty script makes the first measurement fail, after one advance.
  static const CalibCase kNone{"none", 100, {}, 0, {}, 0, false};
  s_case = &kNone;
  s_next = 0;
  s_advances = 0;
  InApp([] {
    g_RibbonSequenceCalls.pfnAdvanceRibbonCounts = ScriptedAdvance;
    g_RibbonSequenceCalls.pfnMeasurePanelRgb = ScriptedReading;
    uint16_t ausReading[RGB_WORDS] = {};
    uint32_t ulClass = 0;
    s_lResult = Calib2th(&ulClass, ausReading, 100, 0);
  });
  // The measurement's -1 is returned, and no second advance follows.
  EXPECT_EQ(s_lResult, -1);
  EXPECT_EQ(s_advances, 1u);
}

// Thresholds and records of the four panels' stable readings, per unit.
TEST_F(RibbonSequenceTest, ThresholdsAndRecordsOfTheCurrentUnit) {
  static uint32_t s_aulThresholds[2][3];
  InApp([] {
    const uint16_t ausY[] = {101, 203, 305}, ausM[] = {407, 509, 611}, ausC[] = {713, 815, 917},
                   ausL[] = {120, 230, 340};
    for (uint32_t ulUnit = 0; ulUnit < 2; ++ulUnit) {
      SelectUnit(ulUnit);
      SetColorThresholds(ausY, ausM, ausC, ausL);
      g_pCurColorSensorRed->GetThreshold(&s_aulThresholds[ulUnit][0]);
      g_pCurColorSensorGreen->GetThreshold(&s_aulThresholds[ulUnit][1]);
      g_pCurColorSensorBlue->GetThreshold(&s_aulThresholds[ulUnit][2]);
      // The whole record is cleared before each unit, so the check below can see that the other
      // unit's half stays zero.
      for (uint32_t& ulWord : g_aulDiagColorCal) ulWord = 0;
      RecordColorCalibration(ausY, ausM, ausC, ausL);
      // Unit 0 owns words 0 to 7 and unit R words 8 to 15.
      const uint32_t ulOther = ulUnit == 0 ? 8 : 0;
      const uint32_t ulOwn = ulUnit == 0 ? 0 : 8;
      // The order is Y.B, Y.G, M.G, M.R, C.R, C.B, L.R, L.B, taken from the arrays above.
      const uint32_t aulExpected[] = {305, 203, 509, 407, 713, 917, 120, 340};
      for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(g_aulDiagColorCal[ulOwn + i], aulExpected[i]) << ulUnit << " word " << i;
        EXPECT_EQ(g_aulDiagColorCal[ulOther + i], 0u) << ulUnit << " word " << i;
      }
    }
    // Unit 0 is selected again so that later tests start on it.
    SelectUnit(0);
  });
  // Both units get the same thresholds from the same readings, each on its own sensors.
  for (uint32_t ulUnit = 0; ulUnit < 2; ++ulUnit) {
    // Red ((101 + 120) / 2 + 713) / 2 = (110 + 713) / 2; green (203 + 509) / 2; blue (305 + 340) / 2.
    EXPECT_EQ(s_aulThresholds[ulUnit][0], 411u) << ulUnit;
    EXPECT_EQ(s_aulThresholds[ulUnit][1], 356u) << ulUnit;
    EXPECT_EQ(s_aulThresholds[ulUnit][2], 322u) << ulUnit;
  }
}

// Whether the four panels' readings give every threshold two levels more
// than the panel classes' margin apart.
struct SeparationCase {
  const char* name;
  Rgb y, m, c, l;
  bool separate;
};

// clang-format off
const SeparationCase kSeparationCases[] = {
    {"each dye on its channel", {300, 300, 700}, {300, 700, 300}, {700, 300, 300}, {300, 300, 300}, true},
    {"the green LED failed", {300, 20, 700}, {300, 20, 300}, {700, 20, 300}, {300, 20, 300}, false},
    {"the red LED failed", {20, 300, 700}, {20, 700, 300}, {20, 300, 300}, {20, 300, 300}, false},
    {"the blue LED failed", {300, 300, 20}, {300, 700, 20}, {700, 300, 20}, {300, 300, 20}, false},
    {"green one count above the margin", {300, 300, 700}, {300, 394, 300}, {700, 300, 300}, {300, 300, 300}, true},
    {"green at the margin", {300, 300, 700}, {300, 393, 300}, {700, 300, 300}, {300, 300, 300}, false},
    {"red against the mean of Y and L", {250, 300, 700}, {300, 700, 300}, {443, 300, 300}, {450, 300, 300}, false},
};
// clang-format on

class ThresholdSeparation : public ::testing::TestWithParam<SeparationCase> {};

// Against margin 93, green 394 - 300 = 94 passes and 393 gives 93, which fails. The red case gives
// 443 - (250 + 450) / 2 = 93 and also fails. A failed LED leaves its channel equal on all panels,
// so its span is 0.
TEST_P(ThresholdSeparation, NeedsTwoLevelsOnEveryChannel) {
  const SeparationCase& c = GetParam();
  EXPECT_EQ(ColorThresholdsSeparate(c.y.data(), c.m.data(), c.c.data(), c.l.data(), 93), c.separate);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThresholdSeparation, ::testing::ValuesIn(kSeparationCases));

struct BarcodeCase {
  uint32_t unit;
  uint32_t lowest, highest;
  // The expected slice after ApplyBarcodeSlice; low and high are the expected result bytes, and
  // pending is the expected pending word.
  int32_t slice;  // after; the slice starts at 128
  uint8_t low, high;
  uint32_t pending;
};

TEST_F(RibbonSequenceTest, BarcodeLevelsAndSlice) {
  // 100 and 900 give bytes 25 and 225 and slice 125. 0 and 1023 give 0, 255 and slice 511 / 4 =
  // 127. 2000 and 2400 keep the low bytes of 500 and 600, which are 244 and 88.
  static const BarcodeCase kCases[] = {
      {0, 100, 900, 125, 25, 225, 0x8000},
      {1, 100, 900, 125, 25, 225, 0x10000},
      {0, 0, 1023, 127, 0, 255, 0x8000},
      // A slice beyond the setting's range is refused: the old one stays.
      {0, 2000, 2400, 128, 244, 88, 0x8000},
  };
  for (const BarcodeCase& c : kCases) {
    // The captureless lambda reaches the case and its results only through these statics.
    static const BarcodeCase* s_c;
    static int32_t s_lSlice, s_lOther;
    static uint8_t s_aucBytes[6];
    static uint32_t s_ulPending;
    s_c = &c;
    InApp([] {
      // Both slices, the six result bytes and the pending word are reset, so each case starts from
      // the same state.
      g_ParamSliceBarcodeL.SetValue(128);
      g_ParamSliceBarcodeR.SetValue(128);
      // The six bytes from DIAG_BARCODE_HIGH_L are expected to hold each unit's high byte and then
      // its low byte, with unit R three bytes later.
      for (uint32_t i = 0; i < 6; ++i) g_ucDiagResults[DIAG_BARCODE_HIGH_L + i] = 0;
      g_ulDiagLevelPending = 0;
      SelectUnit(s_c->unit);
      ApplyBarcodeSlice(s_c->lowest, s_c->highest);
      s_lSlice = SettingValue(*g_pCurParamSliceBarcode);
      // The other unit's slice must stay at its starting 128.
      s_lOther = SettingValue(s_c->unit == 0 ? g_ParamSliceBarcodeR : g_ParamSliceBarcodeL);
      for (uint32_t i = 0; i < 6; ++i) s_aucBytes[i] = g_ucDiagResults[DIAG_BARCODE_HIGH_L + i];
      s_ulPending = g_ulDiagLevelPending;
      SelectUnit(0);
    });
    const uint32_t own = c.unit == 0 ? 0 : 3;
    EXPECT_EQ(s_lSlice, c.slice) << c.unit << " " << c.lowest << " " << c.highest;
    EXPECT_EQ(s_lOther, 128) << c.unit;
    EXPECT_EQ(s_aucBytes[own], c.high) << c.unit << " " << c.highest;
    EXPECT_EQ(s_aucBytes[own + 1], c.low) << c.unit << " " << c.lowest;
    // The other unit's high byte must stay zero.
    EXPECT_EQ(s_aucBytes[3 - own], 0) << c.unit;
    EXPECT_EQ(s_ulPending, c.pending) << c.unit;
  }
}

}  // namespace
