/*
 * Provides the small steps the paper sequences share: the LCD line, sensor reads, unit selection
 * from "Printpath Flag", announcing loaded paper, sending the carousel home, measuring the roll
 * and publishing the cut counter and remaining paper. MeasureRollWhileFeeding is a step machine
 * that starts the main stepper along g_Ramp27 with its countdown preset to all ones, so kAllOnes
 * minus the countdown is the steps fed so far, and polls the roll encoder against that. It writes
 * g_ulLoadFeedLength, which SetRollFromMeasurement later turns into a diameter, so a measurement
 * has to come before that call. CountCut and SetRollFromMeasurement both end by publishing the
 * remaining percent.
 */
#include "firmware/sequences/paper_sequence_support.h"

#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/host_status_table.h"
#include "firmware/control/lcd.h"
#include "firmware/devices/encoder_count.h"
#include "firmware/devices/life_counters.h"
#include "firmware/devices/machine_actuators.h"
#include "firmware/devices/ramps.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/stepper.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/donor_mng.h"
#include "firmware/mechanism/roll_encoder_checks.h"
#include "firmware/mechanism/sensor_feeds.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/unit_moves.h"
#include "firmware/printengine/media_config.h"
#include "firmware/printengine/roll_diameter.h"

namespace paperseq {

namespace {

constexpr uint32_t kMeasureStepMode = 2;
// The "Printpath Flag" value that selects unit L (index 0); any other value selects unit R (index
// 1).
constexpr int32_t kPathOfUnitL = 3;
constexpr uint32_t kCarouselNeutral = 1;

// Starts at 0, so a read that writes nothing gives a count of 0.
uint32_t RollCount() {
  uint32_t ulCount = 0;
  g_SlitRollEnc.ReadCount(&ulCount);
  return ulCount;
}

uint32_t MainCountdown() {
  uint32_t ulCountdown = 0;
  g_StpmtrMain.GetCountdown(&ulCountdown);
  return ulCountdown;
}

// START starts the feed, LEAD waits out the first kRollMeasureLead encoder counts, and TURN
// measures the steps over the next kRollMeasureCounts.
enum MeasureStep : uint32_t { MEASURE_START = 0, MEASURE_LEAD = 1, MEASURE_TURN = 2 };

}  // namespace

void ShowLine(const char* pszText) { g_Lcd.WriteText(pszText, 0, 16); }

uint32_t SensorState(CAnalogSensor* pSensor) {
  uint32_t ulState = 0;
  pSensor->GetState(&ulState);
  return ulState;
}

uint32_t TopState() { return SensorState(g_pCurAdTop); }

bool PaperEndPending() { return IsEventPending(EV_PAPER_END); }

// For example, "Printpath Flag" 3 makes unit index 0 current, and 1 or 2 make index 1 current.
void SelectUnitByPrintpath() { SelectUnit(SettingValue(g_ParamPrintpathFlag) == kPathOfUnitL ? 0 : 1); }

void SetRollBackFlag(int32_t lValue) { g_ParamRollBackFlag.SetValue(lValue); }

void AnnounceLoadedPaper() {
  g_MediaConfig.SetLoadModeChecked(LOAD_MODE_LOADED);
  g_MediaConfig.SelectPrintSizeTable();
  g_MediaConfig.SendMediaInfo();
}

int32_t ReturnCarousel(uint32_t ulMask) {
  if (SettingValue(g_ParamRotationFlag) != 0) return TurnPaperRoll(kCarouselNeutral, ulMask);
  return InitPaperRollRotation(ulMask);
}

RollMeasureOutcome MeasureRollWhileFeeding(bool bWatchPaperEmpty, uint32_t* pulOffset, uint32_t ulMask) {
  // Stays ROLL_ABORTED when the machine ends through the error step or an unknown step without
  // reaching an outcome.
  RollMeasureOutcome eOutcome = ROLL_ABORTED;
  // ulFrom is the encoder count where the current stage began; ulKept is the countdown at the end
  // of the lead stage.
  uint32_t ulFrom = 0, ulKept = 0;
  RunSteps(MEASURE_START, SEQ_STEP_ERROR, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case MEASURE_START:
        // Preset to all ones so that kAllOnes minus the countdown is the number of steps fed since
        // the start.
        g_StpmtrMain.SetCountdown(kAllOnes);
        g_SlitRollEnc.Clear();
        g_SlitRollEnc.Start();
        ulFrom = RollCount();
        s.lResult = RunAlongRamp(g_StpmtrMain, &g_Ramp27, kForward, kMeasureStepMode);
        return MEASURE_LEAD;
      case MEASURE_LEAD:
      case MEASURE_TURN: {
        // Paper empty is checked before the budget, so a feed that is both empty and over budget
        // reports a paper end.
        if (bWatchPaperEmpty && SensorState(&g_AdPaperEmpty) == kNoPaper) {
          eOutcome = ROLL_PAPER_EMPTY;
          return SEQ_STEP_END;
        }
        const uint32_t ulCountdown = MainCountdown();
        // The budget applies to all steps since the start, across both stages, not to each stage
        // separately.
        if (kAllOnes - ulCountdown > kRollMeasureBudget) {
          eOutcome = ROLL_OVER_BUDGET;
          return SEQ_STEP_END;
        }
        const uint32_t ulCount = RollCount();
        const uint32_t ulWanted = s.ulStep == MEASURE_LEAD ? kRollMeasureLead : kRollMeasureCounts;
        // Returning the same step polls it again until the encoder has advanced far enough.
        if (EncoderDistance(ulFrom, ulCount) < static_cast<int32_t>(ulWanted)) return s.ulStep;
        // Rebased so that TURN counts its 36 counts from the end of the lead, not from the start.
        ulFrom = ulCount;
        if (s.ulStep == MEASURE_LEAD) {
          ulKept = ulCountdown;
          return MEASURE_TURN;
        }
        // Example: countdown 0xFFFFF000 after the lead and 0xFFFFE000 after the turn gives a feed
        // length of 4096 and an offset of 8191.
        g_ulLoadFeedLength = ulKept - ulCountdown;
        *pulOffset = kAllOnes - ulCountdown;
        eOutcome = ROLL_MEASURED;
        return SEQ_STEP_END;
      }
      // The error step leads to the end step, which halts the stepper.
      case SEQ_STEP_ERROR:
        return SEQ_STEP_END;
      case SEQ_STEP_END:
        g_StpmtrMain.Halt();
        return SEQ_STEP_END;
      default:
        // An unknown step fails the sequence with -1.
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
  return eOutcome;
}

void PublishPaperRemain() {
  uint32_t ulPercent = 0;
  g_RollDiameter.GetRemainPercent(&ulPercent);
  SetStatusItem(SI_PAPER_REMAIN, ulPercent, 1);
}

void CountCut(uint32_t ulLines) {
  // The counter is incremented before it is read, so the published value already includes this
  // cut.
  g_CounterCut.Add(1);
  g_RollDiameter.ConsumeLength(ulLines);
  uint32_t ulCount = 0;
  g_CounterCut.GetValue(&ulCount);
  SetStatusItem(SI_COUNTER_CUT, ulCount, 1);
  PublishPaperRemain();
}

// bRollEnd uses the full-roll diameter; otherwise the diameter comes from the steps the last
// measurement stored in g_ulLoadFeedLength.
void SetRollFromMeasurement(bool bRollEnd, uint32_t ulMask) {
  g_pDonorMng->StopRibbon(1, 1);
  if (bRollEnd) {
    g_RollDiameter.SetDiameter(CRollDiameter::kFullDiameterMm);
  } else {
    g_RollDiameter.SetFromSteps(g_ulLoadFeedLength);
  }
  g_RollDiameter.Recalc();
  PublishPaperRemain();
  RebuildFeedMatchedRamps(ulMask);
}

}  // namespace paperseq
