// The print line's segment table, the rows its lines hand the DSP and the
// per-line run-bit exchange, ticked by hand in the application task. A test
// DSP in the board's clock answers the exchange (the stand-in's own echoes
// are switched off once the plane has started): it echoes the mode and the
// run bit after set latencies and notes every row it was handed and every
// run bit raised before it had dropped its echo of the last one.
#include "firmware/printengine/print_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "firmware/control/control_test_rig.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/line_steps.h"
#include "firmware/devices/print_log.h"
#include "firmware/devices/settings.h"
#include "firmware/hal/hw.h"
#include "firmware/mechanism/donor_mng.h"
#include "firmware/mechanism/ribbon_phases.h"
#include "firmware/mechanism/ribbon_roll.h"
#include "firmware/printengine/dsp_window.h"
#include "firmware/printengine/plane_lead_in.h"
#include "firmware/printengine/plane_sequencer.h"
#include "firmware/printengine/print_line_test_support.h"
#include "firmware/printengine/print_mode.h"
#include "firmware/printengine/table_store.h"
#include "firmware/sequences/ribbon_winding.h"
#include "firmware/service/self_print.h"
#include "sim/board.h"
#include "sim/bus.h"
#include "sim/dsp/dsp_core.h"

namespace {

using printlinetest::AttachedSlot;
using printlinetest::PrepareBoard;
using testsupport::Ms;
constexpr sim::Nanos kUs = 1000;

// The DSP's side of the line exchange, looked at every 5 us.
class TestDsp {
 public:
  explicit TestDsp(sim::Board& board) : m_board(board) {}
  sim::Nanos echo = 100 * kUs;  // run bit seen -> echo set
  sim::Nanos drop = 20 * kUs;   // run bit cleared -> echo dropped
  bool bSilent = false;
  uint32_t ulRuns = 0;
  uint32_t ulEarlyRuns = 0;  // run bit raised while the echo of the last was still up
  std::vector<uint16_t> rows;
  std::vector<uint32_t> bases;

  void Start() {
    m_board.FindDevice<sim::DspCore>()->SetModesSilent(true);
    m_bActive = true;
    ulRuns = ulEarlyRuns = 0;
    rows.clear();
    bases.clear();
    m_usPrev = Word(DSP_CONTROL_WORD);
    Look();
  }
  void Stop() {
    m_bActive = false;
    m_board.FindDevice<sim::DspCore>()->SetModesSilent(false);
  }

 private:
  uint16_t Word(PhysAddr a) const {
    const uint8_t* p = m_board.GetBus().RamPointer(a, 2);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  void SetStatus(uint16_t usMask, uint16_t usValue) {
    uint8_t* p = m_board.GetBus().RamPointer(DSP_STATUS_WORD, 2);
    const uint16_t us = static_cast<uint16_t>((Word(DSP_STATUS_WORD) & ~usMask) | (usValue & usMask));
    p[0] = static_cast<uint8_t>(us);
    p[1] = static_cast<uint8_t>(us >> 8);
  }
  void Look() {
    if (!m_bActive) return;
    const uint16_t usControl = Word(DSP_CONTROL_WORD);
    if (!bSilent) SetStatus(DSP_MODE_MASK, usControl);
    const bool bRun = (usControl & DSP_RUN_BIT) != 0, bWasRun = (m_usPrev & DSP_RUN_BIT) != 0;
    if (bRun && !bWasRun) {
      ++ulRuns;
      if ((Word(DSP_STATUS_WORD) & DSP_RUN_BIT) != 0) ++ulEarlyRuns;
      rows.push_back(Word(DSP_LINE_ROW));
      bases.push_back(static_cast<uint32_t>(Word(DSP_ADDRESS_HIGH)) << 16 | Word(DSP_ADDRESS_LOW));
      if (!bSilent) m_board.Clock().ScheduleIn(echo, [this] { SetStatus(DSP_RUN_BIT, DSP_RUN_BIT); });
    }
    if (!bRun && bWasRun && !bSilent) m_board.Clock().ScheduleIn(drop, [this] { SetStatus(DSP_RUN_BIT, 0); });
    m_usPrev = usControl;
    m_board.Clock().ScheduleIn(5 * kUs, [this] { Look(); });
  }

  sim::Board& m_board;
  bool m_bActive = false;
  uint16_t m_usPrev = 0;
};

class PrintLineTest : public controltest::ControlTest {
 protected:
  void TearDown() override {
    if (m_pDsp) m_pDsp->Stop();
    controltest::ControlTest::TearDown();
  }
  TestDsp& Dsp() {
    if (!m_pDsp) m_pDsp = std::make_unique<TestDsp>(m_machine->GetBoard());
    return *m_pDsp;
  }
  // In the application: the board prepared and the slot of an 8x10 picture
  // on unit L attached, handed to the body.
  void InAppWithSlot(const std::function<void(ImageSlot&)>& body, sim::Nanos limit = Ms(60000)) {
    InApp(
        [&] {
          PrepareBoard();
          if (::testing::Test::HasFatalFailure()) return;
          ImageSlot* pSlot = AttachedSlot(&g_PrintSize8x10);
          ASSERT_NE(pSlot, nullptr);
          body(*pSlot);
        },
        limit);
  }
  // A host-like picture (no pattern) of the size on unit L, prepared and
  // started as plane Y with the steps-per-line setting.
  // With a pattern, a test print's picture of that pattern in plane Y.
  void RunPlane(std::function<void()> body, int32_t lStepsPerKiloLine = 1000, uint32_t ulMargin2 = 0,
                CSelfPrint* pPattern = nullptr, sim::Nanos limit = Ms(60000)) {
    InAppWithSlot(
        [&](ImageSlot& slot) {
          g_ParamStpLx1000.SetValueNoSave(lStepsPerKiloLine);
          g_ulRibDummyLines = 50;
          slot.usInternal = pPattern != nullptr ? 1 : 0;
          g_pSelfPrintY = pPattern;
          slot.pParams->ulMargin2 = ulMargin2;
          ASSERT_EQ(g_PlaneSequencer.StartPlane(0, 0), 0);
          ASSERT_EQ(g_PrintLine.StartPlane(PLANE_Y), 0);
          Dsp().Start();
          // Ticked by hand only: the line pulses the first line starts wait
          // until the plane has stopped.
          const uint32_t ulSaved = SaveIrqAndDisable();
          body();
          g_PrintLine.StopPrint();
          RestoreIrq(ulSaved);
          Dsp().Stop();
        },
        limit);
  }
  // Ticks until the line counter moves or the plane is idle.
  static void TickLine() {
    const uint16_t usBefore = g_PrintLine.LineCounter();
    while (g_PrintLine.StepsLeft() != 0 && g_PrintLine.LineCounter() == usBefore) g_PrintLine.StepLineSegment();
  }
  static uint32_t LeadInSteps() { return LinesToSteps(PlaneLeadInLines(PLANE_Y, *g_pCurPrintSize, false)); }
  // Plane Y of a host picture (no pattern) or of a test print's pattern,
  // line by line against the line mapping.
  void ExpectRowsOfTheLineMapping(CSelfPrint* pPattern);

  std::unique_ptr<TestDsp> m_pDsp;
};

uint16_t Word(PhysAddr a) { return HwRead16(a); }

// A plane's TABLE bank follows the current unit's ribbon type index: bank 1
// for the indices 2 and 3, bank 0 for every other; the other unit's index
// plays no part.
TEST_F(PrintLineTest, ThePlanesTableBankFollowsTheCurrentUnitsRibbonTypeIndex) {
  InAppWithSlot([](ImageSlot&) {
    struct Case {
      uint32_t ulIndexL, ulIndexR, ulBank;
    };
    const Case cases[] = {{0, 2, 0}, {1, 3, 0}, {2, 0, 1}, {3, 0, 1}, {4, 2, 0}, {2, 1, 1}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.ulIndexL);
      g_ulRibbonTypeIndexL = c.ulIndexL;
      g_ulRibbonTypeIndexR = c.ulIndexR;
      ASSERT_EQ(g_PrintLine.PreparePlane(0, 0), 0);
      EXPECT_EQ(GetTableBank(), c.ulBank);
    }
  });
}

// The overcoat plane applies the print phase's take-up duty again at its
// line 130, not before.
TEST_F(PrintLineTest, TheOvercoatPlaneAppliesTheTakeUpDutyAgainAtItsLine130) {
  InAppWithSlot([&](ImageSlot&) {
    g_ulRibDummyLines = 50;
    ASSERT_EQ(g_pDonorMng->SetRibbonPhase(RIBPH_PRINT_L, 1), 0);
    const uint32_t ulDuty = g_pDonorMng->GetPrintTakeUpDuty();
    ASSERT_NE(ulDuty, 0u);
    ASSERT_EQ(g_PlaneSequencer.StartPlane(0, 0), 0);
    ASSERT_EQ(g_PrintLine.StartPlane(PLANE_OVERCOAT), 0);
    g_pDonorMng->StopRibbon(1, 0);
    ASSERT_EQ(g_pDonorMng->GetTakeUpDuty(), 0u);
    Dsp().Start();
    const uint32_t ulSaved = SaveIrqAndDisable();
    while (g_PrintLine.StepsLeft() != 0 && g_PrintLine.LineCounter() < 129) TickLine();
    EXPECT_EQ(g_PrintLine.LineCounter(), 129);
    EXPECT_EQ(g_pDonorMng->GetTakeUpDuty(), 0u) << "line 129";
    TickLine();
    EXPECT_EQ(g_PrintLine.LineCounter(), 130);
    EXPECT_EQ(g_pDonorMng->GetTakeUpDuty(), ulDuty) << "line 130";
    g_PrintLine.StopPrint();
    RestoreIrq(ulSaved);
    Dsp().Stop();
  });
}

TEST_F(PrintLineTest, TheSegmentTableRunsLeadInLeadLinesPrintLinesAndEndsOnItsLastRepetition) {
  struct Case {
    int32_t lStepsPerKiloLine;
  };
  for (const Case& c : {Case{1000}, Case{4000}}) {
    SCOPED_TRACE(c.lStepsPerKiloLine);
    RunPlane(
        [&] {
          const uint32_t ulLine = LinesToSteps(1);
          const uint32_t ulLeadIn = LeadInSteps() - 5 * (ulLine + 1);
          const uint16_t usLines = g_PrintLine.Plane().usLineCount;
          EXPECT_EQ(usLines, 3024 + 24);
          EXPECT_EQ(g_PrintLine.StepsLeft(), ulLeadIn);
          // The lead-in counts down; two steps before its end the first row
          // is fetched (line 0) and the line pin takes over from the counting.
          g_ulLineIrqEnable = 5;
          for (uint32_t i = 0; i + 3 < ulLeadIn; ++i) g_PrintLine.StepLineSegment();
          EXPECT_EQ(g_PrintLine.LineCounter(), 0) << "three steps left: not yet";
          EXPECT_EQ(g_ulLineIrqEnable, 5u);
          g_PrintLine.StepLineSegment();
          EXPECT_EQ(g_PrintLine.LineCounter(), 1);
          EXPECT_EQ(g_ulLineIrqEnable, 0u);
          EXPECT_EQ(Word(DSP_LINE_ROW), 0);
          // The rest of the lead-in and the gap, then four lead lines.
          for (uint32_t i = 0; i < 2 + (ulLine + 1); ++i) g_PrintLine.StepLineSegment();
          EXPECT_EQ(g_PrintLine.CallCount(LINE_CALLS_LEAD), 1) << "the gap's end starts the first lead line";
          for (uint32_t i = 0; i < 4 * (ulLine + 1); ++i) g_PrintLine.StepLineSegment();
          EXPECT_EQ(g_PrintLine.CallCount(LINE_CALLS_LEAD), 4);
          // One repetition: entry 6 reads as position 7, which the paper
          // steps leave to the line pin.
          EXPECT_EQ(g_PrintLine.CallCount(LINE_CALLS_FIRST), 1);
          EXPECT_EQ(g_PrintLine.GetSegmentPosition(), LINE_SEG_FIRST + 1u);
          EXPECT_EQ(HwRead16(FPGA_LINE_MODE), usLines) << "the line timer runs the plane's lines";
          // Entry 6's two steps, then one print line per tick.
          g_PrintLine.StepLineSegment();
          g_PrintLine.StepLineSegment();
          EXPECT_EQ(g_PrintLine.CallCount(LINE_CALLS_PRINT), 1);
          EXPECT_EQ(g_PrintLine.GetSegmentPosition(), static_cast<uint32_t>(LINE_SEG_PRINT));
          for (uint32_t i = 1; i < usLines - 1u; ++i) g_PrintLine.StepLineSegment();
          EXPECT_EQ(g_PrintLine.CallCount(LINE_CALLS_PRINT), usLines - 1);
          EXPECT_EQ(g_PrintLine.GetSegmentPosition(), LINE_SEG_PLANE_END + 0u);
          // The plane end acts on its last repetition only.
          const uint16_t usCounter = g_PrintLine.LineCounter();
          for (uint32_t i = 0; i < ulLine + 4; ++i) {
            EXPECT_NE(g_PrintLine.StepsLeft(), 0u) << "repetition " << i;
            g_PrintLine.StepLineSegment();
          }
          EXPECT_EQ(g_PrintLine.CallCount(LINE_CALLS_PLANE_END), ulLine + 4);
          EXPECT_EQ(g_PrintLine.StepsLeft(), 0u);
          EXPECT_EQ(g_PrintLine.LineCounter(), usCounter);
          EXPECT_EQ(Word(DSP_CONTROL_WORD) & (DSP_MODE_MASK | DSP_RUN_BIT), 0) << "the DSP left print mode";
          g_PrintLine.StepLineSegment();
          EXPECT_EQ(g_PrintLine.CallCount(LINE_CALLS_SEGMENT_END), 0) << "an idle table does nothing";
          // Every line but the prefetch went through the DSP once.
          EXPECT_EQ(Dsp().ulRuns, 5u + usLines - 1u);
          EXPECT_EQ(Dsp().ulEarlyRuns, 0u);
        },
        c.lStepsPerKiloLine);
  }
}

// The line mapping with 12 extra lines at each end of the 3024 rows: source
// rows 0-11 on output lines 2r and 2r + 1 (line 0 the prefetch), row r
// from 12 on on line r + 12, rows 3012-3023 twice on the last 24 lines. A
// host picture hands over the source row; a test print the row its
// pattern gives for that source row (the Cross pattern: RowOf(r) = 0 when
// r mod 48 <= 3, else 1), so both put their picture's row r on the same
// line.
uint16_t SourceRowOfLine(uint32_t n, uint32_t ulLines) {
  if (n < 24) return static_cast<uint16_t>(n / 2);
  if (n < ulLines - 24) return static_cast<uint16_t>(n - 12);
  return static_cast<uint16_t>(3012 + (n - (ulLines - 24)) / 2);
}
uint16_t CrossRowOf(uint16_t r) { return r % 48 <= 3 ? 0 : 1; }

void PrintLineTest::ExpectRowsOfTheLineMapping(CSelfPrint* pPattern) {
  const bool bPattern = pPattern != nullptr;
  auto want = [&](uint32_t n, uint32_t ulLines) {
    const uint16_t usRow = SourceRowOfLine(n, ulLines);
    return bPattern ? CrossRowOf(usRow) : usRow;
  };
  RunPlane(
      [&] {
        // The words each line n (0 the prefetch) left for the DSP.
        std::vector<uint16_t> rows;
        std::vector<uint32_t> bases;
        while (g_PrintLine.StepsLeft() != 0) {
          TickLine();
          if (g_PrintLine.LineCounter() != rows.size() + 1) break;
          rows.push_back(Word(DSP_LINE_ROW));
          bases.push_back(static_cast<uint32_t>(Word(DSP_ADDRESS_HIGH)) << 16 | Word(DSP_ADDRESS_LOW));
        }
        const uint16_t usLines = g_PrintLine.Plane().usLineCount;
        ASSERT_EQ(usLines, 3048);
        ASSERT_EQ(rows.size(), usLines + 5u) << "the prefetch, four lead lines, the first line and the print lines";
        uint32_t ulOff = 0;
        for (uint32_t n = 0; n < usLines; ++n) {
          if (rows[n] != want(n, usLines) && ulOff++ < 4) ADD_FAILURE() << "line " << n << ": row " << rows[n];
        }
        EXPECT_EQ(ulOff, 0u);
        if (!bPattern) {
          // The rows of the image from the slot's buffer; past the last
          // image line the blank row, row 0.
          for (uint32_t n = 0; n < usLines; ++n) ASSERT_NE(bases[n], PRINT_BLANK_ROW) << n;
          for (uint32_t n = usLines; n < rows.size(); ++n) {
            EXPECT_EQ(bases[n], PRINT_BLANK_ROW) << n;
            EXPECT_EQ(rows[n], 0) << n;
          }
        }
        // The DSP was handed each line's words one line later.
        ASSERT_EQ(Dsp().rows.size(), rows.size() - 1);
        EXPECT_EQ(Dsp().rows, std::vector<uint16_t>(rows.begin(), rows.end() - 1));
      },
      1000, 0, pPattern);
}

TEST_F(PrintLineTest, RowsOfTheExtraLinesArePrintedTwiceAndTheBlankRowLiesOutsideTheImage) {
  ExpectRowsOfTheLineMapping(nullptr);
}

TEST_F(PrintLineTest, ATestPrintsPatternRowsFollowTheSameLineMappingAsAHostPicture) {
  ExpectRowsOfTheLineMapping(&g_SelfPrintCrossY);
}

TEST_F(PrintLineTest, AMarginBeforeTheImageHandsOverTheBlankRowUntilTheFirstImageLine) {
  RunPlane(
      [&] {
        EXPECT_EQ(g_PrintLine.FirstImageLine(), 8) << "source row 4 prints on output line 8";
        while (g_PrintLine.LineCounter() == 0) g_PrintLine.StepLineSegment();
        EXPECT_EQ(static_cast<uint32_t>(Word(DSP_ADDRESS_HIGH)) << 16 | Word(DSP_ADDRESS_LOW), PRINT_BLANK_ROW)
            << "the prefetch hands over the blank row";
        for (uint16_t usLine = 1; usLine <= 9; ++usLine) {
          TickLine();
          const uint32_t ulBase = static_cast<uint32_t>(Word(DSP_ADDRESS_HIGH)) << 16 | Word(DSP_ADDRESS_LOW);
          EXPECT_EQ(ulBase == PRINT_BLANK_ROW, usLine < 8) << usLine;
        }
      },
      1000, 4);
}

TEST_F(PrintLineTest, TheExchangeWaitsForTheDropOfTheLastEchoBeforeItRaisesTheRunBit) {
  // The echo drops later than the next line asks: the run bit waits for it.
  Dsp().drop = 700 * kUs;
  RunPlane([&] {
    while (g_PrintLine.CallCount(LINE_CALLS_PRINT) < 20) TickLine();
    EXPECT_EQ(Dsp().ulEarlyRuns, 0u);
    EXPECT_EQ(Dsp().ulRuns, g_PrintLine.CallCount(LINE_CALLS_HANDSHAKE));
    g_PrintLine.ReportLateExchange();
    EXPECT_FALSE(controltest::IsErrorSet(erridx::kDspTableTimeout));
  });
}

TEST_F(PrintLineTest, ALateExchangeIsRaisedOnceFromTheTaskAndTheRestOfThePlaneDoesNotWait) {
  RunPlane([&] {
    while (g_PrintLine.CallCount(LINE_CALLS_PRINT) < 3) TickLine();
    Dsp().bSilent = true;
    sim::Board& board = m_machine->GetBoard();
    const sim::Nanos start = board.Clock().Now();
    TickLine();
    const sim::Nanos waited = board.Clock().Now() - start;
    EXPECT_GE(waited, LINE_HANDSHAKE_BOUND_US * kUs);
    EXPECT_LT(waited, (LINE_HANDSHAKE_BOUND_US + 200) * kUs) << "the wait is bounded";
    EXPECT_FALSE(controltest::IsErrorSet(erridx::kDspTableTimeout)) << "no handler raises errors";
    const sim::Nanos rest = board.Clock().Now();
    for (int i = 0; i < 100; ++i) TickLine();
    EXPECT_LT(board.Clock().Now() - rest, Ms(5)) << "a dead DSP costs one wait, not one a line";
    uint32_t ulState = 0;
    g_PlaneSequencer.GetState(&ulState);
    EXPECT_TRUE(controltest::IsErrorSet(erridx::kDspTableTimeout));
    g_ErrorMng.ClearError(erridx::kDspTableTimeout);
    g_PrintLine.EndPlane();
    EXPECT_FALSE(controltest::IsErrorSet(erridx::kDspTableTimeout)) << "raised once";
  });
}

TEST_F(PrintLineTest, TheExchangeLeavesTheCallersInterruptMaskAsItFoundIt) {
  RunPlane([&] {
    sim::Cpu& cpu = m_machine->GetBoard().GetCpu();
    for (bool bMasked : {false, true, false}) {
      if (bMasked) {
        DisableIrq();
      } else {
        EnableIrq();
      }
      g_PrintLine.LineHandshake();
      EXPECT_EQ(cpu.IrqMasked(), bMasked);
    }
    DisableIrq();
  });
}

TEST_F(PrintLineTest, AFailingDownloadEndsTheStartBeforeTheLineTimerAndTheSegments) {
  InAppWithSlot([&](ImageSlot&) {
    ASSERT_EQ(g_PlaneSequencer.StartPlane(0, 0), 0);
    m_machine->GetBoard().FindDevice<sim::DspCore>()->SetModesSilent(true);
    const uint16_t usMode = HwRead16(FPGA_LINE_MODE);
    EXPECT_EQ(g_PrintLine.StartPlane(PLANE_M), -1);
    EXPECT_EQ(g_PrintLine.StepsLeft(), 0u);
    EXPECT_EQ(HwRead16(FPGA_LINE_MODE), usMode);
    EXPECT_TRUE(controltest::IsErrorSet(erridx::kDspTableTimeout));
    m_machine->GetBoard().FindDevice<sim::DspCore>()->SetModesSilent(false);
  });
}

// A full print log and the rows a blank fill-in side prints from: filling
// the log leaves the prepared rows as they were, and preparing and starting
// every plane of the fill-in side (which fills the rows and stages the DSP
// tables anew) leaves every log record as it was.
TEST_F(PrintLineTest, AFullPrintLogAndTheFillInSidesRowsLeaveEachOtherAlone) {
  sim::Bus& bus = m_machine->GetBoard().GetBus();
  const auto area = [&bus](PhysAddr a, uint32_t ulBytes) {
    const uint8_t* p = bus.RamPointer(a, ulBytes);
    return std::vector<uint8_t>(p, p + ulBytes);
  };
  InAppWithSlot([&](ImageSlot& slot) {
    slot.usFillIn = 1;
    slot.ucOwnsBuffer = 0;
    g_PrintLog.Append();
    g_PrintLog.ClearLogArea();
    ASSERT_EQ(g_PlaneSequencer.StartPlane(0, 0), 0);
    const std::vector<uint8_t> blank = area(PRINT_BLANK_ROW, PRINT_BLANK_ROW_WORDS * 2);
    const std::vector<uint8_t> level = area(PRINT_BLANK_LEVEL_ROW, PRINT_BLANK_LEVEL_ROW_BYTES);
    ASSERT_EQ(blank, std::vector<uint8_t>(blank.size(), 0xFF));
    ASSERT_EQ(level, std::vector<uint8_t>(level.size(), 0));

    // Every record of the log, each told apart by its fields.
    for (uint32_t n = 0; n < PRINT_LOG_RECORDS; ++n) {
      g_PrintLog.SetField(0x300, n + 1);
      for (uint32_t ulBlock = 0; ulBlock < PRINT_LOG_SUB_RECORDS; ++ulBlock) {
        g_PrintLog.SelectBlock(ulBlock);
        g_PrintLog.SetField(0xF0000, ~n);
        g_PrintLog.SetField(0x100000, n * 0x9E3779B1u + ulBlock);
      }
      g_PrintLog.Append();
    }
    EXPECT_EQ(area(PRINT_BLANK_ROW, PRINT_BLANK_ROW_WORDS * 2), blank) << "the blank row after a full log";
    EXPECT_EQ(area(PRINT_BLANK_LEVEL_ROW, PRINT_BLANK_LEVEL_ROW_BYTES), level) << "the level row after a full log";

    const std::vector<uint8_t> log = area(PRINT_LOG_AREA, PRINT_LOG_AREA_BYTES);
    PhysAddr ulLast = 0;
    ASSERT_EQ(g_PrintLog.GetRecordAddress(PRINT_LOG_RECORDS - 1, &ulLast), 0);
    const auto last = log.begin() + (ulLast - PRINT_LOG_AREA);
    ASSERT_TRUE(std::any_of(last, last + PRINT_LOG_RECORD_BYTES, [](uint8_t uc) { return uc != 0; }))
        << "the log is full";
    for (const uint32_t ulPlane : {PLANE_Y, PLANE_M, PLANE_C, PLANE_OVERCOAT}) {
      SCOPED_TRACE(ulPlane);
      ASSERT_EQ(g_PlaneSequencer.StartPlane(0, 0), 0);
      ASSERT_EQ(g_PrintLine.StartPlane(ulPlane), 0);
      g_PrintLine.StopPrint();
      const std::vector<uint8_t> after = area(PRINT_LOG_AREA, PRINT_LOG_AREA_BYTES);
      for (uint32_t n = 0; n < PRINT_LOG_RECORDS; ++n) {
        const uint32_t ulAt = n * PRINT_LOG_RECORD_BYTES;
        ASSERT_EQ(std::memcmp(&after[ulAt], &log[ulAt], PRINT_LOG_RECORD_BYTES), 0) << "log record " << n;
      }
    }
  });
}

}  // namespace
