// The auto-diagnosis's level measurements on the board, the photo sensors'
// readings chosen by the test: the low pass's temporary slices (RAM only,
// read back and logged, a level too high for its slice refused), the high
// pass of each unit and its pending bits, and the evaluation's log lines
// and record bytes.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "firmware/control/app_startup.h"
#include "firmware/control/panel_test_rig.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/positioner_test_rig.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/auto_diagnosis.h"
#include "firmware/sequences/mark_low_levels.h"
#include "firmware/sequences/paper_sensor_levels.h"
#include "sim/mechanism/mechanism_inputs.h"
#include "sim/mechanism/ribbon_mechanism.h"
#include "sim/memory/board_eeproms.h"

namespace paneltest {
namespace {

// The board's no-paper level in 8 bits; a sensor that sees paper reads
// `gap` above it.
constexpr uint32_t kDark = sim::MechanismInputs::kDark / 4;
// The margin of a pass's slice: 29 above a low level, 29 below a high one.
constexpr int32_t kMargin = 29;

// The level arrays' order.
const sim::PhotoSensor kOrder[DIAG_PAPER_SENSORS] = {
    sim::PhotoSensor::ExitPrint, sim::PhotoSensor::Position, sim::PhotoSensor::TopL,
    sim::PhotoSensor::TopR,      sim::PhotoSensor::PaperPath, sim::PhotoSensor::PaperEmpty,
};
CParameter* const kSlices[DIAG_PAPER_SENSORS] = {&g_ParamSliceExitPrint, &g_ParamSlicePosition, &g_ParamSliceTopL,
                                                 &g_ParamSliceTopR,      &g_ParamSlicePaperPath, &g_ParamSlicePaperEnd};
const char* const kNames[DIAG_PAPER_SENSORS] = {"ExitPrint", "PrintPosi", "PaperTopL",
                                                "PaperTopR", "PaperPath", "PaperEmpty"};
using Gaps = std::array<uint32_t, DIAG_PAPER_SENSORS>;

class LevelMeasure : public PanelTest {
 protected:
  // Each sensor sees paper `gap` above the dark level (0: dark).
  void SetLevels(const Gaps& gaps) {
    for (uint32_t i = 0; i < DIAG_PAPER_SENSORS; ++i) {
      m_machine->Inputs().SetPaperSeen(kOrder[i], gaps[i] != 0);
      m_machine->Inputs().SetDirty(kOrder[i], gaps[i]);
    }
  }
  // The slices as the main EEPROM holds them.
  std::array<int32_t, DIAG_PAPER_SENSORS> Stored() {
    sim::MicrowireEeprom& eeprom = m_machine->GetBoard().FindDevice<sim::BoardEeproms>()->Main();
    std::array<int32_t, DIAG_PAPER_SENSORS> stored{};
    for (uint32_t i = 0; i < DIAG_PAPER_SENSORS; ++i) stored[i] = eeprom.PeekByte(FindSettingSpec(kSlices[i])->usMainCell);
    return stored;
  }
  static std::string TempLog(uint32_t i, int32_t lSlice) {
    return "[AutoDiag] SlvTemp " + std::string(kNames[i]) + " = " + std::to_string(lSlice) + " ";
  }
};

// The low pass: each sensor's level + 29 as its slice in RAM only, read
// back and logged; a level of 227 or more cannot be a slice (255 at most):
// the old slice stays and is logged.
struct LowPassCase {
  const char* name;
  Gaps gaps;
};

class PaperLowPass : public LevelMeasure, public ::testing::WithParamInterface<LowPassCase> {};

TEST_P(PaperLowPass, SetsTemporarySlicesAboveTheLevels) {
  const LowPassCase& c = GetParam();
  SetLevels(c.gaps);
  static int32_t s_lResult;
  static std::array<int32_t, DIAG_PAPER_SENSORS> s_start, s_after;
  const std::array<int32_t, DIAG_PAPER_SENSORS> storedBefore = Stored();
  InApp([] {
    LightPhotoSensors();
    g_ucRibbonControlType = 1;
    for (uint32_t i = 0; i < DIAG_PAPER_SENSORS; ++i) s_start[i] = SettingValue(*kSlices[i]);
    s_lResult = MeasurePaperSensorLevels(g_aulDiagPaperLow, SEQ_CHECK_HOST);
    for (uint32_t i = 0; i < DIAG_PAPER_SENSORS; ++i) s_after[i] = SettingValue(*kSlices[i]);
  });
  EXPECT_EQ(s_lResult, 0);
  EXPECT_EQ(Stored(), storedBefore) << "RAM only";
  for (uint32_t i = 0; i < DIAG_PAPER_SENSORS; ++i) {
    const uint32_t ulLevel = kDark + c.gaps[i];
    EXPECT_EQ(g_aulDiagPaperLow[i], ulLevel) << kNames[i];
    const int32_t lRaised = static_cast<int32_t>(ulLevel) + kMargin;
    const int32_t lSlice = lRaised <= 255 ? lRaised : s_start[i];
    EXPECT_EQ(s_after[i], lSlice) << kNames[i];
    EXPECT_TRUE(m_machine->Logged(TempLog(i, lSlice))) << TempLog(i, lSlice);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PaperLowPass,
                         ::testing::Values(LowPassCase{"levels_below_the_limit", {0, 10, 20, 30, 40, 50}},
                                           LowPassCase{"226_takes_255_and_227_is_refused", {0, 201, 202, 0, 0, 0}}),
                         [](const ::testing::TestParamInfo<LowPassCase>& row) { return std::string(row.param.name); });

// A cover opened while "PaperEmpty" is sampled: its slice is not set, the
// pass ends with the abort.
TEST_F(LevelMeasure, AFailedPaperEmptySampleSkipsItsSlice) {
  SetLevels({0, 10, 20, 30, 40, 50});
  static int32_t s_lResult;
  static int32_t s_lStart;
  Start([] {
    LightPhotoSensors();
    g_ucRibbonControlType = 1;
    s_lStart = SettingValue(g_ParamSlicePaperEnd);
    s_lResult = MeasurePaperSensorLevels(g_aulDiagPaperLow, SEQ_CHECK_COVERS);
  });
  // Five sensors of 400 ms each before it.
  RunFor(Ms(2150));
  ASSERT_TRUE(m_machine->Act("open=side-l"));
  ASSERT_TRUE(Finish(Ms(5000)));
  EXPECT_NE(s_lResult, 0);
  EXPECT_EQ(SettingValue(g_ParamSlicePaperPath), static_cast<int32_t>(kDark + 40) + kMargin);
  EXPECT_EQ(SettingValue(g_ParamSlicePaperEnd), s_lStart);
  EXPECT_FALSE(m_machine->Logged("[AutoDiag] SlvTemp PaperEmpty"));
}

// The high pass measures the current unit's sensors ("ExitPrint" only with
// the colour-sensor ribbon control), marks them pending and leaves the
// slices and the other entries alone.
struct HighPassCase {
  const char* name;
  uint32_t unit;
  uint8_t ribbonControl;
  uint32_t pending;
};

class PaperHighPass : public LevelMeasure, public ::testing::WithParamInterface<HighPassCase> {};

TEST_P(PaperHighPass, MeasuresTheCurrentUnitsSensors) {
  const HighPassCase& c = GetParam();
  SetLevels({60, 70, 80, 90, 100, 110});
  static const HighPassCase* s_case;
  static int32_t s_lResult;
  static std::array<int32_t, DIAG_PAPER_SENSORS> s_start, s_after;
  s_case = &c;
  constexpr uint32_t kUntouched = 0xEE;
  InApp([] {
    LightPhotoSensors();
    g_ucRibbonControlType = s_case->ribbonControl;
    SelectUnit(s_case->unit);
    g_ulDiagLevelPending = 0;
    for (uint32_t i = 0; i < DIAG_PAPER_SENSORS; ++i) {
      g_aulDiagPaperHigh[i] = kUntouched;
      s_start[i] = SettingValue(*kSlices[i]);
    }
    s_lResult = MeasurePaperSensorLevels(g_aulDiagPaperHigh, SEQ_CHECK_HOST);
    for (uint32_t i = 0; i < DIAG_PAPER_SENSORS; ++i) s_after[i] = SettingValue(*kSlices[i]);
  });
  EXPECT_EQ(s_lResult, 0);
  EXPECT_EQ(g_ulDiagLevelPending, c.pending);
  const uint32_t kBits[DIAG_PAPER_SENSORS] = {DIAG_PENDING_EXIT_PRINT, DIAG_PENDING_POSITION,   DIAG_PENDING_TOP_L,
                                              DIAG_PENDING_TOP_R,      DIAG_PENDING_PAPER_PATH, DIAG_PENDING_PAPER_EMPTY};
  const Gaps gaps = {60, 70, 80, 90, 100, 110};
  for (uint32_t i = 0; i < DIAG_PAPER_SENSORS; ++i) {
    EXPECT_EQ(g_aulDiagPaperHigh[i], (c.pending & kBits[i]) != 0 ? kDark + gaps[i] : kUntouched) << kNames[i];
  }
  EXPECT_EQ(s_after, s_start);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaperHighPass,
    ::testing::Values(HighPassCase{"unit_L", 0, 1, 0x37}, HighPassCase{"unit_L_mark_control", 0, 0, 0x36},
                      HighPassCase{"unit_R_Top_R_only", 1, 1, DIAG_PENDING_TOP_R}),
    [](const ::testing::TestParamInfo<HighPassCase>& row) { return std::string(row.param.name); });

// The mark sensors held at a mark (8-bit 225) or clear (25) by the test.
class MarkMeasure : public LevelMeasure {
 protected:
  static constexpr uint16_t kMark = sim::RibbonMechanism::kMarkLevel / 4;
  static constexpr uint16_t kClear = sim::RibbonMechanism::kClearLevel / 4;
  // One character a sensor, L's four then R's: '1' a mark.
  std::array<uint16_t, DIAG_MARK_SENSORS> HoldMarks(const char* pszMarks) {
    sim::RibbonMechanism* pRibbons = m_machine->GetBoard().FindDevice<sim::RibbonMechanism>();
    std::array<uint16_t, DIAG_MARK_SENSORS> levels{};
    for (uint32_t i = 0; i < DIAG_MARK_SENSORS; ++i) {
      const bool bMark = pszMarks[i] == '1';
      pRibbons->SetMarkSensorStuck(i < 4 ? sim::PrintUnit::L : sim::PrintUnit::R, i % 4, true, bMark);
      levels[i] = bMark ? kMark : kClear;
    }
    return levels;
  }
};

CParameter* const kMarkSlices[DIAG_MARK_SENSORS] = {
    &g_ParamSliceRMark1L, &g_ParamSliceRMark2L, &g_ParamSliceRMark3L, &g_ParamSliceRMark4L,
    &g_ParamSliceRMark1R, &g_ParamSliceRMark2R, &g_ParamSliceRMark3R, &g_ParamSliceRMark4R,
};

// Without ribbon: each slice the level - 29 in RAM; a level of 0-28 cannot
// be one, the old slice stays.
TEST_F(MarkMeasure, HighLevelsSetSlicesBelowThemAndRefuseLevelsUnder29) {
  const std::array<uint16_t, DIAG_MARK_SENSORS> levels = HoldMarks("10010110");
  static int32_t s_lResult;
  static std::array<int32_t, DIAG_MARK_SENSORS> s_start, s_after;
  InApp([] {
    g_ucRibbonControlType = 0;
    for (uint32_t i = 0; i < DIAG_MARK_SENSORS; ++i) s_start[i] = SettingValue(*kMarkSlices[i]);
    s_lResult = MeasureMarkHighLevels(g_aulDiagMarkHigh, SEQ_CHECK_HOST);
    for (uint32_t i = 0; i < DIAG_MARK_SENSORS; ++i) s_after[i] = SettingValue(*kMarkSlices[i]);
  });
  EXPECT_EQ(s_lResult, 0);
  for (uint32_t i = 0; i < DIAG_MARK_SENSORS; ++i) {
    EXPECT_EQ(g_aulDiagMarkHigh[i], levels[i]) << i;
    EXPECT_EQ(s_after[i], levels[i] >= kMargin ? levels[i] - kMargin : s_start[i]) << i;
  }
  EXPECT_TRUE(m_machine->Logged("[AutoDiag] SlvTemp RibMark1-L = 196 "));
  EXPECT_TRUE(m_machine->Logged("[AutoDiag] SlvTemp RibMark2-L = " + std::to_string(s_start[1]) + " "));
}

// With a ribbon: the current unit's pair of mark sensors, marked pending.
struct MarkLowCase {
  const char* name;
  uint32_t unit;
  uint32_t pair;
  uint32_t first;  // the first of the two sensors
};

class MarkLowPass : public MarkMeasure, public ::testing::WithParamInterface<MarkLowCase> {};

TEST_P(MarkLowPass, MeasuresTheUnitsPair) {
  const MarkLowCase& c = GetParam();
  const std::array<uint16_t, DIAG_MARK_SENSORS> levels = HoldMarks("10011001");
  static const MarkLowCase* s_case;
  static int32_t s_lResult;
  s_case = &c;
  InApp([] {
    SelectUnit(s_case->unit);
    g_ulDiagLevelPending = 0;
    for (uint32_t& ulLevel : g_aulDiagMarkLow) ulLevel = 0xEE;
    s_lResult = MeasureMarkLowLevels(g_aulDiagMarkLow, s_case->pair, SEQ_CHECK_HOST);
  });
  EXPECT_EQ(s_lResult, 0);
  EXPECT_EQ(g_ulDiagLevelPending, (DIAG_PENDING_MARK1_L << c.first) | (DIAG_PENDING_MARK1_L << (c.first + 1)));
  for (uint32_t i = 0; i < DIAG_MARK_SENSORS; ++i) {
    const bool bMeasured = i == c.first || i == c.first + 1;
    EXPECT_EQ(g_aulDiagMarkLow[i], bMeasured ? levels[i] : 0xEEu) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkLowPass,
                         ::testing::Values(MarkLowCase{"unit_L_pair_0", 0, 0, 0}, MarkLowCase{"unit_L_pair_1", 0, 1, 2},
                                           MarkLowCase{"unit_R_pair_0", 1, 0, 4}, MarkLowCase{"unit_R_pair_1", 1, 1, 6}),
                         [](const ::testing::TestParamInfo<MarkLowCase>& row) { return std::string(row.param.name); });

// The evaluation after a failure: every pending sensor is still looked
// at, "ExitPrint" only logged, the passing ones saved (in EEPROM too), the
// colour sensors' barcode means written.
TEST_F(LevelMeasure, TheEvaluationGoesOnPastAFailure) {
  static int32_t s_lResult;
  InApp([] {
    g_ucRibbonControlType = 1;
    g_ulDiagLevelPending = 0x3F | DIAG_PENDING_COLOR_L | DIAG_PENDING_COLOR_R;
    const uint32_t kHigh[DIAG_PAPER_SENSORS] = {50, 180, 128, 180, 180, 170};
    for (uint32_t i = 0; i < DIAG_PAPER_SENSORS; ++i) {
      g_aulDiagPaperHigh[i] = kHigh[i];
      g_aulDiagPaperLow[i] = 40;
    }
    g_aulDiagPaperLow[2] = 100;  // Top L: gap 28
    g_ucDiagResults[DIAG_BARCODE_HIGH_L] = 201;
    g_ucDiagResults[DIAG_BARCODE_LOW_L] = 100;
    g_ucDiagResults[DIAG_BARCODE_HIGH_R] = 255;
    g_ucDiagResults[DIAG_BARCODE_LOW_R] = 254;
    s_lResult = EvaluateSensorLevels();
  });
  EXPECT_EQ(s_lResult, -1);
  EXPECT_EQ(g_ulDiagLevelPending, 0u);
  EXPECT_TRUE(m_machine->Logged("[AutoDiag] Slv ExitPrint NG (H-L=10) "));
  EXPECT_TRUE(m_machine->Logged("[AutoDiag] Slv PaperTopL NG (H-L=28) "));
  EXPECT_TRUE(m_machine->Logged("[AutoDiag] Slv PaperEmpty = 105 "));
  const uint8_t kEmpty[3] = {170, 40, 105};
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(g_ucDiagResults[DIAG_LEVEL_PAPER_EMPTY + i], kEmpty[i]) << i;
  EXPECT_EQ(SettingValue(g_ParamSlicePaperEnd), 105);
  EXPECT_EQ(Stored()[5], 105) << "saved";
  EXPECT_EQ(g_ucDiagResults[DIAG_BARCODE_MID_L], 150);
  EXPECT_EQ(g_ucDiagResults[DIAG_BARCODE_MID_R], 254);
}

// With the mark-sensor ribbon control: a mark's NG line carries both
// levels and their gap; "ExitPrint" and the colour bits are left pending.
TEST_F(LevelMeasure, AMarkFailureLogsBothLevels) {
  static int32_t s_lResult;
  static int32_t s_lMark2;
  InApp([] {
    g_ucRibbonControlType = 0;
    g_ulDiagLevelPending = DIAG_PENDING_EXIT_PRINT | DIAG_PENDING_COLOR_L | (DIAG_PENDING_MARK1_L * 3);
    g_aulDiagMarkHigh[0] = 100;
    g_aulDiagMarkLow[0] = 80;
    g_aulDiagMarkHigh[1] = 140;
    g_aulDiagMarkLow[1] = 40;
    s_lResult = EvaluateSensorLevels();
    s_lMark2 = SettingValue(g_ParamSliceRMark2L);
  });
  EXPECT_EQ(s_lResult, -1);
  EXPECT_TRUE(m_machine->Logged("[AutoDiag] Slv RibMark1 L NG (H(100)-L(80)=20) "));
  EXPECT_TRUE(m_machine->Logged("[AutoDiag] Slv RibMark2 L = 90 "));
  EXPECT_EQ(s_lMark2, 90);
  const uint8_t kMark1[3] = {100, 80, 90};
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(g_ucDiagResults[DIAG_LEVEL_MARK1_L + i], kMark1[i]) << i;
  EXPECT_EQ(g_ulDiagLevelPending, DIAG_PENDING_EXIT_PRINT | DIAG_PENDING_COLOR_L);
}

}  // namespace
}  // namespace paneltest
