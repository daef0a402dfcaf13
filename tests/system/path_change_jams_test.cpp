// The paper jammed (the board's "paper jammed" switch) while a one-sided
// job for unit R has its path changed from unit L's path, on a new sample
// printer (carousel at the load position: side A's change turns it, side
// B's moves the path selector alone): each stage of the change and of the
// preparation after it raises its own jam, the
// host reads the error, and the job stays queued with its printing flag
// cleared, to be prepared again. The operator releases the paper, rolls it
// back (Clear, Enter) and loads it again (Feed): the job is prepared again,
// prints once, and the printer comes back to ready.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "firmware/control/host_status_table.h"
#include "firmware/printengine/job_queue_test_support.h"
#include "firmware/printengine/print_job_queue.h"
#include "firmware/printengine/print_job_record.h"
#include "protocol/codes.h"
#include "sim/mechanism/paper_web_mechanism.h"
#include "sim/panel/panel.h"
#include "tests/support/host_job.h"
#include "tests/support/operator_steps.h"
#include "tests/support/print_jobs.h"
#include "tests/support/positioners.h"
#include "tests/support/print_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using sim::PaperWeb;
using testsupport::Ms;

constexpr uint8_t kOneSidedA = SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED;
constexpr uint8_t kOneSidedB = SLOT_COLOR_B | IMAGE_MASK_ONE_SIDED;

struct JamRow {
  const char* name;
  // The job's one side (its face of the sheet: 0 A, 1 B) and the engine.
  uint8_t ucSlots;
  sim::EngineVariant variant;
  // When the switch goes on: where the web then is.
  std::function<bool(const PaperWeb&, const std::string& lcd)> when;
  const char* jamLine;
  uint32_t ulMinor;  // the host's error code 05 xx
};

void PrintTo(const JamRow& row, std::ostream* os) { *os << row.name; }

class PathChangeJams : public testsupport::PrintingPrinterTest, public ::testing::WithParamInterface<JamRow> {
 protected:
  const PaperWeb& Web() { return m_machine->GetBoard().FindDevice<sim::PaperWebMechanism>()->Web(); }
  sim::LcdController& Lcd() { return *m_machine->GetBoard().FindDevice<sim::LcdController>(); }
};

TEST_P(PathChangeJams, TheStageRaisesItsJamAndTheRecoveryPrintsTheQueuedJob) {
  const JamRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(
      BootForPrinting(testsupport::MakeTempDir("sheets"), positionertest::VariantOptions(row.variant)));
  const uint8_t ucId = hostjobs::SendPictureJob(*m_machine, hostjobs::OnUnit(hostjobs::JobSetup(row.ucSlots), UNIT_R),
                                                {testsupport::ColourBars(PRINT_WIDTH, 1208)});
  ASSERT_NE(ucId, 0);

  ASSERT_EQ(m_machine->RunUntil([&] { return row.when(Web(), Lcd().Visible()); }, Ms(300000)),
            sim::RunResult::ConditionMet)
      << "the LCD shows \"" << Lcd().Visible() << "\", the front at " << Web().Front();
  std::string error;
  ASSERT_TRUE(m_machine->Act("paper-fault=jammed", &error)) << error;
  m_machine->RunUntil([&] { return Lcd().Visible() == row.jamLine; }, Ms(120000));
  ASSERT_EQ(Lcd().Visible(), row.jamLine);
  m_machine->RunUntil([] { return GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_ERROR; }, Ms(2000));

  EXPECT_EQ(GetStatusItem(SI_PRINTER_STATE), uint32_t{protocol::PRINTER_STATE_ERROR});
  EXPECT_EQ(GetStatusItem(SI_ERROR_MAJOR), 0x05u);
  EXPECT_EQ(GetStatusItem(SI_ERROR_MINOR), row.ulMinor);
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, 0);
  uint32_t ulActive = 0, ulPrinting = 1;
  InApp([&] {
    ulActive = jobtest::ActiveJobs();
    PrintJobRecord* pJob = nullptr;
    if (g_PrintJobQueue.GetCurrentJob(&pJob) == 0 && pJob != nullptr) ulPrinting = pJob->ucPrinting;
  });
  EXPECT_EQ(ulActive, 1u) << "the job stays queued";
  EXPECT_EQ(ulPrinting, 0u) << "to be prepared again";
  EXPECT_TRUE(Sheets().Ejected().empty()) << "nothing printed";

  // Released, rolled back and loaded again: the job prints once on unit R.
  std::string where;
  ASSERT_TRUE(testsupport::RunOperatorSteps(*m_machine, testsupport::RollBackAndReload({}, "paper-repaired=jammed,"),
                                            Ms(300000), &where))
      << where;
  const uint32_t ulPrintsBefore = GetStatusItem(SI_COUNTER_TOTAL);
  ASSERT_EQ(m_machine->RunUntil([&] { return GetStatusItem(SI_COUNTER_TOTAL) != ulPrintsBefore; }, Ms(600000)),
            sim::RunResult::ConditionMet)
      << "the job did not print; the panel shows \"" << Lcd().Visible() << "\"";
  ASSERT_TRUE(hostjobs::RunUntilPrinterState(*m_machine, protocol::PRINTER_STATE_READY, Ms(300000)));
  EXPECT_EQ(GetStatusItem(SI_COUNTER_TOTAL), ulPrintsBefore + 1);
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, 1u);
  ASSERT_FALSE(Sheets().Ejected().empty());
  const sim::CutSheets::Piece& sheet = Sheets().Ejected().back();
  const size_t face = row.ucSlots == kOneSidedA ? 0 : 1;
  EXPECT_TRUE(sheet.faces[face].bPrinted) << "the job's side on the sheet";
  EXPECT_FALSE(sheet.faces[1 - face].bPrinted);
  EXPECT_EQ(Web().Path(), sim::WebPath::R);
  InApp([&] { ulActive = jobtest::ActiveJobs(); });
  EXPECT_EQ(ulActive, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, PathChangeJams,
    ::testing::Values(
        // Backing out of unit L's path past "PaperEmpty" for the turn (on
        // EM3 the paper waits short of the top sensor at ready: the change
        // starts there).
        JamRow{"OutPastPaperEmpty", kOneSidedA, sim::EngineVariant::EM3,
               [](const PaperWeb& web, const std::string& lcd) {
                 return lcd == "Changing Path   " && web.Front() < PaperWeb::kSplit - 100.0;
               },
               "Lower Jam     52", 0x34},
        // The carousel turned, the paper on its way up unit R's path.
        JamRow{"ToTheNewTopSensor", kOneSidedA, sim::EngineVariant::EM3,
               [](const PaperWeb& web, const std::string&) {
                 return web.Path() == sim::WebPath::R && web.Front() > PaperWeb::kMainReach + 100.0 &&
                        web.Front() < PaperWeb::kSplit;
               },
               "Lower Jam     54", 0x36},
        // Past unit R's top sensor, on to "Position".
        JamRow{"ToPosition", kOneSidedA, sim::EngineVariant::EM3,
               [](const PaperWeb& web, const std::string&) {
                 return web.Path() == sim::WebPath::R && web.Front() > PaperWeb::kTop + 200.0;
               },
               "Upper R Jam   61", 0xA1},
        // Side B on unit R shares the carousel's position with side A on
        // unit L: the paper backs out only to "PaperPath" for the selector.
        JamRow{"OutToPaperPath", kOneSidedB, sim::EngineVariant::EM3,
               [](const PaperWeb& web, const std::string& lcd) {
                 return lcd == "Changing Path   " && web.Front() < PaperWeb::kSplit - 100.0;
               },
               "Lower Jam     57", 0x39},
        // On EM2 the paper waits past the top sensor at ready: the change
        // first backs it past that sensor.
        JamRow{"BackPastTheTopSensor", kOneSidedA, sim::EngineVariant::EM2,
               [](const PaperWeb& web, const std::string& lcd) {
                 return lcd == "Changing Path   " && web.Front() > PaperWeb::kTop;
               },
               "Upper L Jam   56", 0x38}),
    [](const ::testing::TestParamInfo<JamRow>& row) { return std::string(row.param.name); });

}  // namespace
