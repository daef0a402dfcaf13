// The paper path changed on the board, in both directions, from a new
// sample printer at ready (carousel at the load position: side A on unit L,
// paper on unit L's path). Each row runs a chain of changes to print-order
// rows (side, unit) in the main loop, before a job (the idle change) or
// while printing, and checks after each: the new unit current, the path
// selector and "Printpath Flag" on its path, the carousel's orientation,
// the web on the new unit's path, and where the paper stands (at
// "Position" after the print-time change, at the reload line short of the
// top sensor after the idle change).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/control/engine_variant.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/lcd.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/path_select.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/printengine/print_job_record.h"
#include "firmware/sequences/path_change.h"
#include "firmware/sequences/sequence_words.h"
#include "sim/mechanism/carousel.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/mechanism/paper_web_mechanism.h"
#include "sim/panel/panel.h"
#include "tests/support/machine_test.h"

namespace {

using testsupport::Ms;

constexpr uint32_t kMask = SEQ_CHECK_HOST | SEQ_CHECK_COVERS;
constexpr uint32_t kIdle = 1, kPrinting = 0;

// One change: to a print-order row's side and unit, and what it leaves.
struct Change {
  uint32_t ulSide;
  uint32_t ulUnit;
  int32_t lRotationFlag;  // the carousel's orientation after it
};

struct ChangeRow {
  const char* name;
  uint32_t ulIdle;
  std::vector<Change> changes;
};

void PrintTo(const ChangeRow& row, std::ostream* os) { *os << row.name; }

class PathChangeBoard : public testsupport::MachineTest, public ::testing::WithParamInterface<ChangeRow> {
 protected:
  const sim::PaperWeb& Web() { return m_machine->GetBoard().FindDevice<sim::PaperWebMechanism>()->Web(); }
  sim::CarouselPosition CarouselAt() {
    return m_machine->GetBoard().FindDevice<sim::DcMechanism>()->GetCarousel().At();
  }
  // Runs one change in the main loop; its result, or a failure when it
  // does not end.
  int32_t RunChange(const Change& change, uint32_t ulIdle, uint32_t* pulChanged) {
    int32_t lResult = -100;
    const bool bDone = m_machine->RunStep(
        [&] {
          g_ulPathPrepared = 0;
          lResult = DecidePathChange(change.ulSide, change.ulUnit, ulIdle, pulChanged, kMask);
        },
        Ms(120000));
    EXPECT_TRUE(bDone) << "the change did not end; the LCD shows \""
                       << m_machine->GetBoard().FindDevice<sim::LcdController>()->Visible() << "\"";
    return lResult;
  }
};

TEST_P(PathChangeBoard, ThePaperRunsToTheRowsUnit) {
  const ChangeRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(BootReadyPrinter());
  ASSERT_EQ(SettingValue(g_ParamRotationFlag), 2) << "the factory's paper load left it at the load position";
  ASSERT_EQ(Web().Path(), sim::WebPath::L);

  for (size_t i = 0; i < row.changes.size(); ++i) {
    const Change& change = row.changes[i];
    SCOPED_TRACE(testing::Message() << "change " << i << " to side " << change.ulSide << " on unit " << change.ulUnit);
    const bool bToR = change.ulUnit == UNIT_R;
    uint32_t ulChanged = 0;
    ASSERT_EQ(RunChange(change, row.ulIdle, &ulChanged), 0)
        << "the LCD shows \"" << m_machine->GetBoard().FindDevice<sim::LcdController>()->Visible() << "\"";
    ASSERT_EQ(ulChanged, 1u);
    EXPECT_EQ(g_ulPathChanged, 1u);
    EXPECT_EQ(GetCurrentUnit(), bToR ? 1u : 0u);
    uint32_t ulSelector = 0;
    g_PathSelect.GetPosition(&ulSelector);
    EXPECT_EQ(ulSelector, bToR ? 4u : 3u);
    EXPECT_EQ(SettingValue(g_ParamPrintpathFlag), bToR ? 4 : 3);
    EXPECT_EQ(SettingValue(g_ParamRotationFlag), change.lRotationFlag);
    EXPECT_EQ(CarouselAt(), change.lRotationFlag == 2 ? sim::CarouselPosition::Left : sim::CarouselPosition::Right);
    EXPECT_EQ(Web().Path(), bToR ? sim::WebPath::R : sim::WebPath::L);
    if (row.ulIdle == kPrinting) {
      EXPECT_EQ(g_ulPathPrepared, 1u);
      EXPECT_TRUE(Web().PaperAt(sim::PhotoSensor::Position));
      EXPECT_NEAR(Web().Front(), sim::PaperWeb::kPosition, 20.0);
    } else {
      // The reload line, short of the top sensor (EM3).
      EXPECT_NEAR(Web().Front(), g_ulEngPosRefA + 47.0, 20.0);
    }
    int32_t lError = 0;
    EXPECT_NE(g_ErrorMng.LowestActiveError(&lError), 0) << "error index 0x" << std::hex << lError;

    // A second change to the same row moves nothing.
    ASSERT_EQ(RunChange(change, row.ulIdle, &ulChanged), 0);
    EXPECT_EQ(ulChanged, 0u);
  }
}

// Side A on L is slot 1, side B on L 2, side A on R 3, side B on R 4;
// slots 1 and 4 share the carousel's load position ("Rotation Flag" 2).
INSTANTIATE_TEST_SUITE_P(
    Rows, PathChangeBoard,
    ::testing::Values(
        ChangeRow{"IdleLToRTurning", kIdle, {{SIDE_A, UNIT_R, 3}}},
        ChangeRow{"IdleRToLTurning", kIdle, {{SIDE_A, UNIT_R, 3}, {SIDE_A, UNIT_L, 2}}},
        ChangeRow{"IdleLToRSelectorOnly", kIdle, {{SIDE_B, UNIT_R, 2}}},
        ChangeRow{"IdleRToLSelectorOnly", kIdle, {{SIDE_B, UNIT_R, 2}, {SIDE_A, UNIT_L, 2}}},
        ChangeRow{"IdleRToLSelectorOnlyTurned", kIdle, {{SIDE_A, UNIT_R, 3}, {SIDE_B, UNIT_L, 3}}},
        ChangeRow{"PrintingLToRTurning", kPrinting, {{SIDE_A, UNIT_R, 3}}},
        ChangeRow{"PrintingRToLTurning", kPrinting, {{SIDE_A, UNIT_R, 3}, {SIDE_A, UNIT_L, 2}}},
        ChangeRow{"PrintingBothWaysSelectorOnly", kPrinting, {{SIDE_B, UNIT_R, 2}, {SIDE_A, UNIT_L, 2}}}),
    [](const ::testing::TestParamInfo<ChangeRow>& row) { return std::string(row.param.name); });

}  // namespace
