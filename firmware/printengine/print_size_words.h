// The print-size words the print sequences and the ribbon search add up,
// read from a print-size record: the margins on both sides of every
// plane's image and the extra feed behind the colour image and behind the
// overcoat (never negative).
#pragma once

#include <cstdint>

#include "firmware/printengine/print_size.h"

// The record whose margins lie along the paper: the listed print size of
// the record's size id. A host picture's own copy of its print size holds
// the picture's place within the print in margins 1 (dots across) and 2
// (lines down), for the DSP and the print line's row mapping only: the
// picture lies inside the print's length and lengthens no paper or ribbon
// travel. A record of no listed size counts its own margins.
inline const PrintSizeRecord& PaperMarginsOf(const PrintSizeRecord& size) {
  for (const PrintSizeRecord& listed : g_PrintSizeTable) {
    if (listed.ulSizeId == size.ulSizeId) return listed;
  }
  return size;
}
inline uint32_t FirstMarginLines(const PrintSizeRecord& size) { return PaperMarginsOf(size).ulMargin1; }
inline uint32_t BothMarginLines(const PrintSizeRecord& size) {
  const PrintSizeRecord& paper = PaperMarginsOf(size);
  return paper.ulMargin1 + paper.ulMargin2;
}
inline uint32_t ExtraFeedLines(const PrintSizeRecord& size, uint32_t ulWord) {
  const int32_t lLines = static_cast<int32_t>(size.aulExtraLines[ulWord & 1u]);
  return lLines < 0 ? 0u : static_cast<uint32_t>(lLines);
}
inline uint32_t ColourExtraFeedLines(const PrintSizeRecord& size) { return ExtraFeedLines(size, 0); }
inline uint32_t OvercoatExtraFeedLines(const PrintSizeRecord& size) { return ExtraFeedLines(size, 1); }
