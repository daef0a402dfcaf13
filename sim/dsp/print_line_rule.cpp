#include "sim/dsp/print_line_rule.h"

#include <algorithm>

namespace sim::print_line {

namespace {

bool IsColour(const PrintLineWords& w) { return w.planeCode < kPlaneOvercoat; }
bool IsInternalColour(const PrintLineWords& w) { return w.internalImage == 1 && w.byteLevels == 1; }
bool IsPackedSp(const PrintLineWords& w) { return w.planeCode == kPlaneSp && w.byteLevels == 0; }

}  // namespace

uint32_t RowBytes(const PrintLineWords& w) {
  if (IsColour(w)) return IsInternalColour(w) ? w.rowLength : 3u * w.rowLength;
  if (IsPackedSp(w)) return (w.rowLength + 7u) / 8u;
  return w.rowLength;
}

uint32_t RowAddress(const PrintLineWords& w) { return w.base + static_cast<uint32_t>(w.row) * RowBytes(w); }

int32_t FirstDot(const PrintLineWords& w) {
  const int32_t printWidth = w.printWidth != 0 ? w.printWidth : w.rowLength;
  return (static_cast<int32_t>(w.headWidth) - printWidth) / 2 + static_cast<int32_t>(w.margin1) + w.sideOffset;
}

uint8_t PixelLevel(const PrintLineWords& w, const uint8_t* row, uint32_t pixel) {
  if (IsColour(w)) {
    if (IsInternalColour(w)) return row[pixel];
    // Dots are R, G, B: plane 0 (Y) takes blue, the last byte.
    const uint32_t byte = 2 - std::min<uint32_t>(w.colourByte, 2);
    return static_cast<uint8_t>(255 - row[3 * pixel + byte]);
  }
  if (IsPackedSp(w)) return ((row[pixel / 8] >> (7 - pixel % 8)) & 1u) != 0 ? 0 : 255;
  return row[pixel];
}

uint16_t PixelWord(const PrintLineWords& w, const uint8_t* row, uint32_t pixel, const uint8_t* gradation) {
  if (w.planeCode == kPlaneOvercoat) {
    const uint8_t byte = row[pixel];
    return static_cast<uint16_t>(64u * w.overcoatLevels[(byte >> 3) & 3u] + (byte & ~0x18u));
  }
  if (gradation == nullptr) return 0;
  const uint32_t level = PixelLevel(w, row, pixel);
  return static_cast<uint16_t>(gradation[2 * level] | gradation[2 * level + 1] << 8);
}

void ComputeLine(const PrintLineWords& w, const uint8_t* row, const uint8_t* gradation, uint16_t* out) {
  std::fill(out, out + kLineWords, 0);
  if (row == nullptr || w.planeCode > kPlaneSp) return;
  if (w.planeCode != kPlaneOvercoat && gradation == nullptr) return;
  // The pixels whose dots lie on the head: [begin, end).
  const int32_t dots = std::min<int32_t>(w.headWidth, kLineWords);
  const int32_t first = FirstDot(w);
  const int64_t begin = std::max<int64_t>(0, -static_cast<int64_t>(first));
  const int64_t end = std::min<int64_t>(w.rowLength, static_cast<int64_t>(dots) - first);
  if (begin >= end) return;
  const auto from = static_cast<size_t>(begin);
  const auto to = static_cast<size_t>(end);
  // pDot[pixel] is the pixel's dot (pixel from `from` on).
  uint16_t* const pFirst = out + (first + begin);
  auto pDot = [pFirst, from](size_t pixel) -> uint16_t& { return pFirst[pixel - from]; };
  if (w.planeCode == kPlaneOvercoat) {
    for (size_t pixel = from; pixel < to; ++pixel) pDot(pixel) = PixelWord(w, row, static_cast<uint32_t>(pixel), nullptr);
    return;
  }
  // The gradation's word of each level.
  uint16_t words[256];
  for (uint32_t level = 0; level < 256; ++level) {
    words[level] = static_cast<uint16_t>(gradation[2 * level] | gradation[2 * level + 1] << 8);
  }
  if (IsColour(w) && !IsInternalColour(w)) {
    const uint8_t* pByte = row + (2 - std::min<uint32_t>(w.colourByte, 2));
    for (size_t pixel = from; pixel < to; ++pixel) pDot(pixel) = words[255 - pByte[3 * pixel]];
  } else if (IsPackedSp(w)) {
    for (size_t pixel = from; pixel < to; ++pixel) {
      pDot(pixel) = words[((row[pixel / 8] >> (7 - pixel % 8)) & 1u) != 0 ? 0 : 255];
    }
  } else {
    for (size_t pixel = from; pixel < to; ++pixel) pDot(pixel) = words[row[pixel]];
  }
}

}  // namespace sim::print_line
