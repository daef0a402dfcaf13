// The sheet print step machine: the colour passes, the mark-sensor
// ribbon's variant and the single pass.
#include "firmware/printengine/color_print_sequence.h"

#include "firmware/control/engine_variant.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/error_table.h"
#include "firmware/control/event_set.h"
#include "firmware/control/head_preheat.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/paper_position.h"
#include "firmware/devices/print_log.h"
#include "firmware/devices/ramps.h"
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
#include "firmware/mechanism/unit_moves.h"
#include "firmware/platform/time_base.h"
#include "firmware/printengine/cis.h"
#include "firmware/printengine/dsp_image_job.h"
#include "firmware/printengine/plane_sequencer.h"
#include "firmware/printengine/print_conditioning.h"
#include "firmware/printengine/print_geometry.h"
#include "firmware/printengine/print_job_queue.h"
#include "firmware/printengine/print_line.h"
#include "firmware/printengine/print_sequence.h"
#include "firmware/printengine/print_sequence_support.h"
#include "firmware/printengine/print_sequence_words.h"
#include "firmware/printengine/print_size_words.h"
#include "firmware/printengine/print_support.h"
#include "firmware/printengine/single_pass.h"
#include "firmware/sequences/sequence_words.h"
#include "protocol/codes.h"

// Step 1 sets this to m_lFeedLines. Step 2 then lowers m_lFeedLines by the sensor correction but
// leaves this value unchanged. So after MoveToPrintStart or step 3110, the paper position is
// recorded as the start line plus the uncorrected feed.
constinit int32_t g_lPrintStartFeed;
// Zeroed at step 2 of every sheet. It holds the correction only when g_ulPathPrepared is 1, which
// is the same amount subtracted from m_lFeedLines.
constinit int32_t g_lSensorOffsetLines;
// Written only in CalcHeadEdge: 0 when the head point came from the two CIS readings, -1 when the
// default edge was used. A sheet run with the CIS off leaves it as the last CIS sheet set it.
constinit int32_t g_lCisEdgeResult;

namespace {

using namespace protocol;

constexpr uint32_t kSlotOfCurrentRow = 3;
// Position codes for MoveFeedPinch, MoveLoadPinch, MoveMainPinch and MoveHeadUnit. The steps use
// them only through these names.
constexpr uint32_t kFeedPinchUp = 1, kFeedPinchDown = 10;
constexpr uint32_t kLoadPinchUp = 1, kLoadPinchDown = 2;
constexpr uint32_t kMainPinchDown = 10;
constexpr uint32_t kHeadUp = 1, kHeadDown = 2;
// Loaded into the main stepper's countdown at step 103 and kept in m_ulCountdownStart. It is the
// reference value handed to CheckSensorHeldDuringFeed during the image stretch.
constexpr uint32_t kCountdownStart = 0x10000;
// Used both as the "no bank" value for the print line's last table bank and as the sub stepper's
// starting countdown. RecordSubSteps subtracts the countdown it reads from this value.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
// Margin handed to GetPassSensorWindow at step 102 when the pass's position-sensor window is
// fetched.
constexpr int32_t kSensorWindowMargin = -120;
// Lead-in for colour passes. The overcoat plane moves to g_ulEngPosRefA with this margin. Y, M and
// C add the paper-return steps of this many lines to their print move. The single pass uses no
// lead-in.
constexpr uint32_t kLeadInMarginLines = 36;
// The low twelve bits of the plane sequencer's state name the stretch (lead-in, image, run-out).
// The mark flag is tested on its own with PLANE_STATE_MARK.
constexpr uint32_t kStretchMask = 0xFFF;
// Serves two purposes: the mark-sensor variant's head-up settle time, and the pause at step 460
// before the back-feed.
constexpr uint32_t kBackFeedSettleMs = 50;
// Pause at step 3140, after the reverse clutch is engaged and the feed pinch raised, before the
// rest of the feed to the print start.
constexpr uint32_t kReverseClutchSettleMs = 200;
// Print-log keys. The first and second edge readings are logged under the first two keys. The
// overcoat key gets 2 for a matte slot and 1 otherwise.
constexpr uint32_t kPaperEdgeLogKey1 = 0x200000, kPaperEdgeLogKey2 = 0x400000, kOvercoatLogKey = 0x10000;
// Either bit in the job's cancel request ends the image waits (steps 1004/1003 and 14) with
// SEQ_STEP_END instead of looping.
constexpr uint16_t kCancelWaiting = CANCEL_AFTER_ROW | CANCEL_INCOMPLETE_ROWS;
// Written as PAPER_PARAM_SUB_PROFILE for every print move at step 101.
constexpr uint32_t kSubProfileNone = 40;
// The single pass prints with excitation 4 and colour passes with 2. The sub-step mode is 2 for
// both.
constexpr uint32_t kPrintExcitation = 2, kSinglePassExcitation = 4, kPrintSubStepMode = 2;

// Speed profiles of the positioning moves by "FeedRollDiam" 0 and 1.
struct PositioningProfiles {
  // Main, sub, load-path sub and feed-drive profiles of the moves to the CIS point and to the
  // print start. Step 5 copies one row into the members.
  uint32_t ulMain, ulSub, ulLoadSub, ulFeedDrive;
};
// Indexed by m_ulFeedRollDiam. Prologue makes that 1 only when the setting is exactly 1, so any
// other setting picks row 0 and the index stays in range. For example, a setting of 1 gives main
// 12, sub 22 and load sub 32; the feed drive is 14 either way.
constexpr PositioningProfiles kPositioningProfiles[2] = {{13, 23, 33, 14}, {12, 22, 32, 14}};

// The initial pass values of a colour sheet: normal, and overcoat only.
struct InitialPass {
  // The first pass of a colour sheet. GetNextPassCodes supplies the later passes' index, phase and
  // profile at kStepWindAfterPass.
  uint32_t ulPlaneCode, ulPassIndex, ulPrintPhase, ulHeldWindPhase, ulSpeedProfile, ulLogColor;
};
// A normal sheet starts with plane Y, pass index 0 and speed profile 1. An overcoat-only sheet
// starts at plane L, pass index 3, with the Y wind phase held for after that pass.
constexpr InitialPass kNormalSheet = {PLANE_Y, 0, RIBPH_PRINT_Y, RIBPH_WIND_M, 1, 0};
constexpr InitialPass kOvercoatOnlySheet = {PLANE_L, 3, RIBPH_PRINT_L, RIBPH_WIND_Y, 4, 3};

// The sub stepper's ramps of the colour planes and of SP.
CRampTable* const kSubRamps[PRINT_PLANES] = {&g_Ramp33, &g_Ramp34, &g_Ramp35, &g_Ramp36, &g_Ramp37};

// Checked after the long moves and edge readings. True sends the sequence to SEQ_STEP_ERROR, which
// stops the motors and fans.
bool PaperEnd() { return IsEventPending(EV_PAPER_END); }
// A roll end switches the feed onto the load clutch and load pinch (steps 2200, 3200 and 92). It
// also makes the planes' sub stepper follow the main stepper's ramps.
bool RollEnd() { return g_ulRollEndDetected != 0; }
// Unit 0 maps to bit 1 and any other unit to bit 2. Step 40 sets the bit in g_ulRibbonCheckPending
// and step 620 clears it.
uint32_t UnitBit(uint32_t ulUnit) { return ulUnit == 0 ? 1u : 2u; }

// The THV object of a colour pass.
CThvCnt* PassThv(uint32_t ulPassIndex, bool bMatte) {
  // Indices 0 to 2 pick Y, M and C. Any other index picks the overcoat's object by the slot's
  // overcoat kind. The single pass never gets here, because kStepPassStart sends it straight to
  // step 65.
  switch (ulPassIndex) {
    case 0:
      return g_pCurThvY;
    case 1:
      return g_pCurThvM;
    case 2:
      return g_pCurThvC;
    default:
      return bMatte ? g_pCurThvMatte : g_pCurThvOP;
  }
}

// The humidity-corrected walk of a head voltage to its target: the walk's
// last answer other than 1 (still walking). A humidity table missing from
// the TABLE leaves the object's correction as it was and the pass prints
// all the same: the walk runs whatever the correction answered.
int32_t WalkHeadVoltage(CThvCnt* pThv, uint32_t ulIndex) {
  // The humidity correction is applied before StartStepToTarget, so the walk aims at the corrected
  // target.
  CorrectTHVHumid(pThv, ulIndex);
  pThv->StartStepToTarget();
  int32_t lResult = 0;
  do {
    // Polled back to back with no wait: any answer other than 1 ends the walk and becomes the
    // step's result.
    lResult = pThv->StepToTarget();
  } while (lResult == 1);
  return lResult;
}

// Idle or de-energised: a stepper that a stop left de-energised is as
// still as one that ended its move.
bool StepperStill(const CStpmtr& motor) {
  // -1 matches neither still state, so a motor whose state is not written counts as moving.
  int32_t lState = -1;
  motor.GetState(&lState);
  return lState == STPMTR_IDLE || lState == STPMTR_STOPPED;
}

}  // namespace

// ---- the variants ----
// clang-format off
const PrintSheetVariant g_ColorSheetVariant = {
    0, true, true, true, true, true, true, true, true, false, false, 0, 40, PRINTER_STATE_PRINTING};
// Run by ColorPrintSequenceMarkSen. It shares every step of CPrintSheetRun with the colour variant
// and differs only in these flags and values, which switch on the mark-ribbon wind and the head-up
// settle.
const PrintSheetVariant g_ColorSheetMarkSenVariant = {
    0, false, true, true, false, false, false, false, false, true, true, kBackFeedSettleMs, 45,
    PRINTER_STATE_PRINTING};
// The SP picture's sheet is measured from its own print size, as the colour
// picture's on the same side is: a picture shorter than the media's full
// size would otherwise land beyond it by the difference.
const PrintSheetVariant g_SinglePassSheetVariant = {
    1, true, true, false, false, false, false, false, false, false, true, 0, 0, PRINTER_STATE_PRINT_6D};
// clang-format on

CPrintSheetRun::CPrintSheetRun(const PrintSheetVariant& variant, uint32_t ulImageUnit, uint32_t ulMask)
    : m_variant(variant), m_ulImageUnit(ulImageUnit), m_ulMask(ulMask), m_ulMoveMask(ulMask | SEQ_CHECK_PAPER_END) {}

// When Prologue fails, the sheet returns -1 without running any step or Exit. Otherwise each loop
// asks Step for the next step number and StepAdvance applies it. m_bDone is set only at
// SEQ_STEP_END, and the error step itself returns SEQ_STEP_END, so every path ends through
// SheetEndStep before Exit runs.
int32_t CPrintSheetRun::Run() {
  if (Prologue() != 0) return -1;
  SeqStepState s{0, kStepStart, 0};
  while (!m_bDone) {
    const uint32_t ulNext = Step(s);
    StepAdvance(s, ulNext, SEQ_STEP_ERROR, m_ulMask);
  }
  Exit();
  return s.lResult;
}

// Read once per sheet: the CIS switch (on for any non-zero setting), the current unit and the
// feed-roll row. The job comes from the current job for a merged variant, otherwise from the
// active list. A missing job or slot fails the sheet.
int32_t CPrintSheetRun::Prologue() {
  ShowPrintingUnit();
  g_PrintLine.SetLastTableBank(kAllOnes);
  m_ulCisOn = SettingValue(g_ParamCisSW) != 0 ? 1u : 0u;
  m_ulUnit = GetCurrentUnit();
  m_ulFeedRollDiam = SettingValue(g_ParamFeedRollDiam) == 1 ? 1u : 0u;
  const int32_t lJob = m_variant.bMergedJob ? g_PrintJobQueue.GetCurrentJob(&m_pJob)
                                            : g_PrintJobQueue.GetJob(PRINT_JOB_LIST_ACTIVE, &m_pJob);
  if (lJob != 0 || m_pJob == nullptr) return -1;
  if (g_PrintJobQueue.GetOrderedSlot(m_pJob, &m_pSlot, kSlotOfCurrentRow) != 0 || m_pSlot == nullptr) return -1;
  // A picture's own size is known once it is attached (step 1).
  m_pSize = m_pJob->pPrintSize;
  // The slot is marked started and the status published before any motion, so the host sees the
  // sheet as begun even if positioning fails.
  m_pSlot->usSlotState = SLOT_STARTED;
  PublishJobStatus(&g_PrintJobQueue);
  // Both branches read the ribbon diameter. ReleaseReverseClutch later compares it with the
  // variant's keep-diameter threshold.
  if (m_variant.bSheetLog) {
    g_PrintLog.SetField(kOvercoatLogKey, Matte() ? 2u : 1u);
    g_pRibbonRoll->GetDiameter(0, &m_ulRibbonDiameter);
    LogRibbonState();
  } else {
    g_pRibbonRoll->GetDiameter(0, &m_ulRibbonDiameter);
  }
  return 0;
}

// Runs after both normal and error ends. Step 112 turns the speed modulation on, and only
// SteppersStopped and this function turn it off.
void CPrintSheetRun::Exit() {
  g_ulSpeedModOn = 0;
  // A single pass that ended before its panel search started must not
  // leave the ribbon drive's single-pass rules on for the next sheet.
  if (m_variant.ulPlaneKind == 1) g_ulSinglePass = 0;
  // The DSP job is ended on every exit of a variant with DSP steps, so a sheet that stops mid-pass
  // does not leave a job for the next.
  if (m_variant.bDspImageSteps) EndDspImageJob();
}

// Each stage claims the step numbers it handles and clears bKnown for the rest. The first stage
// that claims a step runs it, so the order of kStages decides any number two stages might share. A
// number no stage claims sets lResult -1 and goes to SEQ_STEP_ERROR.
uint32_t CPrintSheetRun::Step(SeqStepState& s) {
  using StageStep = uint32_t (CPrintSheetRun::*)(SeqStepState&, bool&);
  static constexpr StageStep kStages[] = {
      &CPrintSheetRun::ImageWaitStep, &CPrintSheetRun::PositioningStep, &CPrintSheetRun::ConditioningStep,
      &CPrintSheetRun::PassStep,      &CPrintSheetRun::StretchStep,     &CPrintSheetRun::PassEndStep,
      &CPrintSheetRun::SheetEndStep,
  };
  for (StageStep stage : kStages) {
    bool bKnown = true;
    const uint32_t ulNext = (this->*stage)(s, bKnown);
    if (bKnown) return ulNext;
  }
  // A step without a row.
  s.lResult = -1;
  return SEQ_STEP_ERROR;
}

// ---- helpers ----
uint32_t CPrintSheetRun::FailWait(SeqStepState& s, uint32_t ulError) {
  // The error is recorded before the error step runs, and that step stops the steppers, eject
  // motor, fans and preheat.
  g_ErrorMng.SetError(ulError);
  s.lResult = -1;
  return SEQ_STEP_ERROR;
}

// The plane's steps have not moved for kPlaneStallMs: no line interrupt
// steps it any more.
bool CPrintSheetRun::PlaneStalled() { return m_waitBound.Overrun(g_PlaneSequencer.RemainingSteps(), kPlaneStallMs); }

// Needs both the variant's permission and the slot's flag. m_pSlot is valid because Prologue
// rejects a null slot before any step runs.
bool CPrintSheetRun::OvercoatOnly() const { return m_variant.bOvercoatOnly && m_pSlot->usOvercoatOnly != 0; }
bool CPrintSheetRun::Matte() const { return m_pSlot->usOvercoatKind == OVERCOAT_MATTE; }

// The queue answers 0 for yes. The plane kind chooses between the colour slot and the SP slot of
// this image unit.
bool CPrintSheetRun::ImageReceived() const {
  return (m_variant.ulPlaneKind == 0 ? g_PrintJobQueue.IsColorSlotReceived(m_pJob, m_ulImageUnit)
                                     : g_PrintJobQueue.IsSpSlotReceived(m_pJob, m_ulImageUnit)) == 0;
}

bool CPrintSheetRun::ImageComplete() const {
  return (m_variant.ulPlaneKind == 0 ? g_PrintJobQueue.IsColorSlotComplete(m_pJob, m_ulImageUnit)
                                     : g_PrintJobQueue.IsSpSlotComplete(m_pJob, m_ulImageUnit)) == 0;
}

// Either cancel bit ends the current wait with SEQ_STEP_END instead of the error path.
bool CPrintSheetRun::CancelAsked() const { return (m_pJob->usCancelRequest & kCancelWaiting) != 0; }

// Time since m_ulWaitStart. Step 1000 sets that for reception and step 11 sets it again for
// completion, so each wait gets its own kImageWaitMs.
bool CPrintSheetRun::WaitTimedOut() const { return g_MsTimer.NowMs() - m_ulWaitStart > kImageWaitMs; }

// The running job always gets CANCEL_INCOMPLETE_ROWS. The job being received is marked too only
// when the variant asks for it and the printer is in multi-up mode.
void CPrintSheetRun::CancelForTimeOut() {
  m_pJob->usCancelRequest |= CANCEL_INCOMPLETE_ROWS;
  if (!m_variant.bCancelReceiving || g_ulPrintMode != ::PRINT_MODE_MULTI_UP) return;
  PrintJobRecord* pReceiving = nullptr;
  if (g_PrintJobQueue.GetJob(PRINT_JOB_LIST_RECEIVING, &pReceiving) == 0 && pReceiving != nullptr) {
    pReceiving->usCancelRequest |= CANCEL_INCOMPLETE_ROWS;
  }
}

// Returns 0 if GetCurrentPoint does not write the line.
uint32_t CPrintSheetRun::CurrentLine() const {
  uint32_t ulLine = 0;
  g_PaperPosition.GetCurrentPoint(&ulLine);
  return ulLine;
}

// Moves to m_ulTarget with kTargetToCisLines, the same pair step 2005 adds to choose the path.
// Only the sub profile differs between the pinch path (2150) and the load path (2220).
int32_t CPrintSheetRun::MoveToTarget(uint32_t ulSubProfile) {
  return MovePaperToEx(m_ulTarget, kTargetToCisLines, 1, 1, 1, m_ulMainProfile, ulSubProfile, m_ulFeedDrive,
                       m_ulMoveMask);
}

int32_t CPrintSheetRun::MoveToPrintStart(uint32_t ulSubProfile) {
  const int32_t lResult = MovePaperToEx(m_ulStartLine, m_lFeedLines, 1, 1, 1, m_ulMainProfile, ulSubProfile,
                                        m_ulFeedDrive, m_ulMoveMask);
  g_PaperPosition.SetCurrentPoint(static_cast<uint32_t>(static_cast<int32_t>(m_ulStartLine) + g_lPrintStartFeed));
  return lResult;
}

// Every measured move sets g_ulRepeatState to 2. Steps 2010 and 3000 take the measured path only
// when it is 1, so a measured move to the CIS point sends the later feed through 3010 instead of
// 3100.
int32_t CPrintSheetRun::MeasuredMove(int32_t lLines) {
  const int32_t lResult = MovePaperMeasureRoll(lLines, 1, 1, m_ulMainProfile, m_ulFeedDrive, m_ulMoveMask);
  g_ulRepeatState = 2;
  return lResult;
}

// A roll-encoder check with the CIS reading the paper edge: 0, -1 when the
// edge was not found, or the check's failure.
int32_t CPrintSheetRun::ReadEdge(uint32_t* pulEdge, uint32_t* pulLine, uint32_t ulLogKey) {
  *pulLine = CurrentLine();
  uint32_t ulRollEnd = 0;
  int32_t lEdgeError = 0;
  const int32_t lResult = RollEncoderFeedCheck(&ulRollEnd, ROLL_CHECK_PAPER_EDGE, pulEdge, nullptr, &lEdgeError,
                                               m_ulMask);
  // The edge is logged before the result is tested, so a failed check logs whatever the check left
  // in *pulEdge.
  g_PrintLog.SetField(ulLogKey, *pulEdge);
  if (lResult != 0) return lResult;
  return lEdgeError == -1 ? -1 : 0;
}

// Step 3910: the head's paper edge from the two readings; the next step.
uint32_t CPrintSheetRun::CalcHeadEdge() {
  const int32_t lDistance = static_cast<int32_t>(m_ulEdgeLine2 - m_ulEdgeLine1);
  // On success, the head's edge sets the unit's side-offset check and the tracking point.
  if (g_Cis.CalcHeadPointPaperEdge(m_ulImageUnit, m_ulEdge1, m_ulEdge2, lDistance) == 0) {
    g_lCisEdgeResult = 0;
    g_Cis.GetHeadPointPaperEdge(m_ulImageUnit, &m_ulHeadEdge);
    m_lSideCheck = g_Cis.CheckCisSideOffset(m_ulUnit, m_ulHeadEdge);
    g_PrintGeometry.SetTrackPoint(m_ulUnit, static_cast<int32_t>(m_ulHeadEdge));
  } else {
    // On failure, the unit's side-offset setting is zeroed and the track point falls back to
    // kDefaultHeadEdge. m_ulHeadEdge is not written, so the log line prints what it already held.
    g_lCisEdgeResult = -1;
    (m_ulUnit == 0 ? g_ParamSideOffsetL : g_ParamSideOffsetR).SetValue(0);
    g_PrintGeometry.SetTrackPoint(m_ulUnit, static_cast<int32_t>(kDefaultHeadEdge));
  }
  syslog(LOG_EMERG,
         m_ulUnit == 0 ? "[CIS]L:PaperEdge1=%d, PaperEdge2=%d, 1-2Length=%d, TphPaperEdge=%d "
                       : "[CIS]R:PaperEdge1=%d, PaperEdge2=%d, 1-2Length=%d, TphPaperEdge=%d ",
         static_cast<int32_t>(m_ulEdge1), static_cast<int32_t>(m_ulEdge2), lDistance,
         static_cast<int32_t>(m_ulHeadEdge));
  // A side check of -1 reads the second edge once more at step 3900. m_ulEdgeRetried then stays 1,
  // so a second -1 continues to conditioning at step 10.
  if (m_lSideCheck == -1 && m_ulEdgeRetried == 0) {
    m_ulEdgeRetried = 1;
    return 3900;
  }
  return 10;
}

void CPrintSheetRun::SetInitialPass() {
  // The single pass prints only the SP plane. g_ulSinglePass stays 1 until step 109 has started
  // the panel search, or until Exit clears it.
  if (m_variant.ulPlaneKind == 1) {
    m_pass.ulPlaneCode = PLANE_SP;
    m_pass.ulPassIndex = SP_PASS_INDEX;
    m_pass.ulPrintPhase = SP_PRINT_PHASE;
    m_pass.ulHeldWindPhase = SP_HELD_WIND_PHASE;
    m_pass.ulSpeedProfile = SP_SPEED_PROFILE;
    g_ulPrintLogColor = 0;
    g_ulSinglePass = 1;
    return;
  }
  // A colour sheet's first pass comes from one of the two tables. The THV object is chosen later,
  // at step 60.
  const InitialPass& p = OvercoatOnly() ? kOvercoatOnlySheet : kNormalSheet;
  m_pass.ulPlaneCode = p.ulPlaneCode;
  m_pass.ulPassIndex = p.ulPassIndex;
  m_pass.ulPrintPhase = p.ulPrintPhase;
  m_pass.ulHeldWindPhase = p.ulHeldWindPhase;
  m_pass.ulSpeedProfile = p.ulSpeedProfile;
  g_ulPrintLogColor = p.ulLogColor;
}

// Step 24: the planes' sub-stepper ramps, by the paper's speed, or after a
// roll end following the main stepper's ramps.
int32_t CPrintSheetRun::BuildSubStepperRamps() {
  // The single pass builds only the SP plane's ramp, and a colour sheet builds every plane from Y
  // to L. RollEnd is tested per plane.
  const bool bSinglePass = m_variant.ulPlaneKind == 1;
  const uint32_t ulFirst = bSinglePass ? PLANE_SP : PLANE_Y;
  const uint32_t ulLast = bSinglePass ? PLANE_SP : PLANE_L;
  for (uint32_t ulPlane = ulFirst; ulPlane <= ulLast; ++ulPlane) {
    if (RollEnd()) {
      FollowMainStepperRamp(ulPlane);
    } else {
      BuildSubStepperRamp(ulPlane);
    }
  }
  // The mode is 3 without a roll end, and 4 for SP or 2 for colour after one. StartSubStepperRamp
  // passes it to RunAlongRamp.
  m_ulSubStepMode = RollEnd() ? (bSinglePass ? 4u : 2u) : 3u;
  return 0;
}

// Steps 114 and 225.
int32_t CPrintSheetRun::StartSubStepperRamp() {
  // Setting m_ulRampStarted makes bFlag false, so the ramp starts at most once per pass;
  // kStepPassStart clears it again. The countdown starts at kAllOnes so RecordSubSteps can take
  // the difference.
  m_ulRampStarted = 1;
  g_StpmtrSub.SetCountdown(kAllOnes);
  return RunAlongRamp(g_StpmtrSub, kSubRamps[m_pass.ulPlaneCode], 0, m_ulSubStepMode, 0);
}

// Steps 119 and 280: the reverse clutch off once the plane passed its
// mark, except where the engine's mode 2 keeps it for a large supply.
void CPrintSheetRun::ReleaseReverseClutch() {
  // The clutch is kept only when the variant gives a non-zero threshold, the engine mode is 2 and
  // the supply diameter exceeds the threshold. For example, with threshold 40, diameter 41 keeps
  // it and diameter 40 releases it.
  const bool bKeep = m_variant.ulClutchKeepDiameter != 0 && g_ulEngModeA == 2 &&
                     m_ulRibbonDiameter > m_variant.ulClutchKeepDiameter;
  if (!bKeep) g_pCurClutchRibRvs->Off();
  // Cleared either way, so steps 118 and 270 release the clutch at most once per pass.
  m_ulReleasePending = 0;
}

int32_t CPrintSheetRun::StepDonor() {
  // The done flag is ignored here; only the donor step's result reaches s.lResult.
  uint32_t ulDone = 0;
  return g_pDonorMng->Step(&ulDone);
}

// Both paper steppers stopped: the eject motor stops, and paper still at
// the position sensor is a jam (lResult -1).
bool CPrintSheetRun::SteppersStopped(int32_t& lResult) {
  // The speed modulation goes off on every poll, even while the steppers still run. The function
  // returns true once both are still, whether or not a jam was found.
  g_ulSpeedModOn = 0;
  if (!StepperStill(g_StpmtrMain) || !StepperStill(g_StpmtrSub)) return false;
  g_EjectMotor.Stop();
  uint32_t ulAtSensor = 0;
  g_AdPosition.GetState(&ulAtSensor);
  if (ulAtSensor == 1) {
    g_ErrorMng.SetError(g_ulCurErrUpperJam62);
    lResult = -1;
  }
  return true;
}

void CPrintSheetRun::RecordSubSteps(uint32_t ulEntry) {
  uint32_t ulCountdown = 0;
  g_StpmtrSub.GetCountdown(&ulCountdown);
  // The difference is how far the countdown fell since StartSubStepperRamp. For example, a
  // countdown of 0xFFFFFF00 records 255.
  g_aulPlaneSubSteps[ulEntry] = kAllOnes - ulCountdown;
}

// Steps 500 (SP) and 610: the ribbon's counts of the sheet, the slot taken
// off the pending mask, the plane ended and counted.
int32_t CPrintSheetRun::EndSheetCounts() {
  // The encoder counts are those read at steps 200 and 300 of the sheet's last pass (L or SP). The
  // ribbon length is the print size's overcoat length plus both margins.
  const PrintSizeRecord& size = *g_pCurPrintSize;
  g_pDonorMng->SetLastPrintCounts(m_ulRearStartCount - m_ulImageStartCount,
                                  size.ulOvercoatLength + BothMarginLines(size));
  // Only a colour sheet updates the ribbon roll and its diameters, using the travels measured
  // during the L plane's image stretch.
  if (m_variant.ulPlaneKind == 0) {
    g_pRibbonRoll->ConsumePrint();
    g_pRibbonRoll->UpdateRemainPercent();
    g_pRibbonRoll->MeasureDiameter(0, m_ulSupplyTravel);
    g_pRibbonRoll->MeasureDiameter(1, m_ulTakeUpTravel);
  }
  g_PrintJobQueue.StartSlotPrint();
  g_PrintLine.EndPlane();
  return CountPlaneStatistics(m_variant.ulPlaneKind, size);
}

// ---- steps 0 and the image wait ----
uint32_t CPrintSheetRun::ImageWaitStep(SeqStepState& s, bool& bKnown) {
  // Overcoat-only sheets go to the pre-step at 5000 instead of straight to positioning.
  const uint32_t ulAfterImage = OvercoatOnly() ? 5000u : 1u;
  // Two wait loops, both polled without delay. The expected-image variant also checks whether the
  // slot is expected on this unit at all, and skips the entry (1020) when it is not. Both loops
  // end on reception, cancel or time-out.
  if (m_variant.bExpectedImageWait) {
    switch (s.ulStep) {
      case 1001:
        return ImageReceived() ? 1010u : 1002u;
      case 1002: {
        const bool bExpected = g_PrintJobQueue.IsColorSlotExpected(m_pJob, m_ulImageUnit) == 0;
        return bExpected ? 1003u : 1020u;
      }
      case 1003:
        return WaitTimedOut() ? 1005u : 1004u;
      case 1004:
        return CancelAsked() ? SEQ_STEP_END : 1001u;
      case 1005:
        CancelForTimeOut();
        return SEQ_STEP_END;
      case 1010:
        return ulAfterImage;
      case 1020:
        // The image is not this unit's: the entry is passed over.
        s.lResult = g_PrintJobQueue.StartSlotPrint();
        return SEQ_STEP_END;
      default:
        break;
    }
  } else {
    switch (s.ulStep) {
      case 1001:
        return ImageReceived() ? 1u : 1002u;
      case 1002:
        return WaitTimedOut() ? 1004u : 1003u;
      case 1003:
        return CancelAsked() ? SEQ_STEP_END : 1001u;
      case 1004:
        CancelForTimeOut();
        return SEQ_STEP_END;
      default:
        break;
    }
  }
  switch (s.ulStep) {
    case 0:
      // Step 0 publishes the variant's start state. Overcoat-only sheets bypass the image wait and
      // go to step 5000.
      s.lResult = SetStatusItem(SI_PRINTER_STATE, m_variant.ulStartState, 1);
      return OvercoatOnly() ? 5000u : 1000u;
    case 5000:
      // The pre-step's result is kept, but only a pending paper end stops the sheet there.
      s.lResult = OvercoatOnlyPreStep(m_pSlot, m_ulMask);
      return PaperEnd() ? SEQ_STEP_ERROR : 1u;
    case 1000:
      m_ulWaitStart = g_MsTimer.NowMs();
      return 1001;
    default:
      bKnown = false;
      return 0;
  }
}

// ---- steps 1 to 9 and 2000 to 3910: the paper to its print start ----
uint32_t CPrintSheetRun::PositioningStep(SeqStepState& s, bool& bKnown) {
  switch (s.ulStep) {
    case 1: {
      const bool bMultiUp = m_variant.bMergedJob && g_ulPrintMode == ::PRINT_MODE_MULTI_UP;
      // The slot's own parameters replace the job's print size, except for a merged job in
      // multi-up mode.
      if (m_variant.bSizeFromSlot && !bMultiUp) m_pSize = m_pSlot->pParams;
      if (m_pSize == nullptr) {
        s.lResult = -1;
        return SEQ_STEP_ERROR;
      }
      uint16_t usCutOffset = 0;
      g_PrintJobQueue.GetCutOffset(m_pJob, &usCutOffset);
      const PrintSizeRecord& size = *m_pSize;
      // The sheet's length in lines: the front dummy lines (the L plane's for overcoat only,
      // otherwise the ribbon's plus the front extra), then print length, extra feed, both margins
      // and the cut offset.
      uint32_t ulLines = OvercoatOnly() ? size.aulFrontDummyLines[PLANE_L] : g_ulRibDummyLines + size.ulFrontExtraLines;
      ulLines += size.ulPrintLength + ColourExtraFeedLines(size) + BothMarginLines(size) + usCutOffset;
      m_lSheetLines = static_cast<int32_t>(ulLines);
      m_ulStartLine = CurrentLine();
      // The feed is the sheet length less how far the start line already lies past
      // kSheetReferenceLine. For example, sheet 3000, start 1200 and reference 1000 give 2800.
      m_lFeedLines = m_lSheetLines - (static_cast<int32_t>(m_ulStartLine) - kSheetReferenceLine);
      g_lPrintStartFeed = m_lFeedLines;
      return 2;
    }
    case 2:
      g_lSensorOffsetLines = 0;
      m_lCorrectionLines = 0;
      // The correction applies only once the path is prepared. It is subtracted from the feed and
      // published in g_lSensorOffsetLines.
      if (g_ulPathPrepared == 1) {
        GetSensorOffsetLines(&m_lCorrectionLines);
        m_lFeedLines -= m_lCorrectionLines;
        g_lSensorOffsetLines = m_lCorrectionLines;
      }
      return 4;
    case 4:
      s.lResult = MoveMainPinch(kMainPinchDown, m_ulMask);
      return 5;
    case 5: {
      // With the CIS off the sheet goes straight to 3000 and later takes the no-CIS roll check at
      // step 9. With it on, the first edge is read at 2300 and the second at 3900.
      m_ulTarget = m_ulUnit == 0 ? kTargetLineUnitL : kTargetLineUnitR;
      const PositioningProfiles& p = kPositioningProfiles[m_ulFeedRollDiam];
      m_ulMainProfile = p.ulMain;
      m_ulSubProfile = p.ulSub;
      m_ulLoadSubProfile = p.ulLoadSub;
      m_ulFeedDrive = p.ulFeedDrive;
      return m_ulCisOn == 0 ? 3000u : 2000u;
    }
    // The paper to the CIS measuring point.
    case 2000:
      s.lResult = RaiseTrackingPoint(m_ulTarget + kTargetToCisLines - g_ulEngPosRefA);
      return 2005;
    case 2005:
      m_ulPositionLine = CurrentLine();
      // A current line above the CIS point takes the reverse-clutch path (2015). Otherwise the
      // feed pinch goes down and the move is measured when g_ulRepeatState is 1.
      return m_ulPositionLine > m_ulTarget + kTargetToCisLines ? 2015u : 2010u;
    case 2010:
      s.lResult = MoveFeedPinch(kFeedPinchDown, m_ulMask);
      return g_ulRepeatState == 1 ? 2100u : 2150u;
    case 2015:
      g_pCurClutchRibRvs->On();
      s.lResult = MoveFeedPinch(kFeedPinchUp, m_ulMask);
      return RollEnd() ? 2200u : 2150u;
    case 2100:
      // Non-negative, because step 2005 sent the sheet here only when the current line was at or
      // below target plus kTargetToCisLines. For example, target plus offset 900 and position 850
      // move 50 lines.
      s.lResult = MeasuredMove(static_cast<int32_t>(m_ulTarget + kTargetToCisLines - m_ulPositionLine));
      return PaperEnd() ? SEQ_STEP_ERROR : 2300u;
    case 2150:
      s.lResult = MoveToTarget(m_ulSubProfile);
      return 2300;
    case 2200:
      s.lResult = g_ClutchLoad.On();
      return 2210;
    case 2210:
      s.lResult = MoveLoadPinch(kLoadPinchDown, m_ulMask);
      return 2220;
    case 2220:
      s.lResult = MoveToTarget(m_ulLoadSubProfile);
      return 2230;
    case 2230:
      // The load clutch is released before the load pinch is raised, mirroring the order of 2200
      // and 2210.
      s.lResult = g_ClutchLoad.Off();
      return 2240;
    case 2240:
      s.lResult = MoveLoadPinch(kLoadPinchUp, m_ulMask);
      return 2300;
    case 2300:
      // Every path to the CIS point meets here. The reverse clutch is released before the first
      // edge is read.
      g_pCurClutchRibRvs->Off();
      s.lResult = ReadEdge(&m_ulEdge1, &m_ulEdgeLine1, kPaperEdgeLogKey1);
      return PaperEnd() ? SEQ_STEP_ERROR : 3000u;
    // The paper to the print start.
    case 3000:
      // Zero means no split measured move took place, so step 3400 uses the current line instead.
      m_ulMeasuredLine = 0;
      return g_ulRepeatState == 1 ? 3100u : 3010u;
    case 3010: {
      const int32_t lOffset = static_cast<int32_t>(CurrentLine()) - kSheetReferenceLine;
      // The correction counts in the limit only when step 2 applied it.
      const int32_t lLimit = m_lSheetLines - (g_ulPathPrepared == 1 ? m_lCorrectionLines : 0);
      return lOffset > lLimit ? 3030u : 3020u;
    }
    case 3020:
      s.lResult = MoveFeedPinch(kFeedPinchDown, m_ulMask);
      return 3300;
    case 3030:
      g_pCurClutchRibRvs->On();
      s.lResult = MoveFeedPinch(kFeedPinchUp, m_ulMask);
      return RollEnd() ? 3200u : 3300u;
    case 3100:
      s.lResult = MoveFeedPinch(kFeedPinchDown, m_ulMask);
      // A feed longer than kMeasuredFeedLines goes in one measured move (3110). Otherwise
      // kMeasuredFeedLines are moved measured, their end line is kept, and steps 3130 to 3300
      // finish the feed.
      return m_lFeedLines > kMeasuredFeedLines ? 3110u : 3120u;
    case 3110:
      s.lResult = MeasuredMove(m_lFeedLines);
      g_PaperPosition.SetCurrentPoint(static_cast<uint32_t>(static_cast<int32_t>(m_ulStartLine) + g_lPrintStartFeed));
      return PaperEnd() ? SEQ_STEP_ERROR : 3400u;
    case 3120:
      s.lResult = MeasuredMove(kMeasuredFeedLines);
      // Kept for step 3400, which raises the tracking point from this line instead of the line
      // after the later move.
      m_ulMeasuredLine = CurrentLine();
      return PaperEnd() ? SEQ_STEP_ERROR : 3130u;
    case 3130:
      g_pCurClutchRibRvs->On();
      s.lResult = MoveFeedPinch(kFeedPinchUp, m_ulMask);
      return 3140;
    case 3140:
      s.lResult = SeqWaitMs(kReverseClutchSettleMs, m_ulMask);
      return RollEnd() ? 3200u : 3300u;
    case 3200:
      s.lResult = g_ClutchLoad.On();
      return 3210;
    case 3210:
      s.lResult = MoveLoadPinch(kLoadPinchDown, m_ulMask);
      return 3215;
    case 3215:
      s.lResult = MoveToPrintStart(m_ulLoadSubProfile);
      return 3220;
    case 3220:
      s.lResult = g_ClutchLoad.Off();
      return 3225;
    case 3225:
      s.lResult = MoveLoadPinch(kLoadPinchUp, m_ulMask);
      return 3400;
    case 3300:
      s.lResult = MoveToPrintStart(m_ulSubProfile);
      return 3400;
    case 3400: {
      const uint32_t ulLine = m_ulMeasuredLine != 0 ? m_ulMeasuredLine : CurrentLine();
      s.lResult = RaiseTrackingPoint(ulLine - g_ulEngPosRefA);
      return 7;
    }
    case 7:
      s.lResult = g_pCurClutchRibRvs->Off();
      return 8;
    case 8:
      // The CIS sheet reads its second edge at 3900. A sheet without the CIS takes the plain roll
      // check at step 9.
      return m_ulCisOn == 0 ? 9u : 3900u;
    case 9: {
      uint32_t ulRollEnd = 0;
      s.lResult = RollEncoderFeedCheck(&ulRollEnd, ROLL_CHECK_NO_CIS, nullptr, nullptr, nullptr, m_ulMask);
      return PaperEnd() ? SEQ_STEP_ERROR : 10u;
    }
    case 3900:
      s.lResult = ReadEdge(&m_ulEdge2, &m_ulEdgeLine2, kPaperEdgeLogKey2);
      return PaperEnd() ? SEQ_STEP_ERROR : kStepEdgeCalc;
    case kStepEdgeCalc:
      return CalcHeadEdge();
    default:
      bKnown = false;
      return 0;
  }
}

// ---- steps 10 to 45: the head conditioned before the first pass ----
uint32_t CPrintSheetRun::ConditioningStep(SeqStepState& s, bool& bKnown) {
  switch (s.ulStep) {
    case 10:
      g_PreheatL.Stop();
      // Both preheats stop, but only the right one's result is kept.
      s.lResult = g_PreheatR.Stop();
      return 11;
    case 11:
      // The wait for the complete image restarts its time-out here, independent of the reception
      // wait.
      m_ulWaitStart = g_MsTimer.NowMs();
      return 12;
    case 12:
      return ImageComplete() ? 20u : 13u;
    case 13:
      return WaitTimedOut() ? 15u : 14u;
    case 14:
      return CancelAsked() ? SEQ_STEP_END : 12u;
    case 15:
      CancelForTimeOut();
      return SEQ_STEP_END;
    case 20:
      g_pCurFanHead->On();
      s.lResult = g_pCurFanSide->On();
      return 21;
    case 21:
      s.lResult = g_PlaneSequencer.StartPlane(m_variant.ulPlaneKind, m_ulImageUnit);
      return 23;
    case 23:
      SetInitialPass();
      return 24;
    case 24:
      s.lResult = BuildSubStepperRamps();
      return 25;
    case 25:
      // Only the planes this sheet prints are zeroed: SP alone for a single pass, every other
      // plane for a colour sheet. For example, a colour sheet at plane SP compares true with false
      // and keeps SP's counts.
      for (uint32_t ulPlane = 0; ulPlane < PRINT_PLANES; ++ulPlane) {
        if ((ulPlane == PLANE_SP) == (m_variant.ulPlaneKind == 1)) {
          g_aulPlaneSubSteps[ulPlane] = 0;
          g_aulPlaneLines[ulPlane] = 0;
        }
      }
      return 26;
    case 26:
      s.lResult = HeadFanControl(1);
      return 27;
    case 27:
      s.lResult = CoolingWaitSequence(static_cast<uint32_t>(SettingValue(g_ParamTProtectOn)),
                                      static_cast<uint32_t>(SettingValue(g_ParamTProtectOff)), 0, m_ulMask);
      return 28;
    case 28:
      s.lResult = HeadFanControl(1);
      return 30;
    case 30:
      // The preheat wait is skipped when the flag is already 1 on arrival. This run sets it at 35
      // and clears it at SEQ_STEP_END.
      return g_ulPreheatWaited == 1 ? 40u : 35u;
    case 35:
      s.lResult = PreheatWaitSequence(m_ulMask, 1);
      g_ulPreheatWaited = 1;
      return 40;
    case 40:
      g_ulRibbonCheckPending |= UnitBit(m_ulUnit);
      return m_variant.ulPlaneKind == 1 ? 45u : kStepPassStart;
    case 45:
      // The single pass walks its head voltage once, with index 5. Colour passes walk theirs at
      // step 61 of every pass.
      s.lResult = WalkHeadVoltage(g_pCurThvSP, 5);
      return kStepPassStart;
    default:
      bKnown = false;
      return 0;
  }
}

// ---- steps 50 to 112: a pass up to the start of its print move ----
uint32_t CPrintSheetRun::PassStep(SeqStepState& s, bool& bKnown) {
  switch (s.ulStep) {
    case kStepPassStart:
      // Re-entered from step 600 for each later pass. The single pass skips the head voltage and
      // DSP steps. Pass index 3 may first need the matte cooling wait.
      s.lResult = HeadFanControl(1);
      m_ulRampStarted = 0;
      if (m_variant.ulPlaneKind == 1) return 65;
      return m_pass.ulPassIndex == 3 ? 51u : 60u;
    case 51:
      return Matte() ? 52u : 60u;
    case 52:
      return SettingValue(g_ParamTProtectLSW) != 0 ? 55u : 60u;
    case 55: {
      const uint32_t ulLevel = static_cast<uint32_t>(SettingValue(g_ParamTProtectLLv));
      s.lResult = CoolingWaitSequenceL(ulLevel, ulLevel, 1, m_ulMask);
      return 60;
    }
    case 60:
      m_pass.pThv = PassThv(m_pass.ulPassIndex, Matte());
      return 61;
    case 61:
      s.lResult = WalkHeadVoltage(m_pass.pThv, m_pass.ulPassIndex);
      return m_variant.bDspImageSteps ? 62u : 65u;
    case 62:
      // Pass 0 sets up the DSP buffers and pass 3 waits for the job. Passes 1 and 2 end the job
      // that step 500 started after the previous pass.
      if (m_pass.ulPassIndex == 0) {
        s.lResult = SetupDspPlaneBuffers();
      } else if (m_pass.ulPassIndex == 3) {
        s.lResult = WaitDspImageJob();
      } else {
        s.lResult = EndDspImageJob();
      }
      return 65;
    case 65:
      s.lResult = g_pCurClutchRibRvs->On();
      return m_variant.bMarkRibbonWind ? 66u : 70u;
    case 66:
      s.lResult = WindMarkRibbonToPanel(*m_pSize, m_pass.ulPlaneCode, m_ulMask);
      return 70;
    case 70:
      s.lResult = g_PlaneSequencer.PlanPlane(static_cast<uint16_t>(m_pass.ulPassIndex));
      return 75;
    case 75:
      s.lResult = GetPlaneStatusCodes(m_pass.ulPlaneCode, &m_pass.ulPrintingState, &m_pass.ulDoneState);
      return 80;
    case 80:
      s.lResult = SetStatusItem(SI_PRINTER_STATE, m_pass.ulPrintingState, 1);
      return 85;
    case 85:
      // The plane's line count is stored under its plane code, in the counters step 25 zeroed.
      s.lResult = g_PlaneSequencer.GetTotalLines(&g_aulPlaneLines[m_pass.ulPlaneCode]);
      return 90;
    case 90:
      s.lResult = MoveFeedPinch(kFeedPinchUp, m_ulMask);
      return 91;
    case 91:
      s.lResult = HeadFanControl(0);
      // After a roll end, the load pinch and load clutch also carry the paper. Steps 490 and 495
      // release them after each colour pass.
      return RollEnd() ? 92u : 95u;
    case 92:
      s.lResult = MoveLoadPinch(kLoadPinchDown, m_ulMask);
      return 93;
    case 93:
      s.lResult = g_ClutchLoad.On();
      return 95;
    case 95:
      s.lResult = MoveHeadUnit(kHeadDown, m_ulMask);
      return m_variant.bMarkRibbonWind ? 96u : 100u;
    case 96:
      s.lResult = SeqWaitMs(static_cast<uint32_t>(SettingValue(g_ParamWaitMs)), m_ulMask);
      return 100;
    case 100: {
      uint32_t ulSteps = 0;
      s.lResult = g_PlaneSequencer.GetTotalSteps(&ulSteps);
      // The print move is the plane's total steps, negated. Arming m_ulReleasePending lets the
      // plane's first mark release the reverse clutch.
      m_lPrintMove = -static_cast<int32_t>(ulSteps);
      m_ulReleasePending = 1;
      return 101;
    }
    case 101:
      g_PaperPosition.SetParam(PAPER_PARAM_NO_STOP, 0);
      g_PaperPosition.SetParam(PAPER_PARAM_EXCITATION_MODE,
                               m_variant.ulPlaneKind == 1 ? kSinglePassExcitation : kPrintExcitation);
      g_PaperPosition.SetParam(PAPER_PARAM_SUB_STEP_MODE, kPrintSubStepMode);
      g_PaperPosition.SetParam(PAPER_PARAM_MAIN_PROFILE, m_pass.ulSpeedProfile);
      s.lResult = g_PaperPosition.SetParam(PAPER_PARAM_SUB_PROFILE, kSubProfileNone);
      return 102;
    case 102:
      m_ulSensorCheckDone = 0;
      s.lResult = GetPassSensorWindow(m_pass.ulPassIndex, &m_ulSensorWindow, kSensorWindowMargin);
      return 103;
    case 103:
      m_ulCountdownStart = kCountdownStart;
      s.lResult = g_StpmtrMain.SetCountdown(m_ulCountdownStart);
      return 109;
    case 109:
      s.lResult = g_pDonorMng->StartPanelSearch(m_pass.ulPrintPhase);
      // The single-pass flag is cleared as soon as the panel search has started.
      if (m_variant.ulPlaneKind == 1) g_ulSinglePass = 0;
      return 110;
    case 110:
      s.lResult = g_pCurJamCheckRibbon->Start(1, g_ulCurErrRibbonEmpty);
      return 111;
    case 111:
      m_ulSensorCheckDone = 0;
      return 112;
    case 112:
      // L moves to g_ulEngPosRefA with the lead-in margin, and SP moves its full steps. Y, M and C
      // add the lead-in's return steps: for example, -5000 steps with a 300-step lead-in moves
      // -5300.
      if (m_pass.ulPlaneCode == PLANE_L) {
        s.lResult = g_PaperPosition.MoveTo(static_cast<int32_t>(g_ulEngPosRefA), kLeadInMarginLines);
      } else if (m_variant.ulPlaneKind == 1) {
        s.lResult = g_PaperPosition.MoveSteps(m_lPrintMove);
      } else {
        uint32_t ulLeadIn = 0;
        g_PlaneSequencer.GetPaperReturnSteps(kLeadInMarginLines, &ulLeadIn);
        s.lResult = g_PaperPosition.MoveSteps(m_lPrintMove - static_cast<int32_t>(ulLeadIn));
      }
      // Resetting the wait bound starts the stall timer that PlaneStalled checks at each state
      // poll.
      g_ulSpeedModOn = 1;
      m_waitBound.Reset();
      return 113;
    default:
      bKnown = false;
      return 0;
  }
}

// ---- steps 113 to 307: the three stretches of the plane, polled ----
uint32_t CPrintSheetRun::StretchStep(SeqStepState& s, bool& bKnown) {
  // Recomputed on every call. Once a ramp has started, the line flag no longer starts another one
  // in this pass.
  const bool bFlag = g_usPlaneLineFlag == 1 && m_ulRampStarted == 0;
  const uint32_t ulStretch = m_ulPlaneState & kStretchMask;
  const bool bMark = (m_ulPlaneState & PLANE_STATE_MARK) != 0;
  switch (s.ulStep) {
    // Lead-in.
    case 113:
      return bFlag ? 114u : 115u;
    case 114:
      s.lResult = StartSubStepperRamp();
      return 115;
    case 115:
      s.lResult = g_PlaneSequencer.GetState(&m_ulPlaneState);
      // The state is read before the stall test, so a stalled plane still records its last state.
      if (PlaneStalled()) return FailWait(s, erridx::kDspTableTimeout);
      return 116;
    case 116:
      s.lResult = g_pCurJamCheckRibbon->CheckStall();
      return 117;
    case 117:
      if (m_variant.bDonorSteps) s.lResult = StepDonor();
      return bMark ? 118u : 120u;
    case 118:
      return m_ulReleasePending != 0 ? 119u : 120u;
    case 119:
      ReleaseReverseClutch();
      return 120;
    case 120:
      // Steps 113 to 120 loop while the plane is in its lead-in, and likewise 220 to 290 during
      // the image and 301 to 306 during the run-out.
      return ulStretch == PLANE_STATE_LEAD_IN ? 113u : 200u;
    // Image.
    case 200:
      s.lResult = g_pCurSlitRibEncSrc->ReadCount(&m_ulImageStartCount);
      // The ribbon is measured against the paper once, during the first L image stretch. The
      // destination encoder runs only for that measurement.
      if (m_pass.ulPlaneCode == PLANE_L && m_ulRibbonMeasured == 0) {
        m_ulRibbonMeasured = 1;
        g_pCurSlitRibEncDst->Start();
        s.lResult = MeasureRibbonVsPaper(&m_ulSupplyTravel, &m_ulTakeUpTravel, m_ulMask);
        g_pCurSlitRibEncDst->Stop();
      }
      return 210;
    case 210:
      s.lResult = g_pCurJamCheckRibbon->Start(0, g_ulCurErrRibbonEmpty);
      return 220;
    case 220:
      return bFlag ? 225u : 230u;
    case 225:
      s.lResult = StartSubStepperRamp();
      return 230;
    case 230:
      s.lResult = g_PlaneSequencer.GetState(&m_ulPlaneState);
      if (PlaneStalled()) return FailWait(s, erridx::kDspTableTimeout);
      return 240;
    case 240:
      s.lResult = g_pCurJamCheckRibbon->CheckStall();
      return m_variant.bDonorSteps ? 245u : 250u;
    case 245:
      s.lResult = StepDonor();
      return 250;
    case 250:
      // Once m_ulSensorCheckDone is non-zero, the position-sensor check is skipped for the rest of
      // the stretch. Steps 102 and 111 zero it.
      return m_ulSensorCheckDone != 0 ? 290u : 260u;
    case 260:
      s.lResult = CheckSensorHeldDuringFeed(&g_AdPosition, 1, m_ulSensorCheckDone, m_ulCountdownStart,
                                            m_ulSensorWindow, m_ulStepsMoved, g_ulCurErrUpperJam66);
      return bMark ? 270u : 290u;
    case 270:
      return m_ulReleasePending != 0 ? 280u : 290u;
    case 280:
      ReleaseReverseClutch();
      return 290;
    case 290:
      return ulStretch == PLANE_STATE_IMAGE ? 220u : 300u;
    // Run-out.
    case 300:
      // This count and the one from step 200 give the ribbon used, in EndSheetCounts.
      g_pCurSlitRibEncSrc->ReadCount(&m_ulRearStartCount);
      s.lResult = g_pCurJamCheckRibbon->Start(0, g_ulCurErrRibbonEmpty);
      return 301;
    case 301:
      s.lResult = g_PlaneSequencer.GetState(&m_ulPlaneState);
      if (PlaneStalled()) return FailWait(s, erridx::kDspTableTimeout);
      return 302;
    case 302:
      // A stall is an error, except that the overcoat's run-out only ends.
      return g_pCurJamCheckRibbon->CheckStall() != 0 ? 303u : 306u;
    case 303:
      // A stall ends the overcoat's run-out normally. For any other plane it fails the sheet with
      // -1 and no error code.
      return m_pass.ulPlaneCode == PLANE_L ? 305u : 304u;
    case 304:
      s.lResult = -1;
      return SEQ_STEP_ERROR;
    case 305:
      return 400;
    case 306:
      if (m_variant.bDonorSteps) s.lResult = StepDonor();
      return ulStretch == PLANE_STATE_RUN_OUT ? 301u : 400u;
    default:
      bKnown = false;
      return 0;
  }
}

// ---- steps 400 to 600: the end of a pass, the wind and the back-feed ----
uint32_t CPrintSheetRun::PassEndStep(SeqStepState& s, bool& bKnown) {
  const bool bSinglePass = m_variant.ulPlaneKind == 1;
  const bool bWindEndsByState = !m_variant.bMarkRibbonWind;
  // The single pass has no back-feed: its end of sheet is step 500.
  const bool bBackFeedRow = (s.ulStep >= 490 && s.ulStep <= 600) && s.ulStep != 500;
  // The single pass declines the back-feed rows, so Step sends any of them to the error path. Its
  // own route goes 405, 500, 620.
  if (bSinglePass && bBackFeedRow) {
    bKnown = false;
    return 0;
  }
  switch (s.ulStep) {
    case 400:
      s.lResult = g_pDonorMng->StopRibbon(1, 0);
      return 401;
    case 401:
      s.lResult = g_PrintLine.StopPrint();
      return 402;
    case 402:
      s.lResult = MoveHeadUnit(kHeadUp, m_ulMask);
      // The reset starts the kSteppersRestMs bound that step 403 checks.
      m_waitBound.Reset();
      if (!m_variant.bStepperTestAfterHeadUp) return 403;
      // Variants that test the steppers may first settle for ulHeadUpSettleMs (4025) before
      // polling at 403.
      return m_variant.ulHeadUpSettleMs != 0 ? 4025u : 403u;
    case 4025:
      // Reached only with a non-zero settle time. The guard leaves the row unclaimed otherwise.
      if (m_variant.ulHeadUpSettleMs == 0) break;
      s.lResult = SeqWaitMs(m_variant.ulHeadUpSettleMs, m_ulMask);
      return 403;
    case 403:
      if (!m_variant.bStepperTestAfterHeadUp) {
        s.lResult = HeadFanControl(0);
        return kStepWindAfterPass;
      }
      if (SteppersStopped(s.lResult)) return 4035;
      // Polls until both steppers are still. After kSteppersRestMs it fails with upper jam 62.
      return m_waitBound.Overrun(0, kSteppersRestMs) ? FailWait(s, g_ulCurErrUpperJam62) : 403u;
    case 4035:
      if (!m_variant.bStepperTestAfterHeadUp) break;
      s.lResult = HeadFanControl(0);
      return kStepWindAfterPass;
    case kStepWindAfterPass:
      // The reverse clutch is released here only for the single pass or engine mode 1.
      if (bSinglePass || g_ulEngModeA == 1) g_pCurClutchRibRvs->Off();
      m_pass.ulWindPhase = m_pass.ulHeldWindPhase;
      // The wind uses the phase held from the pass just printed. GetNextPassCodes then loads the
      // next pass's codes, while the plane code itself advances only at step 600.
      s.lResult = GetNextPassCodes(m_pass.ulPlaneCode, &m_pass.ulPassIndex, &m_pass.ulPrintPhase,
                                   &m_pass.ulHeldWindPhase, &m_pass.ulSpeedProfile);
      // The single pass records its sub steps in the Y entry.
      if (m_variant.bStepperTestAfterHeadUp) RecordSubSteps(bSinglePass ? PLANE_Y : m_pass.ulPlaneCode);
      return 405;
    case 405:
      if (bSinglePass) return 500;
      m_waitBound.Reset();
      g_pCurSlitRibEncSrc->Start();
      s.lResult = g_pDonorMng->SetRibbonPhase(m_pass.ulWindPhase, 1);
      return 406;
    case 406: {
      // A wind that never finds its panel: the ribbon ran out of the
      // search's reach.
      if (m_waitBound.Overrun(0, kWindBoundMs)) {
        g_pDonorMng->StopRibbon(1, 0);
        return FailWait(s, g_ulCurErrRibbonEmpty);
      }
      uint32_t ulDone = 0;
      const int32_t lStep = g_pDonorMng->Step(&ulDone);
      // Without the mark wind, done goes to 430. A negative step goes to 409, which ends an L wind
      // and fails others. Otherwise 408 waits for the donor to go idle.
      if (bWindEndsByState) {
        m_lWindStep = lStep;
        if (ulDone == 1) return 430;
        return 407;
      }
      // With the mark wind, 1 keeps polling and 0 stops the ribbon (410, 420). Any other answer
      // ends an L wind at 410 and fails others at 409.
      m_lWindStep = lStep;
      return lStep == 1 ? 406u : 407u;
    }
    case 407:
      if (bWindEndsByState) return m_lWindStep < 0 ? 409u : 408u;
      return m_lWindStep == 0 ? 410u : 408u;
    case 408: {
      if (!bWindEndsByState) return m_pass.ulPlaneCode == PLANE_L ? 410u : 409u;
      uint32_t ulState = 0;
      g_pDonorMng->GetState(&ulState);
      return ulState == CDonorMng::kSearchIdle ? 430u : 406u;
    }
    case 409:
      if (bWindEndsByState) return m_pass.ulPlaneCode == PLANE_L ? 430u : 410u;
      s.lResult = -1;
      return SEQ_STEP_ERROR;
    case 410:
      if (bWindEndsByState) {
        s.lResult = -1;
        return SEQ_STEP_ERROR;
      }
      s.lResult = g_pDonorMng->StopRibbon(1, 0);
      return 420;
    case 420:
      if (bWindEndsByState) break;
      return m_pass.ulPlaneCode == PLANE_L ? 610u : 490u;
    case 430:
      if (!bWindEndsByState) break;
      s.lResult = g_pDonorMng->StopRibbon(1, 0);
      return 440;
    case 440:
      if (!bWindEndsByState) break;
      // The path that ends by state records the sub steps after the ribbon stops, then waits for
      // both steppers and settles before the back-feed.
      RecordSubSteps(m_pass.ulPlaneCode);
      m_waitBound.Reset();
      return 450;
    case 450:
      if (!bWindEndsByState) break;
      if (SteppersStopped(s.lResult)) return 460;
      return m_waitBound.Overrun(0, kSteppersRestMs) ? FailWait(s, g_ulCurErrUpperJam62) : 450u;
    case 460:
      if (!bWindEndsByState) break;
      s.lResult = SeqWaitMs(kBackFeedSettleMs, m_ulMask);
      return 470;
    case 470:
      if (!bWindEndsByState) break;
      // The L plane is the last pass, so it goes to the sheet's end counts instead of a back-feed.
      return m_pass.ulPlaneCode == PLANE_L ? 610u : 490u;
    // The back-feed between passes.
    case 490:
      // Undoes the roll-end load clutch and pinch of steps 92 and 93.
      s.lResult = g_ClutchLoad.Off();
      return 495;
    case 495:
      s.lResult = MoveLoadPinch(kLoadPinchUp, m_ulMask);
      return 500;
    case 500:
      if (bSinglePass) {
        s.lResult = EndSheetCounts();
        return 620;
      }
      // The DSP job starts between passes, so the next pass's DSP step (62) finds it running.
      if (m_variant.bDspImageSteps) StartDspImageJob();
      s.lResult = SetStatusItem(SI_PRINTER_STATE, m_pass.ulDoneState, 1);
      return 501;
    case 501:
      if (m_variant.bMarkRibbonWind) s.lResult = MoveFeedPinch(kFeedPinchDown, m_ulMask);
      return 502;
    case 502:
      g_pCurSlitRibEncSrc->Stop();
      s.lResult = g_pDonorMng->SetRibbonPhase(RIBPH_TENSION, 2);
      return 503;
    case 503:
      s.lResult = g_EjectMotor.Start(1);
      return 504;
    case 504: {
      uint32_t ulFits = 0;
      s.lResult = BackFeedAfterPass(&ulFits, m_ulMask);
      RaiseTrackingPoint(CurrentLine() - g_ulEngPosRefA);
      // When the back-feed reports no fit, the paper must still be at the position sensor;
      // otherwise step 515 raises upper jam 68.
      return ulFits == 0 ? 510u : 600u;
    }
    case 510: {
      uint32_t ulAtSensor = 0;
      g_AdPosition.GetState(&ulAtSensor);
      return ulAtSensor == 1 ? 600u : 515u;
    }
    case 515:
      g_ErrorMng.SetError(g_ulCurErrUpperJam68);
      s.lResult = -1;
      return SEQ_STEP_ERROR;
    case 600:
      s.lResult = g_pDonorMng->StopRibbon(1, 1);
      // The only place the plane code advances, so colour passes run in plane-code order until the
      // L plane leaves through 610.
      ++m_pass.ulPlaneCode;
      return kStepPassStart;
    default:
      break;
  }
  bKnown = false;
  return 0;
}

// ---- steps 610, 620, 9900 and 9990 ----
uint32_t CPrintSheetRun::SheetEndStep(SeqStepState& s, bool& bKnown) {
  switch (s.ulStep) {
    case 610:
      // The single pass has already counted at step 500, so 610 is not its row.
      if (m_variant.ulPlaneKind == 1) break;
      s.lResult = EndSheetCounts();
      return 620;
    case 620:
      g_ulRibbonCheckPending &= ~UnitBit(m_ulUnit);
      *g_pCurSlackTakeUpCount = 0;
      return SEQ_STEP_END;
    // Stops every motor, fan and preheat this run may have started, then ends through
    // SEQ_STEP_END.
    case SEQ_STEP_ERROR:
      g_StpmtrMain.Stop();
      g_StpmtrSub.Stop();
      g_EjectMotor.Stop();
      g_pCurFanHead->Off();
      g_pCurFanSide->Off();
      g_PreheatL.Stop();
      g_PreheatR.Stop();
      return SEQ_STEP_END;
    case SEQ_STEP_END:
      g_ulPathChanged = 0;
      g_ulPreheatWaited = 0;
      // The only place that ends Run's loop. It also clears the path-changed and preheat flags for
      // the next sheet.
      m_bDone = true;
      return SEQ_STEP_END;
    default:
      break;
  }
  bKnown = false;
  return 0;
}

// ---- the sequences ----
int32_t ColorPrintSequence(uint32_t ulImageUnit, uint32_t ulMask) {
  // Each call builds a new run, so its members start over for every sheet. Globals such as
  // g_ulRepeatState and g_ulRibbonCheckPending persist between sheets.
  CPrintSheetRun run(g_ColorSheetVariant, ulImageUnit, ulMask);
  return run.Run();
}

// Same steps as ColorPrintSequence, but with the mark-sensor ribbon's variant.
int32_t ColorPrintSequenceMarkSen(uint32_t ulImageUnit, uint32_t ulMask) {
  CPrintSheetRun run(g_ColorSheetMarkSenVariant, ulImageUnit, ulMask);
  return run.Run();
}
