/*
 * Turns one row of a source picture into the kLineWords words of one head line. RowBytes and
 * RowAddress locate the row, FirstDot places its first pixel on the head, and PixelLevel or
 * OvercoatLevel read a pixel's level according to the plane's kind. PixelWord maps a single pixel
 * to its head word. ComputeLine zeroes the line, clips the row to the dots on the head and fills
 * them, bit by bit for packed SP rows or otherwise through a 256-entry word table built once per
 * call. Nothing is kept between calls.
 */
#include "sim/dsp/print_line_rule.h"

#include <algorithm>

namespace sim::print_line {

namespace {

// Plane codes 0-2 are colour; the overcoat (3) and SP (4) both fail this test.
bool IsColour(const PrintLineWords& w) { return w.planeCode < kPlaneOvercoat; }
// Both words must be 1; either one alone keeps the 3-byte host layout.
bool IsInternalColour(const PrintLineWords& w) { return w.internalImage == 1 && w.byteLevels == 1; }
bool IsPackedSp(const PrintLineWords& w) { return w.planeCode == kPlaneSp && w.byteLevels == 0; }
// The byte of a host colour pixel a plane reads: dots are R, G, B, and
// plane 0 (Y) takes blue, the last byte.
uint32_t HostColourByte(const PrintLineWords& w) { return 2 - std::min<uint32_t>(w.colourByte, 2); }

}  // namespace

uint32_t RowBytes(const PrintLineWords& w) {
  // A host colour row of 16 pixels takes 48 bytes; an internal one takes 16.
  if (IsColour(w)) return IsInternalColour(w) ? w.rowLength : 3u * w.rowLength;
  // Rounds up to whole bytes: 10 pixels take 2 bytes.
  if (IsPackedSp(w)) return (w.rowLength + 7u) / 8u;
  return w.rowLength;
}

// Rows lie back to back from base, so row 1 of a 16-pixel host colour picture starts at base + 48.
uint32_t RowAddress(const PrintLineWords& w) { return w.base + static_cast<uint32_t>(w.row) * RowBytes(w); }

int32_t FirstDot(const PrintLineWords& w) {
  const int32_t printWidth = w.printWidth != 0 ? w.printWidth : w.rowLength;
  // Signed division rounds toward zero: head 2560 and width 2463 give 97 / 2 = 48, while head 2400
  // and width 2464 give -32.
  return (static_cast<int32_t>(w.headWidth) - printWidth) / 2 + static_cast<int32_t>(w.margin1) + w.sideOffset;
}

uint8_t PixelLevel(const PrintLineWords& w, const uint8_t* row, uint32_t pixel) {
  if (IsColour(w)) {
    if (IsInternalColour(w)) return row[pixel];
    // Inverted so that byte 255 becomes level 0.
    return static_cast<uint8_t>(255 - row[3 * pixel + HostColourByte(w)]);
  }
  // Pixel 9 is bit 6 of byte 1.
  if (IsPackedSp(w)) return ((row[pixel / 8] >> (7 - pixel % 8)) & 1u) != 0 ? 0 : 255;
  return row[pixel];
}

uint16_t OvercoatLevel(const PrintLineWords& w, uint8_t byte) {
  // Bits 3-4 shifted down give a code 0-3 that indexes overcoatLevels.
  const uint32_t code = (byte & kTextBits) >> 3;
  // Only a non-matte overcoat replaces the cell and ink codes; codes 0 and 2 still take their
  // level.
  if (w.matte != 1 && code == kTextCell) return w.deGlossCell;
  if (w.matte != 1 && code == kTextInk) return w.deGlossInk;
  return w.overcoatLevels[code];
}

namespace {

uint16_t OvercoatWord(const PrintLineWords& w, uint8_t byte) {
  // For matte level 255 and byte 0x1F this gives 16320 + 7.
  return static_cast<uint16_t>(64u * OvercoatLevel(w, byte) + (byte & ~static_cast<uint32_t>(kTextBits)));
}

uint16_t GradationWord(const uint8_t* gradation, uint32_t level) {
  // Level 128 reads bytes 256 and 257.
  return static_cast<uint16_t>(gradation[2 * level] | gradation[2 * level + 1] << 8);
}

}  // namespace

uint16_t PixelWord(const PrintLineWords& w, const uint8_t* row, uint32_t pixel, const uint8_t* gradation) {
  // Tested before the null check because the overcoat needs no gradation.
  if (w.planeCode == kPlaneOvercoat) return OvercoatWord(w, row[pixel]);
  if (gradation == nullptr) return 0;
  return GradationWord(gradation, PixelLevel(w, row, pixel));
}

void ComputeLine(const PrintLineWords& w, const uint8_t* row, const uint8_t* gradation, uint16_t* out) {
  // Zeroing first means that every early return leaves an empty line.
  std::fill(out, out + kLineWords, 0);
  if (row == nullptr || w.planeCode > kPlaneSp) return;
  if (w.planeCode != kPlaneOvercoat && gradation == nullptr) return;
  // The pixels whose dots lie on the head: [begin, end).
  const int32_t dots = std::min<int32_t>(w.headWidth, kLineWords);
  const int32_t first = FirstDot(w);
  // A negative first dot skips that many leading pixels: first -12 gives begin 12.
  const int64_t begin = std::max<int64_t>(0, -static_cast<int64_t>(first));
  const int64_t end = std::min<int64_t>(w.rowLength, static_cast<int64_t>(dots) - first);
  // A row wholly off the head, such as one with first dot 3230, makes end fall below begin, so
  // nothing is written.
  if (begin >= end) return;
  const auto from = static_cast<size_t>(begin);
  const auto count = static_cast<size_t>(end - begin);
  // first + begin is never negative, because begin absorbs a negative first.
  uint16_t* pOut = out + (first + begin);
  if (IsPackedSp(w)) {
    const uint16_t set = GradationWord(gradation, 0);
    const uint16_t clear = GradationWord(gradation, 255);
    for (size_t pixel = from; pixel < from + count; ++pixel) {
      *pOut++ = ((row[pixel / 8] >> (7 - pixel % 8)) & 1u) != 0 ? set : clear;
    }
    return;
  }
  // Every other row gives a pixel's word by one byte: the word of each
  // byte value, then the pixels' bytes (every third of a host colour row).
  const bool bHostColour = IsColour(w) && !IsInternalColour(w);
  // Host colour entries are indexed by the raw byte, which is why the gradation index is 255 -
  // value.
  uint16_t words[256];
  for (uint32_t value = 0; value < 256; ++value) {
    const auto byte = static_cast<uint8_t>(value);
    words[value] = w.planeCode == kPlaneOvercoat ? OvercoatWord(w, byte)
                                                 : GradationWord(gradation, bHostColour ? 255u - value : value);
  }
  if (bHostColour) {
    // Starts at the chosen colour byte of pixel `from` and steps 3 bytes per pixel.
    const uint8_t* pIn = row + 3 * from + HostColourByte(w);
    for (size_t n = 0; n < count; ++n) pOut[n] = words[pIn[3 * n]];
  } else {
    const uint8_t* pIn = row + from;
    for (size_t n = 0; n < count; ++n) pOut[n] = words[pIn[n]];
  }
}

}  // namespace sim::print_line
