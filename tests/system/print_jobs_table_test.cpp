// Print jobs from the host to the sheets that leave the printer, one row of
// the table a job: the printing states the host reads at every tick, the
// job's status while it waits and its copies printed by id afterwards, the
// pieces the cutter separated and the exit rollers carried out as PNGs, the
// life counters and the ribbon counted once a sheet, and a ready printer
// with every image buffer free and no roll-back pending at the end.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/control/host_status_table.h"
#include "firmware/printengine/print_job_record.h"
#include "firmware/printengine/print_job_sequence.h"
#include "firmware/printengine/print_size.h"
#include "protocol/codes.h"
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/head_thermal.h"
#include "sim/mechanism/print_recorder.h"
#include "firmware/devices/settings.h"
#include "tests/support/host_job.h"
#include "tests/support/print_jobs.h"
#include "tests/support/print_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;
using testsupport::TestImage;

struct JobRow {
  const char* name;
  bool bLargeMedia;   // 8x12 ribbons in both units, else 8x10
  uint32_t ulJobs;    // sent one after the other, alike
  uint8_t ucPrintMode;
  uint8_t ucMask;     // the set-up's image mask
  uint16_t usCopies;
  uint16_t usLines;   // each picture's lines
  uint32_t ulImages;  // pictures sent
  // What leaves the printer: the pieces (lead strips and sheets, each
  // with some of the picture's lines) and, of them, those with a printed
  // face A / B.
  size_t pieces;
  size_t printedA;
  size_t printedB;
  size_t sheets;  // each a walk of the printing states
  // The sheets after two alike on one unit are repositioned first.
  uint32_t ulRepositions;
  // The lines of every second piece: each picture between its two cuts
  // (the first piece is the strip before the first cut).
  int64_t pictureLines;
};

void PrintTo(const JobRow& row, std::ostream* os) { *os << row.name; }

class PrintJobsTable : public testsupport::PrintingPrinterTest, public ::testing::WithParamInterface<JobRow> {
 protected:
  static inline uint32_t s_ulRepositions = 0;
  static inline int32_t (*s_pfnReposition)(uint32_t) = nullptr;
  // Counts the repositionings through to the real one. Run in the
  // application.
  static void CountRepositions() {
    s_pfnReposition = g_PrintJobCalls.pfnRepositionForRepeat;
    g_PrintJobCalls.pfnRepositionForRepeat = [](uint32_t ulMask) {
      ++s_ulRepositions;
      return s_pfnReposition(ulMask);
    };
  }
};

TEST_P(PrintJobsTable, TheJobLeavesThePrinterAsItsSheetsCountedOnceEach) {
  const JobRow& row = GetParam();
  const std::string folder = testsupport::MakeTempDir("sheets");
  sim::MachineOptions options;
  if (row.bLargeMedia) {
    options.ribbons = {sim::RibbonLoad{sim::RibbonType::Color8x12K1}, sim::RibbonLoad{sim::RibbonType::Color8x12K1}};
  }
  ASSERT_NO_FATAL_FAILURE(BootForPrinting(folder, options));
  const uint32_t ulCutsBefore = GetStatusItem(SI_COUNTER_CUT);
  const uint32_t ulPrintsBefore = GetStatusItem(SI_COUNTER_TOTAL);
  const uint32_t ulRibbonBefore = GetStatusItem(SI_COUNTER_MEDIA_PRN_L);

  InApp(CountRepositions);
  protocol::SetupPrintJobRequest setup = hostjobs::OnUnit(hostjobs::JobSetup(row.ucMask), UNIT_L);
  setup.copies = row.usCopies;
  setup.printMode = row.ucPrintMode;
  const std::vector<TestImage> pictures(row.ulImages, testsupport::ColourBars(PRINT_WIDTH, row.usLines));
  std::vector<uint8_t> ids;
  for (uint32_t job = 0; job < row.ulJobs; ++job) {
    ids.push_back(hostjobs::SendPictureJob(*m_machine, setup, pictures));
    ASSERT_NE(ids.back(), 0);
    if (job > 0) continue;
    const protocol::JobStatusReply queued = hostjobs::JobStatusOf(*m_machine, ids[0]);
    EXPECT_EQ(queued.jobId, ids[0]);
    EXPECT_EQ(queued.copies, row.usCopies) << "the job's status while it waits";
  }

  testsupport::PrintWatch watch;
  const sim::RunResult run = testsupport::RunUntilEjected(*m_machine, watch, row.pieces, Ms(300000) * row.sheets);
  ASSERT_EQ(run, sim::RunResult::ConditionMet) << sim::ToString(run);

  // Each sheet walks the printing states upwards from 0x61; a job's path
  // preparation may wait for the pre-heat (0x62) just before.
  size_t sheets = 0;
  for (size_t i = 0; i < watch.states.size(); ++i) {
    if (watch.states[i] == protocol::PRINTER_STATE_PRINTING) {
      ++sheets;
      continue;
    }
    if (watch.states[i] == protocol::PRINTER_STATE_PRINT_62 && i + 1 < watch.states.size() &&
        watch.states[i + 1] == protocol::PRINTER_STATE_PRINTING) {
      continue;
    }
    ASSERT_GT(i, 0u);
    EXPECT_GT(watch.states[i], watch.states[i - 1]) << "state " << i << " of a sheet";
  }
  EXPECT_EQ(sheets, row.sheets) << "one walk of the states a sheet";
  EXPECT_EQ(s_ulRepositions, row.ulRepositions);
  ASSERT_FALSE(watch.states.empty());
  EXPECT_EQ(watch.states.back(), protocol::PRINTER_STATE_PRINT_6C) << "each run ends with the finish";

  for (const uint8_t ucId : ids) {
    const protocol::PrinterIdStatusReply copies = IdStatus(ucId);
    EXPECT_EQ(copies.copies, row.usCopies);
    EXPECT_EQ(copies.copiesPrinted, row.usCopies) << "the retired record keeps its copies";
    EXPECT_EQ(copies.copiesLeft, 0);
    EXPECT_EQ(copies.jobPhase, protocol::JOB_PHASE_NOT_PRINTING) << "a job done prints no more";
  }

  const sim::CutSheets& cut = Sheets();
  ASSERT_EQ(cut.Ejected().size(), row.pieces);
  for (size_t i = 1; i < cut.Ejected().size(); i += 2) {
    EXPECT_EQ(cut.Ejected()[i].to - cut.Ejected()[i].from, row.pictureLines) << "piece " << i + 1;
  }
  const std::array<size_t, sim::CutSheets::kFaces> printed = PrintedFaces(folder);
  EXPECT_EQ(printed[0], row.printedA);
  EXPECT_EQ(printed[1], row.printedB);
  EXPECT_EQ(cut.PendingPieces(), 0u);

  // The cutter's life counter counts each cut, the print counter and the
  // ribbon each sheet once.
  EXPECT_EQ(GetStatusItem(SI_COUNTER_CUT) - ulCutsBefore, row.pieces);
  EXPECT_EQ(GetStatusItem(SI_COUNTER_TOTAL) - ulPrintsBefore, row.sheets);
  EXPECT_EQ(GetStatusItem(SI_COUNTER_MEDIA_PRN_L) - ulRibbonBefore, row.sheets) << "the ribbon's prints";

  EXPECT_TRUE(hostjobs::RunUntilPrinterState(*m_machine, protocol::PRINTER_STATE_READY, Ms(60000)));
  EXPECT_EQ(RollBackFlag(), 0);
  EXPECT_EQ(BuffersInUse(), 0u);
}

constexpr uint8_t kOneSidedA = SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED;
constexpr uint8_t kNormal = protocol::PRINT_MODE_NORMAL;
constexpr uint8_t kMultiUp = protocol::PRINT_MODE_MULTI_UP;

INSTANTIATE_TEST_SUITE_P(
    Jobs, PrintJobsTable,
    ::testing::Values(
        // Passes Y, M, C and the overcoat on one unit, the CIS readings and
        // the head edge; the lead strip and the sheet.
        JobRow{"OneSidedColourFullSize", false, 1, kNormal, kOneSidedA, 1, 3024, 1, 2, 2, 0, 1, 0, 3000},
        // Three sheets, each cut at its two positions; the third alike on
        // unit L is repositioned.
        JobRow{"ShortSizeThreeCopies", false, 1, kNormal, kOneSidedA, 3, 1208, 1, 6, 6, 0, 3, 1, 1184},
        // The same from three jobs of one copy, printed in one run.
        JobRow{"ThreeShortJobsInARow", false, 3, kNormal, kOneSidedA, 1, 1208, 1, 6, 6, 0, 3, 1, 1184},
        // One merged sheet of three pictures on the large media (layout
        // 16), six cuts, each job counted and retired.
        JobRow{"ThreeShortJobsMerged", true, 3, kMultiUp, kOneSidedA, 1, 1208, 1, 6, 6, 0, 1, 0, 1170}),
    [](const ::testing::TestParamInfo<JobRow>& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// A matte overcoat on a head still hot from the colour passes waits for the
// head to cool, with the paper backed off it, when "TProtectL SW" asks for
// it; without, the overcoat prints at once.
struct OvercoatCoolingRow {
  const char* name;
  int32_t lProtectSwitch;  // "TProtectL SW"
  bool bCools;
};

void PrintTo(const OvercoatCoolingRow& row, std::ostream* os) { *os << row.name; }

class MatteOvercoatOnAHotHead : public testsupport::PrintingPrinterTest,
                                public ::testing::WithParamInterface<OvercoatCoolingRow> {};

TEST_P(MatteOvercoatOnAHotHead, CoolsBeforeTheOvercoatOnlyWhenProtected) {
  const OvercoatCoolingRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(BootForPrinting(""));
  // Hot enough to read below "TProtectL Lv" (78 as delivered).
  constexpr double kHotC = 75.0;
  ASSERT_LT(sim::HeadThermal::NtcReading(kHotC) >> 2, 78u);
  const int32_t lSwitch = row.lProtectSwitch;
  InApp([lSwitch] { g_ParamTProtectLSW.SetValueNoSave(lSwitch); });
  sim::HeadThermal& thermal = *m_machine->GetBoard().FindDevice<sim::HeadThermal>();
  // The head heats up as the cyan plane ends.
  m_machine->PrintRecord().AddPlaneObserver([&thermal](const sim::PrintRecorder::Plane& plane) {
    if (plane.planeCode == 2) thermal.SetHeadC(0, kHotC);
  });
  const TestImage picture = testsupport::ColourBars(PRINT_WIDTH, 1208);
  const auto [code, ucId] = hostjobs::SetUpJob(Host(), hostjobs::OnUnit(hostjobs::JobSetup(kOneSidedA), UNIT_L));
  ASSERT_EQ(code, 0);
  ASSERT_EQ(hostjobs::SendImageData(*m_machine, hostjobs::PictureRequest(picture, OVERCOAT_MATTE), picture.bytes), 0);

  testsupport::PrintWatch watch;
  bool bCooling = false;
  bool bCyanDone = false;
  const sim::RunResult run = testsupport::RunUntilEjected(*m_machine, watch, 2, Ms(600000), [&] {
    bCyanDone = bCyanDone || !m_machine->PrintRecord().Lines(0, 2).empty();
    if (GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_COOLING) {
      EXPECT_TRUE(bCyanDone) << "the cooling wait comes before the overcoat";
      EXPECT_TRUE(m_machine->PrintRecord().Lines(0, 3).empty()) << "the cooling wait comes before the overcoat";
      bCooling = true;
    }
    return false;
  });
  ASSERT_EQ(run, sim::RunResult::ConditionMet) << watch.Seen();
  EXPECT_EQ(bCooling, row.bCools);
  EXPECT_EQ(watch.Walks(), 1u);
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, 1);
  EXPECT_EQ(RollBackFlag(), 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, MatteOvercoatOnAHotHead,
                         ::testing::Values(OvercoatCoolingRow{"Protected", 1, true},
                                           OvercoatCoolingRow{"Unprotected", 0, false}),
                         [](const ::testing::TestParamInfo<OvercoatCoolingRow>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
