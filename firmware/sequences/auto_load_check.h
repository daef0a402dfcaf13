// The auto-load check of the mechanical service checks: the paper loaded
// and rolled back again and again, the outcome shown on the panel. Runs in
// the application task inside the menu's handler; host commands are served
// between steps. Results: 0 success, -1 failure.
#pragma once

#include <cstdint>

// The load mode of its loading stages (no "Paper Loading" line of the
// first stage).
constexpr uint32_t AUTO_LOAD_MODE = 3;

int32_t AutoLoadCheck();
// The cycles: "Load Target" - 1 short, one full, "Load Target" short; the
// covers found open at the start raised again at the end.
int32_t RunAutoLoad(uint32_t ulMask);
// Paper at "PaperEmpty": rolled back after the operator's Enter (another
// key: -1).
int32_t RollBackIfPaperPresent(uint32_t ulMask);
// One cycle: a full load (all four stages) or only the first stage, then
// the roll-back without confirmation.
int32_t LoadAndRollBack(uint32_t ulFullLoad, uint32_t ulShowText, uint32_t ulMask);
