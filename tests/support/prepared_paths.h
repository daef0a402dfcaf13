// Jobs printed without the path preparation, on the path at hand (unit
// L's, where the sample printer's paper is threaded). Tests of the job
// queue, the printer states and the test prints, which look past the
// preparation and expect their sheets from unit L, let it succeed at once;
// the real preparation and path change run in paper_path_units_test.
#pragma once

#include <cstdint>

#include "firmware/control/engine_variant.h"
#include "firmware/printengine/print_job_sequence.h"

namespace testsupport {

// Call after the start-up, which installs the engine variant's hook.
inline void PrepareJobsAtOnce() {
  g_pfnPreparePath = [](uint32_t) { return int32_t{0}; };
}

// The same for the print-job sequence's path change before each row: the
// rows print on the path at hand (unit L's). Call after the start-up.
inline void PrintOnThePathAtHand() {
  g_PrintJobCalls.pfnChangePath = [](uint32_t, uint32_t, uint32_t* pulChanged, uint32_t) -> int32_t {
    *pulChanged = 0;
    return 0;
  };
}

}  // namespace testsupport
