// Cancels from the host and images that never arrive, during a print: each
// row sends a job, runs the printer to a chosen moment, asks for a cancel of
// one of the three modes there (or none), and checks what leaves the
// printer: the colour images printed (each a walk of the printing states
// from 0x61), the pieces cut and carried out, the copies counted on the
// retired job, and a ready printer with its buffers free and no roll-back
// pending.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/control/engine_variant.h"
#include "firmware/control/event_set.h"
#include "firmware/printengine/print_job_queue.h"
#include "firmware/printengine/print_job_record.h"
#include "firmware/printengine/print_job_sequence.h"
#include "firmware/printengine/print_sequence_words.h"
#include "firmware/devices/settings.h"
#include "firmware/printengine/print_size.h"
#include "protocol/codes.h"
#include "sim/mechanism/print_recorder.h"
#include "tests/support/print_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;

constexpr uint8_t kNoCancel = 0xFF;

struct CancelRow {
  const char* name;
  // The job is set up and sent while another (one-sided, one copy) prints,
  // so the run that prints that one finds it with its images at hand or
  // still arriving.
  bool bBehindAnother;
  uint8_t ucMask;
  uint16_t usCopies;
  uint32_t ulImagesSent;  // of the mask's images, the first ones
  // The cancel's moment: the printing state of the image or sheet begun
  // as the run's `walk`th.
  size_t walk;
  uint32_t ulCancelAt;
  uint8_t ucMode;         // CMD_CANCEL_PRINT_JOB's mode, or kNoCancel
  size_t imagesPrinted;  // of every job (their Y planes)
  // The images and sheets begun (each a walk of the states from 0x61),
  // the last of them the job's second image, waited for for a minute.
  size_t walks;
  bool bWaitedOut;
  size_t pieces;
  // A job that ends with a cancel request retires with its copies
  // cleared: the host reads it as no copies printed of none.
  uint16_t usCopiesPrinted;
  // "Printpath Flag" after the run: the unit of the job's finish row. A
  // two-sided job's (side B on unit R) is unit R's, whichever row the
  // cancel left it at.
  int32_t lPathAtEnd;
};

void PrintTo(const CancelRow& row, std::ostream* os) { *os << row.name; }

constexpr uint16_t kLines = 1208;
constexpr uint8_t kOneSidedA = SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED;
constexpr uint8_t kTwoSided = SLOT_COLOR_A | SLOT_COLOR_B;
// The state of the job ahead at which the row's job is sent, and of the
// row's job at which it is cancelled: a pass of the first image.
constexpr uint32_t kSendAt = protocol::PRINTER_STATE_PRINT_64;
constexpr uint32_t kCancelAt = protocol::PRINTER_STATE_PRINT_64;
// "Printpath Flag": the path selector at unit L's path, or unit R's.
constexpr int32_t kPathL = 3, kPathR = 4;

class PrintCancels : public testsupport::PrintingPrinterTest, public ::testing::WithParamInterface<CancelRow> {
 protected:
  void Cancel(uint8_t ucId, uint8_t ucMode) {
    const hostiftest::Reply r = hostjobs::Send(Host(), protocol::CancelPrintJobRequest{ucId, ucMode});
    EXPECT_EQ(hostiftest::ErrorCodeOf(r), 0) << "the cancel";
  }
};

TEST_P(PrintCancels, TheSheetIsFinishedWithTheImagesLeft) {
  const CancelRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(BootForPrinting(testsupport::MakeTempDir("sheets")));
  const testsupport::TestImage picture = testsupport::ColourBars(PRINT_WIDTH, kLines);
  testsupport::PrintWatch watch;
  watch.bEitherUnit = true;
  size_t yPlanes = 0;
  m_machine->PrintRecord().AddPlaneObserver([&yPlanes](const sim::PrintRecorder::Plane& plane) {
    yPlanes += plane.planeCode == 0 ? 1 : 0;
  });
  uint8_t ucFirstId = 0;
  if (row.bBehindAnother) {
    ucFirstId = hostjobs::SendPictureJob(*m_machine, hostjobs::OnUnit(hostjobs::JobSetup(kOneSidedA), UNIT_L), {picture});
    ASSERT_NE(ucFirstId, 0);
    ASSERT_EQ(testsupport::RunUntilEjected(*m_machine, watch, 1000, Ms(300000),
                                           [&] { return GetStatusItem(SI_PRINTER_STATE) == kSendAt; }),
              sim::RunResult::ConditionMet);
  }
  protocol::SetupPrintJobRequest setup = hostjobs::OnUnit(hostjobs::JobSetup(row.ucMask), UNIT_L);
  setup.copies = row.usCopies;
  const uint8_t ucId =
      hostjobs::SendPictureJob(*m_machine, setup, std::vector<testsupport::TestImage>(row.ulImagesSent, picture));
  ASSERT_NE(ucId, 0);
  if (row.ucMode != kNoCancel) {
    ASSERT_EQ(testsupport::RunUntilEjected(*m_machine, watch, 1000, Ms(300000),
                                           [&] {
                                             return watch.Walks() == row.walk &&
                                                    GetStatusItem(SI_PRINTER_STATE) == row.ulCancelAt;
                                           }),
              sim::RunResult::ConditionMet);
    ASSERT_LT(Sheets().Ejected().size(), row.pieces) << "the cancel comes before the job's sheet is out";
    Cancel(ucId, row.ucMode);
  }
  const sim::RunResult run = testsupport::RunUntilEjected(*m_machine, watch, row.pieces, Ms(400000));
  ASSERT_EQ(run, sim::RunResult::ConditionMet)
      << sim::ToString(run) << "; states " << watch.Seen() << "; pieces " << Sheets().Ejected().size();
  // Long enough for a further image or copy to start, had one been left.
  m_machine->RunFor(Ms(60000));
  watch.Sample(m_machine->Now());

  EXPECT_EQ(yPlanes, row.imagesPrinted) << "the colour images printed";
  ASSERT_FALSE(watch.states.empty());
  EXPECT_EQ(watch.states.back(), protocol::PRINTER_STATE_PRINT_6C) << "the finish last";
  EXPECT_EQ(watch.Walks(), row.walks) << watch.Seen();
  // The awaited image's start is shown while it is waited for.
  EXPECT_EQ(watch.TimeAtLastStart() > Ms(60000), row.bWaitedOut) << "a minute's wait for the missing image";
  EXPECT_EQ(Sheets().Ejected().size(), row.pieces);
  EXPECT_EQ(Sheets().PendingPieces(), 0u);
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, row.usCopiesPrinted);
  if (ucFirstId != 0) {
    EXPECT_EQ(IdStatus(ucFirstId).copiesPrinted, 1) << "the job ahead";
  }

  EXPECT_EQ(GetStatusItem(SI_PRINTER_STATE), uint32_t{protocol::PRINTER_STATE_READY});
  EXPECT_EQ(RollBackFlag(), 0) << "the run ended without error";
  EXPECT_EQ(BuffersInUse(), 0u) << "the job retired";
  EXPECT_EQ(SettingValue(g_ParamPrintpathFlag), row.lPathAtEnd) << "the paper's path";
}

INSTANTIATE_TEST_SUITE_P(
    Cancels, PrintCancels,
    ::testing::Values(
        // After the sheet: the copy is finished and ejected, no more copies.
        CancelRow{"AfterTheSheetDuringCopyOneOfThree", false, kOneSidedA, 3, 1, 1, kCancelAt, 0, 1, 1, false, 2, 0,
                  kPathL},
        // After the image: the second image is skipped, the finish next,
        // on its own unit's path.
        CancelRow{"AfterTheFirstOfTwoImages", false, kTwoSided, 1, 2, 1, kCancelAt, 1, 1, 1, false, 2, 0, kPathR},
        // While receiving: only the complete image prints, then the finish.
        CancelRow{"WhileTheSecondImageIsAwaited", true, kTwoSided, 1, 1, 2, kCancelAt, 2, 2, 2, false, 4, 0,
                  kPathR},
        // The second image never comes: after its wait the sheet is
        // finished as cancelled while receiving.
        CancelRow{"TheSecondImageNeverArrives", true, kTwoSided, 1, 1, 0, 0, kNoCancel, 2, 3, true, 4, 0, kPathR}),
    [](const ::testing::TestParamInfo<CancelRow>& row) { return std::string(row.param.name); });

// A run with nothing printable: only the end of job and the mechanism
// switched off, once each, the print event cleared and the roll-back flag
// back at 0; a job whose image has not arrived keeps its place, not
// printing.
struct IdleRunRow {
  const char* name;
  bool bJobWithoutImage;
};

void PrintTo(const IdleRunRow& row, std::ostream* os) { *os << row.name; }

class PrintRunWithNothingToPrint : public testsupport::PrintingPrinterTest,
                                   public ::testing::WithParamInterface<IdleRunRow> {
 protected:
  static inline uint32_t s_ulEndOfJob = 0, s_ulMechaOff = 0, s_ulRestored = 0;
  static inline EndOfJobHook s_pfnEndOfJob = nullptr;
  static inline int32_t (*s_pfnMechaOff)() = nullptr;
  static inline int32_t (*s_pfnRestore)() = nullptr;
  // Counts the calls through to the real ones. Run in the application.
  static void CountCalls() {
    s_pfnEndOfJob = g_pfnEndOfJob;
    s_pfnMechaOff = g_PrintJobCalls.pfnMechaAllOff;
    s_pfnRestore = g_PrintJobCalls.pfnRestoreMechaHome;
    g_pfnEndOfJob = [](uint32_t ulMask) {
      ++s_ulEndOfJob;
      return s_pfnEndOfJob(ulMask);
    };
    g_PrintJobCalls.pfnMechaAllOff = [] {
      ++s_ulMechaOff;
      return s_pfnMechaOff();
    };
    g_PrintJobCalls.pfnRestoreMechaHome = [] {
      ++s_ulRestored;
      return s_pfnRestore();
    };
  }
};

TEST_P(PrintRunWithNothingToPrint, EndsTheJobAndSwitchesTheMechanismOffOnly) {
  ASSERT_NO_FATAL_FAILURE(BootForPrinting(""));
  uint8_t ucId = 0;
  if (GetParam().bJobWithoutImage) {
    const auto [code, ucSetUp] = hostjobs::SetUpJob(Host(), hostjobs::OnUnit(hostjobs::JobSetup(kOneSidedA), UNIT_L));
    ASSERT_EQ(code, 0);
    ucId = ucSetUp;
  }
  const uint32_t ulCuts = GetStatusItem(SI_COUNTER_CUT);
  int32_t lResult = -1;
  uint32_t ulPending = 1, ulPrinting = 1;
  InApp(
      [&] {
        CountCalls();
        g_pCurEventMng->SetEvent(EV_PRINT_JOB);
        lResult = PrintJobSequence();
        g_pCurEventMng->TestEvent(EV_PRINT_JOB, &ulPending);
        PrintJobRecord* pHead = nullptr;
        g_PrintJobQueue.GetJob(PRINT_JOB_LIST_ACTIVE, &pHead);
        ulPrinting = pHead != nullptr ? pHead->ucPrinting : 0;
      },
      Ms(120000));
  EXPECT_EQ(lResult, 0);
  EXPECT_EQ(s_ulEndOfJob, 1u);
  EXPECT_EQ(s_ulMechaOff, 1u);
  EXPECT_EQ(s_ulRestored, 0u) << "no error path";
  EXPECT_EQ(ulPending, 0u) << "the print event cleared";
  EXPECT_EQ(ulPrinting, 0u);
  EXPECT_EQ(RollBackFlag(), 0);
  EXPECT_EQ(GetStatusItem(SI_COUNTER_CUT), ulCuts);
  if (ucId != 0) {
    const protocol::PrinterIdStatusReply kept = IdStatus(ucId);
    EXPECT_EQ(kept.copies, 1) << "the job keeps its place";
    EXPECT_EQ(kept.copiesPrinted, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, PrintRunWithNothingToPrint,
                         ::testing::Values(IdleRunRow{"NoJob", false}, IdleRunRow{"AJobWithoutItsImage", true}),
                         [](const ::testing::TestParamInfo<IdleRunRow>& row) { return std::string(row.param.name); });

// With the CIS switched off the sheet prints without edge readings: the
// track points are set to their default, the last edge result stays.
using PrintWithTheCisOff = testsupport::PrintingPrinterTest;

TEST_F(PrintWithTheCisOff, ASheetPrintsWithoutEdgeReadings) {
  ASSERT_NO_FATAL_FAILURE(BootForPrinting(""));
  constexpr int32_t kEarlierEdge = 37;
  int32_t lPointA = 0, lPointB = 0, lEdge = 0;
  InApp([] {
    g_ParamCisSW.SetValueNoSave(0);
    g_ParamTrackPointA.SetValueNoSave(500);
    g_ParamTrackPointB.SetValueNoSave(700);
    g_lCisEdgeResult = kEarlierEdge;
  });
  const size_t from = m_machine->Console().size();
  ASSERT_NE(hostjobs::SendPictureJob(*m_machine, hostjobs::OnUnit(hostjobs::JobSetup(kOneSidedA), UNIT_L),
                                     {testsupport::ColourBars(PRINT_WIDTH, kLines)}),
            0);
  testsupport::PrintWatch watch;
  ASSERT_EQ(testsupport::RunUntilEjected(*m_machine, watch, 2, Ms(300000)), sim::RunResult::ConditionMet);
  InApp([&] {
    g_ParamTrackPointA.GetValue(&lPointA);
    g_ParamTrackPointB.GetValue(&lPointB);
    lEdge = g_lCisEdgeResult;
  });
  EXPECT_EQ(lPointA, 80);
  EXPECT_EQ(lPointB, 80);
  EXPECT_EQ(lEdge, kEarlierEdge);
  EXPECT_EQ(m_machine->Console().find("PaperEdge1", from), std::string::npos) << "no edge reading";
  EXPECT_EQ(watch.Walks(), 1u);
  EXPECT_EQ(RollBackFlag(), 0);
}

}  // namespace
