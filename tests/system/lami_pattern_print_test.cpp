// Lamination patterns sent by a host to a new sample printer reach the
// overcoat pass. The host announces a pattern with the update command (its
// 10 bytes laid out by hand) and writes its one-byte pixels; the idle state
// applies it, and the working buffer at 0xC5A00000 then holds the new
// pattern, not the one there before: kind 17 keeps it in the stored slot
// and makes that the active one (one bit a pixel, 6 or 0), kind 18 loads it
// from RAM alone (twice the two top bits of a pixel). An overcoat plane
// that takes its rows from that buffer as they are (a sheet whose overcoat
// the DSP does not derive, as on a mark-sensor ribbon) prints the new
// pattern: every strobed line is the line computed from its row.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "firmware/control/app_startup.h"
#include "firmware/devices/lami_image.h"
#include "firmware/hostif/update_handlers.h"
#include "firmware/printengine/job_queue_test_support.h"
#include "firmware/printengine/print_job_queue.h"
#include "firmware/printengine/print_line.h"
#include "firmware/service/self_print.h"
#include "sim/dsp/dsp_core.h"
#include "sim/dsp/print_line_rule.h"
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

class LamiPatternPrint : public testsupport::HostPrintTest {
 protected:
  const uint8_t* Working() { return m_machine->GetBoard().GetBus().RamPointer(kWorking, LAMI_IMG_PIXELS); }
  uint32_t DifferingPixels(const std::vector<uint8_t>& want) {
    const uint8_t* p = Working();
    uint32_t ulCount = 0;
    for (uint32_t i = 0; i < LAMI_IMG_PIXELS; ++i) ulCount += p[i] != want[i] ? 1 : 0;
    return ulCount;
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
    hostwire::Bytes download(LAMI_IMG_PIXELS);
    std::vector<uint8_t> pattern(LAMI_IMG_PIXELS);
    for (uint32_t i = 0; i < LAMI_IMG_PIXELS; ++i) {
      download[i] = u.pfnPixel(i);
      pattern[i] = u.pfnWorking(download[i]);
    }
    ASSERT_NE(pattern, before);

    // The update as any host sends it, then the pixels; parked, then
    // applied by the idle state.
    const size_t texts = PatternTexts();
    const hostiftest::Reply r =
        hostiftest::Exchange(Host(), hostwire::Packet(kUpdate, UpdatePayload(u.ucKind, LAMI_IMG_PIXELS)));
    ASSERT_EQ(hostiftest::ErrorCodeOf(r), 0);
    ASSERT_EQ(Host().BulkOut(download, Ms(60000)).outcome, sim::UsbOutcome::Done);
    ASSERT_EQ(m_machine->RunUntil([&] { return PatternTexts() > texts && g_ulPendingUpdCount == 0; }, Ms(300000)),
              sim::RunResult::ConditionMet);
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

    // The rows the DSP was handed: the buffer's, by the plane's line mapping.
    std::vector<const sim::DspCore::LineRun*> runs;
    for (const sim::DspCore::LineRun& l : dsp.LineRuns()) {
      if (l.session > ulSession) runs.push_back(&l);
    }
    const std::vector<uint16_t> rows = testsupport::ExpectedRows(run.usLineCount, 12, 12);
    ASSERT_EQ(runs.size(), rows.size());
    // Each strobed line against the line computed from the new pattern's
    // row (line pulse k strobes what line k + 3 handed over; the first two,
    // line 4's), with the words the DSP read for it.
    const std::vector<sim::PrintRecorder::Line>& lines = m_machine->PrintRecord().Lines(0, PLANE_OVERCOAT);
    ASSERT_EQ(lines.size(), run.usLineCount);
    const std::vector<uint8_t> blank(kWidth, 0xFF);
    uint32_t ulMismatches = 0, ulBeforeWouldDiffer = 0, ulPatternLines = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const size_t n = i < 2 ? 4 : i + 3;
      const bool bBlank = n >= run.usLineCount && n > 5;
      const sim::PrintLineWords& w = runs[n]->words;
      if (!bBlank && (w.base != kWorking || w.row != rows[n]) && ++ulMismatches < 4) {
        ADD_FAILURE() << "line " << n << " handed row " << w.row << " of " << std::hex << w.base;
      }
      const size_t ulRowStart = static_cast<size_t>(rows[n]) * kWidth;
      std::vector<uint16_t> want(sim::print_line::kLineWords), old(sim::print_line::kLineWords);
      sim::print_line::ComputeLine(w, bBlank ? blank.data() : &pattern[ulRowStart], nullptr, want.data());
      if (lines[i].words != want && ++ulMismatches < 4) ADD_FAILURE() << "strobed line " << i << " row " << rows[n];
      if (!bBlank) {
        ++ulPatternLines;
        sim::print_line::ComputeLine(w, &before[ulRowStart], nullptr, old.data());
        ulBeforeWouldDiffer += old != want ? 1 : 0;
      }
    }
    EXPECT_EQ(ulMismatches, 0u);
    EXPECT_GT(ulPatternLines, 1000u);
    EXPECT_EQ(ulBeforeWouldDiffer, ulPatternLines) << "every line tells the new pattern from the one before";
    before = pattern;
  }
}

}  // namespace
