/*
 * Finds which panel of the donor ribbon lies under the colour sensor, and calibrates the unit's
 * colour sensing from it. FindDonorPanelOrder runs attempts. Each attempt takes a first stable
 * reading, then passes that wind forward with SearchNextPanel and take a new reading; each change
 * is matched against kPanelChangeRules and must follow the Y-M-C-L cycle. A change that matches no
 * rule or comes out of order fails the attempt: the threshold is lowered and the ribbon rewound,
 * or on the fourth failure the attempt simply restarts, until a fifth failure raises Ribbon Empty.
 * CheckDonor1st then sets the thresholds, winds two panels back collecting barcode levels, and
 * records the panel index.
 */
#include "firmware/sequences/donor_check_first.h"

#include "firmware/control/debug_records.h"
#include "firmware/control/engine_variant.h"
#include "firmware/devices/encoder_count.h"
#include "firmware/devices/settings.h"
#include "firmware/mechanism/donor_mng.h"
#include "firmware/mechanism/ribbon_roll.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/donor_checks.h"
#include "firmware/sequences/ribbon_calibration.h"
#include "firmware/sequences/ribbon_sequence_helpers.h"
#include "firmware/sequences/ribbon_step_moves.h"
#include "firmware/sequences/ribbon_winding.h"

namespace {

using ribbonseq::CountOf;
using ribbonseq::kForward;
using ribbonseq::kReverse;

// These are the take-up forward phase that searches use, and the bases that PanelForwardPhase and
// PanelReversePhase add a panel index to.
constexpr uint32_t kTakeUpForwardPhase = 9;
constexpr uint32_t kFirstForwardPhase = 9;
constexpr uint32_t kFirstReversePhase = 16;
// SearchNextPanel raises Ribbon Empty after this many supply counts or this many ms without
// kChangesAtNextPanel changed readings, whichever limit comes first.
constexpr int32_t kSearchCountLimit = 2982;
constexpr uint32_t kSearchTimeLimitMs = 20000;
constexpr uint32_t kChangesAtNextPanel = 2;
// An attempt has three passes, or four when a printed unit's first change is Y to M. The fourth
// failed attempt is retried where the ribbon stands, and each wind gets three retries.
constexpr uint32_t kPassLimit = 3;
constexpr uint32_t kAttemptsAsTheRibbonStands = 4;
constexpr uint32_t kWindRetries = 3;
// DonorOrder::ulPanel holds this until the attempt's first change is identified.
constexpr uint32_t kNoPanel = 0xFFFFFFFFu;

// How the reading changes when the next panel comes under the sensor: the
// channel that rises (or falls) by more than the threshold, the panel it
// means, the panel that must come before it, and whether a unit that has
// printed since its last check gets a fourth pass when this is the first
// panel seen (the ribbon may stand inside a used print).
struct PanelChangeRule {
  ColorIndex eChannel;
  bool bFalls;
  uint32_t ulPanel;
  uint32_t ulPredecessor;
  bool bExtraPassWhenPrinted;
};
// Rules are tried in this order, so when several channels cross the threshold the earlier rule
// wins; blue and red both rising reads as panel 0. The predecessors form the cycle 3, 0, 1, 2.
constexpr PanelChangeRule kPanelChangeRules[] = {
    {COLOR_BLUE, false, 0, 3, false},
    {COLOR_GREEN, false, 1, 0, true},
    {COLOR_RED, false, 2, 1, false},
    {COLOR_RED, true, 3, 2, false},
};

// Bit 0 of g_ulUnitsPrinted is for even units and bit 1 for odd ones.
uint32_t UnitPrintedBit() { return 1u << (GetCurrentUnit() & 1u); }

// The first rule the change from P to N matches (null for none), and the
// last difference computed.
const PanelChangeRule* MatchPanelChange(const uint16_t* pusPrev, const uint16_t* pusNew, int32_t lThreshold,
                                        int32_t* plDiff) {
  // Each difference is new minus previous on the rule's channel, negated for a falling rule, so
  // only a move in the rule's direction matches. With no match, *plDiff holds the red-fall rule's
  // value, which the FAILED step then subtracts from the threshold.
  for (const PanelChangeRule& rule : kPanelChangeRules) {
    const int32_t lRise = static_cast<int32_t>(pusNew[rule.eChannel]) - static_cast<int32_t>(pusPrev[rule.eChannel]);
    *plDiff = rule.bFalls ? -lRise : lRise;
    if (*plDiff > lThreshold) return &rule;
  }
  return nullptr;
}

int32_t RewindTowardsPanel0(uint32_t ulCounts, uint32_t ulMask) {
  // Winds the given supply counts in reverse phase 16, which PanelReversePhase gives for panel 0.
  return WindRibbonToCount(kFirstReversePhase, kReverse, ulCounts, ulMask, 1, nullptr, nullptr, kWindRetries, 1);
}

bool DriveMode2() { return g_ulEngModeA == 2; }

// Drive mode 2 holds the supply back through the first search of an
// attempt: the rewind clutch on, the supply motor forward at full duty.
void HoldSupply() {
  g_pDonorMng->SetKeepClutch(1);
  g_pCurClutchRibRvs->On();
  g_pCurChopMotorRibSrc->SetDuty(ribbonseq::kFullDuty);
  g_pCurChopMotorRibSrc->Forward();
}
void ReleaseSupply() {
  // Undoes HoldSupply in the reverse order. FindDonorPanelOrder calls it once the first search of
  // each attempt has returned, whatever that search's result.
  g_pCurChopMotorRibSrc->Stop();
  g_pCurClutchRibRvs->Off();
  g_pDonorMng->SetKeepClutch(0);
}

}  // namespace

// FindDonorPanelOrder reaches the calibration, search and rewind only through a table like this
// one, so other operations can be passed in its place.
const DonorOrderOps g_DonorOrderOps = {Calib2th, SearchNextPanel, RewindTowardsPanel0};

int32_t StepPanelIndex(uint32_t ulIndex, int32_t lDelta, uint32_t* pulOut) {
  // Adding four first keeps the sum from dropping below zero, and the mask works as a modulo
  // because kDonorPanels is a power of two. For example, index 1 with delta -2 becomes 5 - 2 = 3.
  if (lDelta < 0 && static_cast<uint32_t>(-lDelta) > ulIndex) ulIndex += kDonorPanels;
  *pulOut = (ulIndex + static_cast<uint32_t>(lDelta)) & (kDonorPanels - 1);
  return 0;
}

int32_t PanelForwardPhase(uint32_t ulIndex, uint32_t* pulPhase) {
  // Forward phases are two apart, so panel 2 gives 13; reverse phases are one apart, so panel 2
  // gives 18.
  if (ulIndex < kDonorPanels) *pulPhase = kFirstForwardPhase + 2 * ulIndex;
  return 0;
}

int32_t PanelReversePhase(uint32_t ulIndex, uint32_t* pulPhase) {
  if (ulIndex < kDonorPanels) *pulPhase = kFirstReversePhase + ulIndex;
  return 0;
}

int32_t SearchNextPanel(const uint16_t* pusReference, int32_t lThreshold, uint32_t ulMask) {
  enum : uint32_t { START = 0, TIGHTEN = 10, CLOCK = 20, WATCH = 30 };
  // The lambda captures these, so they keep the start count, start time and change count from one
  // step to the next.
  uint32_t ulStartCount = 0;
  uint32_t ulStartUs = 0;
  uint32_t ulChanges = 0;
  return RunSteps(START, SEQ_STEP_END, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case START:
        ulStartCount = CountOf(g_pCurSlitRibEncSrc);
        // The count limit is measured from before the tighten, but the time limit only starts in
        // CLOCK, after it.
        s.lResult = g_pDonorMng->SetRibbonPhase(kTakeUpForwardPhase, kForward);
        return TIGHTEN;
      case TIGHTEN:
        s.lResult = TightenRibbon(1000, 2, ulMask);
        return CLOCK;
      case CLOCK:
        ulStartUs = g_UsTimer.NowUs();
        ulChanges = 0;
        return WATCH;
      case WATCH: {
        // Only the manager's stall watch counts here; there is no target.
        uint32_t ulIgnored = 0;
        // The stall watch's result is final here: any nonzero result ends the search with that
        // result.
        s.lResult = g_pDonorMng->IsAtTarget(1, &ulIgnored);
        if (s.lResult != 0) return SEQ_STEP_END;
        uint32_t ulClass = 0;
        uint32_t ulDone = 0;
        uint16_t ausReading[COLOR_COUNT] = {};
        g_pCurColorSensorSet->ClassifyPanel(&ulClass, ausReading, &ulDone);
        if (ulDone != 0) {
          uint32_t ulChanged = 0;
          // Every stable reading is compared with the reference, not with the reading before it. A
          // second reading that differs from the reference ends the search; one stray reading
          // alone does not.
          IsColorChanged(pusReference, ausReading, lThreshold, &ulChanged);
          if (ulChanged != 0 && ++ulChanges == kChangesAtNextPanel) return SEQ_STEP_END;
        }
        // Both limits are checked on every pass of WATCH, including passes that counted a change.
        if (EncoderDistance(ulStartCount, CountOf(g_pCurSlitRibEncSrc)) > kSearchCountLimit ||
            ribbonseq::TimedOut(ulStartUs, kSearchTimeLimitMs)) {
          s.lResult = ribbonseq::RaiseRibbonEmpty();
          return SEQ_STEP_END;
        }
        return WATCH;
      }
      case SEQ_STEP_END:
        // SEQ_STEP_END is also passed as the error step, so a failing result reaches this step and
        // the ribbon is stopped on that path too.
        g_pDonorMng->StopRibbon(1, 1);
        return SEQ_STEP_END;
      default:
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
}

int32_t DonorSlackStep(uint32_t ulMask) {
  int32_t lSteps = 0;
  int32_t lCounts = 0;
  g_ParamSlackNum1.GetValue(&lSteps);
  g_ParamSlit1.GetValue(&lCounts);
  // Zero steps skips the move, the wait and the stop.
  if (lSteps == 0) return 0;
  int32_t lResult = MoveRibbonInSteps(static_cast<uint32_t>(lCounts), static_cast<uint32_t>(lSteps), ulMask);
  if (lResult == 0) lResult = SeqWaitMs(1000, ulMask);
  // The ribbon is stopped whether or not the move or the wait failed.
  g_pDonorMng->StopRibbon(1, 1);
  return lResult;
}

int32_t FindDonorPanelOrder(uint32_t ulMask, const DonorOrderOps& ops, DonorReadingSlot* pSlots,
                            DonorOrder* pOrder) {
  enum : uint32_t { ATTEMPT = 10, FIRST_READING = 20, PASS = 30, SEARCH = 40, READING = 50, IDENTIFY = 60,
                    FAILED = 70 };
  *pOrder = DonorOrder{kNoPanel, {}, 0, kDonorStartThreshold, 0, 0};
  DonorOrder& o = *pOrder;
  uint32_t ulPassLimit = kPassLimit;
  bool bExtra = false;
  uint32_t ulSlot = 0;
  uint32_t ulAttemptStart = 0;
  uint32_t ulPassStart = 0;
  int32_t lDiff = 0;
  const uint16_t* pusPrev = nullptr;
  // Both encoders are cleared and started once for the whole search. Attempts and passes measure
  // their distances from readings of the running count.
  g_pCurSlitRibEncSrc->Clear();
  g_pCurSlitRibEncDst->Clear();
  g_pCurSlitRibEncSrc->Start();
  g_pCurSlitRibEncDst->Start();
  return RunSteps(ATTEMPT, SEQ_STEP_END, ulMask, [&](SeqStepState& s) -> uint32_t {
    uint32_t ulClass = 0;
    switch (s.ulStep) {
      case ATTEMPT:
        bExtra = false;
        ulPassLimit = kPassLimit;
        // In drive mode 2, each attempt first takes up the slack and then holds the supply back
        // until the first search returns.
        if (DriveMode2()) {
          s.lResult = DonorSlackStep(ulMask);
          if (s.lResult == 0) HoldSupply();
        }
        return FIRST_READING;
      case FIRST_READING:
        ulSlot = 0;
        // All four panel pointers are cleared, so a failed attempt leaves none behind. The first
        // reading goes to slot 0 and becomes the first search's reference.
        for (const uint16_t*& pusPanel : o.apusPanels) pusPanel = nullptr;
        ulAttemptStart = CountOf(g_pCurSlitRibEncSrc);
        s.lResult = ops.pfnCalib(&ulClass, pSlots[0], o.lThreshold, ulMask);
        pusPrev = pSlots[0];
        o.ulPanel = kNoPanel;
        o.ulPasses = 0;
        return PASS;
      case PASS:
        // A run of ulPassLimit in-order passes ends here, and s.lResult stays as the last
        // calibration set it.
        if (o.ulPasses >= ulPassLimit) return SEQ_STEP_END;
        ++o.ulPasses;
        return SEARCH;
      case SEARCH: {
        const uint32_t ulBefore = CountOf(g_pCurSlitRibEncSrc);
        s.lResult = ops.pfnSearch(pusPrev, o.lThreshold, ulMask);
        if (o.ulPasses == 1 && DriveMode2()) ReleaseSupply();
        o.ulSearchDistance = static_cast<uint32_t>(EncoderDistance(ulBefore, CountOf(g_pCurSlitRibEncSrc)));
        return READING;
      }
      case READING:
        ulPassStart = CountOf(g_pCurSlitRibEncSrc);
        ++ulSlot;
        // Slots 1 to 4 are used: three passes, or four with the extra pass. The five slots
        // therefore hold every reading of an attempt.
        s.lResult = ops.pfnCalib(&ulClass, pSlots[ulSlot], o.lThreshold, ulMask);
        return IDENTIFY;
      case IDENTIFY: {
        const uint16_t* pusNew = pSlots[ulSlot];
        const PanelChangeRule* pRule = MatchPanelChange(pusPrev, pusNew, o.lThreshold, &lDiff);
        if (pRule == nullptr) return FAILED;
        bool bInOrder = true;
        if (o.ulPanel == kNoPanel) {
          // The first change also names the panel the attempt's first reading belongs to: the
          // predecessor of the panel matched.
          o.apusPanels[pRule->ulPredecessor] = pusPrev;
          // Only a Y-to-M change on pass 1 of a unit with its printed bit set grants the fourth
          // pass. That pass's L-to-Y reading then replaces the first Y reading, which may lie
          // inside a used print.
          if (pRule->bExtraPassWhenPrinted && (g_ulUnitsPrinted & UnitPrintedBit()) != 0 && o.ulPasses == 1) {
            ++ulPassLimit;
            bExtra = true;
          }
        } else {
          bInOrder = o.ulPanel == pRule->ulPredecessor;
        }
        // The reading is stored even when it is out of order; the next attempt clears all pointers
        // before reusing them.
        o.apusPanels[pRule->ulPanel] = pusNew;
        // Clearing the bit after any identification keeps the extra pass from being granted again
        // until g_ulUnitsPrinted is set once more.
        g_ulUnitsPrinted &= ~UnitPrintedBit();
        pusPrev = pusNew;
        o.ulPanel = pRule->ulPanel;
        return bInOrder ? PASS : FAILED;
      }
      case FAILED:
        ++o.ulAttempts;
        // Failed attempts 1 to 3 lower the threshold and rewind, failed attempt 4 restarts as the
        // ribbon stands, and the fifth failure raises Ribbon Empty.
        if (o.ulAttempts > kAttemptsAsTheRibbonStands) {
          s.lResult = ribbonseq::RaiseRibbonEmpty();
          return SEQ_STEP_END;
        }
        if (o.ulAttempts == kAttemptsAsTheRibbonStands) return ATTEMPT;
        // After a wrong panel order the difference is larger than the
        // threshold; the retry never goes below the panel classes' margin,
        // or every later comparison would read as a change.
        o.lThreshold -= lDiff;
        // After an out-of-order match, lDiff exceeds the threshold: 100 - 130 gives -30, and this
        // sets 93. After no match, lDiff is the red-fall value; a negative one raises the
        // threshold, so 100 with -20 gives 120.
        if (o.lThreshold < kDonorLeastThreshold) o.lThreshold = kDonorLeastThreshold;
        // The rewind covers the counts run since the attempt's first reading. When the extra pass
        // was granted, it covers only those since the last reading began.
        s.lResult = ops.pfnRewind(
            static_cast<uint32_t>(EncoderDistance(bExtra ? ulPassStart : ulAttemptStart, CountOf(g_pCurSlitRibEncSrc))),
            ulMask);
        bExtra = false;
        if (s.lResult == 0) s.lResult = SeqWaitMs(300, ulMask);
        return ATTEMPT;
      case SEQ_STEP_END:
        return SEQ_STEP_END;
      default:
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
}

int32_t CheckDonor1st(uint32_t ulMask) {
  TraceTimeStamp("Check Donor(1st Roll up) =");
  DonorReadingSlot aSlots[kDonorSlots] = {};
  DonorOrder order{};
  int32_t lResult = FindDonorPanelOrder(ulMask, g_DonorOrderOps, aSlots, &order);
  // Thresholds that tell no panels apart leave the wind back to the print
  // start nothing to find: it would go on until the take-up spool had given
  // back all its ribbon, and the next check could not shift backwards.
  if (lResult == 0 && !ColorThresholdsSeparate(order.apusPanels[0], order.apusPanels[1], order.apusPanels[2],
                                               order.apusPanels[3], kDonorLeastThreshold)) {
    lResult = ribbonseq::RaiseRibbonEmpty();
  }
  if (lResult == 0) {
    // The last identified panel is the one under the sensor, and the two-panel step back below is
    // counted from it.
    g_pRibbonRoll->SetPanelIndex(order.ulPanel);
    TraceTimeStamp("Check Donor (1st Roll Back) =");
    const uint16_t* const* pp = order.apusPanels;
    SetColorThresholds(pp[0], pp[1], pp[2], pp[3]);
    RecordColorCalibration(pp[0], pp[1], pp[2], pp[3]);
    uint32_t ulHighest = 0;
    uint32_t ulLowest = 65535;
    uint32_t ulTarget = 0;
    uint32_t ulPhase = 0;
    // Two panels back: after L (3) the target is M (1), whose reverse phase is 17.
    StepPanelIndex(order.ulPanel, -2, &ulTarget);
    PanelReversePhase(ulTarget, &ulPhase);
    lResult = SeqWaitMs(300, ulMask);
    // This wind to the target's colour also fills ulHighest and ulLowest, from which
    // ApplyBarcodeSlice sets the slice.
    if (lResult == 0) lResult = WindToPanelColor(ulPhase, ulMask, &ulHighest, &ulLowest, 0, 0, kWindRetries);
    if (lResult == 0) {
      ApplyBarcodeSlice(ulLowest, ulHighest);
      // The ribbon then goes half the last search's distance further back; for example, 1400
      // counts searched gives 700.
      lResult = WindRibbonToCount(ulPhase, kReverse, order.ulSearchDistance / 2, ulMask, 1, nullptr, nullptr,
                                  kWindRetries, 1);
    }
    // The index moves to the target only after both winds succeeded.
    if (lResult == 0) g_pRibbonRoll->SetPanelIndex(ulTarget);
  }
  if (lResult != 0) {
    // Any failure, including one inside FindDonorPanelOrder, releases the keep clutch and stops
    // the ribbon.
    g_pDonorMng->SetKeepClutch(0);
    g_pDonorMng->StopRibbon(1, 1);
  }
  // The unit's printed bit is cleared on success and on failure alike.
  g_ulUnitsPrinted &= ~UnitPrintedBit();
  return lResult;
}
