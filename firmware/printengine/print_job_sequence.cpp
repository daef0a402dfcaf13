// The print-job sequence, its print-order walk, the row dispatcher and the
// cancel handling between rows.
#include "firmware/printengine/print_job_sequence.h"

#include "firmware/control/app_startup.h"
#include "firmware/control/engine_variant.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/devices/print_log.h"
#include "firmware/devices/settings.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/printengine/cut_sequence.h"
#include "firmware/printengine/print_job_merge.h"
#include "firmware/printengine/print_job_queue.h"
#include "firmware/printengine/print_sequence_support.h"
#include "firmware/printengine/print_support.h"
#include "firmware/sequences/event_actions.h"
#include "firmware/sequences/path_change.h"
#include "firmware/sequences/sequence_words.h"

// The default mechanism calls in the order of the PrintJobCalls fields: colour print, its
// mark-sensor variant, single-pass print, sheet cut, path change, repositioning for a repeat, all
// mechanisms off, return to home.
constexpr PrintJobCalls g_kPrintJobCalls = {
    ColorPrintSequence, ColorPrintSequenceMarkSen, SinglePassPrintSequence, CutSheetSequence,
    ChangePathIfNeeded, RepositionForRepeat,       MechaAllOff,             RestoreMechaHome,
};
// The sequence reaches every mechanism step through this writable copy, so replacing one of its
// pointers redirects that step while the constant keeps the default set.
constinit PrintJobCalls g_PrintJobCalls = g_kPrintJobCalls;
// Filled by SetupPrintOrderStep for the current print-order row and read by PrintDispatch: which
// sequence runs, and on which side index.
constinit PrintDispatchBlock g_PrintDispatchBlock{};

namespace {

constexpr uint32_t kMask = SEQ_CHECK_HOST | SEQ_CHECK_COVERS;
// Set when the sequence starts and cleared at its end only when the run returns 0, so a failed run
// leaves it set.
constexpr int32_t kRollBackSet = 1;
constexpr int32_t kRollBackClear = 0;
constexpr int32_t kTrackPointWithoutCis = 80;

// An image of the job: its slot code, its unit flag, colour or SP, side.
struct ImageUnit {
  uint8_t ucSlot;
  uint32_t ulFlag;
  bool bColour;
  uint32_t ulSide;
};
// In slot order side A colour, A SP, B colour, B SP; the flag is the bit each image owns in the
// row mask that CollectPrintUnits builds.
constexpr ImageUnit kImageUnits[] = {
    {SLOT_COLOR_A, PRINT_UNIT_COLOR_A, true, 0},
    {SLOT_SP_A, PRINT_UNIT_SP_A, false, 0},
    {SLOT_COLOR_B, PRINT_UNIT_COLOR_B, true, 1},
    {SLOT_SP_B, PRINT_UNIT_SP_B, false, 1},
};

// A print-order row's kind: the unit flag it clears and the dispatch flag,
// by the row's side index.
struct OrderKind {
  uint32_t aulFlag[2];
  uint32_t ulDispatch;
  bool bBySide;  // the block's unit is the side index, else 0
};
// Indexed by the row's kind, so the two colour rows and the two SP rows share a flag pair and pick
// their bit by the row's side, not by which side comes first.
constexpr OrderKind kOrderKinds[] = {
    {{PRINT_UNIT_COLOR_A, PRINT_UNIT_COLOR_B}, PRINT_DISPATCH_COLOR, true},  // colour, first side
    {{PRINT_UNIT_COLOR_A, PRINT_UNIT_COLOR_B}, PRINT_DISPATCH_COLOR, true},  // colour, second side
    {{PRINT_UNIT_SP_A, PRINT_UNIT_SP_B}, PRINT_DISPATCH_SP, true},           // SP, first side
    {{PRINT_UNIT_SP_A, PRINT_UNIT_SP_B}, PRINT_DISPATCH_SP, true},           // SP, second side
    {{PRINT_UNIT_FINISH, PRINT_UNIT_FINISH}, PRINT_DISPATCH_FINISH, false},  // finish
};
// Ties the table to the row count, which SetupPrintOrderStep also uses as the bound on a kind.
static_assert(sizeof kOrderKinds / sizeof kOrderKinds[0] == PRINT_ORDER_ROWS);

// The side index of a row's side: 0 for side A, 1 for any other.
uint32_t SideIndexOf(uint32_t ulSide) { return ulSide == SIDE_A ? 0u : 1u; }

// The unit flag of the image kind the row prints (0 for the finish).
uint32_t ImageFlagOfRow(uint32_t ulIndex) {
  uint32_t ulKind = 0, ulSide = 0, ulUnit = 0;
  // A row beyond the order counts like the finish: no image to wait for.
  if (g_PrintJobQueue.GetPrintOrderEntry(ulIndex, &ulKind, &ulSide, &ulUnit) != 0) return 0;
  if (ulKind >= ORDER_FINISH) return 0;
  return kOrderKinds[ulKind].aulFlag[SideIndexOf(ulSide)];
}

// Moves the print order past the image rows whose flag is clear, up to the
// job's finish row: the images a cancel dropped are not waited for, and
// those still wanted print.
void SkipDroppedRows(const PrintJobRecord* pJob, uint32_t ulFlags) {
  uint32_t ulIndex = 0;
  g_PrintJobQueue.GetPrintOrderIndex(&ulIndex);
  // The finish row has flag 0 and never stops the walk; the job's last order row bounds it
  // instead. Example: index 2, the SP rows 2 and 3 both dropped, last row 4: the index ends at 4
  // and the cut follows; with row 3's flag still set it stops at 3.
  while (ulIndex < pJob->ulLastOrderRow) {
    const uint32_t ulFlag = ImageFlagOfRow(ulIndex);
    if (ulFlag != 0 && (ulFlags & ulFlag) != 0) break;
    ++ulIndex;
  }
  g_PrintJobQueue.SetPrintOrderIndex(ulIndex);
}

bool ImageComplete(const PrintJobRecord* pJob, const ImageUnit& image) {
  return (image.bColour ? g_PrintJobQueue.IsColorSlotComplete(pJob, image.ulSide)
                        : g_PrintJobQueue.IsSpSlotComplete(pJob, image.ulSide)) == 0;
}

// A failed read of the error counts as not set.
bool ErrorSet(uint32_t ulIndex) {
  uint32_t ulSet = 0;
  g_ErrorMng.IsErrorSet(ulIndex, &ulSet);
  return ulSet != 0;
}

}  // namespace

// The rows one copy still has to print: the finish bit always, plus the bit of every image the
// current job expects. SetupPrintOrderStep clears one bit per row, and the copy ends when none is
// left; starting from the finish bit keeps the mask non-zero until the cut is dispatched, even
// when every image was dropped.
int32_t CollectPrintUnits(uint32_t* pulFlags) {
  PrintJobRecord* pJob = nullptr;
  const int32_t lResult = g_PrintJobQueue.GetCurrentJob(&pJob);
  if (lResult != 0) return lResult;
  uint32_t ulFlags = PRINT_UNIT_FINISH;
  for (const ImageUnit& image : kImageUnits) {
    const int32_t lExpected = image.bColour ? g_PrintJobQueue.IsColorSlotExpected(pJob, image.ulSide)
                                            : g_PrintJobQueue.IsSpSlotExpected(pJob, image.ulSide);
    if (lExpected == 0) ulFlags |= image.ulFlag;
  }
  *pulFlags = ulFlags;
  return 0;
}

int32_t SetupPrintOrderStep(uint32_t* pulFlags, uint32_t* pulOrderIndex, int32_t* plEnd) {
  // An empty mask ends the copy; the index out-parameter is then 0 rather than the order's index.
  if (*pulFlags == 0) {
    *plEnd = -1;
    *pulOrderIndex = 0;
    return 0;
  }
  *plEnd = 0;
  // The index is not advanced here; the print sequences move the order one row at a time.
  g_PrintJobQueue.GetPrintOrderIndex(pulOrderIndex);
  uint32_t ulKind = 0, ulSide = 0, ulUnit = 0;
  g_PrintJobQueue.GetPrintOrderEntry(*pulOrderIndex, &ulKind, &ulSide, &ulUnit);
  // A kind outside the table is refused before it could index kOrderKinds; the mask is then left
  // as it was.
  if (ulKind >= PRINT_ORDER_ROWS) return -1;
  const OrderKind& kind = kOrderKinds[ulKind];
  const uint32_t ulSideIndex = SideIndexOf(ulSide);
  *pulFlags &= ~kind.aulFlag[ulSideIndex];
  g_PrintDispatchBlock.ulFlag = kind.ulDispatch;
  // Image rows pass their side index (0 A, 1 B) to the print sequence; the finish row passes 0.
  g_PrintDispatchBlock.ulUnit = kind.bBySide ? ulSideIndex : 0u;
  return 0;
}

// Runs each sequence whose bit the block's flag carries, in the order colour, SP, finish, and
// stops at the first that fails, returning its result.
int32_t PrintDispatch(const PrintDispatchBlock& block, uint32_t ulMask) {
  int32_t lResult = 0;
  if ((block.ulFlag & PRINT_DISPATCH_COLOR) != 0) {
    lResult = RecordPrintUnit();
    // After RecordPrintUnit, a repeat count of 2 sets the repeat state, restarts the count and
    // repositions the mechanism before this colour print; a failed repositioning returns at once
    // without printing.
    if (lResult == 0 && g_ulUnitRepeatCount == 2) {
      g_ulRepeatState = 1;
      g_ulUnitRepeatCount = 0;
      lResult = g_PrintJobCalls.pfnRepositionForRepeat(ulMask);
      if (lResult != 0) return lResult;
    }
    if (lResult == 0) {
      // A ribbon control type other than 0 takes the plain colour sequence, 0 the mark-sensor one.
      lResult = g_ucRibbonControlType != 0 ? g_PrintJobCalls.pfnColorPrint(block.ulUnit, ulMask)
                                           : g_PrintJobCalls.pfnColorPrintMarkSen(block.ulUnit, ulMask);
    }
  }
  if (lResult == 0 && (block.ulFlag & PRINT_DISPATCH_SP) != 0) {
    lResult = RecordPrintUnit();
    if (lResult == 0) lResult = g_PrintJobCalls.pfnSinglePassPrint(block.ulUnit, ulMask);
  }
  if (lResult == 0 && (block.ulFlag & PRINT_DISPATCH_FINISH) != 0) lResult = g_PrintJobCalls.pfnCutSheet(ulMask);
  return lResult;
}

// Takes up the current job's cancel requests between rows: each request bit moves to the high byte
// (bit b to b + 8), so it counts as taken and is not acted on twice. Does nothing once the copy
// has ended or without a current job; returns 0 in every case.
int32_t HandleCancelRequest(uint32_t* pulFlags) {
  PrintJobRecord* pJob = nullptr;
  if (*pulFlags == 0 || g_PrintJobQueue.GetCurrentJob(&pJob) != 0) return 0;
  if ((pJob->usCancelRequest & CANCEL_AFTER_SHEET) != 0) {
    // The sheet completes; the copy's accounting then retires the job.
    pJob->usCancelRequest = static_cast<uint16_t>((pJob->usCancelRequest & ~CANCEL_AFTER_SHEET) | (CANCEL_AFTER_SHEET << 8));
  }
  // After the row: only the finish bit stays, and the order jumps to the job's last row so the
  // next pass dispatches the cut.
  if ((pJob->usCancelRequest & CANCEL_AFTER_ROW) != 0) {
    pJob->usCancelRequest = static_cast<uint16_t>((pJob->usCancelRequest & ~CANCEL_AFTER_ROW) | (CANCEL_AFTER_ROW << 8));
    *pulFlags = PRINT_UNIT_FINISH;
    g_PrintJobQueue.SetPrintOrderIndex(pJob->ulLastOrderRow);
  }
  if ((pJob->usCancelRequest & CANCEL_INCOMPLETE_ROWS) != 0) {
    pJob->usCancelRequest =
        static_cast<uint16_t>((pJob->usCancelRequest & ~CANCEL_INCOMPLETE_ROWS) | (CANCEL_INCOMPLETE_ROWS << 8));
    // Only images whose slots are complete keep their bits; incomplete ones are no longer waited
    // for.
    for (const ImageUnit& image : kImageUnits) {
      if (!ImageComplete(pJob, image)) *pulFlags &= ~image.ulFlag;
    }
  }
  // A job whose incomplete images were dropped goes on with the complete
  // ones still to print, then its finish: the rows in between are passed
  // over after every row, since the sequences advance the order one row
  // at a time.
  if ((pJob->usCancelRequest & (CANCEL_INCOMPLETE_ROWS << 8)) != 0) SkipDroppedRows(pJob, *pulFlags);
  return 0;
}

// Prints the current job copy by copy: each copy's order is built from its assignment, then every
// row gets its path change, dispatch and cancel check until the mask is empty. Between copies
// multi-up mode may merge jobs; a ribbon-empty error on either unit, or no printable image, ends
// the run.
int32_t PrintJobSequence() {
  g_PrintDispatchBlock.ulUnit = 0;
  g_ulRepeatState = 0;
  g_ulUnitRepeatCount = 0;
  g_ulPrevOrderCode = 0;
  g_ulCurOrderCode = 0;
  PrintJobRecord* pJob = nullptr;
  uint32_t ulFlags = 0, ulOrderIndex = 0;
  const int32_t lResult = RunSteps(0, SEQ_STEP_ERROR, kMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case 0:
        s.lResult = g_ParamRollBackFlag.SetValue(kRollBackSet);
        return 50;
      case 50:
        if (SettingValue(g_ParamCisSW) == 0) {
          s.lResult = g_ParamTrackPointA.SetValue(kTrackPointWithoutCis);
          if (s.lResult == 0) s.lResult = g_ParamTrackPointB.SetValue(kTrackPointWithoutCis);
        }
        return 100;
      case 100: {
        pJob = nullptr;
        uint32_t ulPrintable = 0;
        if (g_PrintJobQueue.GetCurrentJob(&pJob) == 0) {
          // The job is held as printing, and every expected slot becomes pending again for this
          // copy.
          pJob->ucPrinting = 1;
          pJob->ucPendingMask = pJob->ucExpectedMask;
          g_PrintJobQueue.HasPrintableImage(&ulPrintable);
        }
        // Without a current job, or with no slot both pending and received, the run ends through
        // step 1000.
        return ulPrintable != 0 ? 200u : 1000u;
      }
      case 200: {
        s.lResult = CollectPrintUnits(&ulFlags);
        uint32_t ulPrinted = 0, ulFirstSide = 0, ulUnitA = 0, ulUnitB = 0;
        if (s.lResult == 0) s.lResult = g_PrintJobQueue.GetPrintedCount(pJob, &ulPrinted);
        if (s.lResult == 0) {
          // The copy being started follows those already printed, so copy 1 takes the odd
          // assignment and copy 2 the even.
          s.lResult = g_PrintJobQueue.GetCopyAssignment(pJob, ulPrinted + 1, &ulFirstSide, &ulUnitA, &ulUnitB);
        }
        if (s.lResult == 0) s.lResult = g_PrintJobQueue.BuildPrintOrder(pJob, ulFirstSide, ulUnitA, ulUnitB);
        return 250;
      }
      case 250:
        s.lResult = CountUnitRepeat();
        return 300;
      case 300: {
        int32_t lEnd = 0;
        s.lResult = SetupPrintOrderStep(&ulFlags, &ulOrderIndex, &lEnd);
        return lEnd != 0 ? 310u : 400u;
      }
      case 310:
        return g_ulPrintMode == PRINT_MODE_MULTI_UP ? 320u : 350u;
      case 320: {
        uint32_t ulSelector = 0;
        s.lResult = g_PrintJobQueue.TryMergeJobs(&ulSelector, MERGE_FROM_PRINT_SEQUENCE);
        // Selector 0 means no merge took place and the run ends; otherwise the merged sheet starts
        // again at step 100.
        return ulSelector != 0 ? 350u : 1000u;
      }
      case 350:
        return ErrorSet(seqerr::kRibbonEmptyL) || ErrorSet(seqerr::kRibbonEmptyR) ? 1000u : 100u;
      case 400: {
        uint32_t ulChanged = 0;
        s.lResult = g_PrintJobCalls.pfnChangePath(ulOrderIndex, 0, &ulChanged, kMask);
        return 600;
      }
      case 600:
        s.lResult = PrintDispatch(g_PrintDispatchBlock, kMask);
        return 700;
      case 700:
        s.lResult = HandleCancelRequest(&ulFlags);
        return 800;
      case 800:
        // A paper end after a row stops the run through the error step; otherwise the next row is
        // set up.
        return IsEventPending(EV_PAPER_END) ? SEQ_STEP_ERROR : 300u;
      case 1000:
        // Without an end-of-job handler the result is -1.
        s.lResult = g_pfnEndOfJob != nullptr ? g_pfnEndOfJob(kMask) : -1;
        g_PrintJobCalls.pfnMechaAllOff();
        return SEQ_STEP_END;
      case SEQ_STEP_ERROR:
        g_PrintJobCalls.pfnMechaAllOff();
        g_PrintJobCalls.pfnRestoreMechaHome();
        // After an error, the units awaiting a ribbon check are counted as printed.
        g_ulUnitsPrinted |= g_ulRibbonCheckPending;
        return SEQ_STEP_END;
      case SEQ_STEP_END: {
        g_ulPathChanged = 0;
        // A job ended with a cancel request leaves now, once, if it is
        // still the one printing.
        PrintJobRecord* pCurrent = nullptr;
        if (pJob != nullptr && pJob->usCancelRequest != 0 && g_PrintJobQueue.GetCurrentJob(&pCurrent) == 0 &&
            pCurrent == pJob) {
          uint32_t ulMore = 0;
          // CopyPrinted accounts the sheet, and in multi-up mode also takes the jobs with a cancel
          // request off the queue.
          g_PrintJobQueue.CopyPrinted(&ulMore);
        }
        return SEQ_STEP_END;
      }
      default:
        s.lResult = -1;
        return SEQ_STEP_ERROR;
    }
  });
  // The flags must fall first: DropCancelledJobs removes the jobs whose requests no sequence took
  // up once the run's printing flags are cleared.
  g_PrintJobQueue.ClearPrintingFlags();
  // A cancel that came after the end step's look is not lost.
  g_PrintJobQueue.DropCancelledJobs();
  PrintJobRecord* pHead = nullptr;
  // The new head's printed and received slots go back to received so the next run can print them,
  // and the host sees the changed queue.
  if (g_PrintJobQueue.GetJob(PRINT_JOB_LIST_ACTIVE, &pHead) == 0 && pHead != nullptr) {
    g_PrintJobQueue.RearmSlots(pHead);
    PublishJobStatus(&g_PrintJobQueue);
  }
  if (lResult == 0) g_ParamRollBackFlag.SetValue(kRollBackClear);
  g_pCurEventMng->ClearEvent(EV_PRINT_JOB);
  uint32_t ulPending = 0;
  if (g_PrintLog.IsPending(&ulPending) == 0 && ulPending != 0) g_PrintLog.Append();
  return lResult;
}
