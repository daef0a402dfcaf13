// The four stages of a paper load. Step numbers are the sequences' own;
// each stage's end step is also its common tail.
#include "firmware/sequences/paper_loading.h"

#include "firmware/control/debug_records.h"
#include "firmware/control/engine_variant.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/life_counters.h"
#include "firmware/devices/paper_position.h"
#include "firmware/devices/ramps.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/stepper.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/donor_mng.h"
#include "firmware/mechanism/paper_moves.h"
#include "firmware/mechanism/roll_encoder_checks.h"
#include "firmware/mechanism/sensor_feeds.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/unit_moves.h"
#include "firmware/printengine/roll_diameter.h"
#include "firmware/sequences/paper_sensor_levels.h"
#include "firmware/sequences/paper_sequence_support.h"
#include "firmware/sequences/ribbon_winding.h"
#include "firmware/sequences/roll_edge.h"
#include "firmware/sequences/sequence_words.h"

using namespace paperseq;

namespace {

// ---- PaperLoading ----
constexpr uint32_t kEdgeToPaperEmpty = 2934;
// Distance moved past the paper-empty sensor at step 5500, once the feed of step 5000 has reached
// it.
constexpr uint32_t kPastPaperEmpty = 35;
// The sub stepper's direction and step mode for its run at step 200, and the step mode of the
// encoder feed at step 150.
constexpr uint32_t kSubDirection = 0, kSubQuarterStep = 3, kHalfStep = 2;

// ---- PaperLoadSequence ----
constexpr uint32_t kToTopSensor = (2291 + 120 + 1200) * 2182 / 1000;  // 7879

// ---- the finishing stage ----
constexpr uint32_t kDiagCutLength = 3720, kNormalCutLength = 2400;
// Diagnosis-like modes cut once at 3720; other modes cut three times at 2400.
constexpr uint32_t kDiagCuts = 1, kNormalCuts = 3;
constexpr uint32_t kCisTuneAfterCuts = 4127 + 1157 + 120;  // 5404
// Pause before the one-time paper high-level measurement of step 510.
constexpr uint32_t kHighCheckPauseMs = 1000;

// Modes 2, 3 and 4 take the diagnosis cut count and length; the high-level check depends on
// PAPER_LOAD_DIAG alone.
bool DiagLikeMode(uint32_t ulMode) { return ulMode == 2 || ulMode == 3 || ulMode == 4; }

void Log(uint32_t ulTag) { LogPaperSensors(ulTag); }

uint32_t CurrentLine() {
  uint32_t ulLine = 0;
  g_PaperPosition.GetCurrentPoint(&ulLine);
  return ulLine;
}

// The roll encoder check without the CIS, with its three optional outputs left out; only the
// roll-end flag comes back.
int32_t RollCheck(uint32_t* pulRollEnd, uint32_t ulMask) {
  return RollEncoderFeedCheck(pulRollEnd, ROLL_CHECK_NO_CIS, nullptr, nullptr, nullptr, ulMask);
}

}  // namespace

// Steps 100 to 200 switch the clutch on, lower the load bar, feed by the encoder span, raise the
// bar, switch the clutch off, lower the load pinch and start the sub stepper. Steps 1000 to 1500
// calibrate the first roll-edge threshold, wait for a low reading and search for the edge. A found
// edge halts the sub stepper and calibrates at the load bar; outside diagnosis a missing edge
// takes the 1900 branch. Both reach 3000, which aligns the edge, feeds to the paper-empty sensor,
// moves 35 past it and raises the bar.
int32_t PaperLoading(uint32_t ulMode, uint32_t ulMask) {
  g_PaperPosition.Reset(0);
  // A service load runs the diagnosis path, including the edge-maximum measurement and the error
  // on a missing edge, but shows no loading text.
  if (ulMode == PAPER_LOAD_SERVICE) {
    ulMode = PAPER_LOAD_DIAG;
  } else {
    ShowLine(kTextLoading);
  }
  // The roll-edge spans are set up before any step uses them.
  InitRollEdgeSpans();
  uint32_t ulNotFound = 0;
  const int32_t lResult = RunSteps(100, SEQ_STEP_END, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case 100:
        s.lResult = g_ClutchLoad.On();
        return 110;
      case 110:
        s.lResult = MoveLoadBar(kLoadBarDown, ulMask);
        return 150;
      case 150:
        s.lResult = FeedRollByEncoder(&g_Ramp20, g_ulRollEncSpanDouble, 1, kHalfStep, 1, nullptr, 0, ulMask);
        return 160;
      case 160:
        s.lResult = MoveLoadBar(kLoadBarUp, ulMask);
        return 170;
      case 170:
        s.lResult = g_ClutchLoad.Off();
        return 190;
      case 190:
        s.lResult = MoveLoadPinch(kLoadPinchDown, ulMask);
        return 200;
      case 200:
        s.lResult = RunAlongRamp(g_StpmtrSub, &g_Ramp26, kSubDirection, kSubQuarterStep);
        // Only the diagnosis path measures the edge maximum before calibrating.
        return ulMode == PAPER_LOAD_DIAG ? 500u : 1000u;
      case 500:
        s.lResult = MeasureRollEdgeMax(ulMask);
        return 1000;
      case 1000:
        s.lResult = CalibrateRollEdgeLevel(&g_ulRollEdgeThresh1, ulMask);
        return 1100;
      case 1100:
        s.lResult = WaitRollEdgeLow(ulMask);
        return 1500;
      case 1500:
        s.lResult = SearchRollEdge(&ulNotFound, ulMask);
        // ulNotFound 0 means the search found the edge.
        if (ulNotFound == 0) return 1600;
        return ulMode == PAPER_LOAD_DIAG ? SEQ_STEP_ERROR : 1900u;
      case 1600:
        s.lResult = g_StpmtrSub.Halt();
        return 2000;
      case 2000:
        s.lResult = CalibrateRollEdgeAtLoadBar(ulMask);
        return 3000;
      // No edge on the roll: the second threshold from the roll itself with
      // the load bar down, the sub stepper still running.
      case 1900:
        s.lResult = MoveLoadBar(kLoadBarDown, ulMask);
        return 1920;
      case 1920:
        s.lResult = CalibrateRollEdgeLevel(&g_ulRollEdgeThresh2, ulMask);
        return 1930;
      case 1930:
        s.lResult = g_StpmtrSub.Halt();
        return 3000;
      case 3000:
        s.lResult = g_ClutchLoad.On();
        return 3010;
      case 3010:
        s.lResult = AlignRollEdge(ulMode, ulMask);
        return 5000;
      case 5000:
        s.lResult = FeedToSensorRollLimited(&g_AdPaperEmpty, kForward, kPaper, kEdgeToPaperEmpty, kErrPaperEmpty,
                                            kHalt, ulMask);
        return 5500;
      case 5500:
        s.lResult = MovePaperBy(kPastPaperEmpty, 2, 3, 0, 11, ulMask);
        return 5600;
      case 5600:
        s.lResult = MoveLoadBar(kLoadBarUp, ulMask);
        return SEQ_STEP_END;
      // Error exit. On the diagnosis path the sub stepper started at step 200 is still running, so
      // it is halted here.
      case SEQ_STEP_ERROR:
        g_StpmtrSub.Halt();
        s.lResult = -1;
        return SEQ_STEP_END;
      case SEQ_STEP_END:
        return SEQ_STEP_END;
      // An unknown step ends the run with -1.
      default:
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
  // Halted after every outcome; on the success paths, step 1600 or 1930 has already halted it.
  g_StpmtrSub.Halt();
  // A failed load releases the load clutch, which steps 100 and 3000 switch on, and raises the
  // paper-empty error.
  if (lResult != 0) {
    g_ClutchLoad.Off();
    g_ErrorMng.SetError(kErrPaperEmpty);
  }
  // Stored whatever the result, as the second threshold divided by 4: a threshold of 800 is saved
  // as 200.
  g_ParamSliceRollEdge.SetValue(static_cast<int32_t>(g_ulRollEdgeThresh2 >> 2));
  // Both thresholds also go into the diagnosis results, on success or failure.
  g_ucDiagResults[DIAG_ROLL_EDGE_CAL1] = RollEdgeDiagLevel(g_ulRollEdgeThresh1);
  g_ucDiagResults[DIAG_ROLL_EDGE_CAL2] = RollEdgeDiagLevel(g_ulRollEdgeThresh2);
  return lResult;
}

// Paper already at the top sensor raises g_ulCurErrUpperJam03 and ends the load. Otherwise the
// sequence lifts the main pinch and feeds to the top sensor with the load clutch on; a paper end
// seen there ends the load as a roll end. With the pinches set, it checks the roll and measures it
// while feeding unless a roll end was found. It then stops the ribbon, does the dummy ribbon run,
// places the head line by the measured offset and announces the paper.
int32_t PaperLoadSequence(uint32_t ulMode, uint32_t ulMask) {
  g_PaperPosition.Reset(0);
  if (ulMode != PAPER_LOAD_SERVICE) ShowLine(kTextLoading);
  bool bRollEnd = false;
  uint32_t ulOffset = 0;
  const int32_t lResult = RunSteps(100, SEQ_STEP_END, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case 100:
        Log(LOAD_TAG_TOP_CHECK);
        return TopState() == kPaper ? 210u : 400u;
      case 210:
        g_ErrorMng.SetError(g_ulCurErrUpperJam03);
        s.lResult = -1;
        return SEQ_STEP_END;
      case 400:
        Log(LOAD_TAG_MAIN_UP);
        s.lResult = MoveMainPinch(kPinchUp, ulMask);
        return 410;
      case 410:
        s.lResult = g_ClutchLoad.On();
        return 520;
      case 520:
        Log(LOAD_TAG_FEED_TO_TOP);
        s.lResult = FeedToSensor(g_pCurAdTop, kForward, kPaper, kToTopSensor, kErrLowerJam04, kHalt, 0,
                                 ulMask | SEQ_CHECK_PAPER_END_JAM);
        return 550;
      case 550:
        // g_ulCurErrUpperJam31 raised during the feed ends the load with -1 before the paper-end
        // test.
        if (IsErrorRaised(g_ulCurErrUpperJam31)) {
          s.lResult = -1;
          return SEQ_STEP_END;
        }
        return PaperEndPending() ? 565u : 580u;
      // A paper end at the top halts the main stepper and counts as a roll end for
      // SetRollFromMeasurement.
      case 565:
        g_StpmtrMain.Halt();
        bRollEnd = true;
        s.lResult = -1;
        return SEQ_STEP_END;
      case 580:
        Log(LOAD_TAG_MAIN_DOWN);
        s.lResult = MoveMainPinch(kPinchDown, ulMask);
        return 581;
      case 581:
        Log(LOAD_TAG_LOAD_PINCH_UP);
        s.lResult = MoveLoadPinch(kLoadPinchUp, ulMask);
        return 582;
      case 582:
        Log(LOAD_TAG_FEED_DOWN);
        s.lResult = MoveFeedPinch(kPinchDown, ulMask);
        return 583;
      case 583:
        s.lResult = g_ClutchLoad.Off();
        return 600;
      case 600: {
        Log(LOAD_TAG_ROLL_CHECK);
        uint32_t ulRollEnd = 0;
        s.lResult = RollCheck(&ulRollEnd, ulMask);
        // The load feed length restarts at 0 after the roll check, whichever branch follows.
        g_ulLoadFeedLength = 0;
        bRollEnd = ulRollEnd != 0;
        // A roll end found here skips the slack take-up and the measurement, so ulOffset is still
        // 0 at step 690.
        return bRollEnd ? 680u : 605u;
      }
      case 605:
        s.lResult = TakeUpRibbonSlack(1, 0, ulMask);
        return 610;
      case 610:
        Log(LOAD_TAG_MEASURE);
        // A measured roll goes on to the ribbon. An empty one queues EV_PAPER_END and ends as a
        // roll end. Over budget takes the error exit, which raises g_ulCurErrUpperJam08, and any
        // other answer fails with -1.
        switch (MeasureRollWhileFeeding(true, &ulOffset, ulMask)) {
          case ROLL_MEASURED: return 680;
          case ROLL_PAPER_EMPTY:
            g_pCurEventMng->SetEvent(EV_PAPER_END);
            bRollEnd = true;
            s.lResult = -1;
            return SEQ_STEP_END;
          case ROLL_OVER_BUDGET: return SEQ_STEP_ERROR;
          default: s.lResult = -1; return SEQ_STEP_END;
        }
      case 680:
        s.lResult = g_pDonorMng->StopRibbon(1, 1);
        // The dummy run only follows a ribbon stop that returned 0.
        if (s.lResult == 0) s.lResult = RibbonDummyRun(ulMask);
        return 690;
      case 690:
        s.lResult = g_PaperPosition.SetCurrentPointOffset(kHeadLine, static_cast<int32_t>(ulOffset));
        return 700;
      case 700:
        AnnounceLoadedPaper();
        return SEQ_STEP_END;
      // Error exit, reached from the over-budget measurement. It halts the main stepper and
      // reports a roll end with g_ulCurErrUpperJam08.
      case SEQ_STEP_ERROR:
        g_StpmtrMain.Halt();
        bRollEnd = true;
        g_ErrorMng.SetError(g_ulCurErrUpperJam08);
        s.lResult = -1;
        return SEQ_STEP_END;
      case SEQ_STEP_END:
        return SEQ_STEP_END;
      default:
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
  Log(LOAD_TAG_END);
  // Runs on every outcome, with bRollEnd telling it whether a roll end or an empty roll was met.
  SetRollFromMeasurement(bRollEnd, ulMask);
  return lResult;
}

// Feeds the paper short of the position line, then on to the position sensor. Steps 109 to 600
// then loop once per cut: stop the ribbon, feed the cut length to the cutter, cut, count it, feed
// the eject lines out and run the roll checks. A normal load cuts 3 times, with ulCutsDone
// reaching 3 before 3 < 3 fails; a diagnosis-like load leaves after 1. The sequence ends by
// raising the eject pinch, tuning the CIS and clearing the roll-back flag. A paper end pending at
// step 106, 109, 111 or 465 ends it early.
int32_t PaperLoadFinishSequence(uint32_t ulMode, uint32_t ulMask) {
  const bool bDiag = DiagLikeMode(ulMode);
  const uint32_t ulCuts = bDiag ? kDiagCuts : kNormalCuts;
  const uint32_t ulCutLength = bDiag ? kDiagCutLength : kNormalCutLength;
  // Paper moves carry the paper-end check on top of the caller's mask. Pinch, cutter, roll-check
  // and measurement steps use the mask as given.
  const uint32_t ulMoveMask = ulMask | SEQ_CHECK_PAPER_END;
  // The paper high-level check is due only in PAPER_LOAD_DIAG, and step 500 clears it after the
  // first cut.
  bool bHighCheckDue = ulMode == PAPER_LOAD_DIAG;
  uint32_t ulCutsDone = 0;
  const int32_t lResult = RunSteps(100, SEQ_STEP_ERROR, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case 100:
        s.lResult = MoveEjectPinch(kEjectFeedDown, ulMask);
        return 105;
      case 105:
        s.lResult = TakeUpRibbonSlack(1, 0, ulMask);
        return 106;
      case 106:
        s.lResult = MovePaperToEx(kPositionLine, kShortOfPosition, 1, 1, 1, 14, 20, 40, ulMoveMask);
        return PaperEndPending() ? SEQ_STEP_END : 108u;
      case 108:
        s.lResult = FeedToSensor(&g_AdPosition, kForward, kPaper, kToPosition, g_ulCurErrUpperJam09, kHalt, 0,
                                 ulMoveMask);
        // The position line is set only on a feed that returned 0.
        if (s.lResult == 0) g_PaperPosition.SetCurrentPoint(kPositionLine);
        return 109;
      case 109:
        s.lResult = g_pDonorMng->StopRibbon(1, 1);
        return PaperEndPending() ? SEQ_STEP_END : 111u;
      case 111:
        s.lResult = MovePaperToEx(kCutterLine, static_cast<int32_t>(ulCutLength), 1, 2, 2, 0, 40, 0, ulMoveMask);
        return PaperEndPending() ? SEQ_STEP_END : 400u;
      case 400:
        s.lResult = MoveEjectPinch(kEjectCutDown, ulMask);
        return 410;
      case 410:
        s.lResult = MoveCutter(kCutLeft, ulMask);
        return 420;
      case 420:
        s.lResult = g_PaperPosition.SetCurrentPoint(kCutterLine);
        return 430;
      case 430:
        CountCut(ulCutLength);
        return 450;
      case 450:
        s.lResult = MoveEjectPinch(kEjectFeedDown, ulMask);
        return 455;
      case 455:
        s.lResult = MovePaperToEx(kCutterLine, kEjectLines, 1, 2, 1, 0, 21, 0, ulMoveMask);
        return 456;
      case 456:
        s.lResult = SetTrackingPointPair(ulCutLength);
        return 460;
      case 460:
        // The lite check runs only while g_ulRollEndArmed is set.
        if (g_ulRollEndArmed != 0) s.lResult = RollEncoderFeedCheckLite(2, ulMask);
        return 465;
      case 465: {
        uint32_t ulRollEnd = 0;
        s.lResult = RollCheck(&ulRollEnd, ulMask);
        return PaperEndPending() ? SEQ_STEP_END : 500u;
      }
      case 500:
        if (!bHighCheckDue) return 600;
        bHighCheckDue = false;
        s.lResult = SeqWaitMs(kHighCheckPauseMs, ulMask);
        return 510;
      case 510:
        // The high-check text shows only during the measurement; the loading text comes back
        // afterwards.
        ShowLine(kTextHighCheck);
        s.lResult = MeasurePaperSensorLevels(g_aulDiagPaperHigh, ulMask);
        ShowLine(kTextLoading);
        return 600;
      case 600:
        // The cut just made is counted before the comparison: with 3 cuts, the counts 1 and 2 loop
        // back to 109 and the count 3 goes on to 1000.
        return ++ulCutsDone < ulCuts ? 109u : 1000u;
      case 1000:
        s.lResult = MoveEjectPinch(kEjectUp, ulMask);
        return 1100;
      case 1100:
        s.lResult = g_pfnTuneCisAtLoad(ulMode, kCisTuneAfterCuts, g_ulCurErrUpperJam05, ulMask);
        return 1400;
      case 1400:
        // Reached only after every cut and the CIS tuning, so a load that ended early leaves the
        // roll-back flag as it was.
        SetRollBackFlag(kRollBackNone);
        return SEQ_STEP_END;
      case SEQ_STEP_ERROR:
        return SEQ_STEP_END;
      case SEQ_STEP_END:
        return SEQ_STEP_END;
      default:
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
  // The ribbon is stopped after any outcome, including an early end.
  g_pDonorMng->StopRibbon(1, 1);
  return lResult;
}

// The no-cut finish sets the tracking point from the current line less g_ulEngPosRefA and runs the
// roll check. Unless a paper end is pending, it then tunes the CIS with kToPosition as its length
// and clears the roll-back flag.
int32_t PaperLoadFinishNoCut(uint32_t ulMode, uint32_t ulMask) {
  const int32_t lResult = RunSteps(450, SEQ_STEP_ERROR, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case 450:
        s.lResult = SetTrackingPoint(CurrentLine() - g_ulEngPosRefA);
        return 460;
      case 460: {
        uint32_t ulRollEnd = 0;
        s.lResult = RollCheck(&ulRollEnd, ulMask);
        return PaperEndPending() ? SEQ_STEP_END : 1000u;
      }
      case 1000:
        s.lResult = g_pfnTuneCisAtLoad(ulMode, kToPosition, g_ulCurErrUpperJam05, ulMask);
        return 1400;
      case 1400:
        SetRollBackFlag(kRollBackNone);
        return SEQ_STEP_END;
      case SEQ_STEP_ERROR:
        return SEQ_STEP_END;
      case SEQ_STEP_END:
        return SEQ_STEP_END;
      default:
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
  // As in the cut finish, the ribbon is stopped whatever the result.
  g_pDonorMng->StopRibbon(1, 1);
  return lResult;
}
