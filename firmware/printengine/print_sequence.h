// The print sequences: the print-job sequence of the current job and the
// sequences it runs per print-order row. Each takes the caller's check
// mask and returns 0 or the non-zero result of the step that failed.
#pragma once

#include <cstdint>

// Prints the current job to its end, clears EV_PRINT_JOB and may set
// EV_PAPER_END.
int32_t PrintJobSequence();

// One colour image of the current job on the selected unit (ulUnit: the
// image's side index, 0 A, 1 B): colour-sensor ribbons, and mark-sensor
// ribbons.
int32_t ColorPrintSequence(uint32_t ulUnit, uint32_t ulMask);
int32_t ColorPrintSequenceMarkSen(uint32_t ulUnit, uint32_t ulMask);
// The SP image of the side index in one pass.
int32_t SinglePassPrintSequence(uint32_t ulUnit, uint32_t ulMask);
