// The end of the start-up's home run, where the paper's half-back, the
// ribbon initialisation and the paper reload begin: tests that judge the
// home run look at the mechanism there, before those drive it again.
#pragma once

#include <functional>

#include "firmware/control/event_set.h"
#include "sim/machine.h"

namespace testsupport {

// Runs until EV_INIT_MECHA, posted at the start-up, has been cleared by the
// home run, and calls `atEnd` right then (before the main loop's next
// step): false when `limit` passed first.
inline bool RunUntilHomeRunEnds(sim::Machine& m, sim::Nanos limit, const std::function<void()>& atEnd) {
  bool bPosted = false;
  return m.RunUntil(
             [&] {
               const bool bPending = (g_EventSet & (uint64_t{1} << EV_INIT_MECHA)) != 0;
               bPosted = bPosted || bPending;
               if (!bPosted || bPending) return false;
               atEnd();
               return true;
             },
             limit) == sim::RunResult::ConditionMet;
}

}  // namespace testsupport
