/*
 * Reads the ribbon's barcode during one forward run from panel to panel, checks the encoders and
 * the roll's size from that run, and positions the ribbon for printing. CheckDonor2nd drives
 * Step2nd as a step machine, and Check2nd carries the run's counts, times and window state between
 * steps. During the run, SampleBarcode samples the barcode inside a window of supply counts;
 * AppendBarcodeSegment turns each 7-count segment into four bits, and FilterBarcodeBits smooths
 * short runs before DecodeBarcode. A read that leaves the incorrect-ribbon error set is rewound
 * and retried with a new initial duty, up to three attempts, and the duty saved on entry is
 * restored at the end.
 */
#include "firmware/sequences/donor_check_second.h"

#include "firmware/control/app_startup.h"
#include "firmware/control/debug_records.h"
#include "firmware/control/engine_variant.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/encoder_count.h"
#include "firmware/devices/settings.h"
#include "firmware/mechanism/donor_mng.h"
#include "firmware/mechanism/ribbon_roll.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/platform/time_base.h"
#include "firmware/printengine/print_line.h"
#include "firmware/printengine/print_size.h"
#include "firmware/sequences/donor_check_first.h"
#include "firmware/sequences/donor_checks.h"
#include "firmware/sequences/ribbon_calibration.h"
#include "firmware/sequences/ribbon_retry_duty.h"
#include "firmware/sequences/ribbon_sequence_helpers.h"
#include "firmware/sequences/ribbon_step_moves.h"
#include "firmware/sequences/ribbon_winding.h"

// The samples of the current segment; this buffer is reused for each segment. Every segment's bits
// accumulate in g_aucBarcodeBits for filtering and decoding.
uint8_t g_aucBarcodeSamples[kBarcodeSampleBytes];
uint8_t g_aucBarcodeBits[kBarcodeBitBytes];

namespace {

using ribbonseq::CountOf;
using ribbonseq::kForward;
using ribbonseq::kReverse;

constexpr uint32_t kAttempts = 3;
constexpr uint32_t kWindRetries = 3;
// Every 7 supply counts inside the window become four bits. The window runs from 124 to 627 supply
// counts after the run's start, about 71 segments, so roughly 284 bits.
constexpr int32_t kSegmentCounts = 7;
constexpr uint32_t kBitsPerSegment = 4;
constexpr int32_t kWindowOpensAfter = 124;
constexpr int32_t kWindowClosesAfter = 627;
// A run of this many counts or fewer means an encoder did not count; a spool turn is 497 supply or
// 901 take-up counts.
constexpr uint32_t kLeastSupplyCounts = 496;
constexpr uint32_t kLeastTakeUpCounts = 901;
// A spool turn is 497 supply or 901 take-up counts, so the supply counts
// per take-up count are 497/901 times the take-up's diameter over the
// supply's. The least a good roll gives is with the fullest supply (65 mm)
// on the bare take-up core (31.75 mm): 0.269. A run whose supply counted
// less than a fifth of the take-up's therefore lost supply counts.
constexpr uint32_t kLeastTakeUpPerSupply = 5;
// These error codes are for unit 0; UnitOffset adds 1 for any other unit.
constexpr uint32_t kErrSupplyEncoderL = 0x321;
constexpr uint32_t kErrTakeUpEncoderL = 0x31F;
constexpr uint32_t kRunsOfNoise = 3;  // runs shorter than this are noise
// The drive-mode-2 positioning moves this many lines beyond panel 0's start length.
constexpr uint32_t kPositionLines = 120;
// Ribbon phases of the positioning.
constexpr uint32_t kPhaseTakeUpForward = 9;
constexpr uint32_t kPhaseBackToY = 16;
constexpr uint32_t kPhaseBackWide = 20;
constexpr uint32_t kPhaseBackToC = 22;
constexpr uint32_t kPhaseBackToL = 23;
constexpr uint32_t kPhaseTakeUpOnly = 25;
// StartPanelSearch gets this value at the end of a check when the drive mode is not 2.
constexpr uint32_t kSearchBackToPrint = 6;

constexpr uint8_t kBar = '0';
constexpr uint8_t kGap = '1';

// The window is Waiting until 124 counts, Sampling up to 627, and Complete after that. RUN_END
// treats any state but Complete as a run that was too short.
enum class Window : uint32_t { Waiting, Sampling, Complete };

// What one call keeps between its steps.
struct Check2nd {
  uint32_t ulAttemptsLeft = kAttempts;
  int32_t lSavedInitialDuty = 0;
  int32_t lInitialDuty = 0;
  uint32_t ulPanel = 0;       // p: the panel at the attempt's start
  uint32_t ulRunPanel = 0;    // q
  // The spacing of barcode samples: half of MsToTicks(5).
  uint32_t ulSamplePeriod = 0;
  // The supply and take-up counts at the run's start; every move and the window are measured from
  // these.
  uint32_t ulC0 = 0;
  uint32_t ulD0 = 0;
  uint32_t ulStartUs = 0;
  Window eWindow = Window::Waiting;
  uint32_t ulSegmentStart = 0;
  uint32_t ulSampleTime = 0;
  uint32_t ulSamples = 0;
  uint32_t ulBits = 0;
  uint32_t ulSrcMoved = 0;
  uint32_t ulDstMoved = 0;
  uint32_t ulRunMs = 0;
  uint32_t ulHighest = 0;
  uint32_t ulLowest = 65535;
  // Take-up counts that ShiftRibbonInPasses left over; MODE2_REST subtracts them from the final
  // wind.
  uint32_t ulCarry = 0;
  uint32_t ulMask = 0;        // the caller's, without the host poll while sampling
};

bool IncorrectRibSet() { return IsErrorRaised(g_ulCurErrIncorrectRib); }

uint32_t CurrentPanel() {
  uint32_t ulPanel = 0;
  g_pRibbonRoll->GetPanelIndex(&ulPanel);
  return ulPanel;
}

uint32_t Stepped(uint32_t ulPanel, int32_t lDelta) {
  uint32_t ulOut = 0;
  StepPanelIndex(ulPanel, lDelta, &ulOut);
  return ulOut;
}

uint32_t ForwardPhase(uint32_t ulPanel) {
  uint32_t ulPhase = 0;
  PanelForwardPhase(ulPanel, &ulPhase);
  return ulPhase;
}

uint32_t LengthToCount(uint32_t ulSide, uint32_t ulLines) {
  uint32_t ulCounts = 0;
  g_pRibbonRoll->LengthToCount(ulSide, ulLines, &ulCounts);
  return ulCounts;
}

// One pass of the barcode window while the run goes on.
void SampleBarcode(Check2nd& c, uint32_t ulMask) {
  // SampleBarcode runs once per RUN step and takes at most one sample per call. The sample time
  // advances by whole periods, so the samples stay on a fixed grid even when a call comes late.
  const uint32_t ulSupply = CountOf(g_pCurSlitRibEncSrc);
  const uint32_t ulNowMs = g_MsTimer.NowMs();
  if (c.eWindow == Window::Waiting) {
    if (EncoderDistance(c.ulC0, ulSupply) > kWindowOpensAfter) {
      c.ulSegmentStart = ulSupply;
      c.ulSampleTime = ulNowMs;
      c.ulSamples = 0;
      c.ulBits = 0;
      c.eWindow = Window::Sampling;
      // The host check is left out of c.ulMask, which CheckDonor2nd passes to StepAdvance. It is
      // put back when the window closes, or in RUN_END.
      c.ulMask = WithoutHostCheck(ulMask);
    }
    return;
  }
  if (c.eWindow != Window::Sampling) return;
  if (ulNowMs - c.ulSampleTime >= c.ulSamplePeriod) {
    uint32_t ulState = 0;
    g_pCurAdBarcode->GetState(&ulState);
    // Samples past kBarcodeSampleBytes within one segment are dropped.
    if (c.ulSamples < kBarcodeSampleBytes) g_aucBarcodeSamples[c.ulSamples++] = ulState != 0 ? kBar : kGap;
    c.ulSampleTime += c.ulSamplePeriod;
  }
  // Segment starts advance by exactly 7 counts from the window's opening, so a late call does not
  // shift the later segments.
  if (EncoderDistance(c.ulSegmentStart, ulSupply) >= kSegmentCounts) {
    AppendBarcodeSegment(g_aucBarcodeSamples, c.ulSamples, g_aucBarcodeBits, &c.ulBits);
    c.ulSamples = 0;
    c.ulSegmentStart += static_cast<uint32_t>(kSegmentCounts);
  }
  if (EncoderDistance(c.ulC0, ulSupply) > kWindowClosesAfter) {
    c.eWindow = Window::Complete;
    c.ulMask = ulMask;
  }
}

uint32_t UnitOffset() { return GetCurrentUnit() != 0 ? 1u : 0u; }

int32_t RaiseSupplyEncoderError() {
  g_ErrorMng.SetError(kErrSupplyEncoderL + UnitOffset());
  return -1;
}

// The run so far: the take-up made more than a turn, and the supply counted
// fewer than any good roll gives for it.
bool SupplyLostCounts(const Check2nd& c) {
  // The differences wrap at 16 bits: a start of 65530 and a count of 10 give 16. With a take-up
  // move of 1000, a supply move of 150 counts as lost (750 < 1000), but 250 does not (1250).
  const uint32_t ulSrc = (CountOf(g_pCurSlitRibEncSrc) - c.ulC0) & 0xFFFFu;
  const uint32_t ulDst = (CountOf(g_pCurSlitRibEncDst) - c.ulD0) & 0xFFFFu;
  return ulDst > kLeastTakeUpCounts && ulSrc * kLeastTakeUpPerSupply < ulDst;
}

enum : uint32_t {
  ATTEMPT = 10, NEXT_PANEL = 20, START_RUN = 30, RUN_SETUP = 40, RUN = 50, RUN_END = 60, RUN_STOP = 70,
  RUN_COUNTS = 80, LEVELS = 90, DECODE = 100, ROLL_MODEL = 120,
  MODE2_FORWARD = 130, MODE2_PAST_Y = 131, MODE2_TO_Y = 132, MODE2_SHIFT = 133, MODE2_REST = 134,
  MODE1_BACK = 140, MODE1_TO_PANEL = 141, MODE1_BACK_AGAIN = 142,
  NOT_READ = 160, END_ATTEMPT = 170, SEARCH_BACK = 180, SEARCH_STEP = 181,
};

uint32_t Step2nd(SeqStepState& s, Check2nd& c, uint32_t ulMask) {
  int32_t& r = s.lResult;
  switch (s.ulStep) {
    case ATTEMPT:
      // Each attempt clears the incorrect-ribbon error first, so END_ATTEMPT finds it set only if
      // this attempt raised it again.
      r = SeqWaitMs(300, ulMask);
      g_ErrorMng.ClearError(g_ulCurErrIncorrectRib);
      g_ParamInitialD.GetValue(&c.lInitialDuty);
      return NEXT_PANEL;
    case NEXT_PANEL:
      c.ulPanel = CurrentPanel();
      // Winds to the colour of the panel after p, collecting no levels and with no retries.
      r = WindToPanelColor(ForwardPhase(Stepped(c.ulPanel, 1)), ulMask, nullptr, nullptr, 0, 0, 0);
      return START_RUN;
    case START_RUN:
      g_pCurSlitRibEncSrc->Clear();
      g_pCurSlitRibEncDst->Clear();
      // The run goes in the forward phase of the panel before p. For example, p = 1 first winds to
      // phase 13 and then runs in phase 9.
      c.ulRunPanel = Stepped(c.ulPanel, -1);
      r = g_pDonorMng->StartPhase(ForwardPhase(c.ulRunPanel), 0);
      return RUN_SETUP;
    case RUN_SETUP:
      // This is computed before the run starts, and SampleBarcode uses it for every sample.
      c.ulSamplePeriod = g_MsTimer.MsToTicks(5) / 2u;
      c.ulC0 = CountOf(g_pCurSlitRibEncSrc);
      c.ulD0 = CountOf(g_pCurSlitRibEncDst);
      c.ulStartUs = g_UsTimer.NowUs();
      c.eWindow = Window::Waiting;
      return RUN;
    case RUN: {
      uint32_t ulChanged = 0;
      g_pCurSlitRibEncDst->HasChanged(&ulChanged);
      uint32_t ulFound = 0;
      // A failing result or a found panel ends the run; sampling happens only on the calls in
      // between.
      r = g_pDonorMng->MeasurePanelColor(1, &ulFound);
      if (r != 0 || ulFound != 0) return RUN_END;
      SampleBarcode(c, ulMask);
      return RUN;
    }
    case RUN_END:
      c.ulMask = ulMask;
      // The next panel came before the window closed: too little ribbon,
      // unless the supply encoder lost the counts that close it.
      if (c.eWindow != Window::Complete) {
        // The window needs more than 627 supply counts before the next panel arrives. A short run
        // whose take-up exceeded 901 counts while the supply stayed under a fifth of that raises
        // the supply encoder error; any other short run raises Ribbon Empty.
        r = SupplyLostCounts(c) ? RaiseSupplyEncoderError() : ribbonseq::RaiseRibbonEmpty();
      }
      return RUN_STOP;
    case RUN_STOP:
      r = g_pDonorMng->StopRibbon(1, 1);
      // The encoders count upwards in either direction, 16 bits.
      c.ulSrcMoved = (CountOf(g_pCurSlitRibEncSrc) - c.ulC0) & 0xFFFFu;
      c.ulDstMoved = (CountOf(g_pCurSlitRibEncDst) - c.ulD0) & 0xFFFFu;
      // The run's time in ms, which NOT_READ passes to RetryDuty.
      c.ulRunMs = g_UsTimer.Elapsed(c.ulStartUs, g_UsTimer.NowUs()) / 1000u;
      return RUN_COUNTS;
    case RUN_COUNTS:
      // A supply move of 496 or less raises the supply encoder error; a take-up move of 901 or
      // less raises the take-up one.
      r = CheckBarcodeRunCounts(c.ulSrcMoved, c.ulDstMoved);
      return LEVELS;
    case LEVELS:
      c.ulHighest = 0;
      c.ulLowest = 65535;
      r = SeqWaitMs(300, ulMask);
      return DECODE;
    case DECODE:
      // Filtering raises the incorrect-ribbon error when the bits hold no run of three equal bits.
      // The decode and the new panel index q happen only while that error is clear.
      FilterBarcodeBits(g_aucBarcodeBits, c.ulBits);
      if (!IncorrectRibSet()) {
        g_pDonorMng->DecodeBarcode(g_aucBarcodeBits, c.ulBits);
        g_pRibbonRoll->SetPanelIndex(c.ulRunPanel);
      }
      // The error is checked again after DecodeBarcode, and a read with the error set goes to
      // NOT_READ.
      return IncorrectRibSet() ? NOT_READ : ROLL_MODEL;
    case ROLL_MODEL:
      // The roll model is given twice each run's counts. The later winds measure in quarters and
      // halves of c.ulSrcMoved.
      g_pRibbonRoll->SetCountScale0(2 * c.ulSrcMoved);
      g_pRibbonRoll->SetCountScale1(2 * c.ulDstMoved);
      g_pRibbonRoll->EstimateDiameters(2 * c.ulDstMoved, 2 * c.ulSrcMoved);
      g_pRibbonRoll->UpdateRemainPercent();
      g_pDonorMng->SetLastPrintCounts(0, 0);
      RefreshCounterItems();
      return g_ulEngModeA == 2 ? MODE2_FORWARD : MODE1_BACK;

    // Drive mode 2: forward a quarter run, back to Y, and the take-up wound
    // to the print start in passes.
    case MODE2_FORWARD:
      // A quarter of the run forward in the take-up phase; for example, 800 supply counts gives
      // 200.
      r = WindRibbonToCount(kPhaseTakeUpForward, kForward, c.ulSrcMoved / 4, ulMask, 1, nullptr, nullptr,
                            kWindRetries, 1);
      if (r == 0) r = SeqWaitMs(300, ulMask);
      return MODE2_PAST_Y;
    case MODE2_PAST_Y:
      // Only when the index is Y (0): half a run back, and the index set to L (3).
      if (CurrentPanel() == 0) {
        r = WindRibbonToCount(kPhaseBackWide, kReverse, c.ulSrcMoved / 2, ulMask, 1, nullptr, nullptr, kWindRetries,
                              1);
        g_pRibbonRoll->SetPanelIndex(3);
      }
      return MODE2_TO_Y;
    case MODE2_TO_Y:
      // This wind collects the levels that END_ATTEMPT applies as the barcode slice when it
      // retries.
      r = WindToPanelColor(kPhaseBackWide, ulMask, &c.ulHighest, &c.ulLowest, 1, 1, kWindRetries);
      if (r == 0) r = SeqWaitMs(1000, ulMask);
      return MODE2_SHIFT;
    case MODE2_SHIFT: {
      int32_t lStart = 0;
      PanelStartLength(0, &lStart);
      // Panel 0's start length plus 120 lines, converted to counts for each side; a start of 30
      // lines gives 150.
      const uint32_t ulLines = static_cast<uint32_t>(lStart + static_cast<int32_t>(kPositionLines));
      int32_t lPasses = 0;
      // "Slack Num2" gives the number of passes, and the take-up counts not wound are left in
      // c.ulCarry.
      g_ParamSlackNum2.GetValue(&lPasses);
      r = ShiftRibbonInPasses(LengthToCount(RIBBON_SIDE_TAKE_UP, ulLines), LengthToCount(RIBBON_SIDE_SUPPLY, ulLines),
                              static_cast<uint32_t>(lPasses), &c.ulCarry, ulMask);
      if (r == 0) r = SeqWaitMs(300, ulMask);
      return MODE2_REST;
    }
    case MODE2_REST: {
      uint32_t ulCarryLines = 0;
      g_pRibbonRoll->CountToLength(RIBBON_SIDE_TAKE_UP, c.ulCarry, &ulCarryLines);
      // The carry is converted from take-up counts to lines and then to supply counts. The take-up
      // alone then winds the rest of the 120 lines' supply counts, or nothing when the carry
      // already covers them.
      const uint32_t ulCarried = LengthToCount(RIBBON_SIDE_SUPPLY, ulCarryLines);
      const uint32_t ulWanted = LengthToCount(RIBBON_SIDE_SUPPLY, kPositionLines);
      r = WindRibbonToCount(kPhaseTakeUpOnly, kForward, ulWanted > ulCarried ? ulWanted - ulCarried : 0, ulMask, 1,
                            nullptr, nullptr, 0, 1);
      g_pRibbonRoll->SetPanelIndex(0);
      return END_ATTEMPT;
    }

    // Other drive modes: back a quarter run, to the panel before, and back
    // a quarter run again.
    case MODE1_BACK:
      r = WindRibbonToCount(kPhaseBackWide, kReverse, c.ulSrcMoved / 4, ulMask, 0, nullptr, nullptr, kWindRetries, 1);
      return MODE1_TO_PANEL;
    case MODE1_TO_PANEL: {
      // One panel back from the index. When that panel is L, the ribbon first winds to phase 22,
      // then, while the result is 0, to phase 23.
      const uint32_t ulPanel = Stepped(CurrentPanel(), -1);
      g_pRibbonRoll->SetPanelIndex(ulPanel);
      if (ulPanel == 3) r = WindToPanelColor(kPhaseBackToC, ulMask, &c.ulHighest, &c.ulLowest, 0, 1, kWindRetries);
      if (r == 0) r = WindToPanelColor(kPhaseBackToL, ulMask, &c.ulHighest, &c.ulLowest, 0, 1, kWindRetries);
      return MODE1_BACK_AGAIN;
    }
    case MODE1_BACK_AGAIN:
      r = WindRibbonToCount(kPhaseBackWide, kReverse, c.ulSrcMoved / 4, ulMask, 1, nullptr, nullptr, kWindRetries, 1);
      // The index is set to L (3) whichever panel the winds started from.
      g_pRibbonRoll->SetPanelIndex(3);
      return END_ATTEMPT;

    case NOT_READ: {
      TraceTimeStamp("Check Donor (2nd Roll back) =");
      // RetryDuty gets the run's time and counts and the duty read at the attempt's start. Its
      // result is the initial duty the next attempt reads, kept only until SEQ_STEP_END restores
      // the saved value.
      int32_t lDuty = c.lInitialDuty;
      Iniribon::RetryDuty(c.ulRunMs, c.ulSrcMoved, c.ulDstMoved, c.lInitialDuty, &lDuty);
      g_ParamInitialD.SetValue(lDuty);
      // Back one and a quarter runs in phase 16, collecting levels; 800 counts gives 1000. The
      // index then returns to p.
      r = WindRibbonToCount(kPhaseBackToY, kReverse, c.ulSrcMoved + c.ulSrcMoved / 4, ulMask, 1, &c.ulHighest,
                            &c.ulLowest, kWindRetries, 1);
      g_pRibbonRoll->SetPanelIndex(c.ulPanel);
      return END_ATTEMPT;
    }
    case END_ATTEMPT:
      r = SeqWaitMs(300, ulMask);
      --c.ulAttemptsLeft;
      // At most three attempts. A failed read with attempts left applies the slice from the levels
      // gathered since LEVELS, then tries again.
      if (IncorrectRibSet() && c.ulAttemptsLeft > 0) {
        ApplyBarcodeSlice(c.ulLowest, c.ulHighest);
        return ATTEMPT;
      }
      // A good read, or the last failed one, ends here in drive mode 2. Other modes first search
      // back with StartPanelSearch(6).
      return g_ulEngModeA == 2 ? SEQ_STEP_END : SEARCH_BACK;
    case SEARCH_BACK:
      r = g_pDonorMng->StartPanelSearch(kSearchBackToPrint);
      return SEARCH_STEP;
    case SEARCH_STEP: {
      uint32_t ulDone = 0;
      r = g_pDonorMng->Step(&ulDone);
      // The search steps until the manager reports done or a failure. The stop here follows only a
      // search that succeeded; SEQ_STEP_END stops the ribbon again.
      if (r == 0 && ulDone == 0) return SEARCH_STEP;
      if (r == 0) r = g_pDonorMng->StopRibbon(1, 1);
      return SEQ_STEP_END;
    }
    case SEQ_STEP_END:
      g_pDonorMng->StopRibbon(1, 1);
      // Restores the initial duty saved on entry, undoing any change NOT_READ made.
      g_ParamInitialD.SetValue(c.lSavedInitialDuty);
      return SEQ_STEP_END;
    default:
      r = -1;
      return SEQ_STEP_END;
  }
}

}  // namespace

void AppendBarcodeSegment(const uint8_t* pucSamples, uint32_t ulSamples, uint8_t* pucBits, uint32_t* pulBits) {
  // Fewer than four samples give no bits.
  if (ulSamples < kBitsPerSegment) return;
  for (uint32_t i = 0; i < kBitsPerSegment; ++i) {
    // Picks one sample near the middle of each quarter of the segment, half a sample early: 8
    // samples give indexes 0, 2, 4, 6, and 12 give 1, 4, 7, 10. Once the bit count reaches
    // kBarcodeBitLimit it stops growing, and later bits overwrite the slot at that index.
    pucBits[*pulBits] = pucSamples[((2 * i + 1) * ulSamples - 4) / 8];
    if (*pulBits < kBarcodeBitLimit) ++*pulBits;
  }
}

int32_t CheckBarcodeRunCounts(uint32_t ulSrcMoved, uint32_t ulDstMoved) {
  if (ulSrcMoved <= kLeastSupplyCounts) return RaiseSupplyEncoderError();
  if (ulDstMoved <= kLeastTakeUpCounts) {
    g_ErrorMng.SetError(kErrTakeUpEncoderL + UnitOffset());
    return -1;
  }
  return 0;
}

int32_t FilterBarcodeBits(uint8_t* pucBits, uint32_t ulBits) {
  // A first run of three equal bits to start from.
  uint32_t ulRun = 1;
  uint32_t ulAt = 0;
  // The loop stops at the first index that ends a run of three. With fewer than three bits, zero
  // included, it never gets there, and the incorrect-ribbon error is raised.
  for (uint32_t i = 1; i < ulBits && ulRun < kRunsOfNoise; ++i) {
    ulRun = pucBits[i] == pucBits[i - 1] ? ulRun + 1 : 1;
    ulAt = i;
  }
  if (ulRun < kRunsOfNoise) {
    g_ErrorMng.SetError(g_ulCurErrIncorrectRib);
    return -1;
  }
  uint8_t ucLevel = pucBits[ulAt];
  // Goes once around the bits as a ring, starting just after that run and ending on its last bit,
  // with ulRun still 3. For example, in 1110111 the lone 0 at index 3 meets a 1 after a run of
  // one, takes the 1, and all seven bits end as 1.
  for (uint32_t k = 1; k <= ulBits; ++k) {
    const uint32_t j = (ulAt + k) % ulBits;
    if (pucBits[j] == ucLevel) {
      ++ulRun;
      continue;
    }
    if (ulRun < kRunsOfNoise) {
      // The short run takes the new level, back over the buffer's start.
      for (uint32_t b = 1; b <= ulRun; ++b) pucBits[(j + ulBits - b) % ulBits] = pucBits[j];
      // The overwritten bits join the new run, which counts as three, so they stay changed at the
      // next level change.
      ulRun = kRunsOfNoise;
    } else {
      // A run of three or more is kept, and counting restarts at the differing bit.
      ulRun = 1;
    }
    ucLevel = pucBits[j];
  }
  return 0;
}

// The leading margin is the record's first image margin: the lines the
// picture's first rows are stretched over (12 in every size).
int32_t PanelStartLength(uint32_t ulPanel, int32_t* plLines) {
  // A panel index above 3 gives 0 lines and returns -1.
  if (ulPanel >= kDonorPanels) {
    *plLines = 0;
    return -1;
  }
  // Panel 0 takes its front lines from g_ulRibDummyLinesInit; the other panels take theirs from
  // g_pCurPrintSize, which CheckDonor2nd sets to g_PrintSize8x10.
  const int32_t lFront = ulPanel == 0 ? static_cast<int32_t>(g_ulRibDummyLinesInit)
                                      : static_cast<int32_t>(g_pCurPrintSize->aulFrontDummyLines[ulPanel]);
  *plLines = static_cast<int32_t>(g_pRibbonRoll->GetExpectedEdgeLines(ulPanel)) -
             static_cast<int32_t>(g_ulEngLineOffset) -
             (static_cast<int32_t>(g_pRibbonRoll->GetPanelStopLines(ulPanel)) -
              static_cast<int32_t>(g_pCurPrintSize->aulExtraLines[0])) +
             lFront;
  return 0;
}

int32_t CheckDonor2nd(uint32_t ulMask) {
  TraceTimeStamp("Check Donor (2nd Roll up) =");
  // PanelStartLength reads this during MODE2_SHIFT, and it stays at 8x10 after return.
  g_pCurPrintSize = &g_PrintSize8x10;
  Check2nd c;
  // The initial duty on entry, which SEQ_STEP_END restores.
  g_ParamInitialD.GetValue(&c.lSavedInitialDuty);
  c.ulMask = ulMask;
  SeqStepState s{0, ATTEMPT, 0};
  bool bDone = false;
  while (!bDone) {
    // bDone is taken before the step runs, so the SEQ_STEP_END step's body runs once and then the
    // loop stops.
    bDone = s.ulStep == SEQ_STEP_END;
    const uint32_t ulNext = Step2nd(s, c, ulMask);
    // StepAdvance gets c.ulMask rather than ulMask, so the host check is left out while the window
    // samples.
    StepAdvance(s, ulNext, SEQ_STEP_END, c.ulMask);
  }
  TraceTimeStamp("Check Donor (Final Roll up) =");
  // This file only clears the slit encoders; FindDonorPanelOrder starts them, and they are stopped
  // here.
  g_pCurSlitRibEncSrc->Stop();
  g_pCurSlitRibEncDst->Stop();
  g_ulRibDummyLines = g_ulRibDummyLinesInit;
  return s.lResult;
}
