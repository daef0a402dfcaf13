// The print-job sequence: the handler of the print event, which prints
// every sheet whose image data are at hand, job after job. Per sheet it
// takes the print order of the current copy from the queue, walks it row
// by row (a path change where the row needs one, then the row's colour,
// single-pass or finish sequence through the dispatcher), serves cancel
// requests between rows, and when nothing printable is left parks the
// paper through the engine variant's end-of-job sequence and switches the
// mechanism off. Application task only, inside the ready state's dispatch.
#pragma once

#include <cstdint>

#include "firmware/printengine/print_sequence.h"

// The unit flags: a set bit is an entry the sheet still needs.
enum PrintUnitFlag : uint32_t {
  PRINT_UNIT_FINISH = 1,
  PRINT_UNIT_SP_B = 2,
  PRINT_UNIT_COLOR_B = 4,
  PRINT_UNIT_SP_A = 8,
  PRINT_UNIT_COLOR_A = 16,
};

// The dispatcher's flags.
enum PrintDispatchFlag : uint32_t {
  PRINT_DISPATCH_FINISH = 1,
  PRINT_DISPATCH_SP = 2,
  PRINT_DISPATCH_COLOR = 4,
};

// The row being dispatched: its side index (0 A, 1 B; the unit argument of
// the colour and single-pass sequences) and its dispatch flag.
struct PrintDispatchBlock {
  uint32_t ulUnit;
  uint32_t ulFlag;
};
extern PrintDispatchBlock g_PrintDispatchBlock;

// The sequences the print-job sequence runs. The machine's build keeps the
// real ones; a unit test may put recording doubles in for one test.
struct PrintJobCalls {
  int32_t (*pfnColorPrint)(uint32_t ulUnit, uint32_t ulMask);
  int32_t (*pfnColorPrintMarkSen)(uint32_t ulUnit, uint32_t ulMask);
  int32_t (*pfnSinglePassPrint)(uint32_t ulUnit, uint32_t ulMask);
  int32_t (*pfnCutSheet)(uint32_t ulMask);
  int32_t (*pfnChangePath)(uint32_t ulEntryIndex, uint32_t ulIdle, uint32_t* pulChanged, uint32_t ulMask);
  int32_t (*pfnRepositionForRepeat)(uint32_t ulMask);
  int32_t (*pfnMechaAllOff)();
  int32_t (*pfnRestoreMechaHome)();
};
extern const PrintJobCalls g_kPrintJobCalls;  // the real sequences
extern PrintJobCalls g_PrintJobCalls;         // the ones called

// The unit flags of the current job's expected images, the finish always:
// the current-job look-up's result (-1: no job, flags untouched).
int32_t CollectPrintUnits(uint32_t* pulFlags);
// The row at the queue's print-order index: its flag cleared and
// g_PrintDispatchBlock filled; *plEnd 0. With no flag left: *plEnd -1,
// index 0, nothing else. -1 for a row of an unknown kind.
int32_t SetupPrintOrderStep(uint32_t* pulFlags, uint32_t* pulOrderIndex, int32_t* plEnd);
// Runs the block's colour, single-pass or finish sequence: 0 or the first
// failure.
int32_t PrintDispatch(const PrintDispatchBlock& block, uint32_t ulMask);
// Acts on the current job's cancel requests after a row: after the sheet
// (nothing more here), after the row (the finish next), the incomplete
// images of a job still receiving (skipped). Returns 0.
int32_t HandleCancelRequest(uint32_t* pulFlags);
