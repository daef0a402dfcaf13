// The half-back and the reload of a paper that is threaded into the path.
#include "firmware/control/engine_variant.h"
#include "firmware/control/error_manager.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/paper_position.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/stepper.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/donor_mng.h"
#include "firmware/mechanism/paper_moves.h"
#include "firmware/mechanism/roll_encoder_checks.h"
#include "firmware/mechanism/sensor_feeds.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/unit_moves.h"
#include "firmware/sequences/paper_loading.h"
#include "firmware/sequences/paper_sequence_support.h"
#include "firmware/sequences/paper_sequences.h"
#include "firmware/sequences/path_preparation.h"
#include "firmware/sequences/ribbon_winding.h"

using namespace paperseq;

namespace {

// Line limit of the roll-limited feed to the top sensor in step 200, which runs only when a reload
// follows a half-back.
constexpr uint32_t kReloadFirstFeed = 2291;
constexpr uint32_t kCisTuneAfterReload = 4127 + 400 + 120;  // 4647
// kSettleMs is waited after the feed pinch goes down in the half-back, before the move to the
// start offset; kReloadSettleMs is waited before the CIS tune of the reload.
constexpr uint32_t kSettleMs = 100, kReloadSettleMs = 200;
constexpr uint32_t kStartProfileMain = 14, kStartProfileSub = 20;
// Ribbon-status values that ReloadPathChange checks: status 2 with unit 1 current moves the path
// to unit 0, and status 3 with unit 0 current moves it to unit 1.
constexpr int32_t kRibbonOnlyInL = 2, kRibbonOnlyInR = 3;
constexpr uint32_t kCisTuneMode = 1;

// A load shows the loading text and a reload shows the reloading text; any other kind, the
// half-back itself included, shows the half-back text.
const char* HalfbackText(uint32_t ulKind) {
  if (ulKind == PAPER_KIND_LOAD) return kTextLoading;
  return ulKind == PAPER_KIND_RELOAD ? kTextReloading : kTextHalfback;
}

void StopPaperSteppers() {
  g_StpmtrMain.Stop();
  g_StpmtrSub.Stop();
}

}  // namespace

// The unit is taken from the print path except for a load, which keeps the unit its caller set.
// With no paper at the top sensor, the sequence sets the roll-back error, clears the jams and ends
// without moving anything.
int32_t PaperHalfbackSequence(uint32_t ulKind, uint32_t ulMode, uint32_t ulMask) {
  g_PaperPosition.Reset(0);
  ShowLine(HalfbackText(ulKind));
  if (ulKind != PAPER_KIND_LOAD) SelectUnitByPrintpath();
  return RunSteps(130, SEQ_STEP_ERROR, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case 130:
        return TopState() == kPaper ? 150u : 140u;
      case 140:
        g_ErrorMng.SetError(kErrLoadPaperRollback);
        SetRollBackFlag(kRollBackNoPaper);
        g_ErrorMng.ClearAllJams();
        return SEQ_STEP_END;
      case 150:
        s.lResult = MoveMainPinch(kPinchDown, ulMask);
        return 1000;
      case 1000:
        s.lResult = g_pCurClutchRibRvs->On();
        // The reverse clutch is switched on in both branches. Which back-feed follows depends on
        // whether a roll end was detected.
        return g_ulRollEndDetected == 0 ? 1030u : 1040u;
      case 1030:
        s.lResult = FeedToSensor(g_pCurAdTop, kBackward, kNoPaper, kBackPastTop, g_ulCurErrUpperJam12, kHalt, 0,
                                 ulMask);
        return 1050;
      // After a roll end the roll no longer holds the paper: the load pinch
      // takes it back.
      case 1040:
        s.lResult = g_ClutchLoad.On();
        return 1042;
      case 1042:
        s.lResult = MoveLoadPinch(kLoadPinchDown, ulMask);
        return 1044;
      case 1044:
        s.lResult = FeedUntilSensor(g_pCurAdTop, kBackward, 2, kNoPaper, kBackPastTop, g_ulCurErrUpperJam12, kHalt, 0,
                                    ulMask);
        // The head line is set here only on success, and step 1055 sets it again for both
        // branches.
        if (s.lResult == 0) g_PaperPosition.SetCurrentPoint(kHeadLine);
        return 1046;
      case 1046:
        s.lResult = g_ClutchLoad.Off();
        return 1048;
      case 1048:
        s.lResult = MoveLoadPinch(kLoadPinchUp, ulMask);
        return 1050;
      case 1050:
        s.lResult = g_pCurClutchRibRvs->Off();
        return 1055;
      case 1055:
        s.lResult = g_PaperPosition.SetCurrentPoint(kHeadLine);
        // In the auto-diagnosis the half-back ends at the head line, with the steppers stopped and
        // the feed pinch never lowered.
        if (ulMode != PAPER_LOAD_DIAG) return 1200;
        StopPaperSteppers();
        return SEQ_STEP_END;
      case 1200:
        s.lResult = MoveFeedPinch(kPinchDown, ulMask);
        return 1210;
      case 1210:
        s.lResult = SeqWaitMs(kSettleMs, ulMask);
        return 1220;
      case 1220: {
        // The service-menu check uses the default start offset; every other mode uses the tuned
        // one.
        const CParameter& offset = ulMode == PAPER_LOAD_SERVICE ? g_ParamDonorIniPosiDef : g_ParamDonorIniPosi;
        s.lResult = MovePaperTo(kHeadLine, SettingValue(offset), 1, 1, kStartProfileMain, kStartProfileSub, ulMask);
        return 1300;
      }
      case 1300:
        StopPaperSteppers();
        return 1310;
      case 1310:
        // Only the feed pinch is raised at the end; the main pinch stays down.
        s.lResult = MoveFeedPinch(kPinchUp, ulMask);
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
}

// Returns false and leaves *pulUnitIndex untouched unless the ribbon is only in the unit that is
// not current. For example, status 2 with current unit 1 writes 0, while status 2 with current
// unit 0 returns false.
bool ReloadPathChange(int32_t lRibbonStatus, uint32_t ulCurrentUnit, uint32_t* pulUnitIndex) {
  if (lRibbonStatus == kRibbonOnlyInL && ulCurrentUnit == 1) {
    *pulUnitIndex = 0;
    return true;
  }
  if (lRibbonStatus == kRibbonOnlyInR && ulCurrentUnit == 0) {
    *pulUnitIndex = 1;
    return true;
  }
  return false;
}

// Returns 0 without moving anything when no path change is needed.
int32_t PrepareReloadPath(uint32_t ulMask) {
  uint32_t ulUnitIndex = 0;
  if (!ReloadPathChange(SettingValue(g_ParamRibbonStatus), GetCurrentUnit(), &ulUnitIndex)) return 0;
  return ChangePathIdleSequence(0, ulUnitIndex, ulMask);
}

// After a half-back, the paper is first fed forward to the top sensor within the roll-limited
// length; the other kinds start with the pinches. Whatever the outcome, the ribbon is stopped and
// the main stepper halted after the steps, and RunSteps' result is returned.
int32_t PaperReloadSequence(uint32_t ulKind, uint32_t ulMask) {
  ShowLine(kTextReloading);
  bool bRollEnd = false;
  uint32_t ulOffset = 0;
  const uint32_t ulFirstStep = ulKind == PAPER_KIND_HALFBACK ? 200 : 1000;
  const int32_t lResult = RunSteps(ulFirstStep, SEQ_STEP_ERROR, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case 200:
        s.lResult = FeedToSensorRollLimited(g_pCurAdTop, kForward, kPaper, kReloadFirstFeed, g_ulCurErrUpperJam13,
                                            kHalt, ulMask);
        return 1000;
      case 1000:
        s.lResult = MoveMainPinch(kPinchDown, ulMask);
        return 1005;
      case 1005:
        s.lResult = MoveFeedPinch(kPinchDown, ulMask);
        return 1020;
      case 1020:
        // Limit: the way from g_ulEngPosRefA to the head line plus the margin, with the paper-end
        // check added to the mask.
        s.lResult = FeedToSensor(g_pCurAdTop, kForward, kPaper, kHeadLine - g_ulEngPosRefA + kMargin,
                                 g_ulCurErrUpperJam13, kHalt, 0, ulMask | SEQ_CHECK_PAPER_END);
        return 1026;
      case 1026:
        s.lResult = TakeUpRibbonSlack(1, 0, ulMask);
        return 1030;
      case 1030: {
        uint32_t ulRollEnd = 0;
        s.lResult = RollEncoderFeedCheck(&ulRollEnd, ROLL_CHECK_NO_CIS, nullptr, nullptr, nullptr, ulMask);
        g_ulLoadFeedLength = 0;
        bRollEnd = ulRollEnd != 0;
        // A roll end found by the encoder check skips the measurement, so ulOffset stays 0 in step
        // 1050.
        return bRollEnd ? 1045u : 1031u;
      }
      case 1031:
        switch (MeasureRollWhileFeeding(false, &ulOffset, ulMask)) {
          case ROLL_MEASURED: return 1045;
          // Running over budget counts as a roll end and fails with jam 14; any other unmeasured
          // result fails without an error being set here.
          case ROLL_OVER_BUDGET:
            bRollEnd = true;
            g_ErrorMng.SetError(g_ulCurErrUpperJam14);
            s.lResult = -1;
            return SEQ_STEP_ERROR;
          default: s.lResult = -1; return SEQ_STEP_ERROR;
        }
      case 1045:
        SetRollFromMeasurement(bRollEnd, ulMask);
        return 1050;
      case 1050:
        // Places the paper at the head line shifted by the measured offset. A pending paper end
        // then aborts the reload before the settle wait and the CIS tune.
        s.lResult = g_PaperPosition.SetCurrentPointOffset(kHeadLine, static_cast<int32_t>(ulOffset));
        return PaperEndPending() ? SEQ_STEP_ERROR : 1060u;
      case 1060:
        s.lResult = SeqWaitMs(kReloadSettleMs, ulMask);
        return 1070;
      case 1070:
        s.lResult = g_pfnTuneCisAtLoad(kCisTuneMode, kCisTuneAfterReload, g_ulCurErrUpperJam11, ulMask);
        return 1100;
      case 1100:
        AnnounceLoadedPaper();
        // The error step here only ends the run, so success and failure share this exit.
        return SEQ_STEP_ERROR;
      case SEQ_STEP_ERROR:
        return SEQ_STEP_END;
      case SEQ_STEP_END:
        return SEQ_STEP_END;
      default:
        s.lResult = -1;
        return SEQ_STEP_END;
    }
  });
  g_pDonorMng->StopRibbon(1, 1);
  g_StpmtrMain.Halt();
  return lResult;
}
