/*
 * Renders a firmware test-print pattern or the status sheet, as the simulated printer draws it,
 * into a PNG. ParseArgs turns the command line into a Request. Render copies the state directory
 * into a temporary one, boots a sim::Machine on it until the main loop is logged, waits for
 * power-on initialisation to end, then has DrawPage run on the machine's next pass. DrawPage draws
 * into an allocated print buffer and Compose copies the Y, M and C planes into a Page, which
 * Picture averages down into an RGB image. Main reports failures with exit code 2 for arguments
 * and 1 for rendering or writing.
 */
#include "tools/testprint/testprint.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "firmware/control/host_status_table.h"
#include "firmware/devices/buf_slot_table.h"
#include "firmware/hal/hw.h"
#include "firmware/printengine/image_buffer.h"
#include "firmware/printengine/print_size.h"
#include "firmware/service/self_print.h"
#include "firmware/service/test_print_road.h"
#include "firmware/service/test_prints.h"
#include "protocol/codes.h"
#include "sim/machine.h"

namespace testprint {

const char kUsage[] =
    "usage: bom-testprint PATTERN|status --state DIR [--size ROW] [--gray N] [--side 0|1|2] [--scale N] OUT.png\n"
    "  PATTERN: default gray cross level8 letter regi h ams targetb user\n"
    "  --size ROW   a row (0-11) of the print-size table; default the selected size\n"
    "  --gray N     the level (0-255) of the gray and regi patterns\n"
    "  --side S     the head line of the letter pattern: 0 none, 1 left, 2 right\n"
    "  --scale N    N x N dots averaged into one pixel (1-64)\n";

// Indexed in step with kRoads: name i selects kRoads[i], so "user" draws g_DefaultTestPrintRoad
// and "status" g_StatusSheetRoad; both arrays must keep the same order, and the null ends
// PatternIndex's search.
const char* const kPatterns[] = {"default", "gray",    "cross", "level8", "letter", "regi",
                                 "h",       "ams",     "targetb", "user", "status", nullptr};

namespace {

const TestPrintRoad* const kRoads[] = {&g_DefaultPatternRoad, &g_GrayPatternRoad,    &g_CrossPatternRoad,
                                       &g_Level8PatternRoad,  &g_Level8LetterRoad,   &g_RegiPatternRoad,
                                       &g_HPatternRoad,       &g_AmsPatternRoad,     &g_TargetBPatternRoad,
                                       &g_DefaultTestPrintRoad, &g_StatusSheetRoad};

int32_t PatternIndex(std::string_view name) {
  for (int32_t i = 0; kPatterns[i] != nullptr; ++i) {
    if (name == kPatterns[i]) return i;
  }
  return -1;
}

// The whole text must be consumed as a base-10 number within lMin..lMax inclusive, so "", "12x"
// and "256" for the gray level all fail; *plValue is left untouched on failure.
bool ParseNumber(const char* pszText, int32_t lMin, int32_t lMax, int32_t* plValue) {
  char* pEnd = nullptr;
  const long lValue = std::strtol(pszText, &pEnd, 10);
  if (pEnd == pszText || *pEnd != '\0' || lValue < lMin || lValue > lMax) return false;
  *plValue = static_cast<int32_t>(lValue);
  return true;
}

// Simulated time, 120000 ms, for the boot to log its main loop.
constexpr sim::Nanos kBootLimit = 120000 * sim::kNsPerMs;
// The power-on's ribbon initialisation and paper reload, which calibrate
// what the status sheet prints (the ribbons' barcode slices and colour
// thresholds), end within this.
constexpr sim::Nanos kSettleLimit = 300000 * sim::kNsPerMs;
// Bound on simulated time from scheduling DrawPage until it sets bDone.
constexpr sim::Nanos kDrawLimit = 600000 * sim::kNsPerMs;

// The page composed in the application task.
struct Page {
  uint32_t ulWidth = 0;
  uint32_t ulLines = 0;
  std::vector<uint8_t> planes[3];  // Y, M, C, line after line
  // bDone is set whether or not a buffer was found, bBuffer only when one was, which lets Render
  // tell the two failures apart.
  bool bDone = false;
  bool bBuffer = false;
};

void Compose(Page* pPage) {
  // Reads the size through g_pPrintSizeTable, so it must run while DrawPage's chosen size is in
  // force; each plane gets width times lines bytes, e.g. 8 lines of 100 dots make 800.
  const PrintSizeRecord& size = *g_pPrintSizeTable;
  pPage->ulWidth = size.ulPrintWidth;
  pPage->ulLines = size.ulPrintLength;
  CSelfPrint* const apPatterns[3] = {g_pSelfPrintY, g_pSelfPrintM, g_pSelfPrintC};
  CDrawPartsRect* const apDrawers[3] = {&g_DrawPartsRectY, &g_DrawPartsRectM, &g_DrawPartsRectC};
  for (uint32_t p = 0; p < 3; ++p) {
    // A pattern without a plane of its own (the text page) serves every
    // plane from the first.
    const CDrawPartsRect* pDrawer = apPatterns[p]->Drawer() != nullptr ? apDrawers[p] : apDrawers[0];
    std::vector<uint8_t>& plane = pPage->planes[p];
    plane.resize(static_cast<size_t>(pPage->ulWidth) * pPage->ulLines);
    for (uint32_t n = 0; n < pPage->ulLines; ++n) {
      // RowOf maps output line n to a stored row, whose dots start at the drawer's base plus row
      // times the width.
      const uint32_t ulRow = apPatterns[p]->RowOf(static_cast<uint16_t>(n));
      const PhysAddr ulAt = CImageBuffer::AddressOf(pDrawer->GetBase() + ulRow * pPage->ulWidth);
      std::memcpy(&plane[static_cast<size_t>(n) * pPage->ulWidth], PhysToHost(ulAt, pPage->ulWidth), pPage->ulWidth);
    }
  }
}

// Whether the printer is still in its power-on's initialisation: the
// start, the ribbons' initialisation or the paper's reload.
bool Initialising() {
  const uint32_t ulState = GetStatusItem(SI_PRINTER_STATE);
  return ulState == protocol::PRINTER_STATE_CPU_INIT || ulState == protocol::PRINTER_STATE_RIBBON_INIT ||
         ulState == protocol::PRINTER_STATE_PAPER_LOADING;
}

// The drawing half of the launcher on a free large buffer.
void DrawPage(const Request& request, const TestPrintRoad& road, Page* pPage) {
  // The selected size is saved and restored below, so --size affects only this drawing; a negative
  // sizeRow keeps the selected row and a null table falls back to 8x10.
  PrintSizeRecord* const pSaved = g_pPrintSizeTable;
  if (request.sizeRow >= 0) g_pPrintSizeTable = &g_PrintSizeTable[request.sizeRow];
  if (g_pPrintSizeTable == nullptr) g_pPrintSizeTable = &g_PrintSize8x10;
  // The level is a global read by the drawing and stays set afterwards; a negative request keeps
  // the current level.
  if (request.gray >= 0) g_usTestGrayLevel = static_cast<uint16_t>(request.gray);
  int32_t lIndex = -1;
  uint32_t ulBuffer = BUF_SLOT_NO_OFFSET;
  // Allocate returns 0 on success; on failure nothing is drawn and bBuffer stays false.
  if (g_BufSlots3A.Allocate(BUF_TYPE_PRINT, 1, 0, 0, &lIndex, &ulBuffer) == 0) {
    pPage->bBuffer = true;
    // Callbacks run in the order confirmed, draw, compose, image-done, end, each only when set;
    // Compose comes before Free so the buffer still holds the drawing.
    if (road.pfnConfirmed != nullptr) road.pfnConfirmed();
    DrawTestPrintImage(road, ulBuffer, request.side);
    Compose(pPage);
    if (road.pfnImageDone != nullptr) road.pfnImageDone();
    if (road.pfnEnd != nullptr) road.pfnEnd();
    g_BufSlots3A.Free(static_cast<uint32_t>(lIndex));
  }
  g_pPrintSizeTable = pSaved;
  pPage->bDone = true;
}

// Each pixel averages a ulScale by ulScale block; the sizes truncate, so a width of 1001 at scale
// 2 gives 500 pixels and drops the last dot column.
sim::SheetImage Picture(const Page& page, uint32_t ulScale) {
  const uint32_t ulW = page.ulWidth / ulScale;
  const uint32_t ulH = page.ulLines / ulScale;
  sim::SheetImage image(ulW, ulH, 3, 0);
  for (uint32_t y = 0; y < ulH; ++y) {
    for (uint32_t x = 0; x < ulW; ++x) {
      for (uint32_t c = 0; c < 3; ++c) {
        // Red from C, green from M, blue from Y.
        const std::vector<uint8_t>& plane = page.planes[2 - c];
        uint32_t ulSum = 0;
        for (uint32_t dy = 0; dy < ulScale; ++dy) {
          for (uint32_t dx = 0; dx < ulScale; ++dx) {
            ulSum += plane[static_cast<size_t>(y * ulScale + dy) * page.ulWidth + x * ulScale + dx];
          }
        }
        // Adds half the block before dividing to round, then inverts ink to light: at scale 2,
        // dots 0, 0, 255, 255 sum to 510, (510+2)/4 = 128, and the pixel is 127.
        image.At(x, y, c) = static_cast<uint8_t>(255 - (ulSum + ulScale * ulScale / 2) / (ulScale * ulScale));
      }
    }
  }
  return image;
}

}  // namespace

bool ParseArgs(int argc, const char* const* argv, Request* pRequest, std::string* pError) {
  Request r;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A value option at the end of argv or with a bad value falls through to the '-' branch and is
    // rejected; the value is consumed only when valid.
    const bool bValue = i + 1 < argc;
    int32_t lValue = 0;
    if (arg == "--state" && bValue) {
      r.stateDir = argv[++i];
    } else if (arg == "--size" && bValue && ParseNumber(argv[i + 1], 0, PRINT_SIZE_ROWS - 1, &lValue)) {
      r.sizeRow = lValue;
      ++i;
    } else if (arg == "--gray" && bValue && ParseNumber(argv[i + 1], 0, 255, &lValue)) {
      r.gray = lValue;
      ++i;
    } else if (arg == "--side" && bValue && ParseNumber(argv[i + 1], 0, 2, &lValue)) {
      r.side = static_cast<uint32_t>(lValue);
      ++i;
    } else if (arg == "--scale" && bValue && ParseNumber(argv[i + 1], 1, 64, &lValue)) {
      r.scale = static_cast<uint32_t>(lValue);
      ++i;
    } else if (!arg.empty() && arg[0] == '-') {
      *pError = "bad option or value: " + std::string(arg);
      return false;
    } else {
      positional.emplace_back(arg);
    }
  }
  // Exactly two positionals, the pattern first and then the output file.
  if (positional.size() != 2) {
    *pError = "a pattern and an output file are needed";
    return false;
  }
  r.pattern = positional[0];
  r.out = positional[1];
  if (PatternIndex(r.pattern) < 0) {
    *pError = "unknown pattern: " + r.pattern;
    return false;
  }
  if (r.stateDir.empty() || !std::filesystem::is_directory(r.stateDir)) {
    *pError = "--state needs a state directory";
    return false;
  }
  *pRequest = r;
  return true;
}

bool Render(const Request& request, sim::SheetImage* pImage, std::string* pError) {
  namespace fs = std::filesystem;
  std::string temp = (fs::temp_directory_path() / "bom-testprint-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, which is why temp's own buffer is passed.
  if (mkdtemp(temp.data()) == nullptr) {
    *pError = "cannot make a temporary directory";
    return false;
  }
  std::error_code ec;
  // The machine runs on this copy, not on request.stateDir itself.
  fs::copy(request.stateDir, temp, fs::copy_options::recursive, ec);
  bool bOk = !ec;
  if (!bOk) *pError = "cannot copy the state directory: " + ec.message();
  Page page;
  if (bOk) {
    sim::MachineOptions options;
    options.stateDir = temp;
    auto machine = std::make_unique<sim::Machine>(std::move(options));
    machine->RunUntil([&] { return machine->Logged("Main Loop ..."); }, kBootLimit);
    // RunUntil also stops at kBootLimit, so the log is checked again to tell success from a
    // timeout.
    if (!machine->Logged("Main Loop ...")) {
      *pError = "the printer did not reach its main loop";
      bOk = false;
    } else {
      // The page as the settled printer draws it; a printer that does not
      // settle (no paper, a fault) is drawn as it stands at the limit.
      machine->RunUntil([] { return !Initialising(); }, kSettleLimit);
      // Requires a known pattern name, as ParseArgs checks.
      const TestPrintRoad& road = *kRoads[PatternIndex(request.pattern)];
      // DrawPage runs inside the machine's pass, not here; page is captured by reference so the
      // wait below sees bDone.
      machine->AtNextPass([&] { DrawPage(request, road, &page); });
      machine->RunUntil([&] { return page.bDone; }, kDrawLimit);
      if (!page.bDone || !page.bBuffer) {
        *pError = page.bDone ? "no free large image buffer" : "the drawing did not end";
        bOk = false;
      }
    }
  }
  // Runs on every path once mkdtemp has succeeded, before the result is returned.
  fs::remove_all(temp, ec);
  if (!bOk) return false;
  *pImage = Picture(page, request.scale);
  return true;
}

int Main(int argc, const char* const* argv) {
  Request request;
  std::string error;
  if (!ParseArgs(argc, argv, &request, &error)) {
    std::fprintf(stderr, "bom-testprint: %s\n%s", error.c_str(), kUsage);
    // A bad command line prints the usage text and exits with 2.
    return 2;
  }
  sim::SheetImage image;
  if (!Render(request, &image, &error) || !sim::sheet_png::WriteFile(request.out, image)) {
    // Render sets error on each of its failures, so an empty error means only the PNG write
    // failed.
    std::fprintf(stderr, "bom-testprint: %s\n", error.empty() ? "cannot write the PNG file" : error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace testprint
