// Placeholder of the path preparation and the path change: no paper moves;
// the preparation action clears its event, and the engine variants' path
// preparations and the idle path change succeed.
#include "firmware/control/event_set.h"
#include "firmware/platform/placeholder.h"
#include "firmware/sequences/action_results_placeholder.h"
#include "firmware/sequences/event_actions.h"
#include "firmware/sequences/path_preparation.h"

namespace {
bool s_bLogged;
int32_t Done(std::initializer_list<uint32_t> events) {
  LogPlaceholderOnce(s_bLogged, "path preparation");
  ClearActionEvents(events);
  return 0;
}
}  // namespace

int32_t PreparePathAction() {
  Done({EV_PREPARE_JOB});
  return g_PlaceholderActionResults.lPreparePath;
}

int32_t PreparePathSequence_EM2(uint32_t) { return Done({}); }
int32_t PreparePathSequence_EM3(uint32_t) { return Done({}); }
int32_t ChangePathIdleSequence(uint32_t, uint32_t, uint32_t) { return Done({}); }
