// The DSP stand-in's own rule for the image jobs (modes 6 and 7). It runs
// no DSP program: the rule is simple and exact, so that a test can compute
// every destination byte from the source picture and the byte that lay
// there. The destination is the overcoat plane, whose bytes carry the
// lamination pattern in bits 1-2 (0, 2, 4, 6) and the text overlay in bits
// 3-4: a job keeps the pattern and writes the rest. At each rising run bit
// of mode 6 or 7 the stand-in reads the request words (16 bits each, an
// address as its low word, then its high word) and produces destination
// rows from the first line word on:
// - destination row r lies at destination + r x print width: print-width
//   bytes, one per pixel; rows at or past the total lines, and rows that do
//   not lie wholly in plain RAM, are not written;
// - every byte written keeps its bits 1-2 (the pattern) as they were;
// - mode 7 (copy) clears every other bit: the row keeps only its pattern;
// - mode 6 (processing): the picture lies margin 1 (0x800138E8) dots into
//   the print and margin 2 (0x800138EA) lines down it, where the host
//   placed it (both 0 for a picture filling its print); the source row of
//   line r is r - margin 2, or that entry of the plane's row table (uint16,
//   little-endian, at 0xC7F00000, 0xC7F10000, 0xC7F20000 for Y, M, C) when
//   the plane's row-table flag is 1; lines outside the picture give a
//   derived value of 0, and so do the dots outside it;
// - three equal source addresses mean interleaved host pixels: 3 bytes per
//   pixel R, G, B, rows of 3 x source width bytes; the picture's pixel x
//   (on the row's dot x + margin 1) is the mean density 255 - (R + G + B) / 3;
// - otherwise three planes of one byte per pixel (Y, M, C levels), rows of
//   source width bytes; the pixel is the mean density (Y + M + C) / 3;
// - integer division; the byte takes the derived value in its bits 0 and
//   5-7, bits 3-4 cleared (the text overlay draws them later) and bits 1-2
//   kept; a source row that does not lie wholly in plain RAM gives a
//   derived value of 0 (a missing plane's bytes count as 0 in the mean).
#pragma once

#include <cstdint>
#include <functional>

namespace sim {

struct ImageJobWords {
  uint16_t mode = 0;                 // the mode the request runs in (6 or 7)
  uint16_t sourceWidth = 0;          // 0x800138E0
  uint16_t sourceHeight = 0;         // 0x800138E2
  uint16_t printWidth = 0;           // 0x800138E4
  uint16_t totalLines = 0;           // 0x800138E6
  uint16_t margins[2]{};             // 0x800138E8, 0x800138EA
  uint32_t sources[3]{};             // 0x800138EC-0x800138F6 (Y, M, C)
  uint32_t destination = 0;          // 0x800138F8 (low), 0x800138FA (high)
  uint16_t rowTableFlags[3]{};       // 0x800138FC-0x80013900
  uint16_t firstLine = 0;            // 0x80013902
};

namespace image_job {

constexpr uint16_t kModeProcess = 6;
constexpr uint16_t kModeCopy = 7;
constexpr uint32_t kRowTables[3] = {0xC7F00000u, 0xC7F10000u, 0xC7F20000u};
constexpr uint8_t kOverlayBits = 0x18;
// The lamination pattern's bits of a destination byte, which a job keeps.
constexpr uint8_t kPatternBits = 0x06;

// Plain RAM of the board: a pointer to `bytes` bytes at an address, or
// null when they do not lie wholly in RAM.
using RamReader = std::function<const uint8_t*(uint32_t addr, uint32_t bytes)>;

bool Interleaved(const ImageJobWords& w);
// The source row of plane 0-2 for destination line r.
uint32_t SourceRow(const ImageJobWords& w, uint32_t plane, uint32_t line, const RamReader& ram);
// Destination row `line`: row[print width] holds the row as it lies in the
// destination and becomes the row the job writes there.
void ComputeRow(const ImageJobWords& w, uint32_t line, const RamReader& ram, uint8_t* row);

}  // namespace image_job
}  // namespace sim
