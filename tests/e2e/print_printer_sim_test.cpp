// A print from another process over the cable: printer-sim runs the sample
// printer as it leaves the factory, writing the sheets it cuts and ejects as
// PNG files into a folder, and bom7300-print, a process of its own, sends it
// pictures as binary PPM files through the host library. A picture whose
// size no print size of the loaded 8x10 media holds is refused before any
// image data goes over the cable, and the printer stays ready; a one-sided
// colour picture of the media's full size prints: the host's status polls
// see the printing states advance, the job's printer-ID status ends with
// its copy printed, and the sheet's PNG holds the picture.
//
// Nothing here measures wall time: every wait is a bound, and the printer
// runs as fast as its pace allows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/mechanism/sheet_png.h"
#include "tests/e2e/printer_sim_bus.h"
#include "tests/support/sheet_bars.h"
#include "tests/support/test_images.h"

namespace {

constexpr char kSerial[] = "P7300001";
constexpr uint32_t kMediaWidth = 2464;
constexpr uint32_t kMediaHeight = 3024;
// printer-sim's pace for this test: as fast as the machine allows, up to
// a hundred times the wall clock.
constexpr const char* kFastPace = "--paced=100";
// bom7300-print's exit codes.
constexpr int kPrinted = 0;
constexpr int kRefused = 3;
// Bounds of bom7300-print's run: its own wait for the printed copy, and
// the process's end after it.
constexpr int kPrintWaitMs = 600000;
constexpr int kProcessLimitMs = kPrintWaitMs + 60000;
constexpr int kSheetLimitMs = 60000;
// The host result codes of the printing states 0x61-0x6C.
constexpr unsigned kPrint61Code = 2200;
constexpr unsigned kPrintingStates = 12;
constexpr unsigned kPreheatWait = 0x62;

// A binary PPM (P6, 8 bits) of a picture given in the printer's byte order
// (blue, green, red).
void WritePpm(const std::string& path, const testsupport::TestImage& picture) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
  for (size_t i = 0; i < picture.bytes.size(); i += 3) {
    const char rgb[3] = {static_cast<char>(picture.bytes[i + 2]), static_cast<char>(picture.bytes[i + 1]),
                         static_cast<char>(picture.bytes[i])};
    out.write(rgb, sizeof rgb);
  }
}

// The lines of bom7300-print's output that begin with `prefix`.
std::vector<std::string> LinesOf(const std::string& log, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The printing states of unit L's side its status polls saw, in order: the
// state of each "printer status" line whose code is one of 0x61-0x6C.
std::vector<unsigned> PrintingStatesSeen(const std::string& log) {
  std::vector<unsigned> states;
  for (const std::string& line : LinesOf(log, "printer status: ")) {
    const size_t open = line.rfind('(');
    if (open == std::string::npos) continue;
    const unsigned code = static_cast<unsigned>(std::strtoul(line.c_str() + open + 1, nullptr, 10));
    if (code < kPrint61Code || code >= kPrint61Code + kPrintingStates) continue;
    // A poll shows its lines again when the job's changed; the state once.
    const unsigned state = 0x61 + code - kPrint61Code;
    if (states.empty() || states.back() != state) states.push_back(state);
  }
  return states;
}

class PrintOverTheCable : public e2e::PrinterSimBusTest {
 protected:
  // bom7300-print with `picture` as its PPM; its exit code and output.
  int Print(const std::string& name, const testsupport::TestImage& picture, std::string* pLog) {
    const std::string ppm = m_dir + "/" + name + ".ppm";
    WritePpm(ppm, picture);
    e2e::ChildProcess run({BOM7300_PRINT_PATH, "--image", ppm, "--one-sided", "--wait-ms", std::to_string(kPrintWaitMs)},
                          m_dir + "/" + name + ".log");
    EXPECT_TRUE(run.Started());
    EXPECT_TRUE(run.WaitExit(kProcessLimitMs)) << "bom7300-print did not end";
    const int code = run.Stop();
    *pLog = run.Log();
    return code;
  }
  // The PNG of the sheet the printer cut: the longest piece's face A.
  std::string SheetPng(const std::string& folder) {
    std::string found;
    uint32_t longest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("piece-", 0) != 0 || file.find("-A.png") == std::string::npos) continue;
      sim::SheetImage png;
      if (sim::sheet_png::ReadFile(entry.path().string(), &png) && png.height > longest) {
        longest = png.height;
        found = entry.path().string();
      }
    }
    return found;
  }
};

TEST_F(PrintOverTheCable, APictureNoPrintSizeHoldsIsRefusedAndAOneSidedPicturePrintsAsItsSheet) {
  const std::string sheets = m_dir + "/sheets";
  std::filesystem::create_directories(sheets);
  std::unique_ptr<e2e::ChildProcess> printer = StartPrinter("printer", kSerial, {kFastPace, "--sheets", sheets});
  ASSERT_TRUE(e2e::WaitForLineSinceLastBoot(*printer)) << printer->Log();

  // Longer than the media: refused before the image's rows.
  std::string log;
  EXPECT_EQ(Print("too-long", testsupport::ColourBars(kMediaWidth, kMediaHeight + 200), &log), kRefused) << log;
  EXPECT_TRUE(LinesOf(log, "send rows").empty()) << log;
  EXPECT_TRUE(LinesOf(log, "start print").empty()) << log;
  EXPECT_EQ(LinesOf(log, "outcome: refused by the printer").size(), 1u) << log;

  // The media's full size: printed.
  const testsupport::TestImage picture = testsupport::ColourBars(kMediaWidth, kMediaHeight);
  ASSERT_EQ(Print("full-size", picture, &log), kPrinted) << log << printer->Log();
  // The path preparation's pre-heat wait (0x62) may come first; the print's
  // own walk rises from 0x61.
  std::vector<unsigned> states = PrintingStatesSeen(log);
  while (!states.empty() && states.front() == kPreheatWait) states.erase(states.begin());
  ASSERT_FALSE(states.empty()) << log;
  for (size_t i = 1; i < states.size(); ++i) EXPECT_GT(states[i], states[i - 1]) << "in order: " << log;
  const std::vector<std::string> ids = LinesOf(log, "printer-ID status: ");
  ASSERT_FALSE(ids.empty()) << log;
  EXPECT_NE(ids.back().find(" printed 1 copies 1 "), std::string::npos) << ids.back();
  EXPECT_EQ(LinesOf(log, "outcome: printed").size(), 1u) << log;

  // The sheet, once the exit rollers have carried it out.
  std::string png;
  ASSERT_TRUE(e2e::PollUntil(
      [&] {
        png = SheetPng(sheets);
        return !png.empty();
      },
      kSheetLimitMs))
      << printer->Log();
  sim::SheetImage sheet;
  ASSERT_TRUE(sim::sheet_png::ReadFile(png, &sheet)) << png;
  EXPECT_EQ(sheet.width, kMediaWidth);
  EXPECT_GE(sheet.height, kMediaHeight - kMediaHeight / 8) << "the picture's lines between the cuts";
  EXPECT_LE(sheet.height, kMediaHeight);
  EXPECT_EQ(testsupport::BarsOffThePicture(sheet, picture), 0u) << "the sheet's bars off the picture's in " << png;
  printer->Stop();
}

}  // namespace
