// Faults during a print, one row of the table a fault: a one-sided job of
// the 8x10 media's full size is sent through the in-process host port, the
// printer runs to the row's moment of the print on unit L, and the fault's
// switch is flipped there. Each row checks the error raised, the bytes the
// host reads for it and the error state, the end of the run (everything
// off and homed once, "RollBack Flag" left 1, unit L marked as printed),
// and that the job is still queued with no copy counted, and the error
// history. Then the operator mends the fault as the panel asks (with
// "RollBack Flag" 1 the paper the stopped print left in the path shows as an
// idle jam, which the roll-back and a reload clear), and the job, still
// queued, prints once: its sheet's PNG shows the picture, its copy and the
// print counters are counted once, unit R's counters are untouched, and the
// error history holds the jams the recovery passed through.
#include <gtest/gtest.h>

#include <cstdint>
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
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/print_recorder.h"
#include "sim/mechanism/sheet_png.h"
#include "sim/panel/panel.h"
#include "tests/support/host_job.h"
#include "tests/support/operator_steps.h"
#include "tests/support/print_run.h"
#include "tests/support/sheet_bars.h"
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

// Each operator step of a recovery, and the reprint once ready.
constexpr sim::Nanos kToTheStepsLine = Ms(300000);
constexpr sim::Nanos kToTheReprint = Ms(400000);

constexpr int32_t kAnyPlane = -1;

using testsupport::OperatorStep;
using testsupport::RollBackAndReload;
using Bytes = std::pair<uint8_t, uint8_t>;

// The print counters a sheet on unit L counts, and those it must leave.
constexpr uint32_t kCountedOnce[] = {SI_COUNTER_TOTAL, SI_COUNTER_MAINTE, SI_COUNTER_TOTAL_L, SI_COUNTER_MNT_L,
                                     SI_COUNTER_HEAD_PRINTS_L};
constexpr uint32_t kUntouched[] = {SI_COUNTER_TOTAL_R,        SI_COUNTER_MNT_R,         SI_COUNTER_HEAD_PRINTS_R,
                                   SI_COUNTER_HEAD_LENGTH_R,  SI_COUNTER_TOTAL_LENGTH_R, SI_COUNTER_MNT_LENGTH_R,
                                   SI_RIBBON_REMAIN_R};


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
  // The operator's recovery up to ready; none: the row ends with the run.
  std::vector<OperatorStep> recovery = {};
  // Whether the error history records the raised row (jams and mechanism
  // errors; not covers and media), and the entries the recovery adds.
  bool bRaisedInHistory = false;
  std::vector<Bytes> history = {};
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
  // The row's error index that is raised, or 0.
  static uint32_t RaisedOf(const FaultRow& row) {
    for (const uint32_t ulIndex : row.errors) {
      if (IsErrorRaised(ulIndex)) return ulIndex;
    }
    return 0;
  }
  // The error history as the host reads it holds this code.
  bool InHistory(const Bytes& code) {
    const hostiftest::Reply r = hostiftest::Command(Host(), protocol::CMD_GET_ERROR_LOG);
    protocol::ErrorLogReply log{};
    EXPECT_EQ(protocol::DecodeReply(r.data.data(), r.data.size(), &log), protocol::WIRE_OK);
    for (uint32_t i = 0; i < log.count && i < protocol::ERROR_LOG_ENTRIES_MAX; ++i) {
      if (log.entries[i].codeMajor == code.first && log.entries[i].codeMinor == code.second) return true;
    }
    return false;
  }
  sim::LcdController& Lcd() { return *m_machine->GetBoard().FindDevice<sim::LcdController>(); }
  // The last sheet printed on face A, as its PNG file shows it: the
  // picture's bars.
  void ExpectThePictureOnTheLastSheet(const std::string& folder, const testsupport::TestImage& picture) {
    const std::vector<sim::CutSheets::Piece>& pieces = Sheets().Ejected();
    size_t at = pieces.size();
    while (at > 0 && !pieces[at - 1].faces[0].bPrinted) --at;
    ASSERT_GT(at, 0u) << "no printed sheet";
    sim::SheetImage png;
    ASSERT_TRUE(sim::sheet_png::ReadFile(folder + "/" + sim::CutSheets::FileName(pieces[at - 1].number, 0, false), &png));
    ASSERT_EQ(png.width, PRINT_WIDTH);
    ASSERT_GE(png.height, kPictureLines - kPictureLines / 8) << "the sheet holds the picture's lines";
    EXPECT_EQ(testsupport::BarsOffThePicture(png, picture), 0u) << "the sheet's bars off the picture's";
  }
};

TEST_P(PrintFaultsTable, TheFaultStopsTheRunAndTheRecoveryPrintsTheJobOnce) {
  const FaultRow& row = GetParam();
  const std::string folder = testsupport::MakeTempDir("sheets");
  ASSERT_NO_FATAL_FAILURE(BootForPrinting(folder));
  InApp(CountRunEnds);
  const uint32_t ulPrintsBefore = GetStatusItem(SI_COUNTER_TOTAL);
  std::vector<uint32_t> countedBefore, untouchedBefore;
  for (const uint32_t ulItem : kCountedOnce) countedBefore.push_back(GetStatusItem(ulItem));
  for (const uint32_t ulItem : kUntouched) untouchedBefore.push_back(GetStatusItem(ulItem));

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
  ASSERT_NE(ulRaised, 0u) << "none of the row's errors; raised: " << testsupport::RaisedErrorList() << " lcd "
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
  // The error history holds the error where its row is flagged for it.
  EXPECT_EQ(InHistory(row.bytes[at]), row.bRaisedInHistory) << std::hex << ulRaised;
  if (row.recovery.empty()) return;

  // The operator's recovery to ready; then the job prints once.
  std::string where;
  ASSERT_TRUE(testsupport::RunOperatorSteps(*m_machine, row.recovery, kToTheStepsLine, &where)) << where;
  testsupport::PrintWatch watch;
  ASSERT_EQ(m_machine->RunUntil(
                [&] {
                  const bool bPrinting = watch.Sample(m_machine->Now());
                  return GetStatusItem(SI_COUNTER_TOTAL) != ulPrintsBefore && !bPrinting;
                },
                kToTheReprint),
            sim::RunResult::ConditionMet)
      << "the job did not print; the panel shows " << Lcd().Visible();
  m_machine->RunFor(Ms(5000));
  EXPECT_EQ(watch.Walks(), 1u);
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, 1u);
  for (size_t i = 0; i < std::size(kCountedOnce); ++i) {
    EXPECT_EQ(GetStatusItem(kCountedOnce[i]), countedBefore[i] + 1) << "status item " << kCountedOnce[i];
  }
  for (size_t i = 0; i < std::size(kUntouched); ++i) {
    EXPECT_EQ(GetStatusItem(kUntouched[i]), untouchedBefore[i]) << "status item " << kUntouched[i];
  }
  EXPECT_EQ(RollBackFlag(), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectThePictureOnTheLastSheet(folder, picture));
  for (const Bytes& code : row.history) {
    EXPECT_TRUE(InHistory(code)) << int{code.first} << " " << int{code.second};
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PrintFaultsTable,
    ::testing::Values(
        // Closed again, the cover leaves the paper the stopped print left in the
        // path, which the idle supervision takes for a jam while "RollBack
        // Flag" is 1: the jam's roll-back and a reload clear it.
        FaultRow{"FrontCoverInPassM", PLANE_M, 400, "open=front", {0x0607}, {{0x06, 0x07}}, kUnitLBit, kAnyPlane,
                 RollBackAndReload({{"close=front", "Upper L Jam   81"}}), false, {{0x05, 0x51}}},
        // The ribbon ends near the end of pass M, with its 300 mm leader
        // left: more than the rest of M's panel, less than that and C's
        // panel. Its supply encoder stops as pass C winds to its panel,
        // before C's first line.
        FaultRow{"RibbonEndOnUnitLInPassC", PLANE_M, 2900, "ribbon-fault=l:end", {0x1603}, {{0x06, 0x0A}}, kUnitLBit,
                 PLANE_C, RollBackAndReload({{"ribbon-repaired=l:end,ribbon-exchange=l:color8x10k1", "Lower Jam     84"}}),
                 false, {{0x05, 0x54}}},
        // The paper stops following the main stepper once pass Y's image
        // lines are done. The print start stands the paper's front the
        // sheet's length past the reference line 65755, so once the image
        // lines are printed it is back short of the position sensor (67133):
        // the lines left of the pass are far fewer than the 1378 between the
        // two. The pass's end finds the sensor free (no jam 62), and the
        // back-feed's window rule finds the paper that does not come: jam 67
        // (or 68). Held earlier, while the sensor still sees it, the paper
        // stalls the ribbon, whose watchdog reports "Ribbon Empty" first.
        FaultRow{"PaperHeldAtTheEndOfPassY", PLANE_Y, kPictureLines, "paper-fault=jammed", {0x1543, 0x1544},
                 {{0x05, 0x43}, {0x05, 0x44}}, kUnitLBit, kAnyPlane,
                 RollBackAndReload({}, "paper-repaired=jammed,"), true},
        // The main drive slips on the paper from the end of pass Y's image
        // lines: the rest of the pass winds it back in full, the back-feed
        // brings its front out only half the way, and the window rule finds
        // it short of the position sensor: jam 67 (or 68).
        FaultRow{"PaperSlipsInTheBackFeedAfterPassY", PLANE_Y, kPictureLines, "paper-fault=slipping",
                 {0x1543, 0x1544}, {{0x05, 0x43}, {0x05, 0x44}}, kUnitLBit, kAnyPlane,
                 RollBackAndReload({}, "paper-repaired=slipping,"), true},
        // The cutter stops before the first cut, which comes after the
        // sheet's end: its time-out by the direction of the crossing. The
        // mechanism error holds until the board restarts (print_power_cuts).
        FaultRow{"CutterStuckAtTheFirstCut", PLANE_Y, 1, "axis-stuck=cutter", {0x0219, 0x021A},
                 {{0x02, 0x19}, {0x02, 0x1A}}, 0, kAnyPlane, {}, true}),
    [](const ::testing::TestParamInfo<FaultRow>& row) { return std::string(row.param.name); });

}  // namespace
