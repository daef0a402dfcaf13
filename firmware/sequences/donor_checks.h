// The two donor checks of a unit's ribbon initialisation with the
// colour-sensor ribbon managers, on the current unit with the caller's
// abort mask. 0 done, else the failing step's result.
#pragma once

#include <cstdint>

// Finds the panel under the colour sensor, calibrates the colour sensors
// and leaves the ribbon positioned for the second check.
int32_t CheckDonor1st(uint32_t ulMask);
// Reads the ribbon's barcode and identifies the ribbon, with retries; an
// unreadable barcode leaves the unit's "Incorrect Rib" index set.
int32_t CheckDonor2nd(uint32_t ulMask);
