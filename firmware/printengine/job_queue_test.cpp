// The print-job queue in the application of a printer whose USB task leaves
// the mailbox to the test: jobs created from the set-up command's block
// and as internal jobs, their images attached and completed against the
// slot order, copies counted and the jobs retired with their buffers back
// in the real slot tables, and the job status in the host status table.
#include "firmware/printengine/print_job_queue.h"

#include <algorithm>
#include <string>
#include <vector>

#include "firmware/control/control_test_rig.h"
#include "firmware/control/leds.h"
#include "firmware/devices/settings.h"
#include "firmware/printengine/job_queue_test_support.h"
#include "firmware/printengine/print_line.h"
#include "firmware/mechanism/ribbon_roll.h"
#include "firmware/printengine/tone_curve.h"

namespace controltest {
namespace {

using namespace jobtest;

// Runs the job queue inside the application through the jobtest helpers. Jobs are set up from a
// host set-up block or made as internal jobs, images are attached and completed in slot order, and
// copies are counted until the job retires. Results are read back from the job records,
// buffer-pool counts, the panel's ready LED and the host status items. Each body runs in InApp,
// and most tests are table rows checked in a loop with the case name in every message. Most table
// tests cancel their job or empty the queue before the next row, since a set-up is refused while a
// job still receives.
std::vector<uint8_t> SlotOrder(const PrintJobRecord* pJob) {
  return std::vector<uint8_t>(pJob->aucSlotOrder, pJob->aucSlotOrder + pJob->ucSlotCount);
}

// Free-buffer count of one pool in the current slot tables.
uint32_t FreeBuffers(uint32_t ulPool) {
  uint32_t ulFree = 0;
  g_pCurBufSlots[ulPool]->CountFree(&ulFree);
  return ulFree;
}

// Reads the simulated panel, so this is the state the board shows.
bool ReadyLedOn() { return sim::Board::Current().FindDevice<sim::PanelLeds>()->IsOn(PanelLed::Ready); }

TEST_F(ControlTest, JobIdsCountFromOneAndTheHostNeverSeesZero) {
  InApp([] {
    std::vector<uint32_t> reported;
    // The 257 set-ups cross the low-byte wrap. Cancelled records keep their ids, so NextJobId
    // climbs from 1 to 255, skips 256 and continues with 257 and 258.
    for (uint32_t i = 0; i < 257; ++i) {
      ASSERT_EQ(SetUpHostJob({}), 0) << i;
      reported.push_back(SetupBlock().ucJobId);
      const PrintJobRecord* pJob = ReceivingJob();
      EXPECT_EQ(pJob->ulJobId & 0xFFu, SetupBlock().ucJobId);
      if (i == 256) {
        EXPECT_EQ(pJob->ulJobId, 258u) << "257 would show as 0";
      }
      // Cancelling lets the next set-up through, since a set-up is refused while a job still
      // receives.
      ASSERT_EQ(g_PrintJobQueue.CancelJob(SetupBlock().ucJobId, 0), 0);
      TakeNotifications();
    }
    for (uint32_t i = 0; i < 255; ++i) EXPECT_EQ(reported[i], i + 1) << i;
    // The 256th job gets id 257, seen as 1, and the 257th gets 258, seen as 2.
    EXPECT_EQ(reported[255], 1u);
    EXPECT_EQ(reported[256], 2u);
  }, Ms(60000));
}

// One host set-up's mask and side choice, with the masks, fill-in slot and slot order the job must
// hold afterwards. Bits 1, 2, 4 and 8 are colour A, SP A, colour B and SP B.
struct MaskCase {
  const char* name;
  uint8_t mask;
  uint8_t firstSide;      // the set-up's first side
  uint8_t finishOptions;  // bits 0-1: the first side asked for
  // Both the expected and the pending mask right after set-up.
  uint8_t expected;
  // Slot code of the blank fill-in, 0 for none.
  uint8_t fillIn;
  // Slot codes in the order their images must arrive.
  std::vector<uint8_t> order;
  // -1 without a fill-in, 1 when the fill-in heads the order and 0 when it follows; e.g. order {1,
  // 4} with fill-in 1 gives 1.
  int32_t fillInFirst;  // CheckFirstSlotUnit
};

TEST_F(ControlTest, AHostJobExpectsItsPicturesAndAFillInSideInTheOrderTheyArrive) {
  // A two-sided job with pictures on one side only gains the other side's colour slot as a blank
  // fill-in, so mask 1 expects 5. Masks 17 and 0x14 carry bit 16, which the one-sided rows use: it
  // is dropped from the expected mask and no fill-in is added.
  const MaskCase cases[] = {
      {"colour A: the fill-in B behind it", 1, 1, 0, 5, 4, {1, 4}, 0},
      {"colour A, one-sided", 17, 0, 0, 1, 0, {1}, -1},
      {"colour B printed first: the fill-in A after it", 4, 2, 0, 5, 1, {4, 1}, 0},
      {"colour B with side A first: the fill-in heads", 4, 1, 0, 5, 1, {1, 4}, 1},
      {"colour and SP of A: the fill-in before the SP picture", 3, 1, 0, 7, 4, {1, 4, 2}, 0},
      {"all four, side B first", 15, 2, 0, 15, 0, {4, 8, 1, 2}, -1},
      {"one-sided B asked to print side A first: only B", 0x14, 0, 1, 4, 0, {4}, -1},
      {"first side undecided: the picture before the fill-in", 4, 0, 0, 5, 1, {4, 1}, 0},
      {"SP of B only, side B asked first: the blank colour A before it", 8, 0, 2, 9, 1, {1, 8}, 1},
  };
  InApp([&] {
    LoadMedia(RIBBON_SIZE_8X10, RIBBON_SIZE_8X10);
    for (const MaskCase& c : cases) {
      HostSetup setup;
      setup.ucMask = c.mask;
      setup.ucFirstSide = c.firstSide;
      setup.ucFinishOptions = c.finishOptions;
      ASSERT_EQ(SetUpHostJob(setup), 0) << c.name;
      PrintJobRecord* pJob = ReceivingJob();
      EXPECT_EQ(pJob->ucExpectedMask, c.expected) << c.name;
      EXPECT_EQ(pJob->ucPendingMask, c.expected) << c.name;
      EXPECT_EQ(pJob->ucFillInSlot, c.fillIn) << c.name;
      EXPECT_EQ(SlotOrder(pJob), c.order) << c.name;
      // 9 is no valid answer, so the check must write the output.
      int32_t lFirst = 9;
      EXPECT_EQ(g_PrintJobQueue.CheckFirstSlotUnit(pJob, &lFirst), 0);
      EXPECT_EQ(lFirst, c.fillInFirst) << c.name;
      // For every slot code, expected slots start at SLOT_EXPECTED and the rest at SLOT_UNUSED,
      // and only the fill-in slot is flagged as one.
      for (uint8_t ucCode : {1, 2, 4, 8}) {
        ImageSlot* pSlot = nullptr;
        g_PrintJobQueue.GetImageSlot(pJob, ucCode, &pSlot);
        EXPECT_EQ(pSlot->usSlotState, (c.expected & ucCode) != 0 ? SLOT_EXPECTED : SLOT_UNUSED) << c.name << ucCode;
        EXPECT_EQ(pSlot->usFillIn, ucCode == c.fillIn ? 1 : 0) << c.name << ucCode;
      }
      // Cancelled so the next row's set-up is not refused for a job still receiving.
      g_PrintJobQueue.CancelJob(static_cast<uint8_t>(pJob->ulJobId), 0);
    }
  }, Ms(5000));
}

// The units a host job asks for: "Ribbon Status" 0 (both units colour)
// keeps the set-up's requests (finish options bits 2-3 side A, 4-5 side
// B), 3 (unit R alone) puts both sides on R (2), 1 and 2 on L (1).
TEST_F(ControlTest, TheRibbonStatusDecidesTheUnitsAJobAsksFor) {
  struct Case {
    int32_t lStatus;
    uint32_t ulUnitA, ulUnitB;
  };
  const Case cases[] = {{0, 2, 1}, {1, 1, 1}, {2, 1, 1}, {3, 2, 2}};
  InApp([&] {
    LoadMedia(RIBBON_SIZE_8X10, RIBBON_SIZE_8X10);
    for (const Case& c : cases) {
      g_ParamRibbonStatus.SetValueNoSave(c.lStatus);
      HostSetup setup;
      setup.ucMask = SLOT_COLOR_A | SLOT_COLOR_B;
      setup.ucFinishOptions = 2 << 2 | 1 << 4;  // side A on R, side B on L
      ASSERT_EQ(SetUpHostJob(setup), 0) << c.lStatus;
      PrintJobRecord* pJob = ReceivingJob();
      // The job's request carries the units it asks for, which the status test reads from resolved
      // instead.
      EXPECT_EQ(pJob->request.ulUnitA, c.ulUnitA) << c.lStatus;
      EXPECT_EQ(pJob->request.ulUnitB, c.ulUnitB) << c.lStatus;
      g_PrintJobQueue.CancelJob(static_cast<uint8_t>(pJob->ulJobId), 0);
    }
    // Puts back status 0, which keeps the set-up's own unit requests.
    g_ParamRibbonStatus.SetValueNoSave(0);
  }, Ms(5000));
}

// A set-up's cut count, host cuts and offsets, the positions right after set-up, and those after
// an image of imageLength lines completes and default cuts are set.
struct CutCase {
  const char* name;
  // 255 asks for default cuts.
  uint8_t count;
  std::vector<uint16_t> cuts;
  uint16_t offset1;
  uint16_t offset2;
  std::vector<uint16_t> before;
  uint16_t imageLength;
  std::vector<uint16_t> after;
};

TEST_F(ControlTest, CutsComeFromTheHostOrTheFullSizeAndDefaultCutsFollowAShorterPicture) {
  // Default cuts of the full 3024-line size sit 12 lines from each end, at 12 and 3012; after a
  // 1808-line picture the second moves to 1808 - 12 = 1796. Host cuts keep the first position and
  // raise each later one by both offsets, e.g. 200 + 10 + 5 = 215.
  const CutCase cases[] = {
      {"default cuts of the full size", 255, {}, 0, 0, {12, 3012}, 3024, {12, 3012}},
      {"default cuts of a shorter picture", 255, {}, 0, 0, {12, 3012}, 1808, {12, 1796}},
      {"host cuts raised by both offsets but the first", 3, {100, 200, 300}, 10, 5, {100, 215, 315}, 1808,
       {100, 215, 315}},
      {"a count above ten keeps ten",
       12,
       {40, 80, 120, 160, 200, 240, 280, 320, 360, 400},
       0,
       0,
       {40, 80, 120, 160, 200, 240, 280, 320, 360, 400},
       1208,
       {40, 80, 120, 160, 200, 240, 280, 320, 360, 400}},
  };
  InApp([&] {
    LoadMedia(RIBBON_SIZE_8X10, RIBBON_SIZE_8X10);
    for (const CutCase& c : cases) {
      HostSetup setup;
      setup.ucCutCount = c.count;
      setup.cuts = c.cuts;
      setup.usOffset1 = c.offset1;
      setup.usOffset2 = c.offset2;
      ASSERT_EQ(SetUpHostJob(setup), 0) << c.name;
      PrintJobRecord* pJob = ReceivingJob();
      auto cuts = [pJob] { return std::vector<uint16_t>(pJob->ausCutPositions, pJob->ausCutPositions + pJob->ucCutCount); };
      EXPECT_EQ(cuts(), c.before) << c.name;
      // Only count 255 marks the job's cuts as defaults.
      EXPECT_EQ(pJob->ucDefaultCuts, c.count == 255 ? 1 : 0) << c.name;
      // One picture 2464 wide and imageLength long.
      SetImageBlock(2464, c.imageLength);
      ASSERT_EQ(ReceiveImage(0, IMAGE_HOST, &g_PrintSize8x10), 0) << c.name;
      ASSERT_EQ(g_PrintJobQueue.CompleteJob(), 0);
      // Equalising and then SetDefaultCuts refits default cuts to the picture, while host cuts
      // stay as set.
      g_PrintJobQueue.EqualiseSlotLengths(pJob);
      g_PrintJobQueue.SetDefaultCuts(pJob);
      EXPECT_EQ(cuts(), c.after) << c.name;
      uint32_t ulCount = 0, ulPosition = 0;
      g_PrintJobQueue.GetCutCount(pJob, &ulCount);
      EXPECT_EQ(ulCount, c.after.size()) << c.name;
      // The getters agree with the record: the last position sits at index count - 1.
      g_PrintJobQueue.GetCutPosition(pJob, ulCount - 1, &ulPosition);
      EXPECT_EQ(ulPosition, c.after.back()) << c.name;
      g_PrintJobQueue.CancelJob(static_cast<uint8_t>(pJob->ulJobId), 0);
    }
  }, Ms(5000));
}

enum class Act { Attach, Complete };
// One attach or complete call, with its result and the received and complete masks expected after
// it.
struct AttachStep {
  const char* name;
  Act act;
  // 0 colour, 1 SP; 2 is no kind at all.
  uint32_t kind;
  uint32_t mode;
  int32_t result;
  uint8_t received;
  uint8_t complete;
};

TEST_F(ControlTest, ImagesAreTakenOnlyByTheSlotTheOrderExpectsNext) {
  // Colour A and SP A, side A first: colour A, the blank fill-in B, SP A.
  const AttachStep steps[] = {
      {"complete before any attach", Act::Complete, 0, 0, -1, 0, 0},
      {"an SP image where colour comes", Act::Attach, 1, IMAGE_HOST, -1, 0, 0},
      {"a blank where the host's colour comes", Act::Attach, 0, IMAGE_BLANK_FILL_IN, -1, 0, 0},
      {"an image of no kind", Act::Attach, 2, IMAGE_HOST, -1, 0, 0},
      {"the colour image", Act::Attach, 0, IMAGE_HOST, 0, 1, 0},
      {"a colour image where the fill-in comes", Act::Attach, 0, IMAGE_HOST, -1, 1, 0},
      {"the colour image's data", Act::Complete, 0, 0, 0, 1, 1},
      {"the fill-in", Act::Attach, 0, IMAGE_BLANK_FILL_IN, 0, 5, 1},
      {"the fill-in complete", Act::Complete, 0, 0, 0, 5, 5},
      {"a complete with no image attached", Act::Complete, 0, 0, -1, 5, 5},
      {"the SP image", Act::Attach, 1, IMAGE_HOST, 0, 7, 5},
      {"the SP image's data", Act::Complete, 0, 0, 0, 7, 7},
      {"no slot left to attach", Act::Attach, 1, IMAGE_HOST, -1, 7, 7},
      {"no slot left to complete", Act::Complete, 0, 0, -1, 7, 7},
  };
  // The received mask goes 1, 5, 7 as colour A, the fill-in B and SP A attach, and each complete
  // adds that bit to the complete mask. An image of the wrong kind or source for the order's next
  // slot is refused.
  InApp([&] {
    LoadMedia(RIBBON_SIZE_8X10, RIBBON_SIZE_8X10);
    g_ParamMatteMode.SetValueNoSave(0);
    HostSetup setup;
    setup.ucMask = SLOT_COLOR_A | SLOT_SP_A;
    setup.ucFirstSide = SIDE_A;
    ASSERT_EQ(SetUpHostJob(setup), 0);
    PrintJobRecord* pJob = ReceivingJob();
    SetImageBlock(2464, 3024);
    for (const AttachStep& s : steps) {
      const auto itemsBefore = JobStatusItems();
      const uint8_t ucAttachBefore = pJob->ucAttachIndex;
      // SP images come with an offset, which the attached slot adds to its image address.
      const uint32_t ulOffset = s.kind == 1 ? 0x4E00000u : 0;
      const int32_t lResult = s.act == Act::Attach
                                  ? g_PrintJobQueue.AddImageSlot(s.kind, ulOffset, s.mode, &g_PrintSize8x10)
                                  : g_PrintJobQueue.CompleteSlot();
      EXPECT_EQ(lResult, s.result) << s.name;
      EXPECT_EQ(pJob->ucReceivedMask, s.received) << s.name;
      EXPECT_EQ(pJob->ucCompleteMask, s.complete) << s.name;
      // A refused call leaves the job status items and the attach index as they were.
      if (s.result != 0) {
        EXPECT_EQ(JobStatusItems(), itemsBefore) << s.name;
        EXPECT_EQ(pJob->ucAttachIndex, ucAttachBefore) << s.name;
      }
    }
    uint32_t ulAll = 0;
    g_PrintJobQueue.AreAllSlotsReceived(pJob, &ulAll);
    EXPECT_EQ(ulAll, 1u);
    // The blank fill-in owns no buffer, so retirement has nothing of it to free.
    EXPECT_EQ(pJob->slotColorB.ucOwnsBuffer, 0);
    EXPECT_EQ(pJob->slotColorB.usInternal, 1);
    EXPECT_EQ(pJob->slotColorB.usOvercoatKind, OVERCOAT_MATTE) << "the fill-in is always matte";
    EXPECT_EQ(pJob->slotColorB.ulImageAddress, 0xC0800000u);
    EXPECT_EQ(pJob->slotColorA.ucOwnsBuffer, 1);
    // Matte mode 0 leaves the host's colour image glossy.
    EXPECT_EQ(pJob->slotColorA.usOvercoatKind, OVERCOAT_GLOSSY);
    EXPECT_EQ(pJob->slotSpA.ulImageAddress, 0xC0800000u + 0x4E00000u);
    // Every slot the job uses ends SLOT_RECEIVED; SP B is not part of this job.
    for (ImageSlot* pSlot : SlotsOf(pJob)) {
      if (pSlot != &pJob->slotSpB) {
        EXPECT_EQ(pSlot->usSlotState, SLOT_RECEIVED);
      }
    }
  }, Ms(5000));
}

TEST_F(ControlTest, AHostImageTakesThePrintCommandsGeometryAndThePendingTextsAndCutList) {
  InApp([] {
    LoadMedia(RIBBON_SIZE_8X10, RIBBON_SIZE_8X10);
    ASSERT_EQ(SetUpHostJob({}), 0);
    // Pending imprint text and cut-list entries, set before the image arrives.
    g_LamiTextItems[3][IMPRINT_TEXT_OFFSET_LENGTH] = 2;
    g_LamiTextItems[3][IMPRINT_TEXT_OFFSET_TEXT] = 'O';
    g_usCutList[1] = 700;
    // The print command's geometry: image size, media maximum and offsets, with matte overcoat for
    // side A.
    PrintBlock& b = ImageBlock();
    b = PrintBlock{};
    b.usImageWidth = 2000;
    b.usImageHeight = 1500;
    b.usMediaMaxWidth = 2200;
    b.usMediaMaxHeight = 1600;
    b.usXOffset = 40;
    b.usYOffset = 30;
    b.ucPrintOptionA = OVERCOAT_MATTE;
    ASSERT_EQ(ReceiveImage(0, IMAGE_HOST, &g_PrintSize8x10), 0);
    const ImageSlot& slot = ReceivingJob()->slotColorA;
    const PrintSizeRecord& p = slot.printParams;
    // The slot carries its own print-size copy adjusted from the block, while the table keeps its
    // values.
    EXPECT_EQ(slot.pParams, &slot.printParams);
    EXPECT_EQ(p.ulSizeId, PRINT_SIZE_ID_8X10);
    // Print width and length come from the media maximum and the source size from the image size;
    // margins 1 and 3 take the X offset and margin 2 the Y offset.
    EXPECT_EQ(p.ulPrintWidth, 2200u);
    EXPECT_EQ(p.ulPrintLength, 1600u);
    EXPECT_EQ(p.ulOvercoatLength, 1600u);
    EXPECT_EQ(p.ulOvercoatWidth, 2464u);
    EXPECT_EQ(p.ulSourceWidth, 2000u);
    EXPECT_EQ(p.ulSourceHeight, 1500u);
    EXPECT_EQ(p.ulMargin1, 40u);
    EXPECT_EQ(p.ulMargin3, 40u);
    EXPECT_EQ(p.ulMargin2, 30u);
    EXPECT_EQ(slot.usOvercoatKind, OVERCOAT_MATTE);
    EXPECT_EQ(slot.aucTextItems[3][IMPRINT_TEXT_OFFSET_TEXT], 'O');
    EXPECT_EQ(slot.ausCutList[1], 700);
    EXPECT_EQ(g_LamiTextItems[3][IMPRINT_TEXT_OFFSET_TEXT], 0) << "the pending items are taken";
    EXPECT_EQ(g_usCutList[1], 0);
    EXPECT_EQ(g_PrintSize8x10.ulPrintLength, 3024u) << "the table keeps its size";
  });
}

TEST_F(ControlTest, ThreeCopiesAreCountedAndTheJobRetiresWithItsBuffersBackInThePool) {
  // Expected after each NextCopyOrRetire: whether copies remain, then copies left and printed.
  struct CopyStep {
    uint32_t more;
    uint32_t copiesLeft;
    uint32_t copiesPrinted;
  };
  // Three copies: two counts leave 2 and then 1 with more to come, and the third retires the job.
  const CopyStep steps[] = {{1, 2, 1}, {1, 1, 2}, {0, 0, 0}};
  InApp([&] {
    g_ParamRibbonStatus.SetValueNoSave(1);  // both sides on unit L
    PrintJobRecord* pJob = MakeInternalJob(3, 0);
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(FreeBuffers(BUF_POOL_COLOUR), 1u);
    EXPECT_EQ(ReadyJobs(), 1u);
    for (const CopyStep& s : steps) {
      uint32_t ulFirst = 0, ulUnitA = 0, ulUnitB = 0;
      // The copy number is the copies printed so far plus one.
      ASSERT_EQ(g_PrintJobQueue.GetCopyAssignment(pJob, pJob->usCopiesPrinted + 1u, &ulFirst, &ulUnitA, &ulUnitB), 0);
      g_PrintJobQueue.BuildPrintOrder(pJob, ulFirst, ulUnitA, ulUnitB);
      // One StartSlotPrint per order row clears every pending bit.
      for (uint32_t ulRow = 0; ulRow < pJob->ulLastOrderRow; ++ulRow) ASSERT_EQ(g_PrintJobQueue.StartSlotPrint(), 0);
      EXPECT_EQ(pJob->ucPendingMask, 0);
      EXPECT_EQ(GetStatusItem(36) >> 8, SLOT_PRINTING) << "side A's colour slot printing";
      uint32_t ulMore = 9;
      ASSERT_EQ(g_PrintJobQueue.NextCopyOrRetire(&ulMore), 0);
      EXPECT_EQ(ulMore, s.more);
      EXPECT_EQ(pJob->usCopiesLeft, s.copiesLeft);
      if (s.more == 1) {
        EXPECT_EQ(pJob->usCopiesPrinted, s.copiesPrinted);
        EXPECT_EQ(GetStatusItem(33), s.copiesLeft);
        EXPECT_EQ(GetStatusItem(34), s.copiesPrinted);
        EXPECT_EQ(pJob->ucPendingMask, pJob->ucExpectedMask) << "re-armed";
        EXPECT_EQ(GetStatusItem(36), 0x10u + (SLOT_RECEIVED << 8)) << "unit L, colour slot received again";
      }
    }
    // The retired record is the free list's last, appended by ReturnToFreeList.
    PrintJobRecord* pLast = nullptr;
    ASSERT_EQ(g_PrintJobQueue.GetLastJob(PRINT_JOB_LIST_FREE, &pLast), 0);
    EXPECT_EQ(pLast, pJob);
    EXPECT_EQ(ActiveJobs(), 0u);
    EXPECT_EQ(ReadyJobs(), 0u);
    // Retirement gives back the two colour buffers the job held, taking the free count from 1 to
    // 3.
    EXPECT_EQ(FreeBuffers(BUF_POOL_COLOUR), 3u);
    EXPECT_EQ(JobStatusItems(), (std::array<uint32_t, 10>{})) << "no job left to report";
    PrintJobRecord* pFound = nullptr;
    ASSERT_EQ(g_PrintJobQueue.FindJobById(static_cast<uint8_t>(pJob->ulJobId), &pFound), 0);
    EXPECT_EQ(pFound, pJob) << "a retired record is still found";
    uint32_t ulMore = 9;
    // With no head job the call fails before writing ulMore, so the 9 stays.
    EXPECT_EQ(g_PrintJobQueue.NextCopyOrRetire(&ulMore), -1) << "no head job";
    EXPECT_EQ(ulMore, 9u);
  }, Ms(5000));
}

// A host job with an SP picture takes a buffer of the one-bit pool; its
// retirement gives it back there, so SP jobs keep being taken however many
// have been printed.
TEST_F(ControlTest, AnSpJobsBufferGoesBackToTheOneBitPool) {
  InApp([] {
    LoadMedia(RIBBON_SIZE_8X10, RIBBON_SIZE_8X10);
    const uint32_t ulFreeSp = FreeBuffers(BUF_POOL_ONE_BIT);
    const uint32_t ulFreeColour = FreeBuffers(BUF_POOL_COLOUR);
    ASSERT_GE(ulFreeSp, 1u);
    // Running two jobs past the free count shows each SP buffer is taken again after its job
    // retires.
    for (uint32_t ulJob = 0; ulJob < ulFreeSp + 2; ++ulJob) {
      HostSetup setup;
      setup.ucMask = SLOT_COLOR_A | SLOT_SP_A;
      setup.ucFirstSide = SIDE_A;
      ASSERT_EQ(SetUpHostJob(setup), 0) << "job " << ulJob;
      SetImageBlock(2464, 3024);
      ASSERT_EQ(ReceiveImage(0, IMAGE_HOST, &g_PrintSize8x10), 0) << "job " << ulJob;
      // The fill-in sits between colour A and SP A in the order, so it is attached second.
      ASSERT_EQ(ReceiveImage(0, IMAGE_BLANK_FILL_IN, &g_PrintSize8x10), 0) << "job " << ulJob;
      ASSERT_EQ(ReceiveImage(1, IMAGE_HOST, &g_PrintSize8x10), 0) << "SP picture of job " << ulJob;
      ASSERT_EQ(g_PrintJobQueue.CompleteJob(), 0);
      // Exactly one one-bit buffer is in use while the job waits to print.
      EXPECT_EQ(FreeBuffers(BUF_POOL_ONE_BIT), ulFreeSp - 1) << "job " << ulJob;
      uint32_t ulMore = 9;
      ASSERT_EQ(g_PrintJobQueue.NextCopyOrRetire(&ulMore), 0);
      EXPECT_EQ(ulMore, 0u);
      EXPECT_EQ(FreeBuffers(BUF_POOL_ONE_BIT), ulFreeSp) << "job " << ulJob;
      EXPECT_EQ(FreeBuffers(BUF_POOL_COLOUR), ulFreeColour) << "job " << ulJob;
    }
  }, Ms(5000));
}

TEST_F(ControlTest, The34thJobAndASetUpWhileAJobReceivesAreRefusedAndChangeNothing) {
  static constexpr uint32_t kPoolRecords = 33;  // the records of the queue's pool
  InApp([] {
    // Made without completing, so it stays the receiving job.
    ASSERT_NE(MakeInternalJob(1, 1, &g_PrintSize8x10, false), nullptr);
    const PrintJobRecord* pReceiving = ReceivingJob();
    TakeNotifications();
    const auto items = JobStatusItems();
    // Both an internal create and a host set-up are refused while a job receives, and neither
    // changes the queue or its status.
    EXPECT_EQ(g_PrintJobQueue.CreateJob(1, 1, 1), -1);
    EXPECT_EQ(SetUpHostJob({}), -1);
    EXPECT_EQ(ReceivingJob(), pReceiving);
    EXPECT_EQ(ActiveJobs(), 1u);
    EXPECT_EQ(JobStatusItems(), items);
    g_PrintJobQueue.CompleteJob();
    // Fills the rest of the pool, completing each job so the next can be created.
    for (uint32_t i = 1; i < kPoolRecords; ++i) {
      ASSERT_EQ(g_PrintJobQueue.CreateJob(1, 1, 1), 0) << i;
      ASSERT_EQ(g_PrintJobQueue.CompleteJob(), 0);
    }
    TakeNotifications();
    EXPECT_EQ(ActiveJobs(), kPoolRecords);
    PrintJobRecord* pFree = nullptr;
    EXPECT_EQ(g_PrintJobQueue.GetJob(PRINT_JOB_LIST_FREE, &pFree), -1);
    const auto fullItems = JobStatusItems();
    // With the free list empty, the 34th create fails and leaves the counts, the receiving job and
    // the status alone.
    EXPECT_EQ(g_PrintJobQueue.CreateJob(1, 1, 1), -1);
    EXPECT_EQ(ActiveJobs(), kPoolRecords);
    EXPECT_EQ(ReceivingJob(), nullptr);
    EXPECT_EQ(JobStatusItems(), fullItems);
    EXPECT_EQ(g_PrintJobQueue.CompleteJob(), -1) << "nothing receiving";
    EXPECT_EQ(ReadyJobs(), kPoolRecords);
  }, Ms(10000));
}

TEST_F(ControlTest, GetJobOfTheReceivingListWithoutOnePublishesTheJobStatusAndFails) {
  InApp([] {
    PrintJobRecord* pHead = MakeInternalJob(2, 1);
    ASSERT_NE(pHead, nullptr);
    // Items 32 and 35 are zeroed so the publish inside GetJob can be seen refilling them with the
    // head's id and copies.
    SetStatusItem(32, 0, 0);
    SetStatusItem(35, 0, 0);
    TakeNotifications();
    PrintJobRecord* pJob = pHead;
    EXPECT_EQ(g_PrintJobQueue.GetJob(PRINT_JOB_LIST_RECEIVING, &pJob), -1);
    // The failed lookup writes nullptr.
    EXPECT_EQ(pJob, nullptr);
    EXPECT_EQ(GetStatusItem(32), pHead->ulJobId);
    EXPECT_EQ(GetStatusItem(35), 2u);
    // Exactly one notification, from GetJob's publish.
    EXPECT_EQ(TakeNotifications(), 1u);
  });
}

TEST_F(ControlTest, TheJobStatusShowsTheFirstTwoJobsWithOneNotification) {
  InApp([] {
    g_ParamRibbonStatus.SetValueNoSave(1);  // every side on unit L
    PrintJobRecord* pHead = MakeInternalJob(2, 0);
    ASSERT_NE(pHead, nullptr);
    PrintJobRecord* pSecond = MakeInternalJob(4, 1, &g_PrintSize8x10, false);
    ASSERT_NE(pSecond, nullptr);
    TakeNotifications();
    PublishJobStatus(&g_PrintJobQueue);
    EXPECT_EQ(TakeNotifications(), 1u);
    // Items 32 to 35 hold the head's id, copies left, copies printed and copies, and 36 and 37 its
    // sides A and B. Items 38 and 39 hold the second job's id and copies, and 40 and 41 its sides.
    const std::array<uint32_t, 10> expected = {
        pHead->ulJobId, 2, 0, 2,
        0x10u + (SLOT_RECEIVED << 8),  // A: unit L, colour received
        0x10u + (SLOT_RECEIVED << 8),  // B
        pSecond->ulJobId, 4,
        0,                             // A: not printed
        0x10u + (SLOT_EXPECTED << 8),  // B: unit L, colour expected
    };
    EXPECT_EQ(JobStatusItems(), expected);

    // Every field its own value: each lands in its own item and nibble.
    pHead->ulJobId = 0x3C7;
    pHead->usCopiesLeft = 5;
    pHead->usCopiesPrinted = 6;
    pHead->usCopies = 11;
    pHead->resolved.ulUnitA = 1;
    pHead->resolved.ulUnitB = 2;
    pHead->slotColorA.usSlotState = 4;
    pHead->slotSpA.usSlotState = 2;
    pHead->slotColorB.usSlotState = 1;
    pHead->slotSpB.usSlotState = 3;
    pSecond->ulJobId = 0x2B4;
    pSecond->usCopies = 9;
    pSecond->resolved.ulUnitA = 2;
    pSecond->resolved.ulUnitB = 1;
    pSecond->slotColorA.usSlotState = 3;
    pSecond->slotSpA.usSlotState = 1;
    pSecond->slotColorB.usSlotState = 2;
    pSecond->slotSpB.usSlotState = 4;
    PublishJobStatus(&g_PrintJobQueue);
    EXPECT_EQ(TakeNotifications(), 1u);
    // Side words pack the unit at bits 4-7, the colour state at 8-11 and the SP state at 12-15:
    // unit 1, colour 4 and SP 2 give 0x10 + 0x400 + 0x2000 = 0x2410. Ids show only their low byte,
    // so 0x3C7 appears as 0xC7.
    const std::array<uint32_t, 10> distinct = {
        0xC7, 5, 6, 11,  // id's low byte, copies left, printed, copies
        0x2410,          // A: unit 1, colour state 4, SP state 2
        0x3120,          // B: unit 2, colour 1, SP 3
        0xB4, 9,         // second job: id's low byte, copies
        0x1320,          // A: unit 2, colour 3, SP 1
        0x4210,          // B: unit 1, colour 2, SP 4
    };
    EXPECT_EQ(JobStatusItems(), distinct);
  });
}

// One step: make a job with the given side mode, or use 9 to count a copy of the head, then check
// the LED state.
struct LedStep {
  const char* name;
  uint32_t sideMode;  // of a job made, or 9 to retire the head
  bool on;
};

TEST_F(ControlTest, TheReadyLedGoesOffWhenEveryColourBufferHoldsDataAndOnAtRetirement) {
  // Side mode 0 takes two of the three colour buffers and mode 1 the third. The LED stays on until
  // all three hold data, goes off then, and comes back on when the head retires and frees its
  // buffers.
  const LedStep steps[] = {
      {"two of three buffers received", 0, true},
      {"the third received", 1, false},
      {"a job retires", 9, true},
  };
  InApp([&] {
    g_LedReady.On();
    for (const LedStep& s : steps) {
      if (s.sideMode == 9) {
        uint32_t ulMore = 0;
        // The head has one copy, so this count retires it.
        g_PrintJobQueue.NextCopyOrRetire(&ulMore);
      } else {
        ASSERT_NE(MakeInternalJob(1, s.sideMode), nullptr) << s.name;
      }
      EXPECT_EQ(ReadyLedOn(), s.on) << s.name;
    }
  });
}

TEST_F(ControlTest, LookupsOfWhatTheJobDoesNotHoldFailAndLeaveTheirOutputs) {
  InApp([] {
    PrintJobRecord* pJob = MakeInternalJob(1, 0);
    ASSERT_NE(pJob, nullptr);
    // Preloaded so each failed lookup can be seen to leave it.
    ImageSlot* pSlot = &pJob->slotSpB;
    // 0, the two-bit mix 3 and 16 name no slot.
    for (uint32_t ulCode : {0u, 3u, 16u}) {
      EXPECT_EQ(g_PrintJobQueue.GetImageSlot(pJob, ulCode, &pSlot), -1) << ulCode;
      EXPECT_EQ(pSlot, &pJob->slotSpB);
    }
    // Mode 1 fails once the attach index has reached the slot count, and mode 4 is no mode.
    EXPECT_EQ(g_PrintJobQueue.GetOrderedSlot(pJob, &pSlot, 1), -1) << "every slot attached";
    EXPECT_EQ(g_PrintJobQueue.GetOrderedSlot(pJob, &pSlot, 4), -1);
    EXPECT_EQ(pSlot, &pJob->slotSpB);
    uint32_t ulValue = 77;
    EXPECT_EQ(g_PrintJobQueue.GetCutPosition(pJob, 10, &ulValue), -1);
    EXPECT_EQ(ulValue, 77u);
    PrintJobRecord* pOut = pJob;
    EXPECT_EQ(g_PrintJobQueue.FindJobById(0, &pOut), -1) << "no job has id 0, not even an unused record";
    EXPECT_EQ(g_PrintJobQueue.FindJobById(99, &pOut), -1);
    EXPECT_EQ(g_PrintJobQueue.GetLastJob(PRINT_JOB_LIST_RECEIVING, &pOut), -1);
    EXPECT_EQ(g_PrintJobQueue.GetNthActiveJob(0, &pOut), -1);
    EXPECT_EQ(g_PrintJobQueue.GetNthActiveJob(2, &pOut), -1);
    EXPECT_EQ(pOut, pJob);
    // Slot code 3 has no unit, and the output keeps 77.
    EXPECT_EQ(g_PrintJobQueue.SlotCodeToUnit(3, &ulValue), -1);
    EXPECT_EQ(ulValue, 77u);
    // Side index 2 is out of range, this job expects no SP A slot, and its colour B slot is
    // complete.
    EXPECT_EQ(g_PrintJobQueue.IsColorSlotExpected(pJob, 2), -1);
    EXPECT_EQ(g_PrintJobQueue.IsSpSlotExpected(pJob, 0), -1);
    EXPECT_EQ(g_PrintJobQueue.IsColorSlotComplete(pJob, 1), 0);
    // The cutter lead-in of the plane's print size.
    EXPECT_EQ(g_PrintJobQueue.GetCutterLeadLines(&ulValue), 0);
    EXPECT_EQ(ulValue, 84u);
    EXPECT_EQ(g_pCurPrintSize, &g_PrintSize8x12);
  });
}

struct PrintableCase {
  const char* name;
  bool receivingWithImage;  // a receiving job with an attached image
  bool ready;               // a complete job ahead of it
  bool pendingTaken;        // the complete job's pictures already started
  // HasPrintableImage's expected answer.
  uint32_t flag;
};

TEST_F(ControlTest, APrintableImageIsOneBothPendingAndReceived) {
  const PrintableCase cases[] = {
      {"no job", false, false, false, 0},
      {"a receiving job with an image attached", true, false, false, 1},
      {"a ready job", false, true, false, 1},
      {"a ready job whose pictures all started", true, true, true, 0},
  };
  InApp([&] {
    for (const PrintableCase& c : cases) {
      // Each case starts from an empty queue.
      EmptyQueue();
      PrintJobRecord* pReady = c.ready ? MakeInternalJob(1, 1) : nullptr;
      // With pending cleared, every picture of the ready job counts as started.
      if (c.pendingTaken) pReady->ucPendingMask = 0;
      if (c.receivingWithImage) {
        ASSERT_NE(MakeInternalJob(1, 1, &g_PrintSize8x10, false), nullptr);
        ASSERT_EQ(ReceiveImage(0, IMAGE_INTERNAL, &g_PrintSize8x10, false), 0);
      }
      uint32_t ulFlag = 9;
      // In the last case the ready job decides: with ready jobs present only the current job is
      // checked, so the receiving job's attached image does not count.
      EXPECT_EQ(g_PrintJobQueue.HasPrintableImage(&ulFlag), 0);
      EXPECT_EQ(ulFlag, c.flag) << c.name;
    }
  });
}

TEST_F(ControlTest, SlotsOfAJobAreMadeAsLongAsItsLongestPicture) {
  InApp([] {
    LoadMedia(RIBBON_SIZE_8X10, RIBBON_SIZE_8X10);
    HostSetup setup;
    setup.ucMask = SLOT_COLOR_A | SLOT_COLOR_B;
    setup.ucFirstSide = SIDE_A;
    ASSERT_EQ(SetUpHostJob(setup), 0);
    PrintJobRecord* pJob = ReceivingJob();
    // Colour A is 1808 lines and colour B 1208, so B is 600 lines shorter.
    SetImageBlock(2464, 1808);
    ASSERT_EQ(ReceiveImage(0, IMAGE_HOST, &g_PrintSize8x10), 0);
    SetImageBlock(2464, 1208);
    ASSERT_EQ(ReceiveImage(0, IMAGE_HOST, &g_PrintSize8x10), 0);
    ASSERT_EQ(g_PrintJobQueue.CompleteJob(), 0);
    // Equalising pads the shorter slot with 600 extra rear dummy lines in each plane and raises
    // its colour and overcoat tails from 72 to 672; its print length stays.
    g_PrintJobQueue.EqualiseSlotLengths(pJob);
    const PrintSizeRecord& a = pJob->slotColorA.printParams;
    const PrintSizeRecord& b = pJob->slotColorB.printParams;
    for (uint32_t i = 0; i < PRINT_PLANES; ++i) {
      EXPECT_EQ(a.aulRearDummyLines[i], g_PrintSize8x10.aulRearDummyLines[i]) << i;
      EXPECT_EQ(b.aulRearDummyLines[i], g_PrintSize8x10.aulRearDummyLines[i] + 600) << i;
    }
    EXPECT_EQ(a.ulColourTailLines, 72u);
    EXPECT_EQ(b.ulColourTailLines, 672u);
    EXPECT_EQ(b.ulOvercoatTailLines, 672u);
    EXPECT_EQ(b.ulPrintLength, 1208u) << "the picture keeps its own length";
  });
}

TEST_F(ControlTest, TheFillInSideTakesThePrintSizeOfTheRealSideWhenTheJobCompletes) {
  InApp([] {
    LoadMedia(RIBBON_SIZE_8X10, RIBBON_SIZE_8X10);
    for (const uint8_t ucMask : {SLOT_COLOR_A, SLOT_SP_A}) {
      HostSetup setup;
      setup.ucMask = ucMask;
      setup.ucFirstSide = SIDE_A;
      ASSERT_EQ(SetUpHostJob(setup), 0);
      PrintJobRecord* pJob = ReceivingJob();
      const bool bColour = ucMask == SLOT_COLOR_A;
      // The fill-in is colour B behind a colour A picture, or colour A ahead of an SP A picture,
      // matching the slot order.
      ImageSlot& fillIn = bColour ? pJob->slotColorB : pJob->slotColorA;
      if (!bColour) {
        // For an SP-only side the blank colour fill-in comes first in the order.
        ASSERT_EQ(ReceiveImage(0, IMAGE_BLANK_FILL_IN, &g_PrintSize8x10), 0);
      }
      SetImageBlock(2464, 2408);
      ASSERT_EQ(ReceiveImage(bColour ? 0 : 1, IMAGE_HOST, &g_PrintSize8x10), 0);
      if (bColour) {
        ASSERT_EQ(ReceiveImage(0, IMAGE_BLANK_FILL_IN, &g_PrintSize8x10), 0);
      }
      ASSERT_EQ(g_PrintJobQueue.CompleteJob(), 0);
      // Without a colour picture of its own the job's print size stays.
      EXPECT_EQ(fillIn.printParams.ulPrintLength, bColour ? 2408u : 3024u) << +ucMask;
      EXPECT_EQ(fillIn.printParams.ulSizeId, PRINT_SIZE_ID_8X10) << +ucMask;
      EmptyQueue();
    }
  });
}

// Ribbon control type and the L and R type indexes, with the RAM curve number each picture must
// take.
struct CurveCase {
  const char* name;
  uint8_t controlType;
  uint32_t typeL;  // ribbon-type indexes
  uint32_t typeR;
  std::vector<uint32_t> curves;  // of colour A, SP A, colour B, SP B
};

TEST_F(ControlTest, EachPictureTakesTheToneCurveOfItsSlotUnitAndRibbonKind) {
  // Side A on unit R, side B on unit L.
  const CurveCase cases[] = {
      {"kind 1 ribbons", 1, 0, 1, {3, 1, 2, 4}},
      {"a four-panel ribbon in R", 1, 0, 2, {7, 5, 2, 4}},
      {"four-panel ribbons in both", 1, 3, 2, {7, 5, 6, 8}},
      {"mark-sensor ribbons", 0, 1, 0, {3, 1, 2, 4}},
  };
  // In the first row colour A on R takes curve 3, SP A 1, colour B on L 2 and SP B 4. Type 2 in R
  // moves side A to 7 and 5, type 3 in L moves side B to 6 and 8, and control type 0 with types 1
  // and 0 gives the first row's curves.
  InApp([&] {
    LoadMedia(RIBBON_SIZE_8X10, RIBBON_SIZE_8X10);
    // RAM curve n holds n in every entry.
    for (uint32_t n = 1; n <= TONE_CURVE_COUNT; ++n) {
      std::fill(CToneCurve::RamCurve(n), CToneCurve::RamCurve(n) + TONE_CURVE_ENTRIES, static_cast<uint16_t>(n));
    }
    for (const CurveCase& c : cases) {
      g_ucRibbonControlType = c.controlType;
      g_ulRibbonTypeIndexL = c.typeL;
      g_ulRibbonTypeIndexR = c.typeR;
      HostSetup setup;
      setup.ucMask = SLOT_CODES;
      setup.ucFirstSide = SIDE_A;
      setup.ucFinishOptions = (UNIT_R << 2) | (UNIT_L << 4);
      ASSERT_EQ(SetUpHostJob(setup), 0);
      PrintJobRecord* pJob = nullptr;
      g_PrintJobQueue.GetJob(0, &pJob);
      ASSERT_NE(pJob, nullptr);
      SetImageBlock(2464, 3024);
      // Colour and SP images alternate, as the attach order asks.
      for (uint32_t ulKind : {0u, 1u, 0u, 1u}) ASSERT_EQ(ReceiveImage(ulKind, IMAGE_HOST, &g_PrintSize8x10), 0);
      std::vector<uint32_t> curves;
      for (uint32_t i = 0; i < 4; ++i) {
        ImageSlot* pSlot = nullptr;
        // Slots are read in their attach order, so the curves line up with the case's list.
        ASSERT_EQ(g_PrintJobQueue.GetImageSlot(pJob, pJob->aucSlotOrder[i], &pSlot), 0);
        curves.push_back(pSlot->ausToneCurve[0]);
      }
      EXPECT_EQ(curves, c.curves) << c.name;
      EmptyQueue();
    }
  });
}

struct InternalImageCase {
  const char* name;
  int32_t matte;
  int32_t imprint;
  uint16_t overcoat;
  uint8_t firstText;
};

TEST_F(ControlTest, AnInternalImageTakesTheMatteSettingAndThePrintersImprintTexts) {
  const InternalImageCase cases[] = {
      {"glossy, no imprint", 0, 0, OVERCOAT_GLOSSY, 0},
      {"matte with the imprint", 1, 1, OVERCOAT_MATTE, 'M'},
  };
  InApp([&] {
    // The printer's own imprint texts and a host cut list, set up beforehand.
    g_ImprintTextItems[0][IMPRINT_TEXT_OFFSET_TEXT] = 'M';
    g_usCutList[0] = 500;
    for (const InternalImageCase& c : cases) {
      g_ParamMatteMode.SetValueNoSave(c.matte);
      g_ParamImprintText.SetValueNoSave(c.imprint);
      // Side mode 1 puts the picture on colour B.
      PrintJobRecord* pJob = MakeInternalJob(1, 1);
      ASSERT_NE(pJob, nullptr);
      const ImageSlot& slot = pJob->slotColorB;
      EXPECT_EQ(slot.usInternal, 1) << c.name;
      EXPECT_EQ(slot.usOvercoatKind, c.overcoat) << c.name;
      EXPECT_EQ(slot.aucTextItems[0][IMPRINT_TEXT_OFFSET_TEXT], c.firstText) << c.name;
      EXPECT_EQ(slot.ausCutList[0], 0) << c.name;
      EXPECT_EQ(pJob->ausCutPositions[1], 0) << "no size selected: no default cuts";
    }
    EXPECT_EQ(g_usCutList[0], 500) << "the host's pending cut list is not an internal image's";
  });
}

}  // namespace
}  // namespace controltest
