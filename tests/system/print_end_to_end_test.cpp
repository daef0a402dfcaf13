// A picture printed from end to end: a new sample printer reaches ready with
// paper and ribbons, a host sends a one-sided colour job through the
// in-process host port, the main loop prints it (passes Y, M, C and the
// overcoat on unit L), cuts it and ejects it, and the sheet that leaves the
// printer comes out as a PNG: the picture's lines between the cuts, where
// the geometry puts them, upright and unmirrored, every plane in register.
// The whole run, twice, gives byte-identical PNG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "firmware/control/host_status_table.h"
#include "protocol/codes.h"
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/sheet_png.h"
#include "sim/run_boots.h"
#include "tests/support/host_job.h"
#include "tests/support/host_print.h"
#include "tests/support/host_wire_bytes.h"
#include "tests/support/print_jobs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;
using testsupport::TestImage;

constexpr uint32_t kWidth = 2464;
constexpr uint32_t kLines = 1208;  // print size 7
// The job's default cuts, for a picture shorter than the media's full
// size, lie at its lines 12 and 1196. The picture's rows go to the head by
// the line mapping, as the rows of a test print's page do (which shows
// from its first cut position, line 12), so the sheet's first row shows
// line 12.
constexpr uint32_t kFirstLine = 12;
// The sheet's length: the cutter's spacing of the two cuts.
constexpr uint32_t kSheetLines = 1184;
// The picture's first dot on the paper's first dot: the sample printer's
// paper lies centred on the head and the CIS measures it so ("[CIS
// SideOffset L] 0").
constexpr int32_t kLateral = 0;
constexpr uint32_t kMarker = 64, kCell = 8, kMarkerAt = 8;
// Every channel of every pixel lies within this of the picture's value: the
// picture is black and white only (and the marker's pure red and blue),
// which the default tone curves and the sample TABLE print as no dye
// (white, exactly 255) and as a full density, which the sheet reads a little
// short of 0. A plane off its place by a single line or dot, a turned or
// mirrored picture, or a line of another plane, is off by 255.
constexpr int kTolerance = 48;
// The DSP's line pipeline runs ahead of the strobed line and, at the end of
// the image, strobes its last row again: the picture's last eight lines
// print as the line before them.
constexpr uint32_t kLastDistinctLine = kLines - 9;

// The picture's line that a sheet line shows.
uint32_t ShownLine(uint32_t line) { return line < kLastDistinctLine ? line : kLastDistinctLine; }

// The picture: a fine checkerboard with the corner marker over it, kMarkerAt
// lines and dots inside the first line the sheet keeps.
TestImage Picture() {
  TestImage picture = testsupport::Checkerboard(kWidth, kLines, kCell);
  const TestImage marker = testsupport::CornerMarker(kWidth, kLines, kMarker);
  const uint32_t ulSpan = kMarker + kMarker / 2;
  for (uint32_t y = 0; y < ulSpan; ++y) {
    for (uint32_t x = 0; x < ulSpan; ++x) {
      for (uint32_t c = 0; c < 3; ++c) {
        const size_t to = ((kFirstLine + kMarkerAt + y) * kWidth + kMarkerAt + x) * 3 + c;
        picture.bytes[to] = marker.bytes[(y * kWidth + x) * 3 + c];
      }
    }
  }
  return picture;
}

// The sheet's pixel that shows the picture's dot (x, line), or false when
// the dot lies outside the sheet.
bool SheetDot(uint32_t x, uint32_t line, uint32_t* pulX, uint32_t* pulY) {
  const int32_t lX = static_cast<int32_t>(x) + kLateral;
  if (line < kFirstLine || line >= kFirstLine + kSheetLines || lX < 0 || lX >= static_cast<int32_t>(kWidth)) {
    return false;
  }
  *pulX = static_cast<uint32_t>(lX);
  *pulY = line - kFirstLine;
  return true;
}

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PrintEndToEnd : public testsupport::HostPrintTest {
 protected:
  struct Run {
    std::vector<uint32_t> states;  // the printing states in the order seen
    protocol::PrinterIdStatusReply copies{};
    std::vector<sim::CutSheets::Piece> pieces;
  };

  // Boots a new sample printer writing its sheets to `folder`, sends the
  // picture as a one-sided colour job (image mask 17) and runs until both
  // pieces of the sheet are ejected and the printer has left its printing
  // states, sampling the printer state the host reads at every tick.
  Run PrintPicture(const TestImage& picture, const std::string& folder) {
    return PrintJob(folder, [&] {
      return hostjobs::SendPictureJob(*m_machine, hostjobs::OnUnit(hostjobs::JobSetup(17), UNIT_L), {picture});
    });
  }

  // The same with the job that `send` sends (its id, 0 when refused).
  Run PrintJob(const std::string& folder, const std::function<uint8_t()>& send) {
    Run r;
    sim::MachineOptions options;
    options.sheetDir = folder;
    BootNewPrinter(options);
    EXPECT_TRUE(Host().WaitForConfigured(Ms(10000))) << Host().Hub().FailureReason();
    // Ready once the ribbons are initialised and the paper is reloaded.
    EXPECT_TRUE(hostjobs::RunUntilPrinterState(*m_machine, protocol::PRINTER_STATE_READY, Ms(300000)));
    const uint8_t ucId = send();
    EXPECT_NE(ucId, 0);
    const sim::CutSheets& sheets = *m_machine->GetBoard().FindDevice<sim::CutSheets>();
    auto sample = [&] {
      const uint32_t ulState = GetStatusItem(SI_PRINTER_STATE);
      const bool bPrinting = ulState >= protocol::PRINTER_STATE_PRINTING && ulState <= protocol::PRINTER_STATE_PRINT_6E;
      if (bPrinting && (r.states.empty() || r.states.back() != ulState)) r.states.push_back(ulState);
      return sheets.Ejected().size() >= 2 && !bPrinting;
    };
    const sim::RunResult run = m_machine->RunUntil(sample, Ms(600000));
    EXPECT_EQ(run, sim::RunResult::ConditionMet) << sim::ToString(run);
    const hostiftest::Reply id = hostjobs::Send(Host(), protocol::GetPrinterIdStatusRequest{ucId});
    EXPECT_EQ(hostiftest::ErrorCodeOf(id), 0);
    protocol::DecodeReply(id.data.data(), id.data.size(), &r.copies);
    r.pieces = sheets.Ejected();
    return r;
  }

  // The whole print with every check, in a boot of its own.
  void PrintAndCheck(const TestImage& picture, const std::string& folder) {
    const Run r = PrintPicture(picture, folder);
    // The path preparation waits for the head's pre-heat (0x62) before the
    // sheet's walk starts at 0x61.
    const std::vector<uint32_t> expectedStates{0x62, 0x61, 0x63, 0x64, 0x65, 0x66,
                                               0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C};
    EXPECT_EQ(r.states, expectedStates) << "the pre-heat wait, the printing states in order, then the finish";
    EXPECT_EQ(r.copies.copies, 1);
    EXPECT_EQ(r.copies.copiesPrinted, 1) << "the retired record keeps its copies";
    ASSERT_EQ(r.pieces.size(), 2u) << "the lead strip and the sheet";
    const sim::CutSheets::Piece& sheet = r.pieces[1];
    EXPECT_EQ(sheet.to - sheet.from, kSheetLines);
    EXPECT_TRUE(sheet.faces[0].bPrinted);
    EXPECT_FALSE(sheet.faces[1].bPrinted) << "nothing on side B";
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + sim::CutSheets::FileName(2, 1, false)));
    sim::SheetImage png;
    ASSERT_TRUE(sim::sheet_png::ReadFile(folder + "/" + sim::CutSheets::FileName(2, 0, false), &png));
    ASSERT_EQ(png.width, kWidth);
    ASSERT_EQ(png.height, kSheetLines);
    ASSERT_EQ(png.channels, 3u);

    // Every dot of the picture the sheet holds, within the tolerance; the
    // rest of the sheet (beside the picture) unprinted.
    uint32_t ulOff = 0, ulFirstX = 0, ulFirstY = 0;
    std::vector<bool> covered(static_cast<size_t>(kWidth) * kSheetLines, false);
    for (uint32_t line = 0; line < kLines; ++line) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        uint32_t ulX = 0, ulY = 0;
        if (!SheetDot(x, line, &ulX, &ulY)) continue;
        covered[static_cast<size_t>(ulY) * kWidth + ulX] = true;
        for (uint32_t c = 0; c < 3; ++c) {
          // The picture's bytes and the PNG's channels are both red, green, blue.
          const int sent = picture.bytes[(static_cast<size_t>(ShownLine(line)) * kWidth + x) * 3 + c];
          if (std::abs(sent - png.At(ulX, ulY, c)) <= kTolerance) continue;
          if (ulOff++ == 0) {
            ulFirstX = x;
            ulFirstY = line;
          }
        }
      }
    }
    EXPECT_EQ(ulOff, 0u) << "first off at the picture's dot " << ulFirstX << ", line " << ulFirstY;
    // The picture's first and last columns on the sheet's first and last
    // columns, each in a black cell of the checkerboard (cell column 0 and
    // 307, cell row 4 and 5), its white neighbour cell below it.
    struct Column {
      uint32_t x, line;
    };
    for (const Column& c : {Column{0, 32}, Column{kWidth - 1, 40}}) {
      uint32_t ulX = 0, ulY = 0;
      ASSERT_TRUE(SheetDot(c.x, c.line, &ulX, &ulY)) << "column " << c.x << " lies on the sheet";
      EXPECT_EQ(ulX, c.x);
      EXPECT_LT(png.At(ulX, ulY, 0) + png.At(ulX, ulY, 1) + png.At(ulX, ulY, 2), 3 * kTolerance) << c.x;
      EXPECT_EQ(png.At(ulX, ulY + kCell, 1), 255) << c.x;
    }
    uint32_t ulPrintedOutside = 0;
    for (uint32_t y = 0; y < png.height; ++y) {
      for (uint32_t x = 0; x < png.width; ++x) {
        if (covered[static_cast<size_t>(y) * kWidth + x]) continue;
        for (uint32_t c = 0; c < 3; ++c) ulPrintedOutside += png.At(x, y, c) != 255 ? 1 : 0;
      }
    }
    EXPECT_EQ(ulPrintedOutside, 0u);

    // The corner marker: the square at the top left, its red bar to the
    // right along the top, its blue bar below along the left edge.
    uint32_t ulX = 0, ulY = 0;
    ASSERT_TRUE(SheetDot(kMarkerAt + kMarker / 2, kFirstLine + kMarkerAt + kMarker / 2, &ulX, &ulY));
    EXPECT_LT(png.At(ulX, ulY, 0) + png.At(ulX, ulY, 1) + png.At(ulX, ulY, 2), 3 * kTolerance) << "the square";
    ASSERT_TRUE(SheetDot(kMarkerAt + kMarker + 8, kFirstLine + kMarkerAt + 2, &ulX, &ulY));
    EXPECT_GT(png.At(ulX, ulY, 0), 255 - kTolerance) << "the red bar";
    EXPECT_LT(png.At(ulX, ulY, 2), kTolerance);
    ASSERT_TRUE(SheetDot(kMarkerAt + 2, kFirstLine + kMarkerAt + kMarker + 8, &ulX, &ulY));
    EXPECT_GT(png.At(ulX, ulY, 2), 255 - kTolerance) << "the blue bar";
    EXPECT_LT(png.At(ulX, ulY, 0), kTolerance);
  }
};

// A dot on the wire is red, green, blue, each 255 for none of its colour:
// vertical bars of pure red, green and blue dots and white, sent as raw
// bytes, print with the dyes each colour needs (yellow 255 - blue, magenta
// 255 - green, cyan 255 - red) and show those colours on the sheet.
TEST_F(PrintEndToEnd, RedGreenAndBlueDotsFromTheWirePrintWithTheDyesTheirColoursNeed) {
  struct Bar {
    const char* what;
    uint8_t rgb[3];
    bool abDye[3];  // Y, M, C
  };
  const Bar kBars[] = {{"red", {255, 0, 0}, {true, true, false}},
                       {"green", {0, 255, 0}, {true, false, true}},
                       {"blue", {0, 0, 255}, {false, true, true}},
                       {"white", {255, 255, 255}, {false, false, false}}};
  constexpr uint32_t kBarWidth = kWidth / 4;
  hostiftest::Bytes dots;
  dots.reserve(static_cast<size_t>(kWidth) * kLines * 3);
  for (uint32_t y = 0; y < kLines; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) dots.insert(dots.end(), kBars[x / kBarWidth].rgb, kBars[x / kBarWidth].rgb + 3);
  }
  const std::string folder = testsupport::MakeTempDir("rgb");
  const Run r = PrintJob(folder, [&]() -> uint8_t {
    const auto [code, ucId] = hostjobs::SetUpJob(Host(), hostjobs::OnUnit(hostjobs::JobSetup(17), UNIT_L));
    EXPECT_EQ(code, 0) << "the set-up";
    const hostiftest::Reply print = hostiftest::Command(Host(), protocol::CMD_PRINT, hostwire::PrintPayload(kWidth, kLines));
    EXPECT_EQ(hostiftest::ErrorCodeOf(print), 0) << "the print command";
    EXPECT_EQ(Host().BulkOut(dots, Ms(60000)).outcome, sim::UsbOutcome::Done);
    return code == 0 && hostiftest::ErrorCodeOf(print) == 0 ? ucId : 0;
  });
  ASSERT_EQ(r.pieces.size(), 2u) << "the lead strip and the sheet";
  const sim::SheetImage& sheet = r.pieces[1].faces[0].colour;
  ASSERT_EQ(sheet.width, kWidth);
  const sim::PrintRecorder& record = m_machine->PrintRecord();
  constexpr uint32_t kMiddleLine = kLines / 2;
  for (uint32_t b = 0; b < 4; ++b) {
    const Bar& bar = kBars[b];
    SCOPED_TRACE(bar.what);
    const uint32_t x = b * kBarWidth + kBarWidth / 2;
    for (uint16_t usPlane = 0; usPlane < 3; ++usPlane) {  // planes Y, M, C
      const std::vector<sim::PrintRecorder::Line>& lines = record.Lines(0, usPlane);
      ASSERT_GT(lines.size(), kMiddleLine) << "plane " << usPlane;
      // The sheet's density of a head word: word / 64, at most 255.
      const uint32_t ulDensity = std::min(255u, lines[kMiddleLine].words[sim::CutSheets::kPaperFirstDot + x] / 64u);
      if (bar.abDye[usPlane]) {
        EXPECT_GE(ulDensity, 255u - kTolerance) << "plane " << usPlane << " full";
      } else {
        EXPECT_EQ(ulDensity, 0u) << "plane " << usPlane << " none";
      }
    }
    for (uint32_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(sheet.At(x, sheet.height / 2, c), bar.rgb[c], kTolerance) << "the sheet's channel " << c;
    }
  }
}

TEST_F(PrintEndToEnd, AOneSidedColourPictureLeavesThePrinterAsItsSheetTheSameEachRun) {
  const TestImage picture = Picture();
  const std::string root = testsupport::MakeTempDir("e2e");
  const std::vector<int> codes = sim::RunBoots(2, [&](int index) {
    PrintAndCheck(picture, root + "/run" + std::to_string(index));
    return HasFailure() ? 1 : 0;
  });
  ASSERT_EQ(codes, (std::vector<int>{0, 0})) << "each run's failures are above";
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/run0")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    EXPECT_EQ(FileBytes(entry.path().string()), FileBytes(root + "/run1/" + name));
    ++files;
  }
  EXPECT_GE(files, 2u) << "the strip's and the sheet's PNGs at least";
}

}  // namespace
