// One-sided jobs from the host printed on the unit their print order names,
// on a new sample printer whose carousel stands at the load position (side
// A on unit L) with the paper threaded on unit L's path: a job on unit L
// prints where the paper is, a job on unit R changes the path first
// ("Changing Path   ", printer state 0x6F, the carousel turned so that
// side A faces unit R).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/control/host_status_table.h"
#include "firmware/devices/settings.h"
#include "firmware/printengine/print_job_record.h"
#include "protocol/codes.h"
#include "sim/mechanism/carousel.h"
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/panel/panel.h"
#include "tests/support/host_job.h"
#include "tests/support/print_jobs.h"
#include "tests/support/print_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;

constexpr uint8_t kOneSidedA = SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED;
constexpr char kChangingPath[] = "Changing Path   ";

// What a run of jobs showed: the path changes on the panel and in the
// host's printer state.
struct Seen {
  uint32_t ulChangeLines = 0;   // times "Changing Path   " came up
  uint32_t ulChangeStates = 0;  // times the host read 0x6F come up
};

class PaperPathUnits : public testsupport::PrintingPrinterTest {
 protected:
  // Boots and runs to ready, each job's path prepared and changed for
  // real. Call through ASSERT_NO_FATAL_FAILURE.
  void BootOnRealPaths(const std::string& folder) {
    sim::MachineOptions options;
    options.sheetDir = folder;
    BootNewPrinter(options);
    ASSERT_TRUE(Host().WaitForConfigured(Ms(10000))) << Host().Hub().FailureReason();
    ASSERT_TRUE(hostjobs::RunUntilPrinterState(*m_machine, protocol::PRINTER_STATE_READY, Ms(300000)));
  }
  // A one-sided side-A job printed on `ulUnit` (UNIT_L, UNIT_R).
  uint8_t SendOnUnit(uint32_t ulUnit) {
    protocol::SetupPrintJobRequest setup = hostjobs::JobSetup(kOneSidedA);
    setup.finishOptions = static_cast<uint8_t>(ulUnit << 2);
    return hostjobs::SendPictureJob(*m_machine, setup, {testsupport::ColourBars(PRINT_WIDTH, 1208)});
  }
  // Runs until `pieces` pieces are out and the printer is back at ready.
  void RunJobs(size_t pieces, Seen* pSeen) {
    auto& lcd = *m_machine->GetBoard().FindDevice<sim::LcdController>();
    bool bLine = false;
    bool bState = false;
    testsupport::PrintWatch watch;
    const sim::RunResult run = testsupport::RunUntilEjected(*m_machine, watch, pieces, Ms(600000), [&] {
      const bool bLineNow = lcd.Visible() == kChangingPath;
      const bool bStateNow = GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_CHANGING_PATH;
      pSeen->ulChangeLines += bLineNow && !bLine ? 1 : 0;
      pSeen->ulChangeStates += bStateNow && !bState ? 1 : 0;
      bLine = bLineNow;
      bState = bStateNow;
      return false;
    });
    ASSERT_EQ(run, sim::RunResult::ConditionMet) << sim::ToString(run) << "; states " << watch.Seen() << "; the LCD shows \""
                                                 << lcd.Visible() << "\", printer state "
                                                 << GetStatusItem(SI_PRINTER_STATE);
    ASSERT_TRUE(hostjobs::RunUntilPrinterState(*m_machine, protocol::PRINTER_STATE_READY, Ms(60000)));
  }
  sim::CarouselPosition CarouselAt() {
    return m_machine->GetBoard().FindDevice<sim::DcMechanism>()->GetCarousel().At();
  }
};

struct UnitRow {
  const char* name;
  uint32_t ulUnit;
  uint32_t ulChanges;         // path changes before the job
  int32_t lRotationFlag;      // after the job
  sim::CarouselPosition at;   // where the carousel then stands
  uint32_t ulCounterItem;     // the unit's ribbon print counter
};

void PrintTo(const UnitRow& row, std::ostream* os) { *os << row.name; }

class PaperPathUnitRows : public PaperPathUnits, public ::testing::WithParamInterface<UnitRow> {};

TEST_P(PaperPathUnitRows, TheJobPrintsOnItsUnitAfterThePathIsPrepared) {
  const UnitRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(BootOnRealPaths(testsupport::MakeTempDir("sheets")));
  ASSERT_EQ(SettingValue(g_ParamRotationFlag), 2) << "the factory's paper load left it at the load position";
  ASSERT_EQ(CarouselAt(), sim::CarouselPosition::Left);
  const uint32_t ulPrintsBefore = GetStatusItem(row.ulCounterItem);

  const uint8_t ucId = SendOnUnit(row.ulUnit);
  ASSERT_NE(ucId, 0);
  Seen seen;
  ASSERT_NO_FATAL_FAILURE(RunJobs(2, &seen));

  EXPECT_EQ(seen.ulChangeLines, row.ulChanges);
  EXPECT_EQ(seen.ulChangeStates, row.ulChanges);
  EXPECT_EQ(SettingValue(g_ParamRotationFlag), row.lRotationFlag);
  EXPECT_EQ(CarouselAt(), row.at);
  EXPECT_EQ(GetStatusItem(row.ulCounterItem) - ulPrintsBefore, 1u) << "printed by the unit";
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, 1);
  ASSERT_EQ(Sheets().Ejected().size(), 2u);
  EXPECT_TRUE(Sheets().Ejected()[1].faces[0].bPrinted) << "side A on the sheet";
  EXPECT_FALSE(Sheets().Ejected()[1].faces[1].bPrinted);
}

INSTANTIATE_TEST_SUITE_P(
    Units, PaperPathUnitRows,
    ::testing::Values(UnitRow{"OnUnitL", UNIT_L, 0, 2, sim::CarouselPosition::Left, SI_COUNTER_MEDIA_PRN_L},
                      UnitRow{"OnUnitR", UNIT_R, 1, 3, sim::CarouselPosition::Right, SI_COUNTER_MEDIA_PRN_R}),
    [](const ::testing::TestParamInfo<UnitRow>& row) { return std::string(row.param.name); });

}  // namespace
