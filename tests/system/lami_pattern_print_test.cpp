// Lamination patterns sent by a host to a new sample printer reach the
// overcoat pass. The host announces a pattern with the update command (its
// 10 bytes laid out by hand) and writes its one-byte pixels; the idle state
// applies it, and the working buffer at 0xC5A00000 then holds the new
// pattern, not the one there before: kind 17 keeps it in the stored slot
// and makes that the active one (one bit a pixel, 6 or 0), kind 18 loads it
// from RAM alone (twice the two top bits of a pixel). An overcoat plane
// that takes its rows from that buffer as they are (a sheet whose overcoat
// the DSP does not derive, as on a mark-sensor ribbon) prints the new
// pattern: every strobed line is the line computed from its row. On a
// printer whose colour sheets have the DSP derive their overcoat plane into
// that buffer, the derivation keeps the pattern beside the picture's
// density: every overcoat line of every sheet after a kind-18 update
// carries the new pattern.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "firmware/control/app_startup.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/lami_image.h"
#include "firmware/hostif/update_handlers.h"
#include "firmware/printengine/job_queue_test_support.h"
#include "firmware/printengine/print_job_queue.h"
#include "firmware/printengine/print_line.h"
#include "firmware/service/self_print.h"
#include "protocol/codes.h"
#include "sim/dsp/dsp_core.h"
#include "sim/dsp/image_job_rule.h"
#include "sim/dsp/print_line_rule.h"
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/print_recorder.h"
#include "sim/panel/panel.h"
#include "tests/support/host_print.h"
#include "tests/support/host_wire_bytes.h"
#include "tests/support/print_plane.h"
#include "tools/images/lamination_slot.h"

namespace {

using testsupport::Ms;

constexpr uint32_t kWidth = 2464;
constexpr PhysAddr kWorking = 0xC5A00000u;
constexpr uint16_t kUpdate = 0xC004;

// The update command's payload: kind, argument, no-reset flag, three
// reserved bytes, the data size (32 bits, little-endian).
hostwire::Bytes UpdatePayload(uint8_t ucKind, uint32_t ulSize) {
  hostwire::Bytes b{ucKind, 0, 0, 0, 0, 0};
  hostwire::PutU16(b, static_cast<uint16_t>(ulSize));
  hostwire::PutU16(b, static_cast<uint16_t>(ulSize >> 16));
  return b;
}

struct Update {
  const char* what;
  uint8_t ucKind;
  // The pixel byte the host sends for pixel i.
  uint8_t (*pfnPixel)(uint32_t ulPixel);
  // The working-buffer byte of a sent pixel byte.
  uint8_t (*pfnWorking)(uint8_t ucSent);
};

// Diagonal bands that differ from row to row, as set (1) or clear (0).
uint8_t Bands(uint32_t ulPixel) { return (ulPixel % kWidth + 3 * (ulPixel / kWidth)) % 11 < 4 ? 1 : 0; }
uint8_t Stored(uint8_t ucSent) { return ucSent != 0 ? 6 : 0; }
// Four levels in 16-dot columns shifted by a row each, noise in the low
// six bits.
uint8_t Levels(uint32_t ulPixel) {
  const uint32_t x = ulPixel % kWidth, y = ulPixel / kWidth;
  return static_cast<uint8_t>(((x / 16 + y) % 4) << 6 | (x * 7 + y) % 64);
}
uint8_t FromRam(uint8_t ucSent) { return static_cast<uint8_t>(2 * (ucSent >> 6)); }

const Update kUpdates[] = {
    {"kind 17: stored, then made the active slot", 17, Bands, Stored},
    {"kind 18: from RAM only", 18, Levels, FromRam},
};
const Update& kRamUpdate = kUpdates[1];

// The colour sheets' pictures: 2464 x 1200, a glossy overcoat, colour side
// A of a one-sided job on unit L.
constexpr uint32_t kSheetLines = 1200;
constexpr uint8_t kOneSidedColourA = 17, kSideAOnUnitL = 1 << 2, kGlossy = 2;
// The density the DSP derives for a black dot (255) in the bits it writes
// beside the pattern and the text overlay: 255 without bits 1-4.
constexpr uint8_t kBlackDerived = 0xE1;

// A checkerboard of 96-dot by 80-line squares, black where the square's
// parity is `ulPhase`, white elsewhere.
bool IsBlack(uint32_t x, uint32_t y, uint32_t ulPhase) { return (x / 96 + y / 80) % 2 == ulPhase; }
hostwire::Bytes Checkerboard(uint32_t ulPhase) {
  hostwire::Bytes dots(static_cast<size_t>(kWidth) * kSheetLines * 3, 255);
  for (uint32_t y = 0; y < kSheetLines; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (!IsBlack(x, y, ulPhase)) continue;
      for (uint32_t c = 0; c < 3; ++c) dots[(static_cast<size_t>(y) * kWidth + x) * 3 + c] = 0;
    }
  }
  return dots;
}

// A row of the overcoat plane as the test expects it (kWidth bytes).
using RowOf = std::function<std::vector<uint8_t>(uint16_t usRow)>;

// What the strobed lines of an overcoat plane showed.
struct StrobedLines {
  uint32_t ulMismatches = 0;        // lines handed another row, or not as computed
  uint32_t ulPlaneLines = 0;        // lines of the plane's rows (not the blank row)
  uint32_t ulOtherWouldDiffer = 0;  // of those, lines the other rows would print otherwise
};

class LamiPatternPrint : public testsupport::HostPrintTest {
 protected:
  // Sends the update as any host sends it, then the pixels; parked, then
  // applied by the idle state. The buffer's pattern into *pPattern.
  void LoadPattern(const Update& u, std::vector<uint8_t>* pPattern) {
    hostwire::Bytes download(LAMI_IMG_PIXELS);
    pPattern->resize(LAMI_IMG_PIXELS);
    for (uint32_t i = 0; i < LAMI_IMG_PIXELS; ++i) {
      download[i] = u.pfnPixel(i);
      (*pPattern)[i] = u.pfnWorking(download[i]);
    }
    const size_t texts = PatternTexts();
    const hostiftest::Reply r =
        hostiftest::Exchange(Host(), hostwire::Packet(kUpdate, UpdatePayload(u.ucKind, LAMI_IMG_PIXELS)));
    ASSERT_EQ(hostiftest::ErrorCodeOf(r), 0);
    ASSERT_EQ(Host().BulkOut(download, Ms(60000)).outcome, sim::UsbOutcome::Done);
    ASSERT_EQ(m_machine->RunUntil([&] { return PatternTexts() > texts && g_ulPendingUpdCount == 0; }, Ms(300000)),
              sim::RunResult::ConditionMet);
  }
  // The latest overcoat plane of unit L: each strobed line against the line
  // computed, with the words the DSP read for it, from the row `want` gives
  // for the row the line was handed (by the plane's line mapping; line
  // pulse k strobes what line k + 3 handed over, the first two line 4's,
  // the blank row past the plane); `other` gives rows that must print
  // otherwise. `runs` are the DSP's line runs of the plane.
  StrobedLines CheckStrobedLines(const std::vector<const sim::DspCore::LineRun*>& runs, const RowOf& want,
                                 const RowOf& other) {
    StrobedLines out;
    const std::vector<sim::PrintRecorder::Line>& lines = m_machine->PrintRecord().Lines(0, PLANE_OVERCOAT);
    const auto usLineCount = static_cast<uint16_t>(lines.size());
    const std::vector<uint16_t> rows = testsupport::ExpectedRows(usLineCount, 12, 12);
    EXPECT_EQ(runs.size(), rows.size());
    if (runs.size() != rows.size() || lines.empty()) {
      out.ulMismatches = 1;
      return out;
    }
    const std::vector<uint8_t> blank(kWidth, 0xFF);
    for (size_t i = 0; i < lines.size(); ++i) {
      const size_t n = i < 2 ? 4 : i + 3;
      const bool bBlank = n >= usLineCount && n > 5;
      const sim::PrintLineWords& w = runs[n]->words;
      if (!bBlank && (w.base != kWorking || w.row != rows[n]) && ++out.ulMismatches < 4) {
        ADD_FAILURE() << "line " << n << " handed row " << w.row << " of " << std::hex << w.base;
      }
      std::vector<uint16_t> expected(sim::print_line::kLineWords), otherwise(sim::print_line::kLineWords);
      const std::vector<uint8_t> row = bBlank ? blank : want(rows[n]);
      sim::print_line::ComputeLine(w, row.data(), nullptr, expected.data());
      if (lines[i].words != expected && ++out.ulMismatches < 4) {
        ADD_FAILURE() << "strobed line " << i << " row " << rows[n];
      }
      if (!bBlank) {
        ++out.ulPlaneLines;
        sim::print_line::ComputeLine(w, other(rows[n]).data(), nullptr, otherwise.data());
        out.ulOtherWouldDiffer += otherwise != expected ? 1 : 0;
      }
    }
    return out;
  }
  const uint8_t* Working() { return m_machine->GetBoard().GetBus().RamPointer(kWorking, LAMI_IMG_PIXELS); }
  uint32_t DifferingPixels(const std::vector<uint8_t>& want) {
    const uint8_t* p = Working();
    uint32_t ulCount = 0;
    for (uint32_t i = 0; i < LAMI_IMG_PIXELS; ++i) ulCount += p[i] != want[i] ? 1 : 0;
    return ulCount;
  }
  int Send(uint16_t usCode, const hostwire::Bytes& payload) {
    return hostiftest::ErrorCodeOf(hostiftest::Exchange(Host(), hostwire::Packet(usCode, payload)));
  }
  // Row r of a whole pattern.
  static RowOf RowIn(const std::vector<uint8_t>& pattern) {
    return [&pattern](uint16_t usRow) {
      const auto first = pattern.begin() + static_cast<std::ptrdiff_t>(usRow) * kWidth;
      return std::vector<uint8_t>(first, first + kWidth);
    };
  }
  size_t PatternTexts() {
    size_t n = 0;
    for (const auto& screen : m_machine->GetBoard().FindDevice<sim::LcdController>()->Screens()) {
      n += screen.text == "Loading L 8x12  " ? 1 : 0;
    }
    return n;
  }
};

TEST_F(LamiPatternPrint, APatternFromTheHostIsWhatTheNextOvercoatPlanePrints) {
  ASSERT_NO_FATAL_FAILURE(BootWithHostAndMedia());
  // The start-up expanded the active slot.
  std::vector<uint8_t> before = images::BuildSampleLaminationDownload();
  for (uint8_t& b : before) b = Stored(b);
  ASSERT_EQ(DifferingPixels(before), 0u);
  sim::DspCore& dsp = *m_machine->GetBoard().FindDevice<sim::DspCore>();

  for (const Update& u : kUpdates) {
    SCOPED_TRACE(u.what);
    std::vector<uint8_t> pattern;
    ASSERT_NO_FATAL_FAILURE(LoadPattern(u, &pattern));
    ASSERT_NE(pattern, before);
    EXPECT_EQ(DifferingPixels(pattern), 0u) << "working-buffer pixels that are not the new pattern's";

    // A one-image sheet of an internal image whose overcoat plane takes the
    // buffer as it is, the test prints' row patterns installed (the
    // overcoat plane takes none).
    const uint8_t ucControlType = g_ucRibbonControlType;
    CSelfPrint* const apPatterns[3] = {g_pSelfPrintY, g_pSelfPrintM, g_pSelfPrintC};
    InApp([] {
      g_ucRibbonControlType = 0;
      InstallGrayPatterns();
      const ImageSlot* pSlot = printlinetest::AttachedSlot(&g_PrintSizeTable[0]);
      ASSERT_NE(pSlot, nullptr);
      ASSERT_EQ(pSlot->usInternal, 1);
    });
    dsp.ClearLineRuns();
    const uint32_t ulSession = dsp.PrintSession();
    m_machine->PrintRecord().Clear();
    testsupport::PlaneRun run;
    InApp([&] { run = testsupport::PrintPlaneInApp(PLANE_OVERCOAT); }, Ms(60000));
    // The queue empty again and the printer as it was, so that the idle
    // state takes the next update.
    InApp([&] {
      jobtest::EmptyQueue();
      g_ucRibbonControlType = ucControlType;
      g_pSelfPrintY = apPatterns[0];
      g_pSelfPrintM = apPatterns[1];
      g_pSelfPrintC = apPatterns[2];
    });
    ASSERT_EQ(run.lPlan, 0);
    ASSERT_TRUE(run.bDone);

    // The rows the DSP was handed: the buffer's, by the plane's line mapping;
    // each strobed line the line computed from the new pattern's row.
    std::vector<const sim::DspCore::LineRun*> runs;
    for (const sim::DspCore::LineRun& l : dsp.LineRuns()) {
      if (l.session > ulSession) runs.push_back(&l);
    }
    ASSERT_EQ(m_machine->PrintRecord().Lines(0, PLANE_OVERCOAT).size(), run.usLineCount);
    const StrobedLines strobed = CheckStrobedLines(runs, RowIn(pattern), RowIn(before));
    EXPECT_EQ(strobed.ulMismatches, 0u);
    EXPECT_GT(strobed.ulPlaneLines, 1000u);
    EXPECT_EQ(strobed.ulOtherWouldDiffer, strobed.ulPlaneLines)
        << "every line tells the new pattern from the one before";
    before = pattern;
  }
}

// A printer whose colour sheets have the DSP derive the overcoat plane into
// the buffer (ribbon control type non-zero), running its main loop: a
// kind-18 pattern, then two colour sheets of a checkerboard, the second
// with the other squares black. Each sheet's DSP job writes the picture's
// density over the buffer, and every overcoat line of both sheets prints
// that density with the new pattern beside it (the pattern the start-up
// expanded would print otherwise); the buffer keeps the pattern.
TEST_F(LamiPatternPrint, EveryColourSheetAfterARamPatternCarriesItOnItsDerivedOvercoat) {
  BootShared(testsupport::kHostReadyPrinterBoot);
  ASSERT_TRUE(Host().WaitForConfigured(Ms(10000))) << Host().Hub().FailureReason();
  ASSERT_TRUE(testsupport::WaitForReadyStatus(*m_machine));
  ASSERT_NE(g_ucRibbonControlType, 0) << "a printer whose colour sheets derive their overcoat";
  std::vector<uint8_t> expanded = images::BuildSampleLaminationDownload();
  for (uint8_t& b : expanded) b = Stored(b);
  ASSERT_EQ(DifferingPixels(expanded), 0u) << "the start-up's pattern";
  std::vector<uint8_t> pattern;
  ASSERT_NO_FATAL_FAILURE(LoadPattern(kRamUpdate, &pattern));
  ASSERT_EQ(DifferingPixels(pattern), 0u) << "working-buffer pixels that are not the new pattern's";

  sim::DspCore& dsp = *m_machine->GetBoard().FindDevice<sim::DspCore>();
  const sim::CutSheets& pieces = *m_machine->GetBoard().FindDevice<sim::CutSheets>();
  for (const uint32_t ulPhase : {0u, 1u}) {
    SCOPED_TRACE(ulPhase == 0 ? "the first sheet" : "the second sheet");
    const size_t ulImageRuns = dsp.ImageRuns().size();
    dsp.ClearLineRuns();
    m_machine->PrintRecord().Clear();
    ASSERT_EQ(Send(hostwire::kSetupPrintJob, hostwire::SetupPayload(kOneSidedColourA, kSideAOnUnitL)), 0);
    ASSERT_EQ(Send(hostwire::kPrint, hostwire::PrintPayload(kWidth, kSheetLines, kGlossy)), 0);
    ASSERT_EQ(Host().BulkOut(Checkerboard(ulPhase), Ms(60000)).outcome, sim::UsbOutcome::Done);
    const size_t want = pieces.Ejected().size() + 2;
    ASSERT_EQ(m_machine->RunUntil(
                  [&] {
                    return pieces.Ejected().size() >= want &&
                           GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_READY;
                  },
                  Ms(600000)),
              sim::RunResult::ConditionMet)
        << "the lead strip and the sheet out";

    // The sheet's DSP job: processing of the picture into the buffer, done.
    ASSERT_GT(dsp.ImageRuns().size(), ulImageRuns);
    for (size_t i = ulImageRuns; i < dsp.ImageRuns().size(); ++i) {
      const sim::ImageJobWords& w = dsp.ImageRuns()[i].words;
      EXPECT_EQ(w.mode, sim::image_job::kModeProcess);
      EXPECT_EQ(w.destination, kWorking);
      EXPECT_EQ(w.printWidth, kWidth);
      EXPECT_EQ(w.totalLines, kSheetLines);
    }
    EXPECT_EQ(dsp.ImageRuns().back().linesDone, kSheetLines);

    // Its overcoat plane: each row the checkerboard's density beside the
    // new pattern (rows past the picture, the pattern alone).
    const sim::PrintRecorder::Plane* pPlane = m_machine->PrintRecord().Find(0, PLANE_OVERCOAT);
    ASSERT_NE(pPlane, nullptr);
    std::vector<const sim::DspCore::LineRun*> runs;
    for (const sim::DspCore::LineRun& l : dsp.LineRuns()) {
      if (l.session == pPlane->session) runs.push_back(&l);
    }
    const auto besidePattern = [ulPhase](const std::vector<uint8_t>* pUnder) -> RowOf {
      return [ulPhase, pUnder](uint16_t usRow) {
        std::vector<uint8_t> row(kWidth);
        for (uint32_t x = 0; x < kWidth; ++x) {
          const bool bBlack = usRow < kSheetLines && IsBlack(x, usRow, ulPhase);
          row[x] =
              static_cast<uint8_t>((bBlack ? kBlackDerived : 0) | (*pUnder)[static_cast<size_t>(usRow) * kWidth + x]);
        }
        return row;
      };
    };
    const StrobedLines strobed = CheckStrobedLines(runs, besidePattern(&pattern), besidePattern(&expanded));
    EXPECT_EQ(strobed.ulMismatches, 0u);
    EXPECT_GT(strobed.ulPlaneLines, 1000u);
    EXPECT_EQ(strobed.ulOtherWouldDiffer, strobed.ulPlaneLines)
        << "every line tells the loaded pattern from the start-up's";
    // The buffer keeps the pattern for the next sheet.
    const uint8_t* pucWorking = Working();
    uint32_t ulLost = 0;
    for (uint32_t i = 0; i < LAMI_IMG_PIXELS; ++i) ulLost += (pucWorking[i] & 0x06) != pattern[i] ? 1 : 0;
    EXPECT_EQ(ulLost, 0u) << "buffer bytes whose pattern bits are not the loaded pattern";
  }
}

}  // namespace
