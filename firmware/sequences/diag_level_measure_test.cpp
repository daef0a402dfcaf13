// The auto-diagnosis's level measurements on the board, the photo sensors'
// readings chosen by the test: the low pass's temporary slices (RAM only,
// read back and logged, a level too high for its slice refused), the high
// pass of each unit and its pending bits, and the evaluation's log lines
// and record bytes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "firmware/control/app_startup.h"
#include "firmware/control/panel_test_rig.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/positioner_test_rig.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/auto_diagnosis.h"
#include "firmware/sequences/paper_sensor_levels.h"
#include "sim/mechanism/mechanism_inputs.h"
#include "sim/memory/board_eeproms.h"

namespace paneltest {
namespace {

// The board's no-paper level in 8 bits; a sensor that sees paper reads
// `gap` above it.
constexpr uint32_t kDark = sim::MechanismInputs::kDark / 4;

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
    const int32_t lSlice = ulLevel + DIAG_LEVEL_GAP <= 255 ? static_cast<int32_t>(ulLevel + DIAG_LEVEL_GAP) : s_start[i];
    EXPECT_EQ(s_after[i], lSlice) << kNames[i];
    EXPECT_TRUE(m_machine->Logged(TempLog(i, lSlice))) << TempLog(i, lSlice);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PaperLowPass,
                         ::testing::Values(LowPassCase{"levels_below_the_limit", {0, 10, 20, 30, 40, 50}},
                                           LowPassCase{"226_takes_255_and_227_is_refused", {0, 201, 202, 0, 0, 0}}),
                         [](const ::testing::TestParamInfo<LowPassCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace paneltest
