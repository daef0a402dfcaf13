// The host's print-job commands through the in-process host port, on the
// whole firmware of a new sample printer with 8x10 colour ribbons in both
// units: set-up, images with their bulk data, the job's status while it
// receives and once complete, the buffer slots it holds, cancel, the
// refusals that arm nothing and create nothing, the blank fill-in side,
// the image control of a two-sided job, the cut list and text items, the
// exit-tray status of both engine variants, an image transfer that stops
// half-way, and packets written byte by byte as another vendor's host would:
// the printer-ID status phases, the set-up's units by ribbon combination,
// the limits of the layout and image checks and an unknown cancel mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/host_status_table.h"
#include "firmware/control/leds.h"
#include "firmware/devices/buf_slot_table.h"
#include "firmware/devices/settings.h"
#include "firmware/hostif/print_job_handlers.h"
#include "firmware/hostif/usb_command_layer.h"
#include "firmware/hostif/usb_command_test_support.h"
#include "firmware/printengine/media_config.h"
#include "firmware/printengine/print_job_queue.h"
#include "firmware/service/self_print.h"
#include "protocol/codes.h"
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "protocol/status_record.h"
#include "sim/fpga/fpga_main_block.h"
#include "sim/panel/panel.h"
#include "sim/usb/usb_host_port.h"
#include "tests/support/host_print.h"
#include "tests/support/machine_test.h"
#include "tests/support/print_jobs.h"

namespace {

using hostiftest::Bytes;
using hostiftest::ErrorCodeOf;
using hostiftest::PacketOf;
using hostiftest::Reply;
using testsupport::Ms;
using namespace protocol;

constexpr int kOk = 0;
constexpr int kBad = REPLY_ERR_BAD_PARAMETER;
constexpr int kUnitError = REPLY_ERR_UNIT_ERROR;
constexpr int kNoResource = REPLY_ERR_NO_RESOURCE;
constexpr int kJobState = REPLY_ERR_JOB_STATE;
constexpr int kBadLayout = REPLY_ERR_BAD_LAYOUT;
constexpr uint16_t kFull8x10 = 3024;
// An error the printer shows: "Ribbon Mismatch".
constexpr uint32_t kShownError = 0x1605;

using hostjobs::Image;
using hostjobs::JobSetup;

template <class ReplyT>
ReplyT Decoded(const Reply& r) {
  ReplyT out{};
  EXPECT_EQ(DecodeReply(r.data.data(), r.data.size(), &out), WIRE_OK);
  return out;
}

struct JobWords {
  uint32_t ulId;
  uint32_t ulSideA;
  uint32_t ulSideB;
};

class PrintJobCommandsTest : public testsupport::MachineTest {
 protected:
  void SetUp() override { BootPrinter(); }

  // The sample printer as it is: a shared boot.
  void BootPrinter() {
    BootShared(testsupport::kHostReadyPrinterBoot);
    HoldJobsWhenReady();
  }
  void BootPrinter(const testsupport::SamplePrinter& printer) {
    BootNewPrinter({}, printer);
    HoldJobsWhenReady();
  }
  void HoldJobsWhenReady() {
    ASSERT_TRUE(Host().WaitForConfigured(Ms(10000))) << Host().Hub().FailureReason();
    ASSERT_TRUE(testsupport::WaitForReadyStatus(*m_machine));
    // The tests look at the queued jobs: nothing prints them.
    InApp([] {
      hostjobs::HoldPrinting();
      hostjobs::Use8x10Media();
      // The queued jobs stay queued with the main loop free for the host:
      // a held job's preparation passes without moving anything, and its
      // print run stops at its first row (HoldPrinting).
      g_pfnPreparePath = [](uint32_t) { return int32_t{0}; };
    });
  }

  sim::UsbHostPort& Host() { return m_machine->UsbHost(); }
  void InApp(std::function<void()> step) { ASSERT_TRUE(m_machine->RunStep(std::move(step), Ms(2000))); }

  template <class Request>
  Reply Send(const Request& request) {
    return hostiftest::Exchange(Host(), PacketOf(request));
  }
  Reply SendCode(uint16_t usCode, const Bytes& payload = {}) { return hostiftest::Command(Host(), usCode, payload); }

  // A set-up: its errorCode and the job id.
  std::pair<int, uint8_t> SetUpJob(const SetupPrintJobRequest& request) {
    const Reply r = Send(request);
    return {ErrorCodeOf(r), r.data.empty() ? uint8_t{0} : r.data[0]};
  }

  // A print command and, when accepted, its image data.
  int SendImage(const PrintRequest& request, bool bData = true) { return hostjobs::SendImage(*m_machine, request, bData); }

  JobStatusReply JobStatus(uint8_t ucId, int expected = kOk) {
    const Reply r = SendCode(CMD_GET_JOB_STATUS, {ucId});
    EXPECT_EQ(ErrorCodeOf(r), expected);
    return Decoded<JobStatusReply>(r);
  }

  BufferStatusReply Buffers() { return Decoded<BufferStatusReply>(SendCode(CMD_GET_BUFFER_STATUS)); }

  // The head job's status words as the host reads them (status items 32,
  // 36, 37).
  JobWords HeadJob() {
    StatusRecord record{};
    const Reply r = SendCode(CMD_GET_STATUS);
    EXPECT_EQ(DecodeStatusReply(r.data.data(), r.data.size(), &record), WIRE_OK);
    return {record.jobStatus[0], record.jobStatus[4], record.jobStatus[5]};
  }

  uint32_t ActiveJobs() {
    uint32_t ulCount = 0;
    InApp([&] { g_PrintJobQueue.GetActiveJobCount(&ulCount); });
    return ulCount;
  }

  uint32_t BuffersInUse(uint32_t ulPool) {
    uint32_t ulFree = 0;
    InApp([&] { g_pCurBufSlots[ulPool]->CountFree(&ulFree); });
    return g_pCurBufSlots[ulPool]->Count() - ulFree;
  }
};

// A slot state in a side word: colour in bits 8-11, SP in 12-15.
uint32_t ColourState(uint32_t ulSideWord) { return (ulSideWord >> 8) & 0xFu; }

// ---- The road of a job ------------------------------------------------------------------

TEST_F(PrintJobCommandsTest, ATwoSidedJobIsReceivedCompletedQueuedAndCancelled) {
  SetupPrintJobRequest setup = JobSetup(SLOT_COLOR_A | SLOT_COLOR_B);
  setup.copies = 2;
  const auto [result, ucId] = SetUpJob(setup);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(ucId, 1);

  // Receiving: both colour pictures expected.
  EXPECT_EQ(ColourState(HeadJob().ulSideA), SLOT_EXPECTED);
  EXPECT_EQ(ColourState(HeadJob().ulSideB), SLOT_EXPECTED);
  JobStatusReply status = JobStatus(ucId);
  EXPECT_EQ(status.jobId, ucId);
  EXPECT_EQ(status.copies, 2);
  EXPECT_EQ(status.receiveState, SLOT_COLOR_A | SLOT_COLOR_B);
  EXPECT_EQ(status.cutCount, 2);
  EXPECT_EQ(status.cutPositions[1], 3012);

  const PrintRequest image = Image(PRINT_WIDTH, kFull8x10);
  ASSERT_EQ(SendImage(image), kOk);
  EXPECT_EQ(ColourState(HeadJob().ulSideA), SLOT_RECEIVED);
  EXPECT_EQ(ColourState(HeadJob().ulSideB), SLOT_EXPECTED);
  ASSERT_EQ(SendImage(image), kOk);
  // Complete: both received, and the job waits in the queue.
  const JobWords complete = HeadJob();
  EXPECT_EQ(complete.ulId, ucId);
  EXPECT_EQ(ColourState(complete.ulSideA), SLOT_RECEIVED);
  EXPECT_EQ(ColourState(complete.ulSideB), SLOT_RECEIVED);
  uint32_t ulReady = 0;
  InApp([&] { g_PrintJobQueue.GetReadyJobCount(&ulReady); });
  EXPECT_EQ(ulReady, 1u);
  EXPECT_EQ(JobStatus(0).jobId, ucId);

  // Two buffers of the colour pool, tagged with the job and the side.
  const BufferStatusReply buffers = Buffers();
  EXPECT_EQ(buffers.entries[0].inUse, 1);
  EXPECT_EQ(buffers.entries[0].firstTag, ucId);
  EXPECT_EQ(buffers.entries[1].inUse, 1);
  EXPECT_EQ(buffers.entries[1].firstTag, ucId);
  EXPECT_EQ(buffers.entries[0].secondTag + buffers.entries[1].secondTag, 3) << "sides A (1) and B (2)";
  EXPECT_EQ(buffers.entries[2].inUse, 0);

  const Reply idStatus = Send(GetPrinterIdStatusRequest{ucId});
  ASSERT_EQ(ErrorCodeOf(idStatus), kOk);
  const PrinterIdStatusReply copies = Decoded<PrinterIdStatusReply>(idStatus);
  EXPECT_EQ(copies.jobId, ucId);
  EXPECT_EQ(copies.copiesLeft, 2);
  EXPECT_EQ(copies.copiesPrinted, 0);
  EXPECT_EQ(copies.copies, 2);
  EXPECT_EQ(copies.jobPhase, JOB_PHASE_NOT_PRINTING);

  // Cancelled by its id: every slot free again.
  EXPECT_EQ(ErrorCodeOf(Send(CancelPrintJobRequest{ucId, 0})), kOk);
  EXPECT_EQ(ActiveJobs(), 0u);
  EXPECT_EQ(BuffersInUse(BUF_POOL_COLOUR), 0u);
  for (const BufferStatusEntry& entry : Buffers().entries) EXPECT_EQ(entry.inUse, 0);
  EXPECT_EQ(ErrorCodeOf(Send(CancelPrintJobRequest{ucId, 0})), kBad) << "no job has the id any more";
}

TEST_F(PrintJobCommandsTest, AOneBitImageArmsItsPackedBytes) {
  ASSERT_EQ(SetUpJob(JobSetup(SLOT_SP_A | SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED)).first, kOk);
  ASSERT_EQ(SendImage(Image(PRINT_WIDTH, kFull8x10)), kOk);
  const PrintRequest sp = Image(PRINT_WIDTH, kFull8x10, IMAGE_TYPE_ONE_BIT);
  ASSERT_EQ(SendImage(sp, false), kOk);
  EXPECT_EQ(g_UsbPrintRequest.ulImageBytes, 931392u);
  EXPECT_EQ(PrintDataSize(sp), 931392u);
  const Bytes data(931392, 0xF0);
  ASSERT_EQ(Host().BulkOut(data, Ms(10000)).outcome, sim::UsbOutcome::Done);
  m_machine->RunFor(Ms(50));
  EXPECT_EQ(BuffersInUse(BUF_POOL_ONE_BIT), 1u);
  EXPECT_EQ((HeadJob().ulSideA >> 12) & 0xFu, SLOT_RECEIVED);
  uint32_t ulReady = 0;
  InApp([&] { g_PrintJobQueue.GetReadyJobCount(&ulReady); });
  EXPECT_EQ(ulReady, 1u);
}

// A job whose images never come does not hold the printer for ever: with
// no image command and no image data for 60 s (the colour print's wait for
// a job's image) the printer cancels it, and the next job is set up. Until
// then a set-up is refused as busy; an image command, even a refused one,
// starts the time again.
TEST_F(PrintJobCommandsTest, AJobWhoseImagesNeverComeIsCancelledAfterAMinute) {
  const SetupPrintJobRequest setup = JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED);
  const auto [result, ucId] = SetUpJob(setup);
  ASSERT_EQ(result, kOk);
  m_machine->RunFor(Ms(50000));
  EXPECT_EQ(SetUpJob(setup).first, kNoResource) << "the job still receives";
  // An image of no print size: refused, and the job's time starts again.
  EXPECT_EQ(SendImage(Image(100, 100), false), kBad);
  m_machine->RunFor(Ms(55000));
  EXPECT_EQ(ActiveJobs(), 1u) << "55 s after the image command";
  EXPECT_EQ(SetUpJob(setup).first, kNoResource);
  m_machine->RunFor(Ms(6000));
  EXPECT_EQ(ActiveJobs(), 0u) << "61 s after the image command";
  EXPECT_EQ(BuffersInUse(BUF_POOL_COLOUR), 0u);
  const std::string line = "[usb_comm] job " + std::to_string(ucId) + ": no image for 60000 ms, cancelled";
  EXPECT_TRUE(m_machine->Logged(line)) << line;
  // The next job is set up and takes its image.
  ASSERT_EQ(SetUpJob(setup).first, kOk);
  ASSERT_EQ(SendImage(Image(PRINT_WIDTH, kFull8x10)), kOk);
  EXPECT_EQ(ColourState(HeadJob().ulSideA), SLOT_RECEIVED);
  // A complete job is no receiving job: the time has nothing to cancel.
  m_machine->RunFor(Ms(61000));
  EXPECT_EQ(ActiveJobs(), 1u);
}

TEST_F(PrintJobCommandsTest, AnImageTransferThatStopsHalfWayCancelsItsJob) {
  const auto [result, ucId] = SetUpJob(JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED));
  ASSERT_EQ(result, kOk);
  const PrintRequest image = Image(1200, 1200);
  ASSERT_EQ(SendImage(image, false), kOk);
  EXPECT_EQ(BuffersInUse(BUF_POOL_COLOUR), 1u);
  const Bytes half(PrintDataSize(image) / 2, 0x11);
  ASSERT_EQ(Host().BulkOut(half, Ms(1000)).outcome, sim::UsbOutcome::Done);
  // The driver's no-progress time.
  m_machine->RunFor(Ms(31000));
  EXPECT_EQ(g_ulBulkRxKind, static_cast<uint32_t>(BULK_RX_NONE));
  EXPECT_EQ(ActiveJobs(), 0u);
  EXPECT_EQ(BuffersInUse(BUF_POOL_COLOUR), 0u);
  JobStatus(ucId + 1, kBad);
  // The next request is served: a new job takes the freed buffers.
  ASSERT_EQ(SetUpJob(JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED)).first, kOk);
  ASSERT_EQ(SendImage(image), kOk);
  EXPECT_EQ(ColourState(HeadJob().ulSideA), SLOT_RECEIVED);
}

// ---- Refusals ------------------------------------------------------------------------------

// Every refused set-up answers its code, creates no job and leaves the next
// set-up free to succeed.
TEST_F(PrintJobCommandsTest, SetUpRefusalsCreateNoJob) {
  struct Case {
    const char* what;
    std::function<void(SetupPrintJobRequest&)> edit;
    std::function<void()> before;  // in the application
    int result;
  };
  auto Cuts = [](std::vector<uint16_t> cuts) {
    return [cuts](SetupPrintJobRequest& r) {
      r.cutCount = static_cast<uint8_t>(cuts.size());
      for (size_t i = 0; i < cuts.size(); ++i) r.cutPositions[i] = cuts[i];
    };
  };
  const Case cases[] = {
      {"print mode 2", [](SetupPrintJobRequest& r) { r.printMode = 2; }, nullptr, kNoResource},
      {"one cut", Cuts({100}), nullptr, kBadLayout},
      {"eleven cuts", [](SetupPrintJobRequest& r) { r.cutCount = 11; }, nullptr, kBadLayout},
      {"first cut at 11", Cuts({11, 1500}), nullptr, kBadLayout},
      {"last cut above 3624", Cuts({12, 3625}), nullptr, kBadLayout},
      {"third cut 30 above the second", Cuts({12, 100, 130}), nullptr, kBadLayout},
      // One line short of the 36-line spacing, at either place in the list.
      {"second cut 35 above the first", Cuts({12, 47}), nullptr, kBadLayout},
      {"third cut 35 above the second", Cuts({12, 100, 135}), nullptr, kBadLayout},
      {"cut offset 601", [](SetupPrintJobRequest& r) { r.cutOffset1 = 601; }, nullptr, kBad},
      {"cut offset 601 with two cuts", [Cuts](SetupPrintJobRequest& r) {
         Cuts({12, 100})(r);
         r.cutOffset2 = 601;
       }, nullptr, kBad},
      {"offsets with three cuts", [Cuts](SetupPrintJobRequest& r) {
         Cuts({12, 100, 200})(r);
         r.cutOffset1 = 10;
       }, nullptr, kBad},
      {"offsets with the default cuts", [](SetupPrintJobRequest& r) { r.cutOffset2 = 5; }, nullptr, kBad},
      {"an error shown", nullptr, [] { g_ErrorMng.SetError(kShownError); }, kUnitError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) InApp(c.before);
    SetupPrintJobRequest request = JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED);
    if (c.edit) c.edit(request);
    const Reply r = Send(request);
    EXPECT_EQ(ErrorCodeOf(r), c.result);
    EXPECT_EQ(r.data, Bytes(4, 0));
    EXPECT_EQ(ActiveJobs(), 0u);
    EXPECT_EQ(g_ulJobSetupPending, 0u);
    if (c.before) InApp([] { g_ErrorMng.ClearError(kShownError); });
  }
  // Offsets of 600 with two cuts are taken.
  SetupPrintJobRequest edge = JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED);
  Cuts({12, 48})(edge);
  edge.cutOffset1 = 600;
  edge.cutOffset2 = 600;
  ASSERT_EQ(SetUpJob(edge).first, kOk);
  InApp([] { g_PrintJobQueue.CancelJobs(0, 0); });
  ASSERT_EQ(ActiveJobs(), 0u);
  // Accepted with cuts exactly 36 apart, then a second set-up while it receives.
  SetupPrintJobRequest good = JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED);
  Cuts({12, 48, 84})(good);
  ASSERT_EQ(SetUpJob(good).first, kOk);
  EXPECT_EQ(SetUpJob(good).first, kNoResource) << "a job is still receiving";
  EXPECT_EQ(ActiveJobs(), 1u);
}

TEST_F(PrintJobCommandsTest, AFullColourPoolRefusesTheSetUp) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(SetUpJob(JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED)).first, kOk);
    ASSERT_EQ(SendImage(Image(1200, 1200)), kOk);
  }
  EXPECT_EQ(SetUpJob(JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED)).first, kNoResource);
  EXPECT_EQ(ActiveJobs(), 3u);
}

// Every refused image arms nothing, takes no buffer and attaches nothing.
TEST_F(PrintJobCommandsTest, PrintRefusalsArmNothing) {
  struct Case {
    const char* what;
    PrintRequest image;
    std::function<void()> before;
    int result;
    bool bJob = true;
    std::vector<uint16_t> cuts = {};
  };
  auto With = [](PrintRequest r, const std::function<void(PrintRequest&)>& edit) {
    edit(r);
    return r;
  };
  const PrintRequest base = Image(PRINT_WIDTH, kFull8x10);
  auto Use8x12Media = [] {
    g_MediaConfig.SetRibbonSize(0, RIBBON_SIZE_8X12);
    g_MediaConfig.SetRibbonSize(1, RIBBON_SIZE_8X12);
    g_MediaConfig.SelectPrintSizeTable();
  };
  const Case cases[] = {
      {"width 1199", With(base, [](PrintRequest& r) { r.imageWidth = r.mediaMaxWidth = 1199; }), nullptr, kBad},
      {"height 3025 on 8x10", With(base, [](PrintRequest& r) { r.imageHeight = r.mediaMaxHeight = 3025; }), nullptr,
       kBad},
      {"height 3100 on 8x10", With(base, [](PrintRequest& r) { r.imageHeight = 3100; }), nullptr, kBad},
      {"media maximum width 2465", With(base, [](PrintRequest& r) { r.mediaMaxWidth = 2465; }), nullptr, kBad},
      {"the media maximum too small for the offset",
       With(base, [](PrintRequest& r) { r.imageWidth = 2400, r.xOffset = 66; }), nullptr, kBad},
      {"y offset past the media", With(Image(1200, 1200), [](PrintRequest& r) { r.yOffset = 1; }), nullptr, kBad},
      {"last cut below the media height less 19", Image(1200, 1800), nullptr, kBad, true, {12, 1500}},
      {"last cut one line short of the media height less 19", Image(1200, 1800), nullptr, kBad, true, {12, 1780}},
      // 8x12 ribbons: the 3624-line size, with the same width bounds.
      {"width 1199 on 8x12", Image(1199, 3624), Use8x12Media, kBad},
      {"width 2465 on 8x12", Image(2465, 3624), Use8x12Media, kBad},
      {"height 3625 on 8x12", Image(PRINT_WIDTH, 3625), Use8x12Media, kBad},
      {"image type 2", With(base, [](PrintRequest& r) { r.imageType = 2; }), nullptr, kBad},
      {"no receiving job", base, nullptr, kBad, false},
      {"an error shown", base, [] { g_ErrorMng.SetError(kShownError); }, kUnitError},
      {"a one-bit image where a colour one is due", Image(PRINT_WIDTH, kFull8x10, IMAGE_TYPE_ONE_BIT), nullptr, kBad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bJob) {
      SetupPrintJobRequest setup = JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED);
      if (!c.cuts.empty()) {
        setup.cutCount = static_cast<uint8_t>(c.cuts.size());
        for (size_t i = 0; i < c.cuts.size(); ++i) setup.cutPositions[i] = c.cuts[i];
      }
      ASSERT_EQ(SetUpJob(setup).first, kOk);
    }
    if (c.before) InApp(c.before);
    EXPECT_EQ(SendImage(c.image, false), c.result);
    EXPECT_EQ(g_ulBulkRxKind, static_cast<uint32_t>(BULK_RX_NONE));
    EXPECT_EQ(BuffersInUse(BUF_POOL_COLOUR), 0u);
    EXPECT_EQ(BuffersInUse(BUF_POOL_ONE_BIT), 0u);
    InApp([] {
      g_ErrorMng.ClearError(kShownError);
      PrintJobRecord* pJob = nullptr;
      g_PrintJobQueue.GetJob(PRINT_JOB_LIST_RECEIVING, &pJob);
      if (pJob != nullptr) {
        EXPECT_EQ(pJob->ucReceivedMask, 0u);
      }
      g_PrintJobQueue.CancelJobs(0, 0);
      hostjobs::Use8x10Media();
    });
  }
  // The smallest image the 8x12 size takes.
  ASSERT_EQ(SetUpJob(JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED)).first, kOk);
  InApp(Use8x12Media);
  EXPECT_EQ(SendImage(Image(1200, 1200), false), kOk);
}

TEST_F(PrintJobCommandsTest, TheLastCutIsCheckedOnTheFirstImageOnly) {
  SetupPrintJobRequest setup = JobSetup(SLOT_COLOR_A | SLOT_COLOR_B);
  setup.cutCount = 2;
  setup.cutPositions[0] = 12;
  setup.cutPositions[1] = 1781;
  ASSERT_EQ(SetUpJob(setup).first, kOk);
  ASSERT_EQ(SendImage(Image(1200, 1800)), kOk) << "1781 is the media height less 19";
  // The second image is not compared with the cut list.
  setup.cutPositions[1] = 1500;
  EXPECT_EQ(SendImage(Image(1200, 1800)), kOk);
}

// ---- The blank fill-in side -------------------------------------------------------------

TEST_F(PrintJobCommandsTest, TheFillInIsAttachedBeforeOrAfterTheColourImageByTheFirstSide) {
  struct Case {
    const char* what;
    uint8_t ucFirstSide;
    uint32_t ulFillInAttachedAtAccept;  // the fill-in's side word before the data
  };
  const Case cases[] = {
      {"side B (the fill-in) printed first: attached before the image", 2, SLOT_RECEIVED},
      {"side A printed first: attached once the colour image is in", 1, SLOT_EXPECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InApp([] { g_pSelfPrintY = g_pSelfPrintM = g_pSelfPrintC = nullptr; });
    ASSERT_EQ(SetUpJob(JobSetup(SLOT_COLOR_A, c.ucFirstSide)).first, kOk);
    const PrintRequest image = Image(1200, 1200);
    ASSERT_EQ(SendImage(image, false), kOk);
    // Read while the data phase runs: side B's word of the head job.
    EXPECT_EQ(ColourState(GetStatusItem(SI_JOB_STATUS_0 + 5)), c.ulFillInAttachedAtAccept);
    ASSERT_EQ(Host().BulkOut(Bytes(PrintDataSize(image), 0x22), Ms(10000)).outcome, sim::UsbOutcome::Done);
    m_machine->RunFor(Ms(50));
    const JobWords words = HeadJob();
    EXPECT_EQ(ColourState(words.ulSideA), SLOT_RECEIVED);
    EXPECT_EQ(ColourState(words.ulSideB), SLOT_RECEIVED);
    EXPECT_EQ(g_pSelfPrintY, &g_SelfPrintGrayY);
    EXPECT_EQ(g_pSelfPrintC, &g_SelfPrintGrayC);
    // One buffer: the fill-in takes none.
    EXPECT_EQ(BuffersInUse(BUF_POOL_COLOUR), 1u);
    uint32_t ulReady = 0;
    InApp([&] { g_PrintJobQueue.GetReadyJobCount(&ulReady); });
    EXPECT_EQ(ulReady, 1u);
    InApp([] { g_PrintJobQueue.CancelJobs(0, 0); });
  }
}

// ---- Job status, printer-ID status and image control -------------------------------------

TEST_F(PrintJobCommandsTest, AnUnknownIdIsAnsweredAsSuchUnderItsId) {
  SetupPrintJobRequest setup = JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED);
  setup.copies = 3;
  const uint8_t ucId = SetUpJob(setup).second;
  ASSERT_EQ(ErrorCodeOf(Send(GetPrinterIdStatusRequest{ucId})), kOk);

  const JobStatusReply status = JobStatus(77, kBad);
  EXPECT_EQ(status.jobId, 0) << "an error reply carries no data";
  // The printer-ID status of an unknown id answers result 0 and does not
  // hand on the copies of the job asked for before.
  const Reply unknown = Send(GetPrinterIdStatusRequest{77});
  EXPECT_EQ(ErrorCodeOf(unknown), kOk);
  Bytes cleared(PrinterIdStatusReply::kSize, 0);
  cleared[0] = 77;
  EXPECT_EQ(unknown.data, cleared) << "the id asked for, every value 0";
  PrinterIdStatusBlock* pBlock = nullptr;
  usb_comm_get_printer_id_status_block(&pBlock);
  EXPECT_EQ(pBlock->ucJobId, 77);
  EXPECT_EQ(pBlock->usCopies, 0);
  EXPECT_EQ(pBlock->usCopiesLeft, 0);
  EXPECT_EQ(pBlock->usPrintPhase, JOB_PHASE_NOT_PRINTING);
  EXPECT_EQ(Decoded<PrinterIdStatusReply>(Send(GetPrinterIdStatusRequest{ucId})).copies, 3);
}

TEST_F(PrintJobCommandsTest, JobImageControlEndsATwoSidedJobWithOneImage) {
  // Refused without a receiving job, and before the first colour image.
  EXPECT_EQ(ErrorCodeOf(Send(JobImageControlRequest{1})), kJobState);
  ASSERT_EQ(SetUpJob(JobSetup(SLOT_COLOR_A | SLOT_COLOR_B, 1)).first, kOk);
  EXPECT_EQ(ErrorCodeOf(Send(JobImageControlRequest{1})), kJobState);
  ASSERT_EQ(SendImage(Image(1200, 1200)), kOk);

  // Control 1: the missing side B becomes a blank fill-in.
  ASSERT_EQ(ErrorCodeOf(Send(JobImageControlRequest{1})), kOk);
  JobWords words = HeadJob();
  EXPECT_EQ(ColourState(words.ulSideB), SLOT_RECEIVED);
  EXPECT_EQ(JobStatus(0).receiveState, SLOT_COLOR_A | SLOT_COLOR_B);
  EXPECT_EQ(ErrorCodeOf(Send(JobImageControlRequest{1})), kJobState) << "no job receives any more";
  InApp([] { g_PrintJobQueue.CancelJobs(0, 0); });

  // Any other control: side B is dropped, the job prints side A on one unit.
  const uint8_t ucId = SetUpJob(JobSetup(SLOT_COLOR_A | SLOT_COLOR_B, 1)).second;
  ASSERT_EQ(SendImage(Image(1200, 1200)), kOk);
  ASSERT_EQ(ErrorCodeOf(Send(JobImageControlRequest{0})), kOk);
  EXPECT_EQ(JobStatus(ucId).receiveState, SLOT_COLOR_A);
  words = HeadJob();
  EXPECT_EQ(ColourState(words.ulSideB), SLOT_UNUSED);
  EXPECT_EQ((words.ulSideB >> 4) & 0xFu, 0u) << "side B has no unit";
  uint32_t ulReady = 0;
  InApp([&] { g_PrintJobQueue.GetReadyJobCount(&ulReady); });
  EXPECT_EQ(ulReady, 1u);
}

// ---- Cut list and text items --------------------------------------------------------------

TEST_F(PrintJobCommandsTest, LaminateItemsAndTheCutListWaitForTheNextImage) {
  struct Case {
    uint8_t ucItem;
    uint8_t ucLength;
    int result;
  };
  const Case cases[] = {{0, 5, kBad}, {1, 25, kOk}, {12, 3, kOk}, {13, 5, kBad}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ucItem);
    SetLaminateStringRequest r{};
    r.itemNumber = c.ucItem;
    r.x = 0x0102;
    r.y = 0x0304;
    r.style1 = 5;
    r.style2 = 6;
    r.textLength = c.ucLength;
    for (char& ch : r.text) ch = 'T';
    EXPECT_EQ(ErrorCodeOf(Send(r)), c.result);
  }
  EXPECT_EQ(Bytes(g_LamiTextItems[0], g_LamiTextItems[0] + 8), (Bytes{2, 1, 4, 3, 5, 6, 20, 'T'}));
  EXPECT_EQ(g_LamiTextItems[0][7 + 19], 'T');
  EXPECT_EQ(g_LamiTextItems[0][7 + 20], 0) << "20 characters at most";
  EXPECT_EQ(g_LamiTextItems[11][6], 3);
  EXPECT_EQ(g_LamiTextItems[11][7 + 3], 0);

  EXPECT_EQ(ErrorCodeOf(Send(SetCutListRequest{{100, 200, 300, 400}})), kOk);
  EXPECT_EQ(g_usCutList[3], 400);
  // The next host image takes both and clears them.
  ASSERT_EQ(SetUpJob(JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED)).first, kOk);
  ASSERT_EQ(SendImage(Image(1200, 1200)), kOk);
  InApp([] {
    PrintJobRecord* pJob = nullptr;
    g_PrintJobQueue.GetJob(PRINT_JOB_LIST_ACTIVE, &pJob);
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(pJob->slotColorA.ausCutList[2], 300);
    EXPECT_EQ(pJob->slotColorA.aucTextItems[11][6], 3);
  });
  EXPECT_EQ(g_usCutList[0], 0);
  EXPECT_EQ(g_LamiTextItems[0][6], 0);
}

// ---- Multi-up ----------------------------------------------------------------------------

TEST_F(PrintJobCommandsTest, MultiUpImagesAreFoundByExactSize) {
  SetupPrintJobRequest setup = JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED);
  setup.printMode = protocol::PRINT_MODE_MULTI_UP;
  ASSERT_EQ(SetUpJob(setup).first, kOk);
  EXPECT_EQ(SendImage(Image(PRINT_WIDTH, 2400), false), kBad) << "no size of 2400 lines";
  ASSERT_EQ(SendImage(Image(PRINT_WIDTH, 1208)), kOk);
  // Size id 7 takes two small buffers, and its cuts are the size's.
  EXPECT_EQ(BuffersInUse(BUF_POOL_COLOUR), 2u);
  const JobStatusReply status = JobStatus(0);
  EXPECT_EQ(status.cutCount, 2);
  EXPECT_EQ(status.cutPositions[0], 19);
  EXPECT_EQ(status.cutPositions[1], 1189);
}

TEST_F(PrintJobCommandsTest, ARefusalForWantOfRoomRestartsTheMergeWait) {
  SetupPrintJobRequest setup = JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED);
  setup.printMode = protocol::PRINT_MODE_MULTI_UP;
  ASSERT_EQ(SetUpJob(setup).first, kOk);
  ASSERT_EQ(SendImage(Image(PRINT_WIDTH, 1208)), kOk);
  uint32_t ulCompleted = 0;
  auto LastJobTick = [this] {
    uint32_t ulTick = 0;
    InApp([&] {
      PrintJobRecord* pLast = nullptr;
      g_PrintJobQueue.GetLastJob(PRINT_JOB_LIST_ACTIVE, &pLast);
      ulTick = pLast->ulCompletionTick;
    });
    return ulTick;
  };
  ulCompleted = LastJobTick();
  // Other holders take every other small buffer.
  InApp([] {
    int32_t lIndex = 0;
    uint32_t ulOffset = 0;
    while (g_pCurBufSlots[BUF_POOL_COLOUR]->Allocate(BUF_TYPE_PRINT, 1, 0x99, 1, &lIndex, &ulOffset) == 0) {
    }
  });
  m_machine->RunFor(Ms(200));
  EXPECT_EQ(SetUpJob(setup).first, kNoResource);
  EXPECT_GE(LastJobTick() - ulCompleted, 200000u) << "the wait starts again";
  EXPECT_EQ(ActiveJobs(), 1u);
}

// ---- Exit tray ---------------------------------------------------------------------------

class ExitTrayTest : public PrintJobCommandsTest {
 protected:
  void SetUp() override {}
  // Drives the exit-tray sensor (IN2 bit 12, low with a tray in) and the
  // exit-print sensor (bit 13, high with a sheet).
  void SetSensors(bool bTray, bool bPrint) {
    m_bTray = bTray;
    m_bPrint = bPrint;
  }
  void WireSensors() {
    sim::FpgaMainBlock& fpga = *m_machine->GetBoard().FindDevice<sim::FpgaMainBlock>();
    fpga.SetInputBit(2, 0x1000, [this] { return !m_bTray; });
    fpga.SetInputBit(2, 0x2000, [this] { return m_bPrint; });
  }
  bool m_bTray = false;
  bool m_bPrint = false;
};

TEST_F(ExitTrayTest, EM3AnswersAfterTheSensorsSettledWithTheirTrayState) {
  BootPrinter();
  WireSensors();
  struct Case {
    bool bTray;
    bool bPrint;
    uint8_t ucState;
  };
  const Case cases[] = {{false, true, EXIT_TRAY_NONE}, {true, false, EXIT_TRAY_EMPTY}, {true, true, EXIT_TRAY_WITH_PRINT}};
  for (const Case& c : cases) {
    SetSensors(c.bTray, c.bPrint);
    const sim::Nanos sent = m_machine->Now();
    const Reply r = SendCode(CMD_GET_EXIT_TRAY_STATUS);
    ASSERT_EQ(ErrorCodeOf(r), kOk);
    EXPECT_EQ(Decoded<ExitTrayStatusReply>(r).trayState, c.ucState);
    EXPECT_GE(m_machine->Now() - sent, Ms(100));
    EXPECT_FALSE(m_machine->GetBoard().FindDevice<sim::PanelLeds>()->IsOn(sim::PanelLed::Exit)) << "the Exit LED is off again";
  }
}

TEST_F(ExitTrayTest, EM2AnswersNoTrayAtOnce) {
  testsupport::SamplePrinter printer;
  printer.engineVersion = 1;
  BootPrinter(printer);
  WireSensors();
  SetSensors(true, true);
  const sim::Nanos sent = m_machine->Now();
  const Reply r = SendCode(CMD_GET_EXIT_TRAY_STATUS);
  ASSERT_EQ(ErrorCodeOf(r), kOk);
  EXPECT_EQ(Decoded<ExitTrayStatusReply>(r).trayState, EXIT_TRAY_NONE);
  EXPECT_LT(m_machine->Now() - sent, Ms(100));
}

// ---- The bytes another vendor's host would send ------------------------------------------

// A command packet written byte by byte: command number, group, the
// payload's length (little-endian), the payload.
Bytes WirePacket(uint8_t ucNumber, uint8_t ucGroup, const Bytes& payload) {
  Bytes packet{ucNumber, ucGroup, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

// A reply's data after its ten header bytes, when it says REPLY_OK, error
// code 0 and a data length of `ulLength`; else empty.
Bytes OkReplyData(const Reply& r, size_t ulLength) {
  if (r.raw.size() != 10 + ulLength || r.raw[0] != 1 || r.raw[1] != 0 || r.raw[8] != ulLength || r.raw[9] != 0) {
    ADD_FAILURE() << "not an ok reply of " << ulLength << " data bytes";
    return {};
  }
  return Bytes(r.raw.begin() + 10, r.raw.end());
}

// The packet sent, and the data of its ok reply of `ulLength` bytes.
Bytes OkAnswer(sim::UsbHostPort& host, const Bytes& packet, size_t ulLength) {
  return OkReplyData(hostiftest::Exchange(host, packet), ulLength);
}

void PutU16(Bytes& bytes, size_t at, uint16_t usValue) {
  bytes[at] = static_cast<uint8_t>(usValue);
  bytes[at + 1] = static_cast<uint8_t>(usValue >> 8);
}

// CMD_SETUP_PRINT_JOB (0x400B), 60 bytes: copies, the image mask, the
// finish options, the two cut offsets, the cut count and positions (none:
// the default cuts, 255), the first-unit selection and the print mode.
Bytes WireSetup(uint16_t usCopies, uint8_t ucMask, uint8_t ucFinish, const std::vector<uint16_t>& cuts = {},
                uint16_t usOffset1 = 0, uint16_t usOffset2 = 0, uint8_t ucFirstUnit = 0, uint8_t ucMode = 0) {
  Bytes payload(60, 0);
  PutU16(payload, 0, usCopies);
  payload[2] = ucMask;
  payload[3] = ucFinish;
  PutU16(payload, 4, usOffset1);
  PutU16(payload, 6, usOffset2);
  payload[8] = cuts.empty() ? 255 : static_cast<uint8_t>(cuts.size());
  for (size_t i = 0; i < cuts.size(); ++i) PutU16(payload, 9 + 2 * i, cuts[i]);
  payload[29] = ucFirstUnit;
  payload[30] = ucMode;
  return WirePacket(0x0B, 0x40, payload);
}

// CMD_PRINT (0x4001), 18 bytes: a colour image of the width and height on
// media of the same size, no offsets.
Bytes WirePrint(uint16_t usWidth, uint16_t usHeight) {
  Bytes payload(18, 0);
  PutU16(payload, 3, usWidth);
  PutU16(payload, 5, usHeight);
  PutU16(payload, 7, usWidth);
  PutU16(payload, 9, usHeight);
  return WirePacket(0x01, 0x40, payload);
}

// The printer-ID status tells a host whether the job prints and whether
// the copy in the printer is its last: 0 not printing, 256 printing with
// copies left, 512 printing the last copy.
TEST_F(PrintJobCommandsTest, ThePrinterIdStatusTellsTheLastCopyFromTheOthers) {
  const Bytes setupData = OkAnswer(Host(), WireSetup(2, 0x05, 0), 4);
  ASSERT_EQ(setupData.size(), 4u);
  const uint8_t ucId = setupData[0];
  auto idStatus = [&](uint8_t ucAsked) { return OkAnswer(Host(), WirePacket(0x07, 0x00, {ucAsked}), 9); };
  // Copies left, copies printed, copies, the phase: u16 each, low byte first.
  EXPECT_EQ(idStatus(ucId), (Bytes{ucId, 2, 0, 0, 0, 2, 0, 0x00, 0x00})) << "not printing";

  InApp([] {
    PrintJobRecord* pJob = nullptr;
    g_PrintJobQueue.GetJob(PRINT_JOB_LIST_ACTIVE, &pJob);
    ASSERT_NE(pJob, nullptr);
    pJob->ucPrinting = 1;
  });
  EXPECT_EQ(idStatus(ucId), (Bytes{ucId, 2, 0, 0, 0, 2, 0, 0x00, 0x01})) << "printing, a copy after this one";
  EXPECT_EQ(idStatus(0), (Bytes{0, 2, 0, 0, 0, 2, 0, 0x00, 0x01})) << "id 0: the job printing next";

  uint32_t ulMore = 0;
  InApp([&] { ASSERT_EQ(g_PrintJobQueue.NextCopyOrRetire(&ulMore), 0); });
  ASSERT_EQ(ulMore, 1u);
  EXPECT_EQ(idStatus(ucId), (Bytes{ucId, 1, 0, 1, 0, 2, 0, 0x00, 0x02})) << "printing its last copy";

  // The last copy counted, the job retires: its record still answers under
  // its id, every copy printed and no longer printing, also once the run
  // has cleared the printing flags of the jobs still queued.
  InApp([&] { ASSERT_EQ(g_PrintJobQueue.NextCopyOrRetire(&ulMore), 0); });
  ASSERT_EQ(ulMore, 0u);
  EXPECT_EQ(idStatus(ucId), (Bytes{ucId, 0, 0, 2, 0, 2, 0, 0x00, 0x00})) << "done";
  InApp([] { g_PrintJobQueue.ClearPrintingFlags(); });
  EXPECT_EQ(idStatus(ucId), (Bytes{ucId, 0, 0, 2, 0, 2, 0, 0x00, 0x00})) << "done, the run ended";
}

// CMD_GET_JOB_STATUS (0x400C) answers 60 bytes: 0 the job id, 1-2 copies,
// 3 the slots the job expects, 4-7 zero, 8 the cut count, 9-28 ten u16 cut
// positions (the two cut offsets added to each after the first), 29 the
// first-unit selection, 30 the print mode, 31-59 zero. Every field of a
// row differs from its neighbours.
TEST_F(PrintJobCommandsTest, TheJobStatusAnswersEveryFieldInItsPlace) {
  struct Case {
    const char* what;
    uint16_t usCopies;
    std::vector<uint16_t> cuts;
    uint16_t usOffset1;
    uint16_t usOffset2;
    uint8_t ucFirstUnit;
    uint8_t ucMode;
    Bytes expectedAfterId;  // bytes 1-30
  };
  const Case cases[] = {
      {"normal mode, three cuts, unit R first",
       6,
       {1200, 2500, 3100},
       0,
       0,
       2,
       0,
       {0x06, 0x00, 0x05, 0, 0, 0, 0, 0x03, 0xB0, 0x04, 0xC4, 0x09, 0x1C, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x02, 0x00}},
      {"multi-up, two cuts raised by offsets 10 and 25",
       4,
       {700, 1500},
       10,
       25,
       1,
       1,
       {0x04, 0x00, 0x05, 0, 0, 0, 0, 0x02, 0xBC, 0x02, 0xFF, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x01, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes setup = OkAnswer(Host(), WireSetup(c.usCopies, 0x05, 0, c.cuts, c.usOffset1, c.usOffset2,
                                                   c.ucFirstUnit, c.ucMode), 4);
    ASSERT_EQ(setup.size(), 4u);
    const uint8_t ucId = setup[0];
    Bytes expected{ucId};
    expected.insert(expected.end(), c.expectedAfterId.begin(), c.expectedAfterId.end());
    expected.resize(60, 0);
    EXPECT_EQ(OkAnswer(Host(), WirePacket(0x0C, 0x40, {ucId}), 60), expected) << "asked by its id";
    EXPECT_EQ(OkAnswer(Host(), WirePacket(0x0C, 0x40, {0}), 60), expected) << "asked as the job printing next";
    EXPECT_EQ(OkAnswer(Host(), WirePacket(0x02, 0x40, {ucId, 0}), 0), Bytes{});
  }
}

// "Ribbon Status" names the units that can print, and the set-up's reply
// names the units the job got: two colour ribbons keep the host's choice,
// a ribbon in unit R alone prints both sides there, any other combination
// prints both on unit L.
TEST_F(PrintJobCommandsTest, TheSetUpReplyNamesTheUnitsTheRibbonsAllow) {
  struct Case {
    int32_t lRibbonStatus;
    uint8_t ucUnitA;  // the reply's unit bytes: the unit in the upper nibble
    uint8_t ucUnitB;
  };
  const Case cases[] = {{0, 0x20, 0x10}, {1, 0x10, 0x10}, {2, 0x10, 0x10}, {3, 0x20, 0x20}};
  // Two sides; the host asks side A first, side A on unit R, side B on L.
  constexpr uint8_t kFinish = 1 | 2 << 2 | 1 << 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Ribbon Status " << c.lRibbonStatus);
    const int32_t lStatus = c.lRibbonStatus;
    InApp([lStatus] { g_ParamRibbonStatus.SetValueNoSave(lStatus); });
    const Bytes data = OkAnswer(Host(), WireSetup(1, 0x05, kFinish), 4);
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[1], 1) << "side A first";
    EXPECT_EQ(data[2], c.ucUnitA);
    EXPECT_EQ(data[3], c.ucUnitB);
    // CMD_CANCEL_PRINT_JOB (0x4002): the job, mode 0.
    EXPECT_EQ(OkAnswer(Host(), WirePacket(0x02, 0x40, {data[0], 0}), 0), Bytes{});
  }
}

// The limits of the cut layout are themselves accepted: the last cut at
// 3624, cuts exactly 36 apart, cut offsets of 600 with two cuts.
TEST_F(PrintJobCommandsTest, TheLayoutsOnItsLimitsAreAccepted) {
  struct Case {
    const char* what;
    std::vector<uint16_t> cuts;
    uint16_t usOffset1;
    uint16_t usOffset2;
  };
  const Case cases[] = {
      {"cuts at 12 and 3624", {12, 3624}, 0, 0},
      {"cuts 36 apart", {12, 48, 84}, 0, 0},
      {"ten cuts up to 3624", {12, 100, 200, 300, 400, 500, 600, 700, 800, 3624}, 0, 0},
      {"both cut offsets 600 with two cuts", {12, 1500}, 600, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes setup = WireSetup(1, SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED, 0, c.cuts, c.usOffset1, c.usOffset2);
    const Bytes data = OkAnswer(Host(), setup, 4);
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(ActiveJobs(), 1u);
    EXPECT_EQ(OkAnswer(Host(), WirePacket(0x02, 0x40, {data[0], 0}), 0), Bytes{});
  }
}

// A cancel mode other than 0, 1 or 2 is refused with errorCode 1 and the
// job stays; mode 2 is the last one taken.
TEST_F(PrintJobCommandsTest, ACancelOfAnUnknownModeLeavesTheJob) {
  const Bytes data = OkAnswer(Host(), WireSetup(1, 0x05, 0), 4);
  ASSERT_EQ(data.size(), 4u);
  const Reply refused = hostiftest::Exchange(Host(), WirePacket(0x02, 0x40, {data[0], 3}));
  ASSERT_EQ(refused.raw.size(), 10u);
  EXPECT_EQ(refused.raw[0], 2) << "REPLY_ERROR";
  EXPECT_EQ(refused.raw[1], 1) << "REPLY_ERR_BAD_PARAMETER";
  EXPECT_EQ(ActiveJobs(), 1u);
  EXPECT_EQ(OkAnswer(Host(), WirePacket(0x02, 0x40, {data[0], 2}), 0), Bytes{});
  EXPECT_EQ(ActiveJobs(), 0u);
}

// The 8x12 size takes images up to its full 3624 lines (the image's data
// is not sent: the test ends with the receive armed).
TEST_F(PrintJobCommandsTest, The8x12SizeTakesAFullLengthImage) {
  ASSERT_EQ(OkAnswer(Host(), WireSetup(1, SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED, 0), 4).size(), 4u);
  InApp([] {
    g_MediaConfig.SetRibbonSize(0, RIBBON_SIZE_8X12);
    g_MediaConfig.SetRibbonSize(1, RIBBON_SIZE_8X12);
    g_MediaConfig.SelectPrintSizeTable();
  });
  EXPECT_EQ(OkAnswer(Host(), WirePrint(2464, 3624), 1).size(), 1u);
}

}  // namespace
