// The waits the auto-diagnosis's operator tests are built from, on the
// board: a switch sensor awaited against the operator's keys, and the paper
// sensors' states as one word with the label of the lowest one that sees
// paper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/control/panel_test_rig.h"
#include "firmware/devices/sensors.h"
#include "firmware/mechanism/positioner_test_rig.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/auto_diagnosis.h"
#include "sim/mechanism/mechanism_inputs.h"

namespace paneltest {
namespace {

// Unit L's upper cover, awaited open (1) or closed (0; it is closed).
struct WaitCase {
  const char* name;
  uint32_t expected;
  std::vector<const char*> ignored;  // actions the wait goes on through
  const char* last;                  // the action that ends it; nullptr: it ends at once
  int32_t result;
};

const WaitCase kWaitCases[] = {
    {"reached_at_once", 0, {}, nullptr, 0},
    {"no_key_waits_for_the_sensor", 1, {""}, "open=upper-l", 0},
    {"another_key_is_ignored", 1, {"tap=enter", "tap=inc"}, "open=upper-l", 0},
    {"clear_cancels", 1, {"tap=menu"}, "tap=clear", 1},
};

class SensorWait : public PanelTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(SensorWait, EndsOnTheStateOrOnClear) {
  const WaitCase& c = GetParam();
  static uint32_t s_ulExpected;
  static int32_t s_lResult;
  s_ulExpected = c.expected;
  s_lResult = 99;
  Start([] { s_lResult = WaitSensorState(&g_SensorUpperCoverL, s_ulExpected, SEQ_CHECK_HOST); });
  for (const char* pszAction : c.ignored) {
    std::string error;
    if (*pszAction != '\0') {
      ASSERT_TRUE(m_machine->Act(pszAction, &error)) << error;
    }
    RunFor(Ms(2000));
    ASSERT_EQ(s_lResult, 99) << "ended at " << pszAction;
  }
  if (c.last != nullptr) {
    std::string error;
    ASSERT_TRUE(m_machine->Act(c.last, &error)) << error;
  }
  ASSERT_TRUE(Finish(Ms(2000)));
  EXPECT_EQ(s_lResult, c.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, SensorWait, ::testing::ValuesIn(kWaitCases),
                         [](const ::testing::TestParamInfo<WaitCase>& row) { return std::string(row.param.name); });

// The sensors that see paper, and the word and label read: a nibble each
// (Position << 4 .. PaperEmpty << 20), the label of the lowest; with none
// (ExitPrint is not one of them) the label stays as it was.
struct StatesCase {
  const char* name;
  std::vector<sim::PhotoSensor> seen;
  uint32_t word;
  const char* label;
};

constexpr const char* kKept = "kept";
const StatesCase kStatesCases[] = {
    {"none", {}, 0, kKept},
    {"exit_print_is_not_read", {sim::PhotoSensor::ExitPrint}, 0, kKept},
    {"position", {sim::PhotoSensor::Position}, 0x10, "Jam: Posi Sen   "},
    {"top_l_and_paper_empty", {sim::PhotoSensor::TopL, sim::PhotoSensor::PaperEmpty}, 0x100100, "Jam: Top Sen L  "},
    {"top_r", {sim::PhotoSensor::TopR}, 0x1000, "Jam: Top Sen R  "},
    {"paper_path_and_top_r", {sim::PhotoSensor::PaperPath, sim::PhotoSensor::TopR}, 0x11000, "Jam: Top Sen R  "},
    {"paper_path", {sim::PhotoSensor::PaperPath}, 0x10000, "Jam: PathTop Sen"},
    {"paper_empty", {sim::PhotoSensor::PaperEmpty}, 0x100000, "Jam: P-Empty Sen"},
};

class PaperStates : public PanelTest, public ::testing::WithParamInterface<StatesCase> {};

TEST_P(PaperStates, FormTheWordAndTheLabel) {
  const StatesCase& c = GetParam();
  for (uint32_t i = 0; i < static_cast<uint32_t>(sim::PhotoSensor::Count); ++i) {
    m_machine->Inputs().SetPaperSeen(static_cast<sim::PhotoSensor>(i), false);
  }
  for (sim::PhotoSensor sensor : c.seen) m_machine->Inputs().SetPaperSeen(sensor, true);
  static uint32_t s_ulWord;
  static const char* s_pszLabel;
  static int32_t s_lResult;
  InApp([] {
    LightPhotoSensors();
    s_ulWord = 0xFFFFFFFF;
    s_pszLabel = kKept;
    s_lResult = ReadPaperSensorStates(&s_ulWord, &s_pszLabel);
  });
  EXPECT_EQ(s_lResult, 0);
  EXPECT_EQ(s_ulWord, c.word);
  EXPECT_STREQ(s_pszLabel, c.label);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaperStates, ::testing::ValuesIn(kStatesCases),
                         [](const ::testing::TestParamInfo<StatesCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace paneltest
