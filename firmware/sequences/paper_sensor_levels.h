// The paper sensors' levels measured for the auto-diagnosis: the low pass
// (into g_aulDiagPaperLow) without paper, any other array a high pass with
// the paper loaded. 0, or the first failing sample's result.
#pragma once

#include <cstdint>

int32_t MeasurePaperSensorLevels(uint32_t* pulLevels, uint32_t ulMask);
