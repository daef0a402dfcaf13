/*
 * Turns panel and barcode readings into the current unit's sensor thresholds, barcode slice and
 * diagnosis records. Calib2th reaches the ribbon advance and the panel measurement only through
 * g_RibbonSequenceCalls, which the tests replace with scripts. Each sequence runs on RunSteps: its
 * lambda returns the next step, and returning the same step polls that step again.
 * SetColorThresholds puts each channel's threshold midway between the two levels that
 * ColorThresholdsSeparate compares. The record functions write only the words or bytes of the unit
 * that GetCurrentUnit selects.
 */
#include "firmware/sequences/ribbon_calibration.h"

#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/ribbon_sequence_calls.h"
#include "firmware/sequences/ribbon_sequence_helpers.h"
#include "firmware/sequences/ribbon_winding.h"
#include "firmware/sequences/sequence_words.h"

namespace {

using ribbonseq::kForward;
using ribbonseq::RaiseRibbonEmpty;

constexpr uint32_t kAdvancePhase = 25;
// Calib2th advances this many counts before every reading, the first one included.
constexpr uint32_t kCalibAdvanceCounts = 10;
constexpr uint32_t kCalibAgreeing = 4;
constexpr uint32_t kCalibMaxChanges = 4;
// The starting reference lies far from ordinary readings, so the first measurement normally counts
// as a change and stays out of the average.
constexpr uint16_t kFarReading = 0x7FFF;

// The current unit's record words: unit R when the switch says so.
bool UnitR() { return GetCurrentUnit() != 0; }

}  // namespace

int32_t ClearRgb(uint16_t* pusReading) {
  for (uint32_t i = 0; i < RGB_WORDS; ++i) pusReading[i] = 0;
  return 0;
}

int32_t AddRgb(uint16_t* pusSum, const uint16_t* pusReading) {
  // Each word wraps modulo 65536; Calib2th adds at most four readings before it divides.
  for (uint32_t i = 0; i < RGB_WORDS; ++i) pusSum[i] = static_cast<uint16_t>(pusSum[i] + pusReading[i]);
  return 0;
}

int32_t CopyRgb(uint16_t* pusTo, const uint16_t* pusFrom) {
  for (uint32_t i = 0; i < RGB_WORDS; ++i) pusTo[i] = pusFrom[i];
  return 0;
}

int32_t DivideRgb(uint16_t* pusReading, uint32_t ulDivisor) {
  if (ulDivisor == 0) return 0;  // nothing to average: the reading stays
  for (uint32_t i = 0; i < RGB_WORDS; ++i) pusReading[i] = static_cast<uint16_t>(pusReading[i] / ulDivisor);
  return 0;
}

int32_t IsColorChanged(const uint16_t* pusReference, const uint16_t* pusReading, int32_t lThreshold,
                       uint32_t* pulChanged) {
  *pulChanged = 0;
  for (uint32_t i = 0; i < RGB_WORDS; ++i) {
    // The difference is taken in 32 bits, so a fall counts as well as a rise. A difference equal
    // to lThreshold is no change, and a negative lThreshold makes every reading a change.
    int32_t lDiff = static_cast<int32_t>(pusReading[i]) - static_cast<int32_t>(pusReference[i]);
    if (lDiff < 0) lDiff = -lDiff;
    if (lDiff > lThreshold) *pulChanged = 1;
  }
  return 0;
}

int32_t AdvanceRibbonCounts(uint32_t ulCounts, uint32_t ulMask) {
  enum : uint32_t { TARGET = 0, PHASE = 10, TIGHTEN = 20, ADVANCE = 30 };
  // SEQ_STEP_END is also the step named for a failure, so a failing step still passes through the
  // ribbon stop.
  return RunSteps(TARGET, SEQ_STEP_END, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case TARGET:
        s.lResult = g_pDonorMng->SetTarget(ulCounts);
        return PHASE;
      case PHASE:
        s.lResult = g_pDonorMng->SetRibbonPhase(kAdvancePhase, kForward);
        return TIGHTEN;
      case TIGHTEN:
        s.lResult = TightenRibbon(1000, 2, ulMask);
        return ADVANCE;
      case ADVANCE: {
        uint32_t ulDone = 0;
        s.lResult = g_pDonorMng->IsAtTarget(1, &ulDone);
        // IsAtTarget is polled until it reports the target reached; the step then goes to the
        // stop.
        return ulDone != 0 ? SEQ_STEP_END : ADVANCE;
      }
      case SEQ_STEP_END:
        g_pDonorMng->StopRibbon(1, 1);
        return SEQ_STEP_END;
      default:
        // An unknown step fails with -1 but still goes through the stop.
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
}

int32_t MeasurePanelRgb(uint32_t* pulClass, uint16_t* pusReading, uint32_t ulMask) {
  enum : uint32_t { RESET = 0, CLASSIFY = 10 };
  // The sensor set is reset before the classification and again at the end, also after a failure.
  return RunSteps(RESET, SEQ_STEP_END, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case RESET:
        s.lResult = g_pCurColorSensorSet->Reset();
        return CLASSIFY;
      case CLASSIFY: {
        uint32_t ulDone = 0;
        s.lResult = g_pCurColorSensorSet->ClassifyPanel(pulClass, pusReading, &ulDone);
        return ulDone != 0 ? SEQ_STEP_END : CLASSIFY;
      }
      case SEQ_STEP_END:
        g_pCurColorSensorSet->Reset();
        return SEQ_STEP_END;
      default:
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
}

// The first parameter is unused: the class goes into the local ulClass, so the caller's value is
// never written.
int32_t Calib2th(uint32_t*, uint16_t* pusReading, int32_t lThreshold, uint32_t ulMask) {
  enum : uint32_t { ADVANCE = 0, MEASURE = 10 };
  uint16_t ausReference[RGB_WORDS] = {kFarReading, kFarReading, kFarReading};
  uint16_t ausSum[RGB_WORDS] = {};
  uint16_t ausReading[RGB_WORDS] = {};
  uint32_t ulAgreeing = 0, ulChanges = 0, ulClass = 0;
  return RunSteps(ADVANCE, SEQ_STEP_END, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case ADVANCE:
        // Every pass returns here after a change or an agreeing reading, so each measurement
        // follows its own advance.
        s.lResult = g_RibbonSequenceCalls.pfnAdvanceRibbonCounts(kCalibAdvanceCounts, ulMask);
        return MEASURE;
      case MEASURE: {
        s.lResult = g_RibbonSequenceCalls.pfnMeasurePanelRgb(&ulClass, ausReading, ulMask);
        // A failed measurement ends the calibration with its result; pusReading is left untouched
        // and no further advance follows.
        if (s.lResult != 0) return SEQ_STEP_END;
        uint32_t ulChanged = 0;
        IsColorChanged(ausReference, ausReading, lThreshold, &ulChanged);
        // The reference becomes every reading, so each reading is compared with its predecessor
        // rather than with the start of the run. With threshold 100, readings 100, 200, 300, 400,
        // 500 on one channel give one change (the first reading), then four agreeing readings that
        // average 350.
        CopyRgb(ausReference, ausReading);
        if (ulChanged != 0) {
          ulAgreeing = 0;
          ClearRgb(ausSum);
          // ulChanges is never reset and includes the first reading's change. Readings alternating
          // 100 and 300 therefore fail at the fourth reading, after four advances.
          if (++ulChanges >= kCalibMaxChanges) {
            s.lResult = RaiseRibbonEmpty();
            return SEQ_STEP_END;
          }
          return ADVANCE;
        }
        AddRgb(ausSum, ausReading);
        if (++ulAgreeing < kCalibAgreeing) return ADVANCE;
        // Only the four readings of the final run are summed; the division by four truncates.
        DivideRgb(ausSum, kCalibAgreeing);
        CopyRgb(pusReading, ausSum);
        return SEQ_STEP_END;
      }
      case SEQ_STEP_END:
        return SEQ_STEP_END;
      default:
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
}

// Integer halving truncates at each step. With Y 101/203/305, M.G 509, C.R 713 and L 120/230/340:
// red ((101 + 120) / 2 + 713) / 2 = 411, green 356, blue 322.
int32_t SetColorThresholds(const uint16_t* pusY, const uint16_t* pusM, const uint16_t* pusC, const uint16_t* pusL) {
  const uint32_t ulRed = ((static_cast<uint32_t>(pusY[RGB_R]) + pusL[RGB_R]) / 2 + pusC[RGB_R]) / 2;
  const uint32_t ulGreen = (static_cast<uint32_t>(pusY[RGB_G]) + pusM[RGB_G]) / 2;
  const uint32_t ulBlue = (static_cast<uint32_t>(pusY[RGB_B]) + pusL[RGB_B]) / 2;
  g_pCurColorSensorRed->SetThreshold(ulRed);
  g_pCurColorSensorGreen->SetThreshold(ulGreen);
  g_pCurColorSensorBlue->SetThreshold(ulBlue);
  return 0;
}

bool ColorThresholdsSeparate(const uint16_t* pusY, const uint16_t* pusM, const uint16_t* pusC, const uint16_t* pusL,
                             int32_t lMargin) {
  auto level = [](const uint16_t* pusReading, uint32_t ulColor) { return static_cast<int32_t>(pusReading[ulColor]); };
  // The spans are signed, and either sign passes once its size exceeds lMargin. The red mean of Y
  // and L truncates: (250 + 450) / 2 = 350.
  const int32_t alSpan[] = {level(pusM, RGB_G) - level(pusY, RGB_G),
                            level(pusC, RGB_R) - (level(pusY, RGB_R) + level(pusL, RGB_R)) / 2,
                            level(pusY, RGB_B) - level(pusL, RGB_B)};
  for (const int32_t lSpan : alSpan) {
    // A span of exactly lMargin fails; one failing channel makes the whole result false.
    if (lSpan <= lMargin && -lSpan <= lMargin) return false;
  }
  return true;
}

int32_t RecordColorCalibration(const uint16_t* pusY, const uint16_t* pusM, const uint16_t* pusC,
                               const uint16_t* pusL) {
  const uint16_t ausValues[DIAG_COLOR_CAL_WORDS / 2] = {pusY[RGB_B], pusY[RGB_G], pusM[RGB_G], pusM[RGB_R],
                                                        pusC[RGB_R], pusC[RGB_B], pusL[RGB_R], pusL[RGB_B]};
  // Each unit owns half of the record, unit R the upper half; the other half is left as it was.
  uint32_t* pulWords = &g_aulDiagColorCal[UnitR() ? DIAG_COLOR_CAL_WORDS / 2 : 0];
  for (uint32_t i = 0; i < DIAG_COLOR_CAL_WORDS / 2; ++i) pulWords[i] = ausValues[i];
  return 0;
}

int32_t RecordBarcodeLevels(uint32_t ulLowest, uint32_t ulHighest) {
  const bool bUnitR = UnitR();
  // The quarter is cast to 8 bits, so raw levels of 1024 and above keep only the low byte: 2000 /
  // 4 = 500 is stored as 244.
  g_ucDiagResults[bUnitR ? DIAG_BARCODE_LOW_R : DIAG_BARCODE_LOW_L] = static_cast<uint8_t>(ulLowest / 4);
  g_ucDiagResults[bUnitR ? DIAG_BARCODE_HIGH_R : DIAG_BARCODE_HIGH_L] = static_cast<uint8_t>(ulHighest / 4);
  // The bit is ORed in, so the other unit's pending bit is kept.
  g_ulDiagLevelPending |= bUnitR ? DIAG_PENDING_COLOR_R : DIAG_PENDING_COLOR_L;
  return 0;
}

int32_t ApplyBarcodeSlice(uint32_t ulLowest, uint32_t ulHighest) {
  RecordBarcodeLevels(ulLowest, ulHighest);
  // The levels are recorded even when the setting refuses the slice. With 100 and 900 the slice is
  // 500 / 4 = 125; with 2000 and 2400 it is 550, which the test expects to be refused.
  return g_pCurParamSliceBarcode->SetValue(static_cast<int32_t>(((ulHighest + ulLowest) / 2) / 4));
}
