// Jobs printed without the path preparation: the paper of the virtual board
// is threaded on unit L's path with the carousel at neutral, where no
// print-order row can be resolved, and it cannot change to unit R's path
// yet. Tests of the job queue, the printer states and the test prints, which
// look past the preparation, let it succeed at once.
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
