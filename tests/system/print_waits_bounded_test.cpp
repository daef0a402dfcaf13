// Nothing waits for ever in a printing state: a one-sided job prints on
// unit L and, at the row's moment, the DSP stops answering, its image job
// stops making progress, or the ribbon's wind after a pass cannot end. Each
// wait the print sequence runs there is bounded: the row's named error is
// raised within its bound, the run ends (the mechanism off), the printer
// shows the error and leaves its printing states, and the job has printed
// no copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "firmware/control/error_manager.h"
#include "firmware/control/host_status_table.h"
#include "firmware/printengine/print_size.h"
#include "firmware/printengine/print_support.h"
#include "protocol/codes.h"
#include "sim/dsp/dsp_core.h"
#include "tests/support/host_job.h"
#include "tests/support/print_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;

constexpr uint16_t kLines = 1208;
constexpr uint32_t kControlError22 = 0x0116;  // "Control Error 22": the DSP's exchange
constexpr uint32_t kRibbonEmptyL = 0x1603;

struct WaitRow {
  const char* name;
  uint16_t usPlane;  // the moment: unit L's plane has printed `line` lines
  size_t line;
  // The fault, flipped at the moment (on the board, or in the application).
  std::function<void(sim::DspCore&)> onBoard;
  std::function<void()> inApp;
  uint32_t ulError;
  // The error comes within this of the moment: the bound and the pass's
  // work before the wait.
  sim::Nanos within;
};

void PrintTo(const WaitRow& row, std::ostream* os) { *os << row.name; }

class PrintWaitsBounded : public testsupport::PrintingPrinterTest, public ::testing::WithParamInterface<WaitRow> {};

TEST_P(PrintWaitsBounded, TheWaitEndsInItsNamedErrorAndTheRunEnds) {
  const WaitRow& row = GetParam();
  const std::string folder = testsupport::MakeTempDir("sheets");
  ASSERT_NO_FATAL_FAILURE(BootForPrinting(folder));
  if (row.inApp) InApp(row.inApp);
  const testsupport::TestImage picture = testsupport::ColourBars(PRINT_WIDTH, kLines);
  const uint8_t ucId = hostjobs::SendPictureJob(
      *m_machine, hostjobs::OnUnit(hostjobs::JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED), UNIT_L), {picture});
  ASSERT_NE(ucId, 0);
  ASSERT_TRUE(hostjobs::RunUntilPlaneLine(*m_machine, 0, row.usPlane, row.line, Ms(300000))) << "the moment never came";
  if (row.onBoard) row.onBoard(*m_machine->GetBoard().FindDevice<sim::DspCore>());

  EXPECT_EQ(m_machine->RunUntil([&] { return IsErrorRaised(row.ulError); }, row.within),
            sim::RunResult::ConditionMet)
      << "the wait's error within its bound";
  testsupport::PrintWatch watch;
  EXPECT_EQ(testsupport::RunUntilErrorShown(*m_machine, watch, Ms(60000)), sim::RunResult::ConditionMet)
      << "the run ends and the printer shows the error; states " << watch.Seen();
  EXPECT_EQ(RollBackFlag(), 1) << "the stopped print's paper for the recovery";
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, PrintWaitsBounded,
    ::testing::Values(
        // The line exchange of the next line runs out (10 ms) and the rest
        // of the plane does not wait again; the task raises the error.
        WaitRow{"DspSilentInPassM", PLANE_M, 400, [](sim::DspCore& dsp) { dsp.SetModesSilent(true); }, nullptr,
                kControlError22, Ms(1000)},
        // The overcoat's image job, kicked after each colour pass, stops at
        // 100 lines: the wait before the overcoat pass runs out after 3 s
        // without progress.
        WaitRow{"DspImageJobStallsBeforeTheOvercoat", PLANE_Y, 1, [](sim::DspCore& dsp) { dsp.StallImageAt(100); },
                nullptr, kControlError22, Ms(120000)},
        // A colour search whose start lies beyond the end of pass Y (the
        // margin words of the print size 900 lines, as a picture's offsets
        // once made them): the wind after the pass never finds its panel
        // and ends after 30 s.
        WaitRow{"WindAfterPassYNeverEnds", PLANE_Y, 1, nullptr,
                [] {
                  for (PrintSizeRecord& size : g_PrintSizeTable) size.ulMargin1 = 900;
                },
                kRibbonEmptyL, Ms(120000)}),
    [](const ::testing::TestParamInfo<WaitRow>& row) { return std::string(row.param.name); });

}  // namespace
