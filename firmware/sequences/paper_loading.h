// Loading paper from the roll into the paper path of the current unit, in
// the stages the load dispatcher runs in order: the roll's edge found and
// fed to "PaperEmpty" (PaperLoading), the paper fed to the unit's top
// sensor with the roll measured (PaperLoadSequence), the leading waste cut
// off (PaperLoadFinishSequence; PaperLoadFinishNoCut without the cuts).
// Load modes: 1 normal load, 2 inside the auto-diagnosis, 3 the service
// menu's auto-load check (mode 2 without the LCD texts in the first
// stages). Each stage: 0 success, -1 failure; the mask is the caller's.
#pragma once

#include <cstdint>

constexpr uint32_t PAPER_LOAD_NORMAL = 1;
constexpr uint32_t PAPER_LOAD_DIAG = 2;
constexpr uint32_t PAPER_LOAD_SERVICE = 3;

int32_t PaperLoading(uint32_t ulMode, uint32_t ulMask);
int32_t PaperLoadSequence(uint32_t ulMode, uint32_t ulMask);
int32_t PaperLoadFinishSequence(uint32_t ulMode, uint32_t ulMask);
int32_t PaperLoadFinishNoCut(uint32_t ulMode, uint32_t ulMask);

// The paper-log tags of PaperLoadSequence's steps.
enum PaperLoadLogTag : uint32_t {
  LOAD_TAG_TOP_CHECK = 75,
  LOAD_TAG_MAIN_UP = 76,
  LOAD_TAG_FEED_TO_TOP = 78,
  LOAD_TAG_MAIN_DOWN = 79,
  LOAD_TAG_LOAD_PINCH_UP = 80,
  LOAD_TAG_FEED_DOWN = 81,
  LOAD_TAG_ROLL_CHECK = 82,
  LOAD_TAG_MEASURE = 83,
  LOAD_TAG_END = 84,
};
