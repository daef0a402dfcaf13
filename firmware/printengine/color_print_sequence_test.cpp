// The sheet step machine on a quiet board: a job made in the application
// task as the command handlers make it, the steps run one at a time where
// their routing and their words matter (the variants' rows, the wind after
// each pass, the head's paper edge from the two CIS readings, the single
// pass's flag and excitation, the speed modulation), and whole runs where
// the sheet ends before any paper moves (an image that never comes, an
// image of the other unit only).
#include "firmware/printengine/color_print_sequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "firmware/control/control_test_rig.h"
#include "firmware/control/error_manager.h"
#include "firmware/hal/hw.h"
#include "firmware/control/host_status_table.h"
#include "firmware/control/line_steps.h"
#include "firmware/devices/paper_position.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/stepper.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/donor_mng.h"
#include "firmware/platform/time_base.h"
#include "firmware/printengine/job_queue_test_support.h"
#include "firmware/printengine/plane_sequencer.h"
#include "firmware/printengine/print_geometry.h"
#include "firmware/printengine/print_mode.h"
#include "firmware/printengine/print_sequence.h"
#include "firmware/printengine/print_sequence_words.h"
#include "firmware/printengine/print_support.h"
#include "firmware/printengine/single_pass.h"
#include "firmware/sequences/sequence_words.h"
#include "protocol/codes.h"

namespace {

using namespace protocol;
using testsupport::Ms;

constexpr uint32_t kMask = SEQ_CHECK_COVERS;

class PrintSheet : public controltest::ControlTest {
 protected:
  // A one-sided host job of an 8x10 picture on side A, complete, its print
  // order built on unit L; ucMask names further expected pictures (only
  // side A's colour picture arrives).
  PrintJobRecord* MakeJob(uint8_t ucMask = SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED, bool bComplete = true) {
    PrintJobRecord* pJob = nullptr;
    InApp([&] {
      jobtest::LoadMedia(RIBBON_SIZE_8X10, RIBBON_SIZE_8X10);
      jobtest::HostSetup setup;
      setup.ucMask = ucMask;
      setup.ucFirstSide = SIDE_A;
      ASSERT_EQ(jobtest::SetUpHostJob(setup), 0);
      pJob = jobtest::ReceivingJob();
      pJob->pPrintSize = &g_PrintSize8x10;  // as the print handler sets it
      jobtest::SetImageBlock(2464, 3024);
      if ((ucMask & SLOT_COLOR_A) != 0) {
        ASSERT_EQ(jobtest::ReceiveImage(0, IMAGE_HOST, &g_PrintSize8x10), 0);
      }
      if (bComplete) g_PrintJobQueue.CompleteJob();
      ASSERT_EQ(g_PrintJobQueue.BuildPrintOrder(pJob, SIDE_A, UNIT_L, UNIT_L), 0);
      pJob->ucPrinting = 1;
      pJob->ucPendingMask = pJob->ucExpectedMask;
    });
    return pJob;
  }
};

// One step of a run whose prologue has run: the next step and the result.
struct StepOutcome {
  uint32_t ulNext;
  int32_t lResult;
};
StepOutcome RunStep(CPrintSheetRun& run, uint32_t ulStep) {
  SeqStepState s{0, ulStep, 0};
  const uint32_t ulNext = run.Step(s);
  return {ulNext, s.lResult};
}

const PrintSheetVariant* const kVariants[3] = {&g_ColorSheetVariant, &g_ColorSheetMarkSenVariant,
                                               &g_SinglePassSheetVariant};
constexpr uint32_t kNoRow = 0xFFFFFFFFu;

TEST_F(PrintSheet, RoutesEachVariantByItsRows) {
  MakeJob();
  struct Case {
    const char* name;
    uint32_t step;
    std::function<void(CPrintSheetRun&)> set;
    uint32_t next[3];  // colour, mark sensor, single pass; kNoRow: no such row
  };
  const auto none = [](CPrintSheetRun&) {};
  const auto received = [](CPrintSheetRun& r) { r.m_ulWaitStart = g_MsTimer.NowMs(); };
  const auto overcoatPass = [](CPrintSheetRun& r) { r.m_pass.ulPassIndex = 3; };
  const auto windDone = [](CPrintSheetRun& r) {
    r.m_lWindStep = 0;
    r.m_pass.ulPlaneCode = PLANE_M;
  };
  const auto windFailedOnL = [](CPrintSheetRun& r) {
    r.m_lWindStep = -1;
    r.m_pass.ulPlaneCode = PLANE_L;
  };
  const auto singlePass = [](CPrintSheetRun& r) { r.m_pass.ulPlaneCode = PLANE_SP; };
  const auto imageStretch = [](CPrintSheetRun& r) { r.m_ulPlaneState = PLANE_STATE_IMAGE | PLANE_STATE_MARK; };
  const std::vector<Case> cases = {
      {"the image is in (SP: not attached)", 1001, received, {1010, 1, 1002}},
      {"the wait's third step", 1003, received, {1004, 1001, 1001}},
      {"the wait's time-out step", 1004, received, {1001, SEQ_STEP_END, SEQ_STEP_END}},
      {"the pass-over", 1010, none, {1, kNoRow, kNoRow}},
      {"the CIS on", 8, none, {3900, 3900, 3900}},
      {"the unit's ribbon check pending", 40, none, {50, 50, 45}},
      {"a colour pass", 50, none, {60, 60, 65}},
      {"the overcoat pass", 50, overcoatPass, {51, 51, 65}},
      {"the image stretch goes on", 290, imageStretch, {220, 220, 220}},
      {"a stalled overcoat run-out", 303, windFailedOnL, {305, 305, 305}},
      {"a stalled colour run-out", 303, windDone, {304, 304, 304}},
      {"a stalled single-pass run-out", 303, singlePass, {304, 304, 304}},
      {"the image loop's stall check", 250, none, {260, 260, 260}},
      {"after the head-up settle", 4025, none, {kNoRow, 403, kNoRow}},
      {"a wind that ended", 407, windDone, {408, 410, 408}},
      {"a wind that failed after L", 407, windFailedOnL, {409, 408, 409}},
      {"the failed wind's plane", 408, windFailedOnL, {430, 410, 430}},
      {"a failed wind after L", 409, windFailedOnL, {430, SEQ_STEP_ERROR, 430}},
      {"the mark wind's end", 420, windDone, {kNoRow, 490, kNoRow}},
      {"after the wind's settle", 470, windDone, {490, kNoRow, 490}},
      {"the back-feed's first step", 490, none, {495, 495, kNoRow}},
      {"after the back-feed", 600, none, {50, 50, kNoRow}},
      {"no such step", 12345, none, {kNoRow, kNoRow, kNoRow}},
  };
  for (const Case& c : cases) {
    for (uint32_t v = 0; v < 3; ++v) {
      SCOPED_TRACE(testing::Message() << c.name << ", variant " << v);
      StepOutcome o{};
      InApp([&] {
        CPrintSheetRun run(*kVariants[v], 0, kMask);
        ASSERT_EQ(run.Prologue(), 0);
        c.set(run);
        o = RunStep(run, c.step);
        g_pDonorMng->StopRibbon(1, 1);
      }, Ms(5000));
      if (c.next[v] == kNoRow) {
        EXPECT_EQ(o.lResult, -1) << "a step without a row";
        EXPECT_EQ(o.ulNext, SEQ_STEP_ERROR);
      } else if (c.next[v] != SEQ_STEP_ERROR) {
        EXPECT_EQ(o.ulNext, c.next[v]);
        EXPECT_EQ(o.lResult, 0);
      } else {
        EXPECT_EQ(o.lResult, -1);
      }
    }
  }
}

// The wind after each pass takes the phase held before the next pass's
// codes replace it; each pass's wind phase reaches the ribbon drive.
TEST_F(PrintSheet, WindsAfterEachPassWithThePhaseHeldBeforeIt) {
  MakeJob();
  struct Case {
    bool overcoatOnly;
    std::vector<uint32_t> winds;  // per pass, in order
  };
  const Case cases[] = {
      {false, {RIBPH_WIND_M, RIBPH_WIND_M, RIBPH_WIND_C, RIBPH_WIND_L}},
      {true, {RIBPH_WIND_Y}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overcoatOnly);
    std::vector<uint32_t> winds, phases, passes;
    InApp([&] {
      g_ulEngModeA = 2;
      PrintJobRecord* pJob = nullptr;
      g_PrintJobQueue.GetCurrentJob(&pJob);
      pJob->slotColorA.usOvercoatOnly = c.overcoatOnly ? 1 : 0;
      CPrintSheetRun run(g_ColorSheetVariant, 0, kMask);
      ASSERT_EQ(run.Prologue(), 0);
      ASSERT_EQ(RunStep(run, 23).ulNext, 24u);
      for (size_t i = 0; i < c.winds.size(); ++i) {
        passes.push_back(run.m_pass.ulPassIndex);
        ASSERT_EQ(RunStep(run, CPrintSheetRun::kStepWindAfterPass).ulNext, 405u);
        ASSERT_EQ(RunStep(run, 405).ulNext, 406u);
        winds.push_back(run.m_pass.ulWindPhase);
        phases.push_back(g_pDonorMng->GetRibbonPhase());
        g_pDonorMng->StopRibbon(1, 1);
        ++run.m_pass.ulPlaneCode;
      }
      pJob->slotColorA.usOvercoatOnly = 0;
    }, Ms(5000));
    EXPECT_EQ(winds, c.winds);
    EXPECT_EQ(phases, c.winds);
    EXPECT_EQ(passes, c.overcoatOnly ? std::vector<uint32_t>{3} : std::vector<uint32_t>({0, 1, 2, 3}));
  }
}

// Step 3910: the head's paper edge from the readings 1130 lines apart on
// unit L (A), its side offset checked once more when out of range, and the
// defaults when the CIS gave no usable edge.
TEST_F(PrintSheet, PlacesTheHeadEdgeFromBothReadings) {
  MakeJob();
  struct Case {
    const char* name;
    uint32_t edge1, edge2;
    int32_t cisOffsetL;
    uint32_t retried;
    uint32_t next;
    int32_t edgeResult, trackPointA, sideOffsetL;
  };
  const Case cases[] = {
      {"a straight paper", 100, 100, 0, 0, 10, 0, 100, 20},
      {"a skewed paper", 100, 110, 0, 0, 10, 0, 100, 20},
      {"a side offset out of range: read again", 150, 150, 0, 0, 3900, 0, 150, 0},
      {"the second time it is taken", 150, 150, 0, 1, 10, 0, 150, 0},
      {"an edge outside the head: the defaults", 10, 100, 0, 0, 10, -1, 80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepOutcome o{};
    int32_t lTrack = 0, lSide = 0, lEdgeResult = 0;
    InApp([&] {
      g_ParamCisOffsetL.SetValueNoSave(c.cisOffsetL);
      g_ParamSideOffsetL.SetValueNoSave(5);
      CPrintSheetRun run(g_ColorSheetVariant, 0, kMask);
      ASSERT_EQ(run.Prologue(), 0);
      run.m_ulEdge1 = c.edge1;
      run.m_ulEdge2 = c.edge2;
      run.m_ulEdgeLine1 = 60000;
      run.m_ulEdgeLine2 = 60000 + 1130;
      run.m_ulEdgeRetried = c.retried;
      g_lCisEdgeResult = 7;
      o = RunStep(run, CPrintSheetRun::kStepEdgeCalc);
      lTrack = g_PrintGeometry.TrackPointA();
      lSide = SettingValue(g_ParamSideOffsetL);
      lEdgeResult = g_lCisEdgeResult;
    });
    EXPECT_EQ(o.lResult, 0);
    EXPECT_EQ(o.ulNext, c.next);
    EXPECT_EQ(lEdgeResult, c.edgeResult);
    EXPECT_EQ(lTrack, c.trackPointA);
    EXPECT_EQ(lSide, c.sideOffsetL);
  }
}

// The first CIS reading: unit L's target line 64625, unit R's 64628; the
// paper is read 3894 lines on, at 68519 or 68522. Paper standing at that
// line is fed on to it with the feed pinch down; paper one line past it is
// run back with the pinch up.
TEST_F(PrintSheet, TheFirstCisReadingIsAtEachUnitsLine) {
  MakeJob();
  struct Case {
    uint32_t ulUnit;
    uint32_t ulReadAt;
  };
  for (const Case& c : {Case{0, 68519}, Case{1, 68522}}) {
    SCOPED_TRACE(testing::Message() << "unit " << c.ulUnit);
    uint32_t ulNextAt = 0, ulNextPast = 0;
    InApp([&] {
      SelectUnit(c.ulUnit);
      g_ParamCisSW.SetValueNoSave(1);
      CPrintSheetRun run(g_ColorSheetVariant, 0, kMask);
      ASSERT_EQ(run.Prologue(), 0);
      ASSERT_EQ(RunStep(run, 5).ulNext, 2000u);
      g_PaperPosition.SetCurrentPoint(c.ulReadAt);
      ulNextAt = RunStep(run, 2005).ulNext;
      g_PaperPosition.SetCurrentPoint(c.ulReadAt + 1);
      ulNextPast = RunStep(run, 2005).ulNext;
      SelectUnit(0);
    });
    EXPECT_EQ(ulNextAt, 2010u) << "at the line: fed on";
    EXPECT_EQ(ulNextPast, 2015u) << "past it: run back";
  }
}

// The single pass: its start state, its flag from the pass values to the
// panel search, its printing state and the excitation of its print move.
TEST_F(PrintSheet, TheSinglePassSetsItsFlagStatesAndExcitation) {
  MakeJob(SLOT_COLOR_A | SLOT_SP_A | IMAGE_MASK_ONE_SIDED);
  uint32_t ulStartState = 0, ulPrintingState = 0, ulFlagAt23 = 9, ulFlagAt109 = 9, ulExcitation = 0;
  uint32_t ulColourExcitation = 0;
  PrintPassValues pass{};
  InApp([&] {
    g_ulSinglePass = 0;
    CPrintSheetRun run(g_SinglePassSheetVariant, 0, kMask);
    ASSERT_EQ(run.Prologue(), 0);
    ASSERT_EQ(RunStep(run, 0).ulNext, 1000u);
    ulStartState = GetStatusItem(SI_PRINTER_STATE);
    RunStep(run, 23);
    ulFlagAt23 = g_ulSinglePass;
    pass = run.m_pass;
    RunStep(run, 75);
    RunStep(run, 80);
    ulPrintingState = GetStatusItem(SI_PRINTER_STATE);
    RunStep(run, 101);
    g_PaperPosition.GetParam(PAPER_PARAM_EXCITATION_MODE, &ulExcitation);
    RunStep(run, 109);
    ulFlagAt109 = g_ulSinglePass;
    g_pDonorMng->StopRibbon(1, 1);
    CPrintSheetRun colour(g_ColorSheetVariant, 0, kMask);
    ASSERT_EQ(colour.Prologue(), 0);
    RunStep(colour, 101);
    g_PaperPosition.GetParam(PAPER_PARAM_EXCITATION_MODE, &ulColourExcitation);
  }, Ms(5000));
  EXPECT_EQ(ulStartState, static_cast<uint32_t>(PRINTER_STATE_PRINT_6D));
  EXPECT_EQ(ulPrintingState, static_cast<uint32_t>(PRINTER_STATE_PRINT_6E));
  EXPECT_EQ(ulFlagAt23, 1u);
  EXPECT_EQ(ulFlagAt109, 0u);
  EXPECT_EQ(pass.ulPlaneCode, PLANE_SP);
  EXPECT_EQ(pass.ulPassIndex, SP_PASS_INDEX);
  EXPECT_EQ(pass.ulSpeedProfile, SP_SPEED_PROFILE);
  EXPECT_EQ(ulExcitation, 4u);
  EXPECT_EQ(ulColourExcitation, 2u);
}

// Before the print move each variant sets the paper move's parameters:
// no stop at the target, its excitation, sub step mode 2, the pass's speed
// profile on the main stepper and sub profile 40.
TEST_F(PrintSheet, ThePassSetsThePaperMovesParameters) {
  MakeJob();
  struct Case {
    const char* name;
    uint32_t variant;  // index into kVariants
    uint32_t excitation;
  };
  const Case cases[] = {{"colour", 0, 2}, {"mark sensor", 1, 2}, {"single pass", 2, 4}};
  const uint32_t aulParams[] = {PAPER_PARAM_NO_STOP, PAPER_PARAM_EXCITATION_MODE, PAPER_PARAM_SUB_STEP_MODE,
                                PAPER_PARAM_MAIN_PROFILE, PAPER_PARAM_SUB_PROFILE};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> values;
    InApp([&] {
      CPrintSheetRun run(*kVariants[c.variant], 0, kMask);
      ASSERT_EQ(run.Prologue(), 0);
      run.m_pass.ulSpeedProfile = 17;
      for (uint32_t ulParam : aulParams) g_PaperPosition.SetParam(ulParam, 1);
      EXPECT_EQ(RunStep(run, 101).ulNext, 102u);
      for (uint32_t ulParam : aulParams) {
        uint32_t ulValue = 0;
        g_PaperPosition.GetParam(ulParam, &ulValue);
        values.push_back(ulValue);
      }
      g_pDonorMng->StopRibbon(1, 1);
    }, Ms(5000));
    EXPECT_EQ(values, (std::vector<uint32_t>{0, c.excitation, 2, 17, 40}));
  }
}

// The sheet's positioning takes its target by unit and its speed profiles
// by "FeedRollDiam"; the reverse clutch settles 200 ms after the feed
// pinch lifts, and the paper 50 ms after a wind that ended by state.
TEST_F(PrintSheet, ThePositioningTakesItsProfilesAndTheMovesSettleTheirTimes) {
  MakeJob();
  struct ProfileCase {
    uint32_t unit, feedRollDiam;
    std::vector<uint32_t> values;  // target, main, sub, load-pinch sub, parameter 10
  };
  const ProfileCase profiles[] = {
      {0, 0, {64625, 13, 23, 33, 14}},
      {1, 0, {64628, 13, 23, 33, 14}},
      {0, 1, {64625, 12, 22, 32, 14}},
  };
  for (const ProfileCase& c : profiles) {
    SCOPED_TRACE(testing::Message() << "unit " << c.unit << ", FeedRollDiam " << c.feedRollDiam);
    std::vector<uint32_t> values;
    InApp([&] {
      CPrintSheetRun run(g_ColorSheetVariant, 0, kMask);
      ASSERT_EQ(run.Prologue(), 0);
      run.m_ulUnit = c.unit;
      run.m_ulFeedRollDiam = c.feedRollDiam;
      RunStep(run, 5);
      values = {run.m_ulTarget, run.m_ulMainProfile, run.m_ulSubProfile, run.m_ulLoadSubProfile, run.m_ulFeedDrive};
      g_pDonorMng->StopRibbon(1, 1);
    }, Ms(5000));
    EXPECT_EQ(values, c.values);
  }
  struct SettleCase {
    const char* name;
    uint32_t step;
    uint32_t ms;
  };
  for (const SettleCase& c : {SettleCase{"reverse clutch", 3140, 200}, SettleCase{"after the wind", 460, 50}}) {
    SCOPED_TRACE(c.name);
    uint32_t ulMs = 0;
    InApp([&] {
      CPrintSheetRun run(g_ColorSheetVariant, 0, kMask);
      ASSERT_EQ(run.Prologue(), 0);
      const uint32_t ulStart = g_MsTimer.NowMs();
      EXPECT_EQ(RunStep(run, c.step).lResult, 0);
      ulMs = g_MsTimer.NowMs() - ulStart;
      g_pDonorMng->StopRibbon(1, 1);
    }, Ms(5000));
    EXPECT_EQ(ulMs, c.ms);
  }
}

// A single pass that ends before its panel search leaves the flag clear.
TEST_F(PrintSheet, AnAbortedSinglePassClearsItsFlag) {
  MakeJob(SLOT_COLOR_A | SLOT_SP_A | IMAGE_MASK_ONE_SIDED);
  uint32_t ulFlag = 9;
  InApp([&] {
    CPrintSheetRun run(g_SinglePassSheetVariant, 0, kMask);
    ASSERT_EQ(run.Prologue(), 0);
    RunStep(run, 23);
    RunStep(run, SEQ_STEP_ERROR);
    RunStep(run, SEQ_STEP_END);
    run.Exit();
    ulFlag = g_ulSinglePass;
  });
  EXPECT_EQ(ulFlag, 0u);
}

// The speed modulation runs from the print move's start to the steppers'
// stop after the pass, and is off after every run.
TEST_F(PrintSheet, SpeedModulationFromThePrintMoveToTheSteppersStop) {
  MakeJob();
  uint32_t ulAt112 = 9, ulAt450 = 9, ulAfterExit = 9;
  StepOutcome at450{};
  InApp([&] {
    CPrintSheetRun run(g_ColorSheetVariant, 0, kMask);
    ASSERT_EQ(run.Prologue(), 0);
    run.m_lPrintMove = -100;
    run.m_pass.ulSpeedProfile = 1;
    RunStep(run, 101);
    RunStep(run, 112);
    ulAt112 = g_ulSpeedModOn;
    g_StpmtrMain.Halt();
    g_StpmtrSub.Halt();
    g_PaperPosition.StopAll();
    at450 = RunStep(run, 450);
    ulAt450 = g_ulSpeedModOn;
    g_ulSpeedModOn = 1;
    run.Exit();
    ulAfterExit = g_ulSpeedModOn;
  });
  EXPECT_EQ(ulAt112, 1u);
  EXPECT_EQ(ulAt450, 0u);
  EXPECT_EQ(at450.ulNext, 460u) << "both steppers stopped";
  EXPECT_EQ(ulAfterExit, 0u);
}

// The pass's polled waits end in their errors: a plane whose steps stand
// still (no paper step comes) after 3 s, paper steppers that do not come to
// rest after 10 s; until then the steps poll on.
TEST_F(PrintSheet, ThePlaneAndTheSteppersWaitsEndInTheirErrorsAfterTheirBounds) {
  MakeJob();
  struct Case {
    const char* what;
    uint32_t step;
    uint32_t polling;  // the next step while the wait polls on
    uint32_t ulError;
    uint32_t ulBoundMs;
  };
  const Case cases[] = {
      {"the plane's lead-in", 115, 116, 0x0116, CPrintSheetRun::kPlaneStallMs},
      {"the plane's image", 230, 240, 0x0116, CPrintSheetRun::kPlaneStallMs},
      {"the plane's run-out", 301, 302, 0x0116, CPrintSheetRun::kPlaneStallMs},
      {"the steppers' rest after the wind", 450, 450, 0x153E, CPrintSheetRun::kSteppersRestMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t ulPolledMs = 0;
    StepOutcome o{};
    bool bRaised = false;
    InApp(
        [&] {
          g_ErrorMng.ClearError(c.ulError);
          CPrintSheetRun run(g_ColorSheetVariant, 0, kMask);
          ASSERT_EQ(run.Prologue(), 0);
          g_PlaneSequencer.HoldLeadIn(1000, 1);  // steps that no paper step counts down
          if (c.step == 450) g_StpmtrMain.RunConstant(500, 0, 2, 0);  // a stepper that runs on
          const uint32_t ulStart = g_MsTimer.NowMs();
          do {
            o = RunStep(run, c.step);
            CpuRelaxUs(10000);
          } while (o.ulNext == c.polling && g_MsTimer.NowMs() - ulStart < 20000);
          ulPolledMs = g_MsTimer.NowMs() - ulStart;
          bRaised = IsErrorRaised(c.ulError);
          g_StpmtrMain.Halt();
          g_PlaneSequencer.SetState(PLANE_STATE_IDLE);
        },
        Ms(30000));
    EXPECT_EQ(o.ulNext, SEQ_STEP_ERROR);
    EXPECT_EQ(o.lResult, -1);
    EXPECT_TRUE(bRaised);
    EXPECT_GE(ulPolledMs, c.ulBoundMs);
    EXPECT_LT(ulPolledMs, c.ulBoundMs + 100);
  }
}

// The print move of a pass starts 36 lines short of the print start: a
// colour pass by the plane's steps less the lead-in to 36 lines before the
// print start, the overcoat pass to 36 lines past the engine's reference,
// the single pass by its whole print move.
TEST_F(PrintSheet, ThePrintMoveStartsThirtySixLinesShortOfThePrintStart) {
  MakeJob();
  constexpr int32_t kPrintMove = -20000;
  constexpr uint32_t kMarginLines = 36;
  struct Case {
    const char* name;
    uint32_t variant;  // index into kVariants
    uint32_t planeCode;
  };
  const Case cases[] = {
      {"yellow", 0, PLANE_Y},
      {"cyan, mark sensor", 1, PLANE_C},
      {"overcoat", 0, PLANE_L},
      {"single pass", 2, PLANE_SP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InApp([&] {
      CPrintSheetRun run(*kVariants[c.variant], 0, kMask);
      ASSERT_EQ(run.Prologue(), 0);
      run.m_pass.ulPlaneCode = c.planeCode;
      run.m_lPrintMove = kPrintMove;
      g_PaperPosition.SetParam(3, 2);  // half steps, as the pass sets them
      int32_t lFrom = 0;
      g_PaperPosition.GetCurrentPointSteps(&lFrom);
      uint32_t ulReturn = 0;
      g_PlaneSequencer.GetPaperReturnSteps(0, &ulReturn);
      const StepOutcome o = RunStep(run, 112);
      EXPECT_EQ(o.ulNext, 113u);
      int32_t lTarget = 0;
      g_PaperPosition.GetTarget(&lTarget);
      int32_t lExpected = lFrom + kPrintMove;
      if (c.planeCode == PLANE_L) {
        lExpected = static_cast<int32_t>(LinesToSteps(g_ulEngPosRefA + kMarginLines));
      } else if (c.planeCode != PLANE_SP) {
        lExpected -= static_cast<int32_t>(ulReturn - LinesToSteps(kMarginLines));
      }
      EXPECT_EQ(lTarget, lExpected);
      g_PaperPosition.StopAll();
      g_pDonorMng->StopRibbon(1, 1);
    }, Ms(5000));
  }
}

// Whole runs that end before paper moves: the second side's image never
// attached (the job cancelled after 60 s, result 0), the single-pass image
// never attached (the same), and a picture the job does not expect on this
// side (passed over at once).
struct ImageWaitCase {
  const char* name;
  uint8_t mask;
  uint32_t orderRow, imageUnit;
  int32_t (*sequence)(uint32_t, uint32_t);
};

// One case a process: each waits a minute of virtual time.
class ImageWait : public PrintSheet, public ::testing::WithParamInterface<ImageWaitCase> {};

TEST_P(ImageWait, AnImageThatDoesNotComeCancelsTheJobAfterAMinute) {
  const ImageWaitCase& c = GetParam();
  PrintJobRecord* pJob = MakeJob(c.mask, false);
  ASSERT_NE(pJob, nullptr);
  int32_t lResult = 9;
  uint32_t ulElapsed = 0;
  uint16_t usCancel = 0, usState = 0;
  InApp([&] {
    g_PrintJobQueue.SetPrintOrderIndex(c.orderRow);
    const uint32_t ulStart = g_MsTimer.NowMs();
    lResult = c.sequence(c.imageUnit, kMask);
    ulElapsed = g_MsTimer.NowMs() - ulStart;
    usCancel = pJob->usCancelRequest;
    ImageSlot* pSlot = nullptr;
    g_PrintJobQueue.GetOrderedSlot(pJob, &pSlot, 3);
    usState = pSlot != nullptr ? pSlot->usSlotState : 0;
    jobtest::EmptyQueue();
  }, Ms(70000));
  EXPECT_EQ(lResult, 0);
  EXPECT_EQ(usCancel & CANCEL_INCOMPLETE_ROWS, CANCEL_INCOMPLETE_ROWS);
  EXPECT_GE(ulElapsed, 60000u);
  EXPECT_LT(ulElapsed, 61000u);
  EXPECT_EQ(usState, SLOT_STARTED) << "the sheet started, its slot still pending";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ImageWait,
    ::testing::Values(
        ImageWaitCase{"ColourBNeverSent", SLOT_COLOR_A | SLOT_COLOR_B, 1, 1, ColorPrintSequence},
        ImageWaitCase{"ColourBNeverSentMarkSensor", SLOT_COLOR_A | SLOT_COLOR_B, 1, 1, ColorPrintSequenceMarkSen},
        ImageWaitCase{"SpANeverSent", SLOT_COLOR_A | SLOT_SP_A | IMAGE_MASK_ONE_SIDED, 1, 0, SinglePassPrintSequence}),
    [](const ::testing::TestParamInfo<ImageWaitCase>& param) { return std::string(param.param.name); });

// An image time-out, the picture not attached (colour 1005, the others
// 1004) or its data not in (15), cancels the printing job (4); in multi-up
// mode the colour sheet also cancels the job still receiving, the
// mark-sensor and single-pass sheets their own job only.
TEST_F(PrintSheet, AnImageTimeOutInMultiUpAlsoCancelsTheJobStillReceiving) {
  PrintJobRecord* pPrinting = MakeJob();
  PrintJobRecord* pReceiving = nullptr;
  InApp([&] {
    jobtest::HostSetup setup;
    setup.ucFirstSide = SIDE_A;
    ASSERT_EQ(jobtest::SetUpHostJob(setup), 0);
    pReceiving = jobtest::ReceivingJob();
  });
  ASSERT_NE(pReceiving, nullptr);
  ASSERT_NE(pReceiving, pPrinting);
  struct Case {
    const char* name;
    uint32_t variant;  // colour, mark sensor, single pass
    uint32_t step;
    uint32_t printMode;
    uint16_t receivingCancel;
  };
  const Case cases[] = {
      {"colour, not attached, multi-up", 0, 1005, ::PRINT_MODE_MULTI_UP, CANCEL_INCOMPLETE_ROWS},
      {"colour, data not in, multi-up", 0, 15, ::PRINT_MODE_MULTI_UP, CANCEL_INCOMPLETE_ROWS},
      {"colour, not attached, a job a sheet", 0, 1005, ::PRINT_MODE_NORMAL, 0},
      {"colour, data not in, a job a sheet", 0, 15, ::PRINT_MODE_NORMAL, 0},
      {"mark sensor, not attached, multi-up", 1, 1004, ::PRINT_MODE_MULTI_UP, 0},
      {"mark sensor, data not in, multi-up", 1, 15, ::PRINT_MODE_MULTI_UP, 0},
      {"single pass, not attached, multi-up", 2, 1004, ::PRINT_MODE_MULTI_UP, 0},
      {"single pass, data not in, multi-up", 2, 15, ::PRINT_MODE_MULTI_UP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepOutcome o{};
    uint16_t usPrinting = 0, usReceiving = 0;
    InApp([&] {
      CPrintSheetRun run(*kVariants[c.variant], 0, kMask);
      ASSERT_EQ(run.Prologue(), 0);
      pPrinting->usCancelRequest = 0;
      pReceiving->usCancelRequest = 0;
      const uint32_t ulMode = g_ulPrintMode;
      g_ulPrintMode = c.printMode;
      o = RunStep(run, c.step);
      g_ulPrintMode = ulMode;
      usPrinting = pPrinting->usCancelRequest;
      usReceiving = pReceiving->usCancelRequest;
      pPrinting->usCancelRequest = 0;
      pReceiving->usCancelRequest = 0;
    });
    EXPECT_EQ(o.ulNext, SEQ_STEP_END);
    EXPECT_EQ(o.lResult, 0);
    EXPECT_EQ(usPrinting, CANCEL_INCOMPLETE_ROWS);
    EXPECT_EQ(usReceiving, c.receivingCancel);
  }
}

TEST_F(PrintSheet, APictureOfTheOtherSideOnlyIsPassedOver) {
  PrintJobRecord* pJob = MakeJob();
  int32_t lResult = 9;
  uint8_t ucPending = 0;
  uint32_t ulIndex = 0, ulElapsed = 0;
  InApp([&] {
    const uint32_t ulStart = g_MsTimer.NowMs();
    lResult = ColorPrintSequence(1, kMask);
    ulElapsed = g_MsTimer.NowMs() - ulStart;
    ucPending = pJob->ucPendingMask;
    g_PrintJobQueue.GetPrintOrderIndex(&ulIndex);
    jobtest::EmptyQueue();
  }, Ms(5000));
  EXPECT_EQ(lResult, 0);
  EXPECT_EQ(ucPending, 0) << "the row's slot taken off the pending mask";
  EXPECT_EQ(ulIndex, 1u);
  EXPECT_LT(ulElapsed, 1000u);
}

TEST_F(PrintSheet, NoJobOrNoSlotRunsNoStep) {
  int32_t lNoJob = 9;
  uint32_t ulState = 0;
  InApp([&] {
    SetStatusItem(SI_PRINTER_STATE, PRINTER_STATE_READY, 0);
    lNoJob = ColorPrintSequence(0, kMask);
    ulState = GetStatusItem(SI_PRINTER_STATE);
  });
  EXPECT_EQ(lNoJob, -1);
  EXPECT_EQ(ulState, static_cast<uint32_t>(PRINTER_STATE_READY)) << "step 0 never ran";
}

}  // namespace
