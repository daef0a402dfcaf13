// Test prints that leave the printer: on a new sample printer the Cross
// pattern, launched from "Test Print Mode" with the panel's keys, on 8x10
// and on 8x12 ribbons, and the status sheet, started as the service menu
// starts it, are printed by the main loop, cut and ejected; the sheet the
// printer writes (sim/mechanism/cut_sheets) shows, dot for dot within the
// print path's tolerance, the page bom-testprint previews for the same
// printer, from the page's first cut position on. Each boot (the preview's
// and the printer's) runs in a forked process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "firmware/printengine/print_job_queue.h"
#include "firmware/service/test_prints.h"
#include "sim/machine.h"
#include "sim/media_option.h"
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/sheet_png.h"
#include "sim/panel/panel.h"
#include "sim/run_boots.h"
#include "tests/support/machine_test.h"
#include "tests/support/sample_printer.h"
#include "tests/support/temp_dir.h"
#include "tools/testprint/testprint.h"

namespace {

using sim::PanelKey;
using testsupport::Ms;

constexpr uint32_t kWidth = PRINT_WIDTH;
// A test print's page is the media's full size: 3024 lines on 8x10
// ribbons, 3624 on 8x12. Its sheet lies between the size's two cuts, at
// the page's lines 12 and (page lines - 12): it shows the page from line
// 12.
constexpr uint32_t kFirstLine = 12;
constexpr uint32_t SheetLines(uint32_t ulPageLines) { return ulPageLines - 2 * kFirstLine; }
// The page's first dot on the paper's first dot on face A (unit L) and on
// face B (unit R): the sample printer's paper lies centred on the heads and
// the CIS measures side offset 0 on both units.
constexpr int32_t kLateral[] = {0, 0};
// Every channel of every pixel lies within this of the preview's value (as
// for a host's picture, print_end_to_end_test): the patterns are full
// density or none, which the sheet reads as black a little short of 0 and
// as white; a plane a line or a dot off its place is off by 255.
constexpr int kTolerance = 48;

// A step of the launch: a key and the text it leads to (empty: none
// awaited, the key starts the job).
struct KeyStep {
  PanelKey key;
  const char* pszNext;
};

// The printer's media: the ribbons in both units, the ready line they
// give, the full size's page and its row of the print-size table.
struct MediaCase {
  sim::Media media;
  const char* pszReadyLine;
  uint32_t ulPageLines;
  const char* pszSizeRow;
};
constexpr MediaCase k8x10{sim::Media::Size8x10, "8x10 YMC-YMC    ", 3024, "3"};
constexpr MediaCase k8x12{sim::Media::Size8x12, "8x12 YMC-YMC    ", 3624, "4"};

struct PrintedCase {
  const char* what;
  MediaCase media;
  const char* pszPattern;        // bom-testprint's name
  void (*pfnLaunch)();           // the test step, as its menu item runs it
  const char* pszFirstScreen;    // shown once the step runs (null: none)
  std::vector<KeyStep> keys;     // then pressed
  bool abFaces[2];               // the faces (A, B) the page lands on; the other stays blank
};

void LaunchStatusSheet() { PrintStatusSheet(); }

// Exit codes of the printing boot.
enum : int {
  kPrinted = 0,
  kNotReady = 1,
  kNoScreen = 2,
  kNotQueued = 3,
  kNotPrinted = 4,
  kNotEjected = 5,
  kNotWritten = 6
};

sim::LcdController& Lcd(sim::Machine& m) { return *m.GetBoard().FindDevice<sim::LcdController>(); }

bool Shown(sim::Machine& m, const std::string& text) {
  return m.RunUntil([&] { return Lcd(m).Visible() == text; }, Ms(5000)) == sim::RunResult::ConditionMet;
}

uint32_t ActiveJobs(sim::Machine& m) {
  static uint32_t s_ulActive;
  s_ulActive = 0;
  m.RunStep([] { g_PrintJobQueue.GetActiveJobCount(&s_ulActive); }, Ms(600000));
  return s_ulActive;
}

// Writes the pictures of the ejected pieces as the board's --sheets folder
// holds them. (Written after the run: a whole 8x10 sheet's pictures,
// compressed inside the run at the eject, can take a loaded machine longer
// than the board's stall detector allows the CPU thread.)
bool WriteEjected(const sim::CutSheets& sheets, const std::string& folder) {
  for (const sim::CutSheets::Piece& piece : sheets.Ejected()) {
    for (uint32_t ulFace = 0; ulFace < sim::CutSheets::kFaces; ++ulFace) {
      const sim::SheetImage& picture = piece.faces[ulFace].colour;
      if (picture.height == 0) continue;
      if (!sim::sheet_png::WriteFile(folder + "/" + sim::CutSheets::FileName(piece.number, ulFace, false), picture)) {
        return false;
      }
    }
  }
  return true;
}

// The printing boot: ready, the launch, the print to its last ejected piece,
// whose pictures go into `folder`.
int PrintInBoot(const PrintedCase& c, sim::MachineOptions options, const std::string& folder) {
  options.media = c.media.media;
  sim::Machine m(std::move(options));
  const std::string ready = c.media.pszReadyLine;
  m.RunUntil([&] { return Lcd(m).Visible() == ready; }, testsupport::kSettleToReady + testsupport::kFirstBootFormat);
  if (Lcd(m).Visible() != ready) return kNotReady;
  m.AtNextPass(c.pfnLaunch);
  if (c.pszFirstScreen != nullptr && !Shown(m, c.pszFirstScreen)) return kNoScreen;
  for (const KeyStep& step : c.keys) {
    m.Keys().Tap(step.key, Ms(200));
    if (step.pszNext[0] != '\0' && !Shown(m, step.pszNext)) return kNoScreen;
    m.RunFor(Ms(300));
  }
  m.RunFor(Ms(2000));
  if (ActiveJobs(m) == 0) return kNotQueued;
  // A copy prints within some two minutes of virtual time.
  for (int i = 0; i < 600 && ActiveJobs(m) != 0; ++i) m.RunFor(Ms(1000));
  if (ActiveJobs(m) != 0) return kNotPrinted;
  const sim::CutSheets& sheets = *m.GetBoard().FindDevice<sim::CutSheets>();
  m.RunUntil([&] { return sheets.PendingPieces() == 0; }, Ms(60000));
  if (sheets.PendingPieces() != 0 || sheets.Ejected().empty()) return kNotEjected;
  return WriteEjected(sheets, folder) ? kPrinted : kNotWritten;
}

// The longest picture among the written faces `face`: the sheet.
std::string SheetFile(const std::string& folder, uint32_t ulFace) {
  std::string best;
  uint32_t ulLongest = 0;
  for (uint32_t n = 1; n < 16; ++n) {
    const std::string path = folder + "/" + sim::CutSheets::FileName(n, ulFace, false);
    sim::SheetImage image;
    if (!sim::sheet_png::ReadFile(path, &image)) continue;
    if (image.height > ulLongest) {
      ulLongest = image.height;
      best = path;
    }
  }
  return best;
}

// The dots of the sheet that differ from the preview by more than the
// tolerance, and the printed dots outside the page; with the first of them.
std::string CompareWithPreview(const sim::SheetImage& sheet, const sim::SheetImage& preview, int32_t lLateral) {
  uint32_t ulOff = 0, ulOutside = 0;
  std::string first;
  std::vector<bool> covered(static_cast<size_t>(sheet.width) * sheet.height, false);
  for (uint32_t y = 0; y < SheetLines(preview.height) && y < sheet.height; ++y) {
    const uint32_t line = kFirstLine + y;
    for (uint32_t x = 0; x < kWidth; ++x) {
      const int32_t lX = static_cast<int32_t>(x) + lLateral;
      if (lX < 0 || lX >= static_cast<int32_t>(sheet.width)) continue;
      covered[static_cast<size_t>(y) * sheet.width + static_cast<uint32_t>(lX)] = true;
      for (uint32_t ch = 0; ch < 3; ++ch) {
        if (std::abs(int{sheet.At(static_cast<uint32_t>(lX), y, ch)} - int{preview.At(x, line, ch)}) <= kTolerance) {
          continue;
        }
        if (ulOff++ == 0) {
          first = "first at the page's dot " + std::to_string(x) + ", line " + std::to_string(line) + ": " +
                  std::to_string(sheet.At(static_cast<uint32_t>(lX), y, ch)) + " not " +
                  std::to_string(preview.At(x, line, ch));
        }
      }
    }
  }
  for (uint32_t y = 0; y < sheet.height; ++y) {
    for (uint32_t x = 0; x < sheet.width; ++x) {
      if (covered[static_cast<size_t>(y) * sheet.width + x]) continue;
      for (uint32_t ch = 0; ch < 3; ++ch) ulOutside += sheet.At(x, y, ch) != 255 ? 1 : 0;
    }
  }
  if (ulOff == 0 && ulOutside == 0) return "";
  return std::to_string(ulOff) + " dots off the preview (" + first + "), " + std::to_string(ulOutside) +
         " printed outside the page";
}

TEST(PrintedTestPrints, TheCrossPatternAndTheStatusSheetLeaveThePrinterAsTheirPreviews) {
  const std::vector<KeyStep> kCrossPattern = {{PanelKey::Menu, "Gray Pattern    "},
                                              {PanelKey::Menu, "Cross Pattern   "},
                                              {PanelKey::Enter, "Print Number  :1"},
                                              {PanelKey::Enter, ""}};
  const PrintedCase kCases[] = {
      {"Cross Pattern", k8x10, "cross", RunTestPrintMenu, "Default Pattern ", kCrossPattern, {true, true}},
      {"Cross Pattern on 8x12", k8x12, "cross", RunTestPrintMenu, "Default Pattern ", kCrossPattern, {true, true}},
      {"Status sheet", k8x10, "status", LaunchStatusSheet, nullptr, {}, {false, true}},
  };
  for (const PrintedCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string root = testsupport::MakeTempDir("printed");
    const std::string state = root + "/printer";
    const std::string sheets = root + "/sheets";
    const std::string previewFile = root + "/preview.png";
    std::filesystem::create_directories(state);
    std::filesystem::create_directories(sheets);
    std::string error;
    ASSERT_TRUE(testsupport::ProvisionSamplePrinter(state, {}, &error)) << error;

    const std::vector<int> codes = sim::RunBoots(2, [&](int index) {
      if (index == 0) {
        const char* const argv[] = {"bom-testprint", c.pszPattern, "--state",           state.c_str(),
                                    "--size",        c.media.pszSizeRow, previewFile.c_str()};
        return testprint::Main(7, argv);
      }
      sim::MachineOptions options;
      options.stateDir = state;
      return PrintInBoot(c, std::move(options), sheets);
    });
    ASSERT_EQ(codes, (std::vector<int>{0, kPrinted})) << "the preview's exit code, then the print's step";

    sim::SheetImage preview;
    ASSERT_TRUE(sim::sheet_png::ReadFile(previewFile, &preview));
    ASSERT_EQ(preview.width, kWidth);
    ASSERT_EQ(preview.height, c.media.ulPageLines);
    for (uint32_t ulFace = 0; ulFace < 2; ++ulFace) {
      const std::string file = SheetFile(sheets, ulFace);
      ASSERT_FALSE(file.empty()) << "no sheet written on face " << ulFace;
      sim::SheetImage sheet;
      ASSERT_TRUE(sim::sheet_png::ReadFile(file, &sheet));
      ASSERT_EQ(sheet.width, kWidth);
      ASSERT_EQ(sheet.height, SheetLines(c.media.ulPageLines));
      if (c.abFaces[ulFace]) {
        EXPECT_EQ(CompareWithPreview(sheet, preview, kLateral[ulFace]), "") << file;
      } else {
        EXPECT_EQ(std::count(sheet.pixels.begin(), sheet.pixels.end(), uint8_t{255}),
                  static_cast<std::ptrdiff_t>(sheet.pixels.size()))
            << file << " stays blank";
      }
    }
  }
}

}  // namespace
