// The single pass's sheet line by line: a one-sided job of a white colour
// picture and a one-bit picture on side A (colour in unit L, the SP ribbon
// in unit R), the one-bit picture dark everywhere but a white rectangle.
// Every line of the cut sheet is a line of that picture: dark across the
// picture's width, with the rectangle's span white on the rectangle's lines
// and only there; no line is left white across the sheet, which the SP
// pass's paper, running a little faster than its strobes, used to leave
// where it crossed a line between two strobes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/devices/settings.h"
#include "protocol/codes.h"
#include "sim/dsp/dsp_core.h"
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/sheet_png.h"
#include "tests/support/host_job.h"
#include "tests/support/real_paths_print.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;

constexpr uint16_t kLines = 3024;
// The rectangle of set bits (white), in the picture's dots and lines.
constexpr uint32_t kRectX0 = 1000, kRectX1 = 1464, kRectY0 = 1000, kRectY1 = 2000;
constexpr uint32_t kRectLines = kRectY1 - kRectY0;
// A dark dot reads below this in the sheet's green, a white one above
// kWhite.
constexpr int kDark = 128, kWhite = 200;

// One-bit rows: a clear bit prints, a set bit leaves the paper white.
hostjobs::Bytes OneBitPicture() {
  const uint32_t ulRowBytes = (PRINT_WIDTH + 7) / 8;
  hostjobs::Bytes bytes(static_cast<size_t>(ulRowBytes) * kLines, 0x00);
  for (uint32_t y = kRectY0; y < kRectY1; ++y) {
    for (uint32_t x = kRectX0; x < kRectX1; ++x) bytes[y * ulRowBytes + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  }
  return bytes;
}

class SinglePassSheet : public testsupport::RealPathsPrintTest {};

TEST_F(SinglePassSheet, EveryLineOfTheCutSheetIsALineOfTheOneBitPicture) {
  const std::string folder = testsupport::MakeTempDir("sheets");
  ASSERT_NO_FATAL_FAILURE(BootOnRealPaths(folder));
  InApp([] { g_ParamRibbonStatus.SetValueNoSave(1); });  // colour in unit L, SP in unit R
  const protocol::SetupPrintJobRequest setup = hostjobs::JobSetup(SLOT_COLOR_A | SLOT_SP_A | IMAGE_MASK_ONE_SIDED);
  const uint8_t ucId = hostjobs::SendPictureJob(*m_machine, setup, {testsupport::TestImage(PRINT_WIDTH, kLines, 255)});
  ASSERT_NE(ucId, 0);
  const protocol::PrintRequest oneBit = hostjobs::Image(PRINT_WIDTH, kLines, protocol::IMAGE_TYPE_ONE_BIT);
  ASSERT_EQ(hostjobs::SendImageData(*m_machine, oneBit, OneBitPicture()), 0);
  testsupport::PrintWatch watch;
  watch.bEitherUnit = true;
  const sim::RunResult run = testsupport::RunUntilEjected(*m_machine, watch, 2, Ms(600000));
  ASSERT_EQ(run, sim::RunResult::ConditionMet) << sim::ToString(run) << "; states " << watch.Seen();
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, 1);

  const sim::CutSheets::Piece& sheet = Sheets().Ejected().at(1);
  sim::SheetImage png;
  ASSERT_TRUE(sim::sheet_png::ReadFile(folder + "/" + sim::CutSheets::FileName(sheet.number, 0, false), &png));
  ASSERT_EQ(png.width, PRINT_WIDTH);
  // The picture's dot x on the sheet's dot x + the side offset the DSP was
  // given for the SP plane, the last plane printed.
  const sim::DspCore& dsp = *m_machine->GetBoard().FindDevice<sim::DspCore>();
  ASSERT_FALSE(dsp.LineRuns().empty());
  ASSERT_EQ(dsp.LineRuns().back().words.planeCode, 4);
  const int32_t lLateral = dsp.LineRuns().back().words.sideOffset;
  const auto pictureDot = [&](uint32_t x) { return static_cast<int32_t>(x) - lLateral; };
  uint32_t ulWhiteAcross = 0, ulOddLines = 0, ulFirstOdd = 0;
  std::vector<uint32_t> rectLines;
  for (uint32_t y = 0; y < png.height; ++y) {
    uint32_t ulDarkOff = 0, ulRectDark = 0, ulRectWhite = 0;
    for (uint32_t x = 0; x < png.width; ++x) {
      const int32_t lX = pictureDot(x);
      if (lX < 0 || lX >= static_cast<int32_t>(PRINT_WIDTH)) continue;
      const int green = png.At(x, y, 1);
      if (lX >= static_cast<int32_t>(kRectX0) && lX < static_cast<int32_t>(kRectX1)) {
        ulRectDark += green < kDark ? 1 : 0;
        ulRectWhite += green > kWhite ? 1 : 0;
      } else {
        ulDarkOff += green < kDark ? 0 : 1;
      }
    }
    ulWhiteAcross += ulDarkOff > PRINT_WIDTH / 2 ? 1 : 0;
    const bool bRectLine = ulRectWhite == kRectX1 - kRectX0;
    const bool bDarkLine = ulRectDark == kRectX1 - kRectX0;
    if (bRectLine) rectLines.push_back(y);
    if ((ulDarkOff != 0 || (!bRectLine && !bDarkLine)) && ulOddLines++ == 0) ulFirstOdd = y;
  }
  EXPECT_EQ(ulWhiteAcross, 0u) << "lines left white across the sheet";
  EXPECT_EQ(ulOddLines, 0u) << "lines that are no line of the picture, the first " << ulFirstOdd;
  // The rectangle's lines follow one another, one line a picture line (one
  // more where the paper passed a line between two of them).
  ASSERT_FALSE(rectLines.empty());
  EXPECT_EQ(rectLines.back() - rectLines.front() + 1, rectLines.size()) << "the rectangle's lines in one run";
  EXPECT_GE(rectLines.size(), kRectLines);
  EXPECT_LE(rectLines.size(), kRectLines + 1);
}

}  // namespace
