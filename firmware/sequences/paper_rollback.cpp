// Winding the paper back onto the roll: on the operator's request (with
// his confirmation) and after the end of the roll.
#include "firmware/control/error_manager.h"
#include "firmware/control/keys.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/paper_position.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/stepper.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/eject_motor.h"
#include "firmware/mechanism/roll_encoder_checks.h"
#include "firmware/mechanism/sensor_feeds.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/unit_moves.h"
#include "firmware/sequences/paper_sequence_support.h"
#include "firmware/sequences/paper_sequences.h"

using namespace paperseq;

namespace {

// WaitKey's wait per pass in the confirmation step. The step repeats until a key arrives, so the
// question has no time-out.
constexpr uint32_t kKeyPollMs = 1;
// Passed to FeedUntilSensor in the roll-end back-feed; the half-back passes the same value 2
// without a name.
constexpr uint32_t kExcitationFull = 2;

// The roll-end flag is dropped; callers look only at the result and at PaperEndPending.
int32_t RollCheck(uint32_t ulMask) {
  uint32_t ulRollEnd = 0;
  return RollEncoderFeedCheck(&ulRollEnd, ROLL_CHECK_NO_CIS, nullptr, nullptr, nullptr, ulMask);
}

// The steps both roll-backs end with: the carousel home and the pinches up
// (3000-3400), then the tail (9900-9910) that every way out takes.
uint32_t RollbackEndStep(SeqStepState& s, uint32_t ulMask) {
  // Steps 3000-3400 run only on the success path. A failure enters at SEQ_STEP_ERROR, which skips
  // the carousel and the pinches and only turns off both clutches and stops the motors. Any step
  // number not handled anywhere ends the run with -1.
  switch (s.ulStep) {
    case 3000:
      s.lResult = ReturnCarousel(ulMask);
      return 3300;
    case 3300:
      s.lResult = MoveMainPinch(kPinchUp, ulMask);
      return 3400;
    case 3400:
      s.lResult = MoveLoadPinch(kLoadPinchUp, ulMask);
      // Success also passes through SEQ_STEP_ERROR, so the clutches are turned off and the motors
      // stopped on every way out.
      return SEQ_STEP_ERROR;
    case SEQ_STEP_ERROR:
      g_ClutchLoad.Off();
      g_pCurClutchRibRvs->Off();
      return 9910;
    case 9910:
      g_StpmtrMain.Stop();
      g_StpmtrSub.Stop();
      g_EjectMotor.Stop();
      return SEQ_STEP_END;
    case SEQ_STEP_END:
      return SEQ_STEP_END;
    default:
      s.lResult = -1;
      return SEQ_STEP_END;
  }
}

// The steps of both roll-backs.
enum RollbackStep : uint32_t {
  // These values are RunSteps step numbers. RB_CAROUSEL is 3000 so that RollbackEndStep picks up
  // from there. The operator roll-back uses every step, while the paper-end roll-back skips the
  // question, the roll-end branch and RB_BACK_TO_PAPER_EMPTY.
  RB_ASK = 100,
  RB_ASK_WAIT = 110,
  RB_START = 1100,
  RB_EJECT_UP = 1200,
  RB_FEED_UP = 1300,
  RB_TOP_CHECK = 2000,
  RB_MAIN_DOWN = 2100,
  RB_ROLL_CHECK = 2110,
  RB_REVERSE_ON = 2120,
  RB_BACK_PAST_TOP = 2300,
  RB_BACK_REVERSE_OFF = 2302,
  RB_BACK_ROLL_CHECK = 2304,
  RB_LOAD_CLUTCH_ON_END = 2350,
  RB_LOAD_PINCH_DOWN_END = 2352,
  RB_BACK_UNTIL_TOP = 2354,
  RB_REVERSE_OFF_END = 2356,
  RB_LOAD_PINCH_DOWN = 2500,
  RB_LOAD_CLUTCH_ON = 2600,
  RB_MAIN_UP = 2700,
  RB_BACK_TO_PAPER_EMPTY = 2750,
  RB_BACK_PAST_PAPER_EMPTY = 2800,
  RB_CAROUSEL = 3000,
};

}  // namespace

// *pulDone is always written after the run, so pulDone must not be null. It becomes 1 only once
// RB_START is reached, and stays 0 when the operator declines.
int32_t PaperRollbackSequence(uint32_t ulConfirm, uint32_t* pulDone, uint32_t ulMask) {
  g_PaperPosition.Reset(1);
  uint32_t ulDone = 0;
  const int32_t lResult = RunSteps(ulConfirm == 1 ? RB_ASK : RB_START, SEQ_STEP_ERROR, ulMask,
                                   [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case RB_ASK:
        ShowLine(kTextRollbackAsk);
        return RB_ASK_WAIT;
      case RB_ASK_WAIT: {
        uint32_t ulKey = KEY_NONE;
        if (g_KeyMng.WaitKey(kKeyPollMs, &ulKey) != 1) return RB_ASK_WAIT;
        // Any key other than Enter ends the run without moving anything.
        if (ulKey != KEY_ENTER) return SEQ_STEP_END;
        ShowLine(kTextRollback);
        return RB_START;
      }
      case RB_START:
        ulDone = 1;
        SelectUnitByPrintpath();
        return RB_EJECT_UP;
      case RB_EJECT_UP:
        s.lResult = MoveEjectPinch(kEjectUp, ulMask);
        return RB_FEED_UP;
      case RB_FEED_UP:
        s.lResult = MoveFeedPinch(kPinchUp, ulMask);
        return RB_TOP_CHECK;
      case RB_TOP_CHECK:
        // Paper at the top sensor takes the full way back. Paper only at "PaperEmpty" skips to the
        // load pinch. Neither sends just the carousel home.
        if (TopState() == kPaper) return RB_MAIN_DOWN;
        return SensorState(&g_AdPaperEmpty) == kPaper ? RB_LOAD_PINCH_DOWN : RB_CAROUSEL;
      case RB_MAIN_DOWN:
        s.lResult = MoveMainPinch(kPinchDown, ulMask);
        return RB_ROLL_CHECK;
      case RB_ROLL_CHECK:
        s.lResult = RollCheck(ulMask);
        return PaperEndPending() ? SEQ_STEP_ERROR : RB_REVERSE_ON;
      case RB_REVERSE_ON:
        s.lResult = g_pCurClutchRibRvs->On();
        // A detected roll end takes the load-pinch branch instead of the plain back-feed past the
        // top sensor.
        return g_ulRollEndDetected != 0 ? RB_LOAD_CLUTCH_ON_END : RB_BACK_PAST_TOP;
      case RB_BACK_PAST_TOP:
        s.lResult = FeedToSensor(g_pCurAdTop, kBackward, kNoPaper, kBackPastTop, g_ulCurErrUpperJam21, kHalt, 0,
                                 ulMask);
        return RB_BACK_REVERSE_OFF;
      case RB_BACK_REVERSE_OFF:
        s.lResult = g_pCurClutchRibRvs->Off();
        return RB_BACK_ROLL_CHECK;
      case RB_BACK_ROLL_CHECK:
        s.lResult = RollCheck(ulMask);
        return PaperEndPending() ? SEQ_STEP_ERROR : RB_LOAD_PINCH_DOWN;
      // After a roll end the roll no longer holds the paper: the load pinch
      // takes it back, and the load clutch stays on.
      case RB_LOAD_CLUTCH_ON_END:
        s.lResult = g_ClutchLoad.On();
        return RB_LOAD_PINCH_DOWN_END;
      case RB_LOAD_PINCH_DOWN_END:
        s.lResult = MoveLoadPinch(kLoadPinchDown, ulMask);
        return RB_BACK_UNTIL_TOP;
      case RB_BACK_UNTIL_TOP:
        s.lResult = FeedUntilSensor(g_pCurAdTop, kBackward, kExcitationFull, kNoPaper, kBackPastTop,
                                    g_ulCurErrUpperJam21, kHalt, 0, ulMask);
        return RB_REVERSE_OFF_END;
      case RB_REVERSE_OFF_END:
        s.lResult = g_pCurClutchRibRvs->Off();
        // The roll-end branch rejoins the common path here, which lowers the load pinch and turns
        // the load clutch on once more.
        return RB_LOAD_PINCH_DOWN;
      case RB_LOAD_PINCH_DOWN:
        s.lResult = MoveLoadPinch(kLoadPinchDown, ulMask);
        return RB_LOAD_CLUTCH_ON;
      case RB_LOAD_CLUTCH_ON:
        s.lResult = g_ClutchLoad.On();
        return RB_MAIN_UP;
      case RB_MAIN_UP:
        // With the main pinch up, only the load pinch drives the paper back past "PaperEmpty".
        s.lResult = MoveMainPinch(kPinchUp, ulMask);
        return RB_BACK_PAST_PAPER_EMPTY;
      case RB_BACK_PAST_PAPER_EMPTY:
        s.lResult = FeedToSensor(&g_AdPaperEmpty, kBackward, kNoPaper, kBackPastPaperEmpty, kErrLowerJam22, kHalt,
                                 0, ulMask);
        return RB_CAROUSEL;
      default:
        return RollbackEndStep(s, ulMask);
    }
  });
  *pulDone = ulDone;
  return lResult;
}

// Unlike the operator roll-back, this one asks nothing, does not reset the paper position and has
// no roll-end branch. Any top state other than kNoPaper counts as paper.
int32_t PaperEndRollbackSequence(uint32_t ulMask) {
  ShowLine(kTextRollback);
  SelectUnitByPrintpath();
  return RunSteps(RB_EJECT_UP, SEQ_STEP_ERROR, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case RB_EJECT_UP:
        s.lResult = MoveEjectPinch(kEjectUp, ulMask);
        return RB_FEED_UP;
      case RB_FEED_UP:
        s.lResult = MoveFeedPinch(kPinchUp, ulMask);
        return RB_TOP_CHECK;
      case RB_TOP_CHECK:
        return TopState() != kNoPaper ? RB_MAIN_DOWN : RB_LOAD_PINCH_DOWN;
      case RB_MAIN_DOWN:
        s.lResult = MoveMainPinch(kPinchDown, ulMask);
        return RB_REVERSE_ON;
      case RB_REVERSE_ON:
        s.lResult = g_pCurClutchRibRvs->On();
        return RB_BACK_PAST_TOP;
      case RB_BACK_PAST_TOP:
        s.lResult = FeedToSensor(g_pCurAdTop, kBackward, kNoPaper, kBackPastTop, g_ulCurErrUpperJam31, kHalt, 0,
                                 ulMask);
        return RB_BACK_REVERSE_OFF;
      case RB_BACK_REVERSE_OFF:
        s.lResult = g_pCurClutchRibRvs->Off();
        return RB_BACK_ROLL_CHECK;
      case RB_BACK_ROLL_CHECK:
        s.lResult = RollCheck(ulMask);
        // The roll check's result does not change the way on: even a pending paper end goes on to
        // the load pinch.
        return RB_LOAD_PINCH_DOWN;
      case RB_LOAD_PINCH_DOWN:
        s.lResult = MoveLoadPinch(kLoadPinchDown, ulMask);
        return RB_LOAD_CLUTCH_ON;
      case RB_LOAD_CLUTCH_ON:
        s.lResult = g_ClutchLoad.On();
        return RB_MAIN_UP;
      case RB_MAIN_UP:
        s.lResult = MoveMainPinch(kPinchUp, ulMask);
        // Both feeds past "PaperEmpty" use the same line limit and differ only in their jam error,
        // 32 or 33.
        return SensorState(&g_AdPaperEmpty) == kNoPaper ? RB_BACK_TO_PAPER_EMPTY : RB_BACK_PAST_PAPER_EMPTY;
      // The paper's tail still behind "PaperEmpty": first back to it.
      case RB_BACK_TO_PAPER_EMPTY:
        s.lResult = FeedToSensor(&g_AdPaperEmpty, kBackward, kPaper, kBackPastPaperEmpty, kErrLowerJam32, kHalt, 0,
                                 ulMask);
        return RB_BACK_PAST_PAPER_EMPTY;
      case RB_BACK_PAST_PAPER_EMPTY:
        s.lResult = FeedToSensor(&g_AdPaperEmpty, kBackward, kNoPaper, kBackPastPaperEmpty, kErrLowerJam33, kHalt,
                                 0, ulMask);
        return RB_CAROUSEL;
      default:
        return RollbackEndStep(s, ulMask);
    }
  });
}
