// The overcoat sheet that an overcoat plane's bytes print (test code only):
// sheet line y takes the row the line's pipeline brings (line 0 and 1 the
// row of line 4, line k the row of line k + 3; the overcoat plane's row
// mapping with 12 extra rows at both ends; the blank row of 0xFF bytes past
// the plane), each pixel at dot (2560 - width) / 2 + x + the side offset,
// its word 64 x the level of its byte plus the byte's bits other than 3-4,
// grey 255 - min(255, word / 64); the dots beside the plane white.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/mechanism/sheet_png.h"
#include "tests/support/print_plane.h"

namespace testsupport {

using OvercoatLevelOf = std::function<uint32_t(uint8_t ucByte)>;

inline sim::SheetImage RenderOvercoatSheet(const std::vector<uint8_t>& plane, uint32_t ulWidth, uint16_t usLineCount,
                                           const OvercoatLevelOf& levelOf, int32_t lSideOffset) {
  const std::vector<uint16_t> rows = ExpectedRows(usLineCount, 12, 12);
  const int32_t lFirstDot = static_cast<int32_t>((2560 - ulWidth) / 2) + lSideOffset;
  sim::SheetImage image(2560, usLineCount, 1, 255);
  for (uint32_t y = 0; y < usLineCount; ++y) {
    const size_t n = y < 2 ? 4 : y + 3;
    const bool bBlank = n >= usLineCount && n > 5;
    for (uint32_t x = 0; x < ulWidth; ++x) {
      const uint8_t ucByte = bBlank ? 0xFF : plane[static_cast<size_t>(rows[n]) * ulWidth + x];
      const uint32_t ulWord = 64u * levelOf(ucByte) + (ucByte & ~0x18u);
      const uint32_t ulDensity = ulWord / 64u > 255u ? 255u : ulWord / 64u;
      image.At(static_cast<uint32_t>(lFirstDot + static_cast<int32_t>(x)), y) = static_cast<uint8_t>(255 - ulDensity);
    }
  }
  return image;
}

}  // namespace testsupport
