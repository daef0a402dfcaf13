// Link stand-ins of the donor checks until they are built: each logs once
// and passes, leaving the ribbon where it is and the unit's ribbon-roll
// model as selected.
#include "firmware/platform/placeholder.h"
#include "firmware/sequences/donor_checks.h"

namespace {
bool s_bLogged;
}  // namespace

int32_t CheckDonor1st(uint32_t) {
  LogPlaceholderOnce(s_bLogged, "donor checks");
  return 0;
}

int32_t CheckDonor2nd(uint32_t) {
  LogPlaceholderOnce(s_bLogged, "donor checks");
  return 0;
}
