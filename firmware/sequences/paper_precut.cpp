// The pre-cut at the operator's request, and the paper sent out through the
// print path after the end of the roll.
#include "firmware/control/engine_variant.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/line_steps.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/machine_actuators.h"
#include "firmware/devices/paper_position.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/stepper.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/hal/kernel.h"
#include "firmware/mechanism/donor_mng.h"
#include "firmware/mechanism/eject_motor.h"
#include "firmware/mechanism/paper_moves.h"
#include "firmware/mechanism/roll_encoder_checks.h"
#include "firmware/mechanism/sensor_feeds.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/unit_moves.h"
#include "firmware/printengine/roll_diameter.h"
#include "firmware/sequences/paper_sequence_support.h"
#include "firmware/sequences/paper_sequences.h"
#include "firmware/sequences/ribbon_winding.h"

using namespace paperseq;

namespace {

constexpr uint32_t kPrecutLengths[2] = {3612, 198};  // by "Precut Mode"
constexpr uint32_t kCisTuneAfterPrecut = 4127 + 1157 + 120;  // 5404
constexpr uint32_t kCisTuneMode = 1;
constexpr uint32_t kEjectForward = 1;
constexpr uint32_t kShortToPosition = 100 + kMargin;

uint32_t CurrentLine() {
  uint32_t ulLine = 0;
  g_PaperPosition.GetCurrentPoint(&ulLine);
  return ulLine;
}

void LogLine(const char* pszFormat) { syslog(LOG_EMERG, pszFormat, static_cast<int32_t>(CurrentLine())); }

// Where the pre-cut takes the paper to lie: where a load, a reload or a
// print leaves it (g_ulEngPosRefB). On an EM2 mechanism that line lies past
// the head reference, and the Feed key's half-back (which every EM2 runs
// before the pre-cut, its main pinch being up at ready) leaves the paper
// between the two, at its start offset: the paper is then taken from the
// line the half-back moved it to, which the reference would put hundreds of
// lines further on, too far for the feed to "Position" to reach it. EM3's
// reference lies short of the head reference, so it is always taken there.
uint32_t PrecutStartLine() {
  const uint32_t ulLine = CurrentLine();
  return ulLine >= kHeadLine && ulLine < g_ulEngPosRefB ? ulLine : g_ulEngPosRefB;
}

// The front to the exit, past the blade.
int32_t MoveFrontOut(uint32_t ulMask) {
  return MovePaperTo(kCutterLine, static_cast<int32_t>(kEjectLines), 2, 3, 0, 11, ulMask);
}

void StopPaperDrives() {
  g_StpmtrMain.Stop();
  g_StpmtrSub.Stop();
  g_EjectMotor.Stop();
  g_pDonorMng->StopRibbon(1, 1);
}

}  // namespace

int32_t NoPaperSend(uint32_t ulMask) {
  g_PaperPosition.Reset(1);
  const uint32_t ulMoveMask = ulMask | SEQ_CHECK_PAPER_END;
  uint32_t ulLimit = kToPosition;
  return RunSteps(0, SEQ_STEP_ERROR, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case 0:
        s.lResult = MoveFeedPinch(kPinchDown, ulMask);
        return 10;
      case 10:
        s.lResult = MoveEjectPinch(kEjectFeedDown, ulMask);
        return 20;
      case 20:
        return TopState() == kPaper ? 40u : 30u;
      case 30:
        g_ErrorMng.SetError(kErrLowerJam34);
        s.lResult = -1;
        return SEQ_STEP_ERROR;
      case 40:
        s.lResult = MoveMainPinch(kPinchDown, ulMask);
        return 50;
      case 50:
        s.lResult = g_ClutchLoad.Off();
        return 60;
      case 60:
        s.lResult = MoveLoadPinch(kLoadPinchUp, ulMask);
        return 70;
      case 70:
        LogLine("NoPaperSend: CurrentPoint Start=%d ");
        return CurrentLine() >= kOutLine ? SEQ_STEP_STOP : 80u;
      case 80:
        s.lResult = g_pDonorMng->SetRibbonPhase(0, 2);
        return 100;
      case 100:
        return SensorState(&g_AdPosition) == kPaper ? 200u : 110u;
      case 110:
        LogLine("NoPaperSend: CurrentPoint1-1=%d ");
        if (CurrentLine() > 0xFFFF) {
          ulLimit = kShortToPosition;
          return 130;
        }
        g_PaperPosition.SetCurrentPoint(kHeadLine);
        LogLine("NoPaperSend: CurrentPoint1-2=%d ");
        ulLimit = kToPosition;
        return 140;
      case 130:
        s.lResult = MovePaperToEx(kPositionLine, kShortOfPosition, 1, 1, 1, 14, 20, 40, ulMoveMask);
        return 140;
      case 140:
        s.lResult = FeedToSensor(&g_AdPosition, kForward, kPaper, ulLimit, g_ulCurErrUpperJam35, kHalt, 0,
                                 WithoutHostCheck(ulMask));
        if (s.lResult == 0) g_PaperPosition.SetCurrentPoint(kPositionLine);
        LogLine("NoPaperSend: CurrentPoint1-3=%d ");
        return 200;
      case 200:
        s.lResult = g_EjectMotor.Start(kEjectForward);
        return 210;
      case 210:
        LogLine("NoPaperSend: CurrentPoint2-1=%d ");
        if (CurrentLine() < kPositionLine) {
          g_PaperPosition.SetCurrentPoint(kPositionLine);
          LogLine("NoPaperSend: CurrentPoint2-2=%d ");
        }
        if (CurrentLine() < kOutLine) {
          s.lResult = MoveFrontOut(ulMoveMask);
        }
        return 220;
      case 220: {
        LogLine("NoPaperSend: CurrentPoint2-3=%d ");
        if (CurrentLine() >= kOutLine) {
          g_PaperPosition.SetRemainSteps(0);
          return SEQ_STEP_STOP;
        }
        uint32_t ulSteps = 0;
        g_PaperPosition.GetRemainSteps(&ulSteps);
        const uint32_t ulLines = StepsToLines(ulSteps);
        syslog(LOG_EMERG, "NoPaperSend: MG-RemainStep=%d, Line=%d ", static_cast<int32_t>(ulSteps),
               static_cast<int32_t>(ulLines));
        if (ulLines == 0) return 230;
        s.lResult = g_EjectMotor.Start(kEjectForward);
        if (s.lResult == 0) s.lResult = MovePaperBy(static_cast<int32_t>(ulLines), 2, 3, 0, 11, ulMask);
        g_PaperPosition.SetRemainSteps(0);
        LogLine("NoPaperSend: CurrentPoint2-4=%d ");
        return 230;
      }
      // The remaining steps take the tail only as far as the main drive's
      // reach from where the end was seen: a loose piece shorter than the
      // way from there to the exit would stay short of the blade, where no
      // one can take it out. The end is handled already, so the piece is
      // fed on to the exit without the paper-end check.
      case 230:
        if (CurrentLine() >= kOutLine) return SEQ_STEP_STOP;
        s.lResult = g_EjectMotor.Start(kEjectForward);
        if (s.lResult == 0) s.lResult = MoveFrontOut(ulMask);
        LogLine("NoPaperSend: CurrentPoint2-5=%d ");
        return SEQ_STEP_STOP;
      case SEQ_STEP_STOP:
        s.lResult = MoveMainPinch(kPinchUp, ulMask);
        return 9010;
      case 9010:
        s.lResult = MoveEjectPinch(kEjectUp, ulMask);
        return 9020;
      case 9020:
        s.lResult = MoveFeedPinch(kPinchUp, ulMask);
        return SEQ_STEP_ERROR;
      case SEQ_STEP_ERROR:
        g_EjectMotor.Stop();
        g_pDonorMng->StopRibbon(1, 1);
        return SEQ_STEP_END;
      case SEQ_STEP_END:
        return SEQ_STEP_END;
      default:
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
}

int32_t PaperPrecutSequence(uint32_t ulMask) {
  const uint32_t ulMoveMask = ulMask | SEQ_CHECK_PAPER_END;
  const uint32_t ulLength = kPrecutLengths[SettingValue(g_ParamPrecutMode) == 1 ? 1 : 0];
  uint32_t ulStart = g_ulEngPosRefB;
  return RunSteps(1000, SEQ_STEP_ERROR, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case 1000:
        ShowLine(kTextPrecut);
        return 1100;
      case 1100:
        s.lResult = MoveMainPinch(kPinchDown, ulMask);
        return 1200;
      case 1200:
        s.lResult = MoveFeedPinch(kPinchDown, ulMask);
        return 1300;
      case 1300:
        s.lResult = MoveLoadPinch(kLoadPinchUp, ulMask);
        return 1400;
      case 1400:
        s.lResult = g_ClutchLoad.Off();
        return 2000;
      case 2000:
        g_pCurSlitRibEncSrc->Stop();
        s.lResult = TakeUpRibbonSlack(1, 0, ulMask);
        return 2200;
      case 2200:
        ulStart = PrecutStartLine();
        g_PaperPosition.SetCurrentPoint(ulStart);
        s.lResult = MovePaperToEx(kPositionLine, kShortOfPosition, 1, 1, 1, 14, 20, 40, ulMoveMask);
        return 2300;
      case 2300:
        s.lResult = FeedToSensor(&g_AdPosition, kForward, kPaper, kPositionLine - ulStart + kMargin,
                                 g_ulCurErrUpperJam42, kHalt, 0, ulMask);
        if (s.lResult == 0) g_PaperPosition.SetCurrentPoint(kPositionLine);
        return 2400;
      case 2400:
        s.lResult = g_pDonorMng->StopRibbon(1, 1);
        return 3000;
      case 3000:
        s.lResult = MoveEjectPinch(kEjectFeedDown, ulMask);
        return 3010;
      case 3010:
        s.lResult = MovePaperToEx(kCutterLine, static_cast<int32_t>(ulLength), 1, 2, 1, 0, 21, 0, ulMoveMask);
        return 3020;
      // A paper end before the cut: the tail is cut only when it came within
      // the near zone of the cut.
      case 3020:
        return PaperEndPending() && g_ulPaperInNearZone == 0 ? SEQ_STEP_ERROR : 3100u;
      case 3100:
        s.lResult = MoveEjectPinch(kEjectCutDown, ulMask);
        return 3110;
      case 3110:
        s.lResult = MoveCutter(kCutLeft, ulMask);
        return 3120;
      case 3120:
        s.lResult = g_PaperPosition.SetCurrentPoint(kCutterLine);
        return 3130;
      case 3130:
        CountCut(ulLength);
        return 3150;
      case 3150:
        if (g_ulPaperInNearZone == 0) return 3200;
        g_ulPaperInNearZone = 0;
        return SEQ_STEP_ERROR;
      case 3200:
        s.lResult = MoveEjectPinch(kEjectFeedDown, ulMask);
        return 3210;
      case 3210:
        s.lResult = MovePaperToEx(kCutterLine, kEjectLines, 1, 2, 1, 0, 21, 0, ulMoveMask);
        return 3220;
      case 3220:
        s.lResult = SetTrackingPointPair(ulLength);
        return PaperEndPending() ? SEQ_STEP_ERROR : 4000u;
      case 4000:
        s.lResult = MoveEjectPinch(kEjectUp, ulMask);
        return 4050;
      case 4050:
        if (g_ulRollEndArmed != 0) s.lResult = RollEncoderFeedCheckLite(2, ulMask);
        return 4100;
      case 4100: {
        uint32_t ulRollEnd = 0;
        s.lResult = RollEncoderFeedCheck(&ulRollEnd, ROLL_CHECK_NO_CIS, nullptr, nullptr, nullptr, ulMask);
        return PaperEndPending() ? SEQ_STEP_ERROR : 4200u;
      }
      case 4200:
        s.lResult = g_pfnTuneCisAtLoad(kCisTuneMode, kCisTuneAfterPrecut, g_ulCurErrUpperJam41, ulMask);
        return SEQ_STEP_ERROR;
      case SEQ_STEP_ERROR:
        StopPaperDrives();
        return SEQ_STEP_END;
      case SEQ_STEP_END:
        return SEQ_STEP_END;
      default:
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
}
