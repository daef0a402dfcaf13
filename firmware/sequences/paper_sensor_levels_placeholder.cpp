// Placeholder of the paper-sensor level measurement of the auto-diagnosis:
// nothing is measured.
#include "firmware/platform/placeholder.h"
#include "firmware/sequences/paper_sensor_levels.h"

namespace {
bool s_bLogged;
}  // namespace

int32_t MeasurePaperSensorLevels(uint32_t*, uint32_t) {
  LogPlaceholderOnce(s_bLogged, "paper sensor levels");
  return 0;
}
