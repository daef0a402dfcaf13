// Nothing waits for ever while a sheet is cut, ejected or the paper parked
// at the end of the job: a one-sided job prints on unit L and, once the
// printer shows the row's state (0x6A the first cut, 0x6B the cuts after
// it, 0x6C the end-of-job parking), a part of the mechanism stops. Each
// wait of those steps polls against its own bound: the row's named error is
// raised within it, the run ends and the printer shows the error; the copy
// is counted only when the sheet was out before the fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "firmware/control/error_manager.h"
#include "firmware/control/host_status_table.h"
#include "firmware/printengine/print_size.h"
#include "firmware/printengine/print_support.h"
#include "protocol/codes.h"
#include "tests/support/host_job.h"
#include "tests/support/print_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;

constexpr uint16_t kLines = 1208;
// The error indexes, by their texts.
constexpr uint32_t kMechaError12 = 0x020C;  // the feed pinch lowering to side L: 2000 ms
constexpr uint32_t kMechaError24 = 0x0218;  // the eject pinch to FDown or CDown
constexpr uint32_t kMechaError34 = 0x0222;  // the main pinch lifting from side L: 2000 ms
constexpr uint32_t kMechaError38 = 0x0226;  // the main pinch to half on side L
constexpr uint32_t kUpperLJam63 = 0x153F;   // the back-feed to the cut
constexpr uint32_t kUpperLJam64 = 0x1540;   // the parking feed to the top sensor
constexpr uint32_t kRibbonEmptyL = 0x1603;  // the ribbon slack take-up

struct WaitRow {
  const char* name;
  uint32_t ulEngineVersion;  // 0: as the factory left it (EM3)
  uint32_t ulState;          // the moment: the printer shows this state
  const char* fault;         // the operator action that stops the part
  uint32_t ulError;
  sim::Nanos within;  // from the moment: the bound and the steps before the wait
  uint32_t ulCopies;  // the copies the job has printed at the end
};

void PrintTo(const WaitRow& row, std::ostream* os) { *os << row.name; }

class PrintEndWaitsBounded : public testsupport::PrintingPrinterTest,
                             public ::testing::WithParamInterface<WaitRow> {};

TEST_P(PrintEndWaitsBounded, TheWaitEndsInItsNamedErrorAndTheRunEnds) {
  const WaitRow& row = GetParam();
  const std::string folder = testsupport::MakeTempDir("sheets");
  sim::MachineOptions options;
  options.engineVersion = row.ulEngineVersion;
  ASSERT_NO_FATAL_FAILURE(BootForPrinting(folder, options));
  const testsupport::TestImage picture = testsupport::ColourBars(PRINT_WIDTH, kLines);
  const uint8_t ucId = hostjobs::SendPictureJob(
      *m_machine, hostjobs::OnUnit(hostjobs::JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED), UNIT_L), {picture});
  ASSERT_NE(ucId, 0);
  ASSERT_TRUE(hostjobs::RunUntilPrinterState(*m_machine, row.ulState, Ms(400000))) << "the moment never came";
  std::string error;
  ASSERT_TRUE(m_machine->Act(row.fault, &error)) << error;

  EXPECT_EQ(m_machine->RunUntil([&] { return IsErrorRaised(row.ulError); }, row.within),
            sim::RunResult::ConditionMet)
      << "the wait's error within its bound; raised: " << testsupport::RaisedErrorList();
  testsupport::PrintWatch watch;
  EXPECT_EQ(testsupport::RunUntilErrorShown(*m_machine, watch, Ms(60000)), sim::RunResult::ConditionMet)
      << "the run ends and the printer shows the error; states " << watch.Seen();
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, row.ulCopies);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, PrintEndWaitsBounded,
    ::testing::Values(
        // The cut's first move lowers the feed pinch.
        WaitRow{"FeedPinchStuckAtTheCutsStart", 0, protocol::PRINTER_STATE_PRINT_6A, "axis-stuck=feed-pinch",
                kMechaError12, Ms(5000), 0},
        // The back-feed to the first cut watches the position sensor
        // within its window of lines.
        WaitRow{"PaperHeldInTheBackFeedToTheCut", 0, protocol::PRINTER_STATE_PRINT_6A, "paper-fault=jammed",
                kUpperLJam63, Ms(10000), 0},
        // Between two cuts the eject pinch comes down on the sheet.
        WaitRow{"EjectPinchStuckBetweenCuts", 0, protocol::PRINTER_STATE_PRINT_6B, "axis-stuck=eject-pinch",
                kMechaError24, Ms(10000), 0},
        // The parking feeds the paper back until the top sensor clears,
        // at most 5404 lines.
        WaitRow{"PaperHeldInTheParkingFeed", 0, protocol::PRINTER_STATE_PRINT_6C, "paper-fault=jammed",
                kUpperLJam64, Ms(30000), 1},
        // The slack take-up waits for the supply spool to turn.
        WaitRow{"TakeUpStalledInTheParkingSlack", 0, protocol::PRINTER_STATE_PRINT_6C,
                "ribbon-fault=l:take-up-stalled", kRibbonEmptyL, Ms(30000), 1},
        // The parking's last move: the main pinch to half (EM3) or up (EM2).
        WaitRow{"MainPinchStuckAtTheParkingsEnd", 0, protocol::PRINTER_STATE_PRINT_6C, "axis-stuck=main-pinch",
                kMechaError38, Ms(30000), 1},
        WaitRow{"MainPinchStuckAtTheParkingsEndEm2", 1, protocol::PRINTER_STATE_PRINT_6C, "axis-stuck=main-pinch",
                kMechaError34, Ms(30000), 1}),
    [](const ::testing::TestParamInfo<WaitRow>& row) { return std::string(row.param.name); });

}  // namespace
