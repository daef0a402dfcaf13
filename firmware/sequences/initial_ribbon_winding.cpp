// The winding of a newly loaded ribbon with the mark-sensor ribbon
// managers: back 240 counts when the last winding completed, the mark
// search (75 s), the identification, two timed panel runs whose encoder
// counts become the roll model's count scales, and the return to the
// panel. Its own loop runs the host poll (not while the mark is searched)
// and the cover checks after every pass; a failure or an open cover ends
// in step 999, which stops the ribbon and releases the clutch.
#include "firmware/control/app_startup.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/host_command_poll.h"
#include "firmware/control/power_save.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/abort_check_inputs.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/platform/time_base.h"
#include "firmware/sequences/ribbon_sequence_calls.h"
#include "firmware/sequences/ribbon_sequence_helpers.h"
#include "firmware/sequences/ribbon_unit_init.h"
#include "firmware/sequences/sequence_words.h"

namespace {

using ribbonseq::CountOf;

enum WindingStep : uint32_t {
  WIND_START = 0,
  WIND_BACK = 1,
  WIND_BACK_WAIT = 2,
  WIND_MARK = 100,
  WIND_MARK_WAIT = 101,
  WIND_IDENTIFY = 102,
  WIND_MARK_LEVELS_12 = 110,
  WIND_FIRST_RUN = 200,
  WIND_FIRST_TARGET = 201,
  WIND_FIRST_PANEL = 202,
  WIND_FIRST_STOP = 203,
  WIND_MARK_LEVELS_34 = 210,
  WIND_SECOND_RUN = 300,
  WIND_SECOND_PANEL = 301,
  WIND_SCALES = 302,
  WIND_RETURN = 400,
  WIND_RETURN_TARGET = 401,
  WIND_RETURN_PANEL = 402,
  WIND_RETURN_STOP = 403,
  WIND_HOME = 500,
  WIND_HOME_PANEL = 501,
  WIND_END = 999,
};

constexpr uint32_t kPhaseForwardSlow = 8;
constexpr uint32_t kPhaseMarkSearch = 9;
constexpr uint32_t kPhaseFirstPanel = 10;
constexpr uint32_t kPhaseHome = 16;
constexpr uint32_t kPhaseBack = 17;
constexpr uint32_t kBackCounts = 240;
constexpr uint32_t kLeadCounts = 60;
constexpr uint32_t kMarkSearchMs = 75000;
constexpr uint32_t kFirstPanelMs = 15000;
constexpr uint32_t kPanelRunMs = 45000;
constexpr uint32_t kSettleMs = 200;
constexpr uint32_t kMinTakeUpCounts = 750;
constexpr uint32_t kErrTakeUpCountsL = 0x321;
constexpr uint32_t kErrTakeUpCountsR = 0x322;
constexpr uint32_t kAutoDiagMode = 2;
constexpr uint32_t kLevelMask = SEQ_CHECK_HOST | SEQ_CHECK_COVERS;
// r while a step waits to be run again.
constexpr int32_t kWaiting = 1;

struct WindingRun {
  uint32_t ulMode;
  int32_t lResult;
  uint32_t ulStartMs;  // the timed step's start on the 32-bit ms time
  uint32_t ulSupplyCounts;
  uint32_t ulTakeUpCounts;
};

void RestartEncoders() {
  g_pCurSlitRibEncSrc->Clear();
  g_pCurSlitRibEncSrc->Start();
  g_pCurSlitRibEncDst->Clear();
  g_pCurSlitRibEncDst->Start();
}

void Settle() { SeqWaitMs(kSettleMs, 0); }

// Waits for the manager to reach its target: the step again while it has
// not (r := 1); a fault (a stalled ribbon raises the unit's "Ribbon Empty")
// ends the run.
uint32_t AwaitTarget(WindingRun& run, uint32_t ulStep, uint32_t ulNext) {
  uint32_t ulDone = 0;
  if (g_pDonorMng->IsAtTarget(1, &ulDone) != 0) {
    run.lResult = -1;
    return ulStep;
  }
  if (ulDone != 0) return ulNext;
  run.lResult = kWaiting;
  return ulStep;
}

// One search result (0 done, 1 not yet, else a fault) of a timed step:
// true once done; past the limit the unit's "Incorrect Rib" and r := -1.
bool SearchDone(WindingRun& run, int32_t lSearch, uint32_t ulLimitMs) {
  if (lSearch == 0) {
    run.lResult = 0;
    return true;
  }
  if (lSearch != kWaiting) {
    run.lResult = -1;
  } else if (g_MsTimer.NowMs() - run.ulStartMs > ulLimitMs) {
    g_ErrorMng.SetError(g_ulCurErrIncorrectRib);
    run.lResult = -1;
  } else {
    run.lResult = kWaiting;
  }
  return false;
}

// The target (when there is one) counts from where the ribbon stands
// before the phase starts it moving.
uint32_t StartPhase(WindingRun& run, uint32_t ulPhase, uint32_t ulTarget, uint32_t ulNext) {
  if ((ulTarget != 0 && g_pDonorMng->SetTarget(ulTarget) != 0) || g_pDonorMng->StartPhase(ulPhase, 0) != 0) {
    run.lResult = -1;
  }
  run.ulStartMs = g_MsTimer.NowMs();
  return ulNext;
}

uint32_t RunStep(WindingRun& run, uint32_t ulStep) {
  const bool bAutoDiag = run.ulMode == kAutoDiagMode;
  run.lResult = 0;
  switch (ulStep) {
    case WIND_START:
      return SettingValue(*g_pCurParamCompRibInit) == 1 ? WIND_BACK : WIND_MARK;
    case WIND_BACK:
      return StartPhase(run, kPhaseBack, kBackCounts, WIND_BACK_WAIT);
    case WIND_BACK_WAIT: {
      const uint32_t ulNext = AwaitTarget(run, ulStep, WIND_MARK);
      if (ulNext != WIND_MARK) return ulNext;
      g_pDonorMng->StopRibbon(0, 1);
      Settle();
      g_pCurParamCompRibInit->SetValue(0);
      return WIND_MARK;
    }
    case WIND_MARK:
      return StartPhase(run, kPhaseMarkSearch, 0, WIND_MARK_WAIT);
    case WIND_MARK_WAIT:
      return SearchDone(run, g_pDonorMng->FindMarkPattern(), kMarkSearchMs) ? WIND_IDENTIFY : ulStep;
    case WIND_IDENTIFY:
      g_pDonorMng->StopRibbon(1, 1);
      Settle();
      if (g_pDonorMng->IdentifyRibbonType() != 0) run.lResult = -1;
      return bAutoDiag ? WIND_MARK_LEVELS_12 : WIND_FIRST_RUN;
    // The levels' pending bits tell the auto-diagnosis what was sampled; a
    // failed sample does not stop the winding.
    case WIND_MARK_LEVELS_12:
      g_RibbonSequenceCalls.pfnMeasureMarkLowLevels(g_aulDiagMarkLow, 0, kLevelMask);
      return WIND_FIRST_RUN;
    case WIND_FIRST_RUN:
      RestartEncoders();
      run.ulSupplyCounts = 0;
      run.ulTakeUpCounts = 0;
      return StartPhase(run, kPhaseFirstPanel, kLeadCounts, WIND_FIRST_TARGET);
    case WIND_FIRST_TARGET:
      return AwaitTarget(run, ulStep, WIND_FIRST_PANEL);
    case WIND_FIRST_PANEL:
      if (!SearchDone(run, g_pDonorMng->CheckPanelMarks(), kFirstPanelMs)) return ulStep;
      run.ulSupplyCounts = CountOf(g_pCurSlitRibEncSrc);
      run.ulTakeUpCounts = CountOf(g_pCurSlitRibEncDst);
      return WIND_FIRST_STOP;
    case WIND_FIRST_STOP:
      g_pDonorMng->StopRibbon(1, 0);
      Settle();
      return bAutoDiag ? WIND_MARK_LEVELS_34 : WIND_SECOND_RUN;
    case WIND_MARK_LEVELS_34:
      g_RibbonSequenceCalls.pfnMeasureMarkLowLevels(g_aulDiagMarkLow, 1, kLevelMask);
      return WIND_SECOND_RUN;
    case WIND_SECOND_RUN:
      RestartEncoders();
      return StartPhase(run, kPhaseForwardSlow, 0, WIND_SECOND_PANEL);
    case WIND_SECOND_PANEL:
      if (!SearchDone(run, g_pDonorMng->CheckPanelMarks(), kPanelRunMs)) return ulStep;
      run.ulSupplyCounts += CountOf(g_pCurSlitRibEncSrc);
      run.ulTakeUpCounts += CountOf(g_pCurSlitRibEncDst);
      g_pDonorMng->StopRibbon(1, 0);
      if (run.ulTakeUpCounts < kMinTakeUpCounts) {
        g_ErrorMng.SetError(GetCurrentUnit() == 0 ? kErrTakeUpCountsL : kErrTakeUpCountsR);
        run.lResult = -1;
      }
      return WIND_SCALES;
    case WIND_SCALES:
      g_pRibbonRoll->SetCountScale0(run.ulSupplyCounts);
      g_pRibbonRoll->SetCountScale1(run.ulTakeUpCounts);
      g_pRibbonRoll->EstimateDiameters(run.ulTakeUpCounts, run.ulSupplyCounts);
      g_pRibbonRoll->UpdateRemainPercent();
      g_pDonorMng->StopRibbon(0, 0);
      Settle();
      return WIND_RETURN;
    case WIND_RETURN:
      return StartPhase(run, kPhaseBack, kLeadCounts, WIND_RETURN_TARGET);
    case WIND_RETURN_TARGET:
      return AwaitTarget(run, ulStep, WIND_RETURN_PANEL);
    case WIND_RETURN_PANEL:
      return SearchDone(run, g_pDonorMng->CheckPanelMarks(), kFirstPanelMs) ? WIND_RETURN_STOP : ulStep;
    case WIND_RETURN_STOP:
      g_pDonorMng->StopRibbon(0, 0);
      return WIND_HOME;
    case WIND_HOME:
      return StartPhase(run, kPhaseHome, 0, WIND_HOME_PANEL);
    case WIND_HOME_PANEL:
      return SearchDone(run, g_pDonorMng->CheckPanelMarks(), kPanelRunMs) ? WIND_END : ulStep;
    default:
      run.lResult = -1;
      return WIND_END;
  }
}

bool Reads(CoverSensor eSensor, uint32_t ulLevel) {
  uint32_t ulReading = 0;
  return ReadCoverSensor(eSensor, &ulReading) == 0 && ulReading == ulLevel;
}

void RaiseCover(uint32_t ulIndex, bool bNote) {
  g_ErrorMng.SetError(ulIndex);
  g_pCurEventMng->SetEvent(EV_INIT_MECHA);
  if (bNote) NoteCoverOpened();
}

// The covers as the abort check reads them, except that the front cover
// leaves the idle supervisor's cover note alone. True when a cover error
// index is set.
bool CoverOpen() {
  if (Reads(COVER_FRONT, 0)) {
    RaiseCover(seqerr::kFrontCover, false);
    g_PowerSave.SetCoverRequest(1);
  }
  if (!IsErrorRaised(seqerr::kFrontCover)) {
    static constexpr struct {
      CoverSensor eSensor;
      uint32_t ulOpen;
      uint32_t ulIndex;
    } kCovers[] = {{COVER_SIDE_L, 1, seqerr::kSideCoverL},
                   {COVER_SIDE_R, 1, seqerr::kSideCoverR},
                   {COVER_PAPER, 1, seqerr::kPaperCover},
                   {COVER_PAPER_GUIDE, 0, seqerr::kPaperGuide}};
    for (const auto& cover : kCovers) {
      if (Reads(cover.eSensor, cover.ulOpen)) RaiseCover(cover.ulIndex, true);
    }
  }
  static constexpr struct {
    CoverSensor eSensor;
    uint32_t ulIndex;
    uint32_t aulCleared[3];
  } kUpperUnits[] = {
      {COVER_UPPER_L, seqerr::kUpperUnitL, {seqerr::kRibbonEmptyL, seqerr::kIncorrectRibL, seqerr::kRibbonMismatch}},
      {COVER_UPPER_R, seqerr::kUpperUnitR, {seqerr::kRibbonEmptyR, seqerr::kIncorrectRibR, seqerr::kRibbonMismatch}},
  };
  for (const auto& unit : kUpperUnits) {
    if (!Reads(unit.eSensor, 1)) continue;
    RaiseCover(unit.ulIndex, true);
    for (uint32_t ulIndex : unit.aulCleared) g_ErrorMng.ClearError(ulIndex);
  }
  for (uint32_t ulIndex = seqerr::kSideCoverL; ulIndex <= seqerr::kFrontCover; ++ulIndex) {
    if (IsErrorRaised(ulIndex)) return true;
  }
  return false;
}

}  // namespace

int32_t InitialRibbonWinding(uint32_t ulMode) {
  WindingRun run{ulMode, 0, 0, 0, 0};
  RestartEncoders();
  uint32_t ulStep = WIND_START;
  while (ulStep != WIND_END) {
    uint32_t ulNext = RunStep(run, ulStep);
    // The mark search runs without the host poll.
    if (ulStep != WIND_MARK && ulStep != WIND_MARK_WAIT) PollHostCommands();
    if (CoverOpen()) run.lResult = -1;
    if (run.lResult == -1) ulNext = WIND_END;
    ulStep = ulNext;
  }
  g_pDonorMng->StopRibbon(0, 1);
  if (run.lResult == 0) g_pCurParamCompRibInit->SetValue(1);
  g_pCurSlitRibEncSrc->Stop();
  g_pCurSlitRibEncDst->Stop();
  g_ulRibDummyLines = g_ulRibDummyLinesInit;
  return run.lResult;
}
