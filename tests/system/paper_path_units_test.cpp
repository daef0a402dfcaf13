// One-sided jobs from the host printed on the unit their print order names,
// on a new sample printer whose carousel stands at the load position (side
// A on unit L) with the paper threaded on unit L's path: a job on unit L
// prints where the paper is, a job on unit R changes the path first
// ("Changing Path   ", printer state 0x6F, the carousel turned so that
// side A faces unit R), and a job on unit L after it changes back.
#include <gtest/gtest.h>

#include <algorithm>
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
  // A one-sided side-A job printed on `ulUnit` (UNIT_L, UNIT_R).
  uint8_t SendOnUnit(uint32_t ulUnit) {
    return hostjobs::SendPictureJob(*m_machine, hostjobs::OnUnit(hostjobs::JobSetup(kOneSidedA), ulUnit),
                                    {testsupport::ColourBars(PRINT_WIDTH, 1208)});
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
  std::vector<uint32_t> units;  // one job on each, in this order
  uint32_t ulChanges;           // path changes before the jobs
  int32_t lRotationFlag;        // after the jobs
  sim::CarouselPosition at;     // where the carousel then stands
};

// The unit's ribbon print counter.
uint32_t CounterItemOf(uint32_t ulUnit) { return ulUnit == UNIT_L ? SI_COUNTER_MEDIA_PRN_L : SI_COUNTER_MEDIA_PRN_R; }

void PrintTo(const UnitRow& row, std::ostream* os) { *os << row.name; }

class PaperPathUnitRows : public PaperPathUnits, public ::testing::WithParamInterface<UnitRow> {};

TEST_P(PaperPathUnitRows, EachJobPrintsOnItsUnitAfterThePathIsPrepared) {
  const UnitRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(BootForPrinting(testsupport::MakeTempDir("sheets")));
  ASSERT_EQ(SettingValue(g_ParamRotationFlag), 2) << "the factory's paper load left it at the load position";
  ASSERT_EQ(CarouselAt(), sim::CarouselPosition::Left);
  const uint32_t aulPrintsBefore[2] = {GetStatusItem(SI_COUNTER_MEDIA_PRN_L), GetStatusItem(SI_COUNTER_MEDIA_PRN_R)};

  Seen seen;
  for (size_t i = 0; i < row.units.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "job " << i);
    const size_t piecesBefore = Sheets().Ejected().size();
    const uint8_t ucId = SendOnUnit(row.units[i]);
    ASSERT_NE(ucId, 0);
    // The first job's lead strip, then its sheet.
    ASSERT_NO_FATAL_FAILURE(RunJobs(piecesBefore + (i == 0 ? 2 : 1), &seen));
    EXPECT_EQ(IdStatus(ucId).copiesPrinted, 1);
    const sim::CutSheets::Piece& sheet = Sheets().Ejected().back();
    EXPECT_TRUE(sheet.faces[0].bPrinted) << "side A on the sheet";
    EXPECT_FALSE(sheet.faces[1].bPrinted);
  }

  EXPECT_EQ(seen.ulChangeLines, row.ulChanges);
  EXPECT_EQ(seen.ulChangeStates, row.ulChanges);
  EXPECT_EQ(SettingValue(g_ParamRotationFlag), row.lRotationFlag);
  EXPECT_EQ(CarouselAt(), row.at);
  for (const uint32_t ulUnit : {UNIT_L, UNIT_R}) {
    const auto jobs = static_cast<uint32_t>(std::count(row.units.begin(), row.units.end(), ulUnit));
    EXPECT_EQ(GetStatusItem(CounterItemOf(ulUnit)) - aulPrintsBefore[ulUnit - 1], jobs) << "printed by unit " << ulUnit;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Units, PaperPathUnitRows,
    ::testing::Values(UnitRow{"OnUnitL", {UNIT_L}, 0, 2, sim::CarouselPosition::Left},
                      UnitRow{"OnUnitR", {UNIT_R}, 1, 3, sim::CarouselPosition::Right},
                      // The path changes back: side A faces unit L again.
                      UnitRow{"OnUnitRThenOnUnitL", {UNIT_R, UNIT_L}, 2, 2, sim::CarouselPosition::Left}),
    [](const ::testing::TestParamInfo<UnitRow>& row) { return std::string(row.param.name); });

}  // namespace
