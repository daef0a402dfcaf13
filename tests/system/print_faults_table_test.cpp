// Faults during a print, one row of the table a fault: a one-sided job of
// the 8x10 media's full size is sent through the in-process host port, the
// printer runs to the row's moment of the print on unit L, and the fault's
// switch is flipped there. Each row checks the error raised, the bytes the
// host reads for it and the error state, the end of the run (everything
// off and homed once, "RollBack Flag" left 1, unit L marked as printed),
// and that the job is still queued with no copy counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/control/error_manager.h"
#include "firmware/control/host_status_table.h"
#include "firmware/hostif/usb_command_layer.h"
#include "firmware/printengine/print_job_sequence.h"
#include "firmware/printengine/print_size.h"
#include "firmware/printengine/print_support.h"
#include "firmware/sequences/sequence_words.h"
#include "protocol/codes.h"
#include "sim/mechanism/print_recorder.h"
#include "sim/panel/panel.h"
#include "tests/support/host_job.h"
#include "tests/support/print_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;

constexpr uint16_t kPictureLines = 3024;
constexpr uint32_t kUnitL = 0;
constexpr uint32_t kUnitLBit = 1;
constexpr sim::Nanos kToTheMoment = Ms(300000);
constexpr sim::Nanos kToTheError = Ms(60000);
// After the error: the run's end switches everything off and homes.
constexpr sim::Nanos kToTheRunsEnd = Ms(60000);

constexpr int32_t kAnyPlane = -1;

struct FaultRow {
  const char* name;
  // The moment: once `line` lines of unit L's plane are printed.
  uint16_t usPlane;
  size_t line;
  const char* fault;  // the operator actions that make the fault
  // The error raised: one of these indexes (either, when the fault's
  // detection depends on the direction of a crossing), and the host's
  // error bytes of each.
  std::vector<uint32_t> errors;
  std::vector<std::pair<uint8_t, uint8_t>> bytes;
  // The units marked as printed at the run's end: those whose sheet had
  // not ended (its end takes the mark back).
  uint32_t ulUnitsMarked = kUnitLBit;
  // A plane with no line printed when the error comes, where the row
  // says.
  int32_t lPlaneUnprinted = kAnyPlane;
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

class PrintFaultsTable : public testsupport::PrintingPrinterTest, public ::testing::WithParamInterface<FaultRow> {
 protected:
  static inline uint32_t s_ulAllOff = 0;
  static inline uint32_t s_ulRestored = 0;
  static inline int32_t (*s_pfnAllOff)() = nullptr;
  static inline int32_t (*s_pfnRestore)() = nullptr;
  // Counts the run's ends through to the real calls. Run in the
  // application.
  static void CountRunEnds() {
    s_ulAllOff = 0;
    s_ulRestored = 0;
    s_pfnAllOff = g_PrintJobCalls.pfnMechaAllOff;
    s_pfnRestore = g_PrintJobCalls.pfnRestoreMechaHome;
    g_PrintJobCalls.pfnMechaAllOff = [] {
      ++s_ulAllOff;
      return s_pfnAllOff();
    };
    g_PrintJobCalls.pfnRestoreMechaHome = [] {
      ++s_ulRestored;
      return s_pfnRestore();
    };
  }
  protocol::ReplyHeader Status() {
    const hostiftest::Reply r = hostiftest::Command(Host(), protocol::CMD_GET_STATUS);
    EXPECT_EQ(r.header.replyKind, protocol::REPLY_OK);
    return r.header;
  }
  static std::string RaisedErrors() {
    std::string out;
    char text[16];
    for (uint32_t ulIndex = 0x0100; ulIndex < 0x1800; ++ulIndex) {
      if (!IsErrorRaised(ulIndex)) continue;
      std::snprintf(text, sizeof text, "0x%04X ", ulIndex);
      out += text;
    }
    return out;
  }
  // The row's error index that is raised, or 0.
  static uint32_t RaisedOf(const FaultRow& row) {
    for (const uint32_t ulIndex : row.errors) {
      if (IsErrorRaised(ulIndex)) return ulIndex;
    }
    return 0;
  }
};

TEST_P(PrintFaultsTable, TheFaultStopsTheRunWithItsErrorAndKeepsTheJob) {
  const FaultRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(BootForPrinting(testsupport::MakeTempDir("sheets")));
  InApp(CountRunEnds);
  const uint32_t ulPrintsBefore = GetStatusItem(SI_COUNTER_TOTAL);

  const testsupport::TestImage picture = testsupport::ColourBars(PRINT_WIDTH, kPictureLines);
  const uint8_t ucId =
      hostjobs::SendPictureJob(*m_machine, hostjobs::OnUnit(hostjobs::JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED), UNIT_L),
                                {picture});
  ASSERT_NE(ucId, 0);

  // The fault at its moment.
  ASSERT_TRUE(hostjobs::RunUntilPlaneLine(*m_machine, kUnitL, row.usPlane, row.line, kToTheMoment))
      << "the moment never came";
  std::string error;
  ASSERT_TRUE(m_machine->Act(row.fault, &error)) << error;

  // The error, its bytes and the error state.
  m_machine->RunUntil([&] { return RaisedOf(row) != 0; }, kToTheError);
  const uint32_t ulRaised = RaisedOf(row);
  ASSERT_NE(ulRaised, 0u) << "none of the row's errors; raised: " << RaisedErrors() << " lcd "
                          << m_machine->GetBoard().FindDevice<sim::LcdController>()->Visible();
  if (row.lPlaneUnprinted != kAnyPlane) {
    EXPECT_TRUE(m_machine->PrintRecord().Lines(kUnitL, static_cast<uint16_t>(row.lPlaneUnprinted)).empty());
  }
  // The host's copy of the state follows once the error line is drawn.
  ASSERT_EQ(m_machine->RunUntil(
                [] {
                  return GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_ERROR &&
                         g_ReplyStatus.ucPrinterState == protocol::PRINTER_STATE_ERROR;
                },
                kToTheError),
            sim::RunResult::ConditionMet);
  const protocol::ReplyHeader status = Status();
  EXPECT_EQ(status.printerState, protocol::PRINTER_STATE_ERROR);
  size_t at = 0;
  while (row.errors[at] != ulRaised) ++at;
  EXPECT_EQ(status.errorClass, row.bytes[at].first) << std::hex << ulRaised;
  EXPECT_EQ(status.errorDetail, row.bytes[at].second) << std::hex << ulRaised;

  // The end of the run: off and homed once, the paper's state kept for
  // the recovery, the unit marked.
  ASSERT_EQ(m_machine->RunUntil([] { return s_ulRestored != 0; }, kToTheRunsEnd), sim::RunResult::ConditionMet);
  m_machine->RunFor(Ms(5000));
  EXPECT_EQ(s_ulAllOff, 1u);
  EXPECT_EQ(s_ulRestored, 1u);
  EXPECT_EQ(RollBackFlag(), 1);
  uint32_t ulUnitsPrinted = 0;
  InApp([&] { ulUnitsPrinted = g_ulUnitsPrinted; });
  EXPECT_EQ(ulUnitsPrinted & kUnitLBit, row.ulUnitsMarked);

  // The job waits in the queue, no copy counted.
  EXPECT_EQ(hostjobs::JobStatusOf(*m_machine, ucId).jobId, ucId);
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, 0u);
  EXPECT_EQ(GetStatusItem(SI_COUNTER_TOTAL), ulPrintsBefore) << "no sheet left the printer";
  EXPECT_EQ(GetStatusItem(SI_PRINTER_STATE), protocol::PRINTER_STATE_ERROR);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PrintFaultsTable,
    ::testing::Values(
        FaultRow{"FrontCoverInPassM", PLANE_M, 400, "open=front", {0x0607}, {{0x06, 0x07}}},
        // The ribbon ends near the end of pass M, with its 300 mm leader
        // left: more than the rest of M's panel, less than that and C's
        // panel. Its supply encoder stops as pass C winds to its panel,
        // before C's first line.
        FaultRow{"RibbonEndOnUnitLInPassC", PLANE_M, 2900, "ribbon-fault=l:end", {0x1603}, {{0x06, 0x0A}}, kUnitLBit,
                 PLANE_C},
        // The paper stops following the main stepper once pass Y's image
        // lines are done. The model's position sensor no longer sees it
        // when the pass ends, so the back-feed's window rule finds it:
        // jam 67 (or 68).
        FaultRow{"PaperHeldAtTheEndOfPassY", PLANE_Y, kPictureLines, "paper-fault=jammed", {0x1543, 0x1544},
                 {{0x05, 0x43}, {0x05, 0x44}}},
        // The cutter stops before the first cut, which comes after the
        // sheet's end: its time-out by the direction of the crossing.
        FaultRow{"CutterStuckAtTheFirstCut", PLANE_Y, 1, "axis-stuck=cutter", {0x0219, 0x021A},
                 {{0x02, 0x19}, {0x02, 0x1A}}, 0}),
    [](const ::testing::TestParamInfo<FaultRow>& row) { return std::string(row.param.name); });

}  // namespace
