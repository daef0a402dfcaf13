// A picture smaller than its print, placed by the host with both offsets:
// a new sample printer prints the one-sided job sent through the in-process
// host port (1200 x 1200 dots in a print of 2464 x 1800, 600 dots across
// and 300 lines down) and the cut sheet shows the picture there, every dot
// of it, the rest of the sheet white.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocol/codes.h"
#include "protocol/requests.h"
#include "sim/dsp/dsp_core.h"
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/sheet_png.h"
#include "tests/support/host_job.h"
#include "tests/support/print_jobs.h"
#include "tests/support/print_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;
using testsupport::TestImage;

constexpr uint16_t kPictureDots = 1200, kPictureLines = 1200;
constexpr uint16_t kPrintLines = 1800;
constexpr uint16_t kXOffset = 600, kYOffset = 300;
// The job's default cuts for the 1800-line print lie at its lines 12 and
// 1788: the sheet's first row shows the print's line 12, its first image
// line (the picture's row 0) the print's line 300 (the line mapping's
// first image line, source row 300 of the print, as for a test print's
// page).
constexpr uint32_t kSheetLines = 1776;
constexpr uint32_t kFirstLine = 12;
constexpr uint32_t kMarker = 64;
// Black and white only, and the marker's pure red and blue: a dot off its
// place by one line or dot is off by 255.
constexpr int kTolerance = 48;

// A fine checkerboard with the corner marker at its top left.
TestImage Picture() {
  TestImage picture = testsupport::Checkerboard(kPictureDots, kPictureLines, 8);
  const TestImage marker = testsupport::CornerMarker(kPictureDots, kPictureLines, kMarker);
  for (uint32_t y = 0; y < kMarker + kMarker / 2; ++y) {
    for (uint32_t i = 0; i < 3 * (kMarker + kMarker / 2); ++i) {
      picture.bytes[picture.Offset(0, y) + i] = marker.bytes[marker.Offset(0, y) + i];
    }
  }
  return picture;
}

class PrintOffsetPicture : public testsupport::PrintingPrinterTest {};

TEST_F(PrintOffsetPicture, APictureWithBothOffsetsPrintsAtItsPlaceOnTheCutSheet) {
  const std::string folder = testsupport::MakeTempDir("sheets");
  ASSERT_NO_FATAL_FAILURE(BootForPrinting(folder));
  const TestImage picture = Picture();
  const protocol::PrintRequest image =
      hostjobs::PlacedImage(kPictureDots, kPictureLines, PRINT_WIDTH, kPrintLines, kXOffset, kYOffset);
  const auto [code, ucId] = hostjobs::SetUpJob(Host(), hostjobs::OnUnit(hostjobs::JobSetup(0x11), UNIT_L));
  ASSERT_EQ(code, 0);
  ASSERT_NE(ucId, 0);
  ASSERT_EQ(hostjobs::SendImageData(*m_machine, image, picture.bytes), 0);

  testsupport::PrintWatch watch;
  const sim::RunResult run = testsupport::RunUntilEjected(*m_machine, watch, 2, Ms(300000));
  ASSERT_EQ(run, sim::RunResult::ConditionMet) << sim::ToString(run) << "; states " << watch.Seen();
  EXPECT_EQ(IdStatus(ucId).copiesPrinted, 1);
  const sim::CutSheets::Piece& sheet = Sheets().Ejected().at(1);
  EXPECT_EQ(sheet.to - sheet.from, kSheetLines);
  sim::SheetImage png;
  ASSERT_TRUE(sim::sheet_png::ReadFile(folder + "/" + sim::CutSheets::FileName(2, 0, false), &png));
  ASSERT_EQ(png.width, PRINT_WIDTH);
  ASSERT_EQ(png.height, kSheetLines);

  // The picture's dot (x, y) on the sheet's dot x + the x offset + the side
  // offset the DSP was given, line y + the y offset - the first line.
  const sim::DspCore& dsp = *m_machine->GetBoard().FindDevice<sim::DspCore>();
  ASSERT_FALSE(dsp.LineRuns().empty());
  const int32_t lLeft = kXOffset + dsp.LineRuns().back().words.sideOffset;
  const int32_t lTop = static_cast<int32_t>(kYOffset - kFirstLine);
  uint32_t ulOff = 0, ulFirstX = 0, ulFirstY = 0;
  for (uint32_t y = 0; y < png.height; ++y) {
    for (uint32_t x = 0; x < png.width; ++x) {
      const int32_t lX = static_cast<int32_t>(x) - lLeft, lY = static_cast<int32_t>(y) - lTop;
      const bool bInside = lX >= 0 && lX < kPictureDots && lY >= 0 && lY < kPictureLines;
      for (uint32_t c = 0; c < 3; ++c) {
        // The picture's bytes and the PNG's are both red, green, blue.
        const int sent = bInside ? picture.bytes[picture.Offset(static_cast<uint32_t>(lX), static_cast<uint32_t>(lY)) + c]
                                 : 255;
        if (std::abs(sent - png.At(x, y, c)) <= kTolerance) continue;
        if (ulOff++ == 0) {
          ulFirstX = x;
          ulFirstY = y;
        }
      }
    }
  }
  EXPECT_EQ(ulOff, 0u) << "first off at the sheet's dot " << ulFirstX << ", line " << ulFirstY;
}

}  // namespace
