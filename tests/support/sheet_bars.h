// A printed sheet compared with the ColourBars picture it was printed
// from: on every line of the sheet's middle three quarters, the colour at
// each bar's centre. The bars are full dye or none in each plane, so a
// sheet that shows them lies within a small tolerance of the picture; a
// missing or repeated plane, swapped channels or a mirrored picture lie
// far off.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "sim/mechanism/sheet_png.h"
#include "tests/support/test_images.h"

namespace testsupport {

inline constexpr int kBarTolerance = 48;

// The channels of the bars' centres that lie off the picture's colours.
inline uint32_t BarsOffThePicture(const sim::SheetImage& sheet, const TestImage& picture) {
  const uint32_t ulBar = picture.width / 8;
  uint32_t ulOff = 0;
  for (uint32_t y = sheet.height / 8; y < sheet.height - sheet.height / 8 && y < picture.height; ++y) {
    for (uint32_t bar = 0; bar < 8; ++bar) {
      const uint32_t x = bar * ulBar + ulBar / 2;
      for (uint32_t c = 0; c < 3; ++c) {
        // The picture's bytes and the sheet's channels are both red, green, blue.
        const int sent = picture.bytes[picture.Offset(x, y) + c];
        ulOff += std::abs(sent - sheet.At(x, y, c)) > kBarTolerance ? 1 : 0;
      }
    }
  }
  return ulOff;
}

}  // namespace testsupport
