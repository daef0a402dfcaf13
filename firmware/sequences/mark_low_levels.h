// The auto-diagnosis's measurement of the ribbon-mark sensors' low levels
// while a ribbon runs past them.
#pragma once

#include <cstdint>

// Samples two marks of the current unit (pair 0: marks 1 and 2, else 3
// and 4) into their entries of pulLevels (marks 1-4 L, then 1-4 R) and
// sets their pending bits. 0, or the first failing sample's result.
int32_t MeasureMarkLowLevels(uint32_t* pulLevels, uint32_t ulPair, uint32_t ulMask);
