#include "sim/dsp/image_job_rule.h"

#include <algorithm>

namespace sim::image_job {

bool Interleaved(const ImageJobWords& w) { return w.sources[0] == w.sources[1] && w.sources[1] == w.sources[2]; }

uint32_t SourceRow(const ImageJobWords& w, uint32_t plane, uint32_t line, const RamReader& ram) {
  if (w.rowTableFlags[plane] != 1) return line;
  const uint8_t* p = ram(kRowTables[plane] + 2 * line, 2);
  return p == nullptr ? 0 : static_cast<uint32_t>(p[0] | p[1] << 8);
}

namespace {

// The bits a derived value may set: not the overlay's, not the pattern's.
constexpr uint8_t kDerivedBits = static_cast<uint8_t>(~(kOverlayBits | kPatternBits));

uint8_t DerivedBits(uint32_t value) { return static_cast<uint8_t>(value & kDerivedBits); }

}  // namespace

void ComputeRow(const ImageJobWords& w, uint32_t line, const RamReader& ram, uint8_t* row) {
  // Each byte keeps its pattern; the derived value, 0 until the picture
  // gives one, fills the bits it may set.
  for (uint8_t* p = row; p != row + w.printWidth; ++p) *p = static_cast<uint8_t>(*p & kPatternBits);
  // The picture lies `margins[0]` dots into the print and `margins[1]`
  // lines down it.
  const uint32_t left = w.margins[0], top = w.margins[1];
  if (w.mode != kModeProcess || line < top || line - top >= w.sourceHeight || left >= w.printWidth) return;
  const uint32_t pictureLine = line - top;
  uint8_t* const to = row + left;
  const uint32_t pixels = std::min<uint32_t>(w.sourceWidth, w.printWidth - left);
  if (Interleaved(w)) {
    const uint32_t rowBytes = 3u * w.sourceWidth;
    const uint8_t* source = ram(w.sources[0] + SourceRow(w, 0, pictureLine, ram) * rowBytes, rowBytes);
    if (source == nullptr) return;
    for (uint32_t x = 0; x < pixels; ++x) {
      const uint32_t sum = source[3 * x] + source[3 * x + 1] + source[3 * x + 2];
      to[x] = static_cast<uint8_t>(to[x] | DerivedBits(255 - sum / 3));
    }
    return;
  }
  const uint8_t* sources[3];
  for (uint32_t plane = 0; plane < 3; ++plane) {
    sources[plane] = ram(w.sources[plane] + SourceRow(w, plane, pictureLine, ram) * w.sourceWidth, w.sourceWidth);
  }
  for (uint32_t x = 0; x < pixels; ++x) {
    uint32_t sum = 0;
    for (const uint8_t* source : sources) sum += source != nullptr ? source[x] : 0u;
    to[x] = static_cast<uint8_t>(to[x] | DerivedBits(sum / 3));
  }
}

}  // namespace sim::image_job
