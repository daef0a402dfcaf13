// The ribbon checks before printing: the idle check's quick move of each
// used unit's ribbon (kept in the unit's "DonorKeepA"/"DonorKeepB", in tens
// of supply counts), the check before a print that winds the kept ribbon
// and finds the next panel, and the return of a kept ribbon. The idle check
// and the check action are event actions (event_actions.h). Each unit step
// works on the current unit with the caller's abort mask and marks the
// unit in g_ulRibbonCheckPending until it passes. 0 passed, else the
// failing step's result.
#pragma once

#include <cstdint>

// The units a "Ribbon Status" uses: 0 both, 1 and 2 unit L, 3 unit R.
bool RibbonStatusUsesUnit(int32_t lRibbonStatus, uint32_t ulUnit);

// Moves the ribbon by 3/8 of a print, keeping the supply share.
int32_t QuickRibbonCheck(uint32_t ulMask);
// 3/8 of the current roll model's counts per print, each scale divided by
// 8 first. 0.
int32_t GetQuickCheckCounts(uint32_t* pulTakeUpCounts, uint32_t* pulSupplyCounts);
// With the colour-ribbon engine: winds the ribbon the distance from the
// print position to the next panel (the kept amount consumed) and stops at
// the panel. Without it: 0 at once.
int32_t CheckRibbonBeforePrint(uint32_t ulMask);
// The supply counts from the overcoat panel's end at the head to the Y
// panel of the next print, never negative. 0.
int32_t CalcKeptRibbonCount(uint32_t* pulCounts);
// With the colour-ribbon engine: winds the kept amount and sets it to 0.
int32_t ReturnKeptRibbon(uint32_t ulMask);
