// Placeholder of the mark-sensor low-level measurement: measures nothing
// and passes.
#include "firmware/platform/placeholder.h"
#include "firmware/sequences/mark_low_levels.h"

namespace {
bool s_bLogged;
}  // namespace

int32_t MeasureMarkLowLevels(uint32_t*, uint32_t, uint32_t) {
  LogPlaceholderOnce(s_bLogged, "mark low levels");
  return 0;
}
