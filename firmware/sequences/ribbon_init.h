// The initial ribbon handling: the handler of EV_INIT_RIBBON
// (InitRibbonAction, event_actions.h) checks and initialises the ribbon of
// every unit flagged in g_ulRibbonCheckPending, stores the ribbon sizes and
// kinds in the media configuration and checks that the units match. The
// per-unit steps shared with the ribbon set-up are in ribbon_unit_init.h.
#pragma once

#include <cstdint>

// The two variants by ribbon control type (colour-sensor managers, type 1;
// mark-sensor managers, type 0). ulKeepPrinted 0 clears the record of the
// units that printed. 1 when a ribbon error index is set at the end, else
// 0 (-1 never reaches the caller: the error test decides).
int32_t InitRibbonColorSen(uint32_t ulKeepPrinted);
int32_t InitRibbonMarkSen(uint32_t ulKeepPrinted);

// 1 when one of "Incorrect Rib L", "Incorrect Rib R", "Ribbon Mismatch",
// "Ribbon Empty L" or "Ribbon Empty R" is set, else 0.
int32_t IsRibbonErrorSet();

// Selects the unit of the persisted paper path: unit L when "Printpath
// Flag" is 3, else unit R.
void SelectPrintPathUnit();

// The two lines of the unit checks ("RibbonChecking L"/"R").
void ShowRibbonCheckingUnit(uint32_t ulUnit);
