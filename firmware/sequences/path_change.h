// The paper-path change before a print-order row: changes the path and
// selects the row's print unit when the row needs it.
#pragma once

#include <cstdint>

// *pulChanged := 1 when the path was changed. 0, or the failure.
int32_t ChangePathIfNeeded(uint32_t ulEntryIndex, uint32_t ulIdle, uint32_t* pulChanged, uint32_t ulMask);
