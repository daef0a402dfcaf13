// Placeholder of the per-unit ribbon steps of the ribbon set-up: every unit
// passes and reports the size and kind of its current ribbon-roll model.
#include "firmware/mechanism/ribbon_roll.h"
#include "firmware/platform/placeholder.h"
#include "firmware/sequences/ribbon_unit_init.h"

namespace {
bool s_bLogged;
void Note() { LogPlaceholderOnce(s_bLogged, "ribbon unit initialisation"); }
}  // namespace

int32_t InitRibbonUnit(uint32_t ulUnit, uint32_t* pulSize, uint32_t* pulKind, uint32_t, uint32_t) {
  Note();
  const CRibbonRoll* pRoll = CurrentRibbonRollOf(ulUnit);
  *pulSize = pRoll != nullptr ? pRoll->GetRibbonSize() : 0;
  *pulKind = pRoll != nullptr ? pRoll->GetRibbonKind() : 0;
  return 0;
}

int32_t CheckKeptRibbonUnit(uint32_t, uint32_t) {
  Note();
  return 0;
}

int32_t InitialRibbonWinding(uint32_t) {
  Note();
  return 0;
}
