// The print-line control: the plane's preparation and start in the
// application task, and the segment table that the line interrupt steps.
#include "firmware/printengine/print_line.h"

#include "firmware/control/app_startup.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/line_steps.h"
#include "firmware/devices/machine_ports.h"
#include "firmware/devices/print_log.h"
#include "firmware/devices/ramps.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/hal/hw.h"
#include "firmware/mechanism/donor_mng.h"
#include "firmware/mechanism/ribbon_roll.h"
#include "firmware/mechanism/sensor_feeds.h"
#include "firmware/platform/fpga_regs.h"
#include "firmware/platform/head_drive.h"
#include "firmware/platform/us_timer.h"
#include "firmware/printengine/dsp_window.h"
#include "firmware/printengine/merged_layout.h"
#include "firmware/printengine/plane_lead_in.h"
#include "firmware/printengine/print_job_queue.h"
#include "firmware/printengine/print_mode.h"
#include "firmware/printengine/table_store.h"
#include "firmware/printengine/text_overlay.h"
#include "firmware/printengine/tone_curve.h"
#include "firmware/service/self_print.h"

// The one print line; constinit gives it its state before any code runs, through the GlobalBuild
// constructor, so the line interrupt never finds it unbuilt.
constinit CPrintLine g_PrintLine;
// Shared with the line interrupt; StopPrint zeroes it while interrupts are off.
constinit hal::IsrShared<uint32_t> g_ulLineIrqEnable;
// One flag per colour plane: StartPlane and StopPrint clear all three, and TakePlane then sets the
// flag of the plane starting.
constinit hal::IsrShared<uint16_t> g_usLineIrqFlags[3];
// Zeroed together only when plane Y starts, so they keep counting across the other planes of that
// sheet.
constinit hal::IsrShared<uint16_t> g_usLineIrqCounts[3];
// Unit L's log (g_ulCurrentUnit 0); B serves the other unit, and StartHeadLog takes one plane's
// row of either.
constinit HeadLineLog g_usHeadLineLogA;
constinit HeadLineLog g_usHeadLineLogB;

namespace {

// The print line's SDRAM areas, one after another, all clear of the print
// log and the tone curves.
constexpr PhysAddr kStagingEnd = DSP_TABLE_STAGING + DSP_TABLE_STAGING_BYTES;
// The blank row is sized in words of two bytes, so its end in bytes is the word count times 2, as
// FillBlankRow also writes it.
constexpr PhysAddr kBlankRowEnd = PRINT_BLANK_ROW + PRINT_BLANK_ROW_WORDS * 2;
// The four checks pin the order print log, level row, staging buffer, blank row, tone curves, each
// area ending no later than the next begins.
static_assert(PRINT_BLANK_LEVEL_ROW >= PRINT_LOG_AREA_END, "the level row lies past the print log");
static_assert(PRINT_BLANK_LEVEL_ROW + PRINT_BLANK_LEVEL_ROW_BYTES <= DSP_TABLE_STAGING, "the staging buffer follows");
static_assert(kStagingEnd <= PRINT_BLANK_ROW, "the blank row follows the staging buffer");
static_assert(kBlankRowEnd <= TONE_CURVE_RAM, "the tone curves follow the blank row");

// TABLE indexes past the three colour planes: GetTableIndex maps the overcoat to glossy or matte
// and SP to 5, and passes other plane codes through as their own index.
constexpr uint32_t kIndexGlossy = 3;
constexpr uint32_t kIndexMatte = 4;
constexpr uint32_t kIndexSp = 5;
// Passed to GetOrderedSlot in both look-ups, so PreparePlane and CurrentSlotIsMatte read the same
// slot.
constexpr uint32_t kSlotOfCurrentRow = 3;
// Planes below this code own an entry in the three-entry IRQ flag and count arrays.
constexpr uint32_t kColourPlanes = 3;

// TABLE values and tables by the plane's table index k.
constexpr uint32_t kHeadTableStride = 6;      // k, k + 6, k + 12: head-drive banks 1, 2, 3
// Drive parameter i of table index k is at k + 72 + 8 * i; for the matte index 4 that is 76, 84,
// 92, 100.
constexpr uint32_t kValueDriveParams = 72;    // k + 72, + 80, + 88, + 96
constexpr uint32_t kDriveParamStride = 8;
// The ramp pairs the print line loads from the TABLE, by table index.
struct RampPair {
  // A pair with kIndexGlossy is loaded from GetTableIndex(PLANE_OVERCOAT) instead, so a matte slot
  // loads index 4.
  uint32_t ulIndex;  // kIndexGlossy: the overcoat's own index
  CRampTable* pA;
  CRampTable* pB;
};
constexpr RampPair kRampPairs[] = {
    {0, &g_Ramp00, &g_Ramp05}, {1, &g_Ramp01, &g_Ramp06}, {2, &g_Ramp02, &g_Ramp07},
    {kIndexGlossy, &g_Ramp03, &g_Ramp08}, {kIndexSp, &g_Ramp04, &g_Ramp09},
};
// Ribbon type indexes printed from TABLE bank 1.
constexpr uint32_t kBank1TypeFirst = 2;
// Ribbon types 2 and 3 select bank 1; any other type selects bank 0.
constexpr uint32_t kBank1TypeLast = 3;

constexpr PhysAddr kWordDspAnswer = 0x8001387Eu;
constexpr PhysAddr kWordPlaneCode = 0x80013880u;

// False when there is no first active job or no slot, so glossy is the default.
bool CurrentSlotIsMatte() {
  PrintJobRecord* pJob = nullptr;
  if (g_PrintJobQueue.GetNthActiveJob(1, &pJob) != 0 || pJob == nullptr) return false;
  ImageSlot* pSlot = nullptr;
  if (g_PrintJobQueue.GetOrderedSlot(pJob, &pSlot, kSlotOfCurrentRow) != 0 || pSlot == nullptr) return false;
  return pSlot->usOvercoatKind == OVERCOAT_MATTE;
}

bool UnitL() { return g_ulCurrentUnit == 0; }

// The value starts at 0 and is returned as GetTableValue leaves it; its status is not looked at.
uint32_t Value(uint32_t ulIndex) {
  uint32_t ulValue = 0;
  GetTableValue(ulIndex, &ulValue);
  return ulValue;
}

// Clamps instead of wrapping: 70000 gives 65535.
uint16_t U16(uint32_t ul) { return static_cast<uint16_t>(ul > 0xFFFFu ? 0xFFFFu : ul); }

// The output line of source row r: the extra-line rows at both ends are
// printed twice.
uint32_t OutputLineOf(uint32_t r, uint32_t ulE1, uint32_t ulE2, uint32_t ulU) {
  // Each of the first E1 rows takes two output lines. With E1 2, E2 3, U 10: row 1 maps to 2.
  if (r < ulE1) return 2 * r;
  // Middle rows print once, shifted by the E1 extra lines: row 4 maps to 6, row 6 to 8.
  if (r + ulE2 < ulU) return r + ulE1;
  // The last E2 rows double again after 2*E1 leading and U-E1-E2 single lines: row 7 maps to 9,
  // row 9 to 13, so 15 lines in all.
  return 2 * (r - (ulU - ulE2)) + 2 * ulE1 + (ulU - ulE1 - ulE2);
}

// Writes in 256-byte blocks: the blank row all 0xFF bytes, the level row all zeros.
void FillBlankRow() {
  uint8_t aucBytes[256];
  for (uint8_t& uc : aucBytes) uc = 0xFF;
  for (uint32_t i = 0; i < PRINT_BLANK_ROW_WORDS * 2; i += sizeof aucBytes) {
    HwWriteBlock(PRINT_BLANK_ROW + i, aucBytes, sizeof aucBytes);
  }
  for (uint8_t& uc : aucBytes) uc = 0;
  for (uint32_t i = 0; i < PRINT_BLANK_LEVEL_ROW_BYTES; i += sizeof aucBytes) {
    HwWriteBlock(PRINT_BLANK_LEVEL_ROW + i, aucBytes, sizeof aucBytes);
  }
}

// The colour source of a plane: the blank fill-in side, which owns no
// buffer, reads the row of level 0.
PhysAddr ColourSourceOf(const ImageSlot& slot) {
  // Used only in TakePlane for non-overcoat planes; an owning fill-in side still reads its own
  // image.
  return slot.usFillIn == 1 && slot.ucOwnsBuffer == 0 ? PRINT_BLANK_LEVEL_ROW : slot.ulImageAddress;
}

// Y and SP, and any other code, share Y's pattern; the overcoat has none.
CSelfPrint* PatternOf(uint32_t ulPlaneCode) {
  switch (ulPlaneCode) {
    case PLANE_M: return g_pSelfPrintM;
    case PLANE_C: return g_pSelfPrintC;
    case PLANE_OVERCOAT: return nullptr;
    default: return g_pSelfPrintY;
  }
}

}  // namespace

// The segment table's starting shape; BuildSegments rewrites the gap, lead-in, print, plane-end
// and end entries for each plane.
const LineSegment CPrintLine::kDefaultSegments[LINE_SEGMENTS] = {
    {nullptr, 0, 1},
    {nullptr, 0, 1},
    {&CPrintLine::OnLeadLine, 0, 1},
    {&CPrintLine::OnLeadLine, 0, 1},
    {&CPrintLine::OnLeadLine, 0, 1},
    {&CPrintLine::OnLeadLine, 0, 1},
    {&CPrintLine::OnFirstLine, 2, 1},
    {&CPrintLine::OnPrintLine, 1, 0},
    {&CPrintLine::OnPlaneEnd, 1, 0},
    {&CPrintLine::OnSegmentEnd, 0, 0},
};

// Copies the defaults into the working table, marks no bank as loaded so the first PreparePlane
// loads every ramp pair, and leaves the line stopped.
CPrintLine::CPrintLine(GlobalBuild) {
  for (uint32_t i = 0; i < LINE_SEGMENTS; ++i) m_aSegments[i] = kDefaultSegments[i];
  m_pusTable5Source = g_ausDspConstTableA;
  m_pusTable6Source = g_ausDspConstTableB;
  m_ulLastTableBank = 0xFFFFFFFFu;
  StopPrint();
}

uint32_t CPrintLine::GetTableIndex(uint32_t ulPlaneCode) const {
  // The overcoat's index follows the current slot's overcoat kind: matte 4, else glossy 3.
  if (ulPlaneCode == PLANE_OVERCOAT) return CurrentSlotIsMatte() ? kIndexMatte : kIndexGlossy;
  if (ulPlaneCode == PLANE_SP) return kIndexSp;
  return ulPlaneCode;
}

// ---- preparation ----

int32_t CPrintLine::PreparePlane(uint32_t /*ulCurveParam*/, uint32_t ulReserved) {
  PrintJobRecord* pJob = nullptr;
  // Fails with -1 when there is no current job or ordered slot; m_plane.pSlot then keeps its last
  // value.
  if (g_PrintJobQueue.GetCurrentJob(&pJob) != 0 || pJob == nullptr) return -1;
  ImageSlot* pSlot = nullptr;
  if (g_PrintJobQueue.GetOrderedSlot(pJob, &pSlot, kSlotOfCurrentRow) != 0 || pSlot == nullptr) return -1;
  m_plane.pSlot = pSlot;
  m_ulReserved = ulReserved;

  const uint32_t ulType = UnitL() ? g_ulRibbonTypeIndexL : g_ulRibbonTypeIndexR;
  // Selects the bank every time, but reloads the ramp tables only when the bank differs from the
  // last one fully loaded.
  const uint32_t ulBank = ulType >= kBank1TypeFirst && ulType <= kBank1TypeLast ? 1u : 0u;
  SelectTableBank(ulBank);
  if (ulBank != m_ulLastTableBank) {
    for (const RampPair& pair : kRampPairs) {
      const uint32_t ulIndex = pair.ulIndex == kIndexGlossy ? GetTableIndex(PLANE_OVERCOAT) : pair.ulIndex;
      const int32_t lResult = LoadRampTablesFromTable(ulIndex, pair.pA, pair.pB, 0);
      if (lResult != 0) return lResult;
    }
    // Remembered once every pair is loaded: a failed load is tried again.
    m_ulLastTableBank = ulBank;
  }

  // The gradation base is built from the slot before the tone curve is composed, and the DSP
  // answer word is read only after both and the Y parameters.
  g_ToneCurve.BuildGradationBase(pSlot);
  WriteDspParams(PLANE_Y);
  g_ToneCurve.ComposeToneCurve(pSlot->ausToneCurve);
  m_usDspAnswer = HwRead16(kWordDspAnswer);
  FillBlankRow();
  m_ulBlankRow = PRINT_BLANK_ROW;
  return 0;
}

// ---- start ----

bool CPrintLine::TakePlane(uint32_t ulPlaneCode, uint32_t* pulTableIndex, uint32_t* pulLeadInLines) {
  // Needs m_pParams, which StartPlane sets just before calling this.
  const PrintSizeRecord& params = *m_pParams;
  ImageSlot* pSlot = m_plane.pSlot;
  const bool bOvercoat = ulPlaneCode == PLANE_OVERCOAT;
  m_ulPlaneCode = ulPlaneCode;
  // The SP plane runs the DSP as plane Y.
  m_usDspPlane = static_cast<uint16_t>(ulPlaneCode == PLANE_SP ? PLANE_Y : ulPlaneCode);
  if (ulPlaneCode < kColourPlanes) {
    if (ulPlaneCode == PLANE_Y) {
      // Plane Y starts a sheet's colour planes, so the counts restart there.
      for (hal::IsrShared<uint16_t>& count : g_usLineIrqCounts) count = 0;
    }
    g_usLineIrqFlags[ulPlaneCode] = 1;
  }
  if (bOvercoat) {
    // The overcoat prints its own width and length from the overcoat plane area, with the print
    // area as source and no margins.
    m_plane.usRowLength = U16(params.ulOvercoatWidth);
    m_plane.usLineCount = U16(params.ulOvercoatLength);
    m_plane.ulImageBase = PRINT_OVERCOAT_PLANE;
    m_plane.usSourceWidth = U16(params.ulPrintWidth);
    m_plane.usSourceHeight = U16(params.ulPrintLength);
    m_plane.usMargin1 = 0;
    m_plane.usMargin2 = 0;
  } else {
    m_plane.usRowLength = U16(params.ulSourceWidth);
    m_plane.usLineCount = U16(params.ulPrintLength);
    m_plane.ulImageBase = ColourSourceOf(*pSlot);
    m_plane.usSourceWidth = U16(params.ulSourceWidth);
    m_plane.usSourceHeight = U16(params.ulSourceHeight);
    m_plane.usMargin1 = U16(params.ulMargin1);
    m_plane.usMargin2 = U16(params.ulMargin2);
  }
  *pulLeadInLines = PlaneLeadInLines(ulPlaneCode, *g_pCurPrintSize, pSlot->usFillIn == 1);
  // Only internal slots print a pattern; it is reset so each plane starts it from the beginning.
  m_pPattern = pSlot->usInternal == 1 ? PatternOf(ulPlaneCode) : nullptr;
  if (m_pPattern != nullptr) m_pPattern->Reset();
  // In multi-up mode SetupSubImages draws each job's text instead, at its own offset.
  if (bOvercoat && g_ucRibbonControlType != 0 && g_ulPrintMode != PRINT_MODE_MULTI_UP) {
    g_TextOverlay.DrawItems(pSlot, PRINT_OVERCOAT_PLANE);
  }

  const uint32_t k = GetTableIndex(ulPlaneCode);
  *pulTableIndex = k;
  // Head-drive banks 1 to 3 take the tables at k, k+6 and k+12: for SP, 5, 11 and 17.
  for (uint32_t i = 0; i < 3; ++i) GetTableAddress(k + i * kHeadTableStride, &m_aulHeadTables[i]);
  g_HeadDrive.LoadBank1Table(m_aulHeadTables[0]);
  g_HeadDrive.LoadBank2Table(m_aulHeadTables[1]);
  g_HeadDrive.LoadBank3Table(m_aulHeadTables[2]);
  // The line period is TABLE value k, truncated to 16 bits.
  m_usLinePeriod = static_cast<uint16_t>(Value(k));
  HwWrite16(kWordPlaneCode, static_cast<uint16_t>(ulPlaneCode));
  return true;
}

void CPrintLine::SetLineMapping(const PrintSizeRecord& size, uint32_t ulPlaneCode) {
  const uint32_t ulE1 = size.aulExtraLines[0];
  const uint32_t ulE2 = size.aulExtraLines[1];
  const uint32_t ulU = ulPlaneCode == PLANE_OVERCOAT ? size.ulOvercoatLength : size.ulPrintLength;
  // The doubled rows add E1+E2 lines: a count of 10 with E1 2 and E2 3 becomes 15.
  m_plane.usLineCount = U16(m_plane.usLineCount + ulE1 + ulE2);
  const uint32_t ulFirst = m_plane.usMargin2;
  m_usFirstImageLine = U16(OutputLineOf(ulFirst, ulE1, ulE2, ulU));
  // First and last image lines are the margin-2 row and the row one source height further, mapped
  // as OutputLineOf maps them.
  m_usLastImageLine = U16(OutputLineOf(ulFirst + m_plane.usSourceHeight, ulE1, ulE2, ulU));
  m_usZoneAStart = 0;
  m_usZoneAEnd = U16(2 * ulE1);
  // Zone B covers the last 2*E2 lines (9 to 15 in the example); the check keeps a short plane from
  // wrapping below 0.
  m_usZoneBStart = U16(m_plane.usLineCount > 2 * ulE2 ? m_plane.usLineCount - 2 * ulE2 : 0);
  m_usZoneBEnd = m_plane.usLineCount;
  m_usZoneACount = 0;
  m_usZoneBCount = 0;
}

void CPrintLine::SetupSubImages(uint32_t ulPlaneCode) {
  m_ulSubImageCount = 0;
  // Outside multi-up, or with no layout for the selector, no sub-images are set up.
  if (g_ulPrintMode != PRINT_MODE_MULTI_UP) return;
  const MergedLayout* pLayout = MergedLayoutOf(g_MergedJobRecord.usMergeSelector);
  if (pLayout == nullptr) return;
  // The sheet's slot of the plane, and the same slot of each job.
  const auto merged = SlotsOf(&g_MergedJobRecord);
  uint32_t ulSlotIndex = 0;
  for (uint32_t i = 0; i < merged.size(); ++i) {
    // The last match wins; with no match index 0 is used.
    if (merged[i] == m_plane.pSlot) ulSlotIndex = i;
  }
  PhysAddr ulOverlay = PRINT_OVERCOAT_PLANE;
  for (uint32_t i = 0; i < pLayout->ulImages; ++i) {
    PrintJobRecord* pJob = nullptr;
    if (g_PrintJobQueue.GetNthActiveJob(pLayout->aulJob[i], &pJob) != 0 || pJob == nullptr) continue;
    ImageSlot* pSlot = SlotsOf(pJob)[ulSlotIndex];
    const PrintSizeRecord* pSize = pJob->pPrintSize;
    if (ulPlaneCode == PLANE_OVERCOAT) {
      g_TextOverlay.DrawItems(pSlot, ulOverlay);
      // Each job's text goes into the overcoat plane one print area (width times length) after the
      // previous job's; a job without a size does not advance it.
      if (pSize != nullptr) ulOverlay += pSize->ulPrintWidth * pSize->ulPrintLength;
      continue;
    }
    // A slot without its own buffer prints the blank row.
    m_aulSubImageBase[m_ulSubImageCount] = pSlot->ucOwnsBuffer != 0 ? pSlot->ulImageAddress : m_ulBlankRow;
    m_aulSubImageRows[m_ulSubImageCount] = pSize != nullptr ? pSize->ulPrintLength : 0;
    ++m_ulSubImageCount;
  }
}

int32_t CPrintLine::SendPlaneTables(uint32_t ulPlaneCode) {
  SetOvercoatLevels(ulPlaneCode);
  SetPulseDivision(ulPlaneCode);
  int32_t (CPrintLine::*const apfnTables[])(uint32_t) = {
      &CPrintLine::SendTable1, &CPrintLine::SendTable3, &CPrintLine::SendTable7, &CPrintLine::WriteDspParams,
      &CPrintLine::SendTable4,
  };
  // The tables go out in this fixed order; the first failure returns at once and the later tables,
  // 5 to 9, are not sent.
  for (auto pfn : apfnTables) {
    const int32_t lResult = (this->*pfn)(ulPlaneCode);
    if (lResult != 0) return lResult;
  }
  int32_t lResult = SendTables5And6();
  if (lResult != 0) return lResult;
  lResult = SendTable8(ulPlaneCode);
  if (lResult != 0) return lResult;
  return SendTable9(ulPlaneCode);
}

void CPrintLine::LoadHeadDrive(uint32_t ulTableIndex) {
  uint16_t ausParams[HD_PARAM_COUNT] = {};
  for (uint32_t i = 0; i < HD_PARAM_COUNT; ++i) {
    // HD_PARAM_COUNT values from k+72 in steps of 8, each truncated to 16 bits.
    ausParams[i] = static_cast<uint16_t>(Value(ulTableIndex + kValueDriveParams + i * kDriveParamStride));
  }
  g_HeadDrive.SetDriveParams(ausParams);
}

void CPrintLine::BuildSegments(uint32_t ulLeadInLines) {
  const uint32_t ulLineSteps = LinesToSteps(1);
  const uint32_t ulGapSteps = ulLineSteps + 1;
  // Each gap segment runs one line's steps plus one.
  for (uint32_t i = LINE_SEG_GAP; i < LINE_SEG_FIRST; ++i) m_aSegments[i].ulSteps = ulGapSteps;
  const uint32_t ulGaps = (LINE_SEG_FIRST - LINE_SEG_GAP) * ulGapSteps;
  const uint32_t ulLeadIn = LinesToSteps(ulLeadInLines);
  // A lead-in shorter than the gaps would leave the first segment wrapped
  // round: it keeps the three steps the first-row prefetch needs.
  constexpr uint32_t kLeadInMin = 3;
  // The gaps come out of the lead-in: gaps of 20 steps and a lead-in of 30 leave 10; a lead-in of
  // 22, not above 23, leaves 3.
  m_aSegments[LINE_SEG_LEAD_IN].ulSteps = ulLeadIn > ulGaps + kLeadInMin ? ulLeadIn - ulGaps : kLeadInMin;
  m_aSegments[LINE_SEG_LEAD_IN].ulRepetitions = 1;
  // One fewer than the line count; a count of 0 gives 0 rather than wrapping.
  m_aSegments[LINE_SEG_PRINT].ulRepetitions = m_plane.usLineCount > 0 ? m_plane.usLineCount - 1u : 0u;
  m_aSegments[LINE_SEG_PLANE_END] = {&CPrintLine::OnPlaneEnd, 1, ulLineSteps + 4};
  m_aSegments[LINE_SEG_END] = {&CPrintLine::OnSegmentEnd, 0, 0};
  // The interrupt starts at the lead-in segment with one repetition of its full steps.
  m_ulSegmentIndex = LINE_SEG_LEAD_IN;
  m_ulRepetitionsLeft = 1;
  m_ulStepsLeft = m_aSegments[LINE_SEG_LEAD_IN].ulSteps;
}

void CPrintLine::StartLineTimer() {
  g_FpgaMain.Write(FPGA_LINE_MODE, 1);
  g_FpgaMain.SetLinePeriodUs(m_usLinePeriod);
  // Both line banks are filled with 0 and toggled before driving buffer 1, so the first lines
  // drive nothing but zeros.
  g_HeadDrive.SetBufferToDrive(0);
  g_HeadDrive.FillLineBuffer(0);
  g_HeadDrive.ToggleLineBank();
  g_HeadDrive.FillLineBuffer(0);
  g_HeadDrive.ToggleLineBank();
  g_HeadDrive.SetBufferToDrive(1);
  g_pCurPortHeadPower->Clear();
  g_FpgaMain.SetLineTrigger(0);
  m_usFirstTriggerDone = 0;
  // The per-plane call counters restart with the timer.
  for (hal::IsrShared<uint16_t>& count : m_ausCalls) count = 0;
}

void CPrintLine::StartHeadLog(uint32_t ulPlaneCode) {
  HeadLineLog& log = UnitL() ? g_usHeadLineLogA : g_usHeadLineLogB;
  m_pLog = log[ulPlaneCode % HEAD_LINE_LOG_PLANES];
  for (uint32_t i = 0; i < HEAD_LINE_LOG_ENTRIES; ++i) m_pLog[i] = 0;
  m_ulLogIndex = 0;
  uint32_t ulDots = 0;
  g_FpgaMain.GetHeadDots(&ulDots);
  // Dots minus overcoat width plus twice both settings: 1280 dots, width 1200 and settings 5 and
  // -3 give 84.
  const int32_t lOffset = static_cast<int32_t>(ulDots) - static_cast<int32_t>(m_plane.usOvercoatWidth) +
                          2 * SettingValue(g_ParamHeadLogOffset) + 2 * SettingValue(g_ParamSideAL);
  // A word of the line buffer, whatever the settings say.
  constexpr int32_t kLastWord = 2 * (static_cast<int32_t>(HD_LINE_WORDS) - 1);
  // Clamped into the line buffer and forced even, so the offset always lands on a whole word.
  m_ulLogOffset = static_cast<uint32_t>(lOffset < 0 ? 0 : lOffset > kLastWord ? kLastWord : lOffset) & ~1u;
}

int32_t CPrintLine::StartPlane(uint32_t ulPlaneCode) {
  // A null slot means PreparePlane has not succeeded; codes above SP are rejected.
  if (m_plane.pSlot == nullptr || ulPlaneCode > PLANE_SP) return -1;
  m_ausCalls[LINE_CALLS_PRINT] = 0;
  m_usLineCounter = 0;
  m_usSourceRow = 0;
  // The DSP control word stays 0 until every table is sent, so a failed table send leaves the DSP
  // out of print mode.
  HwWrite16(DSP_CONTROL_WORD, 0);
  // Multi-up prints from the merged record's size, otherwise from the slot's own parameters.
  m_pParams = g_ulPrintMode == PRINT_MODE_MULTI_UP ? g_MergedJobRecord.pPrintSize : m_plane.pSlot->pParams;
  if (m_pParams == nullptr) return -1;
  m_plane.usOvercoatWidth = U16(m_pParams->ulOvercoatWidth);
  for (hal::IsrShared<uint16_t>& flag : g_usLineIrqFlags) flag = 0;

  uint32_t ulTableIndex = 0;
  uint32_t ulLeadInLines = 0;
  TakePlane(ulPlaneCode, &ulTableIndex, &ulLeadInLines);
  // Must follow TakePlane: it adds the extra lines to the count TakePlane set, and BuildSegments
  // later reads the result.
  SetLineMapping(*g_pCurPrintSize, ulPlaneCode);
  SetupSubImages(ulPlaneCode);
  const int32_t lResult = SendPlaneTables(ulPlaneCode);
  if (lResult != 0) return lResult;

  LoadHeadDrive(ulTableIndex);
  // Only the mode bits change; the other control bits keep their value.
  HwWrite16(DSP_CONTROL_WORD, static_cast<uint16_t>((HwRead16(DSP_CONTROL_WORD) & ~DSP_MODE_MASK) | DSP_MODE_PRINT));
  m_ulLateExchanges = 0;
  m_ulDspGivenUp = 0;
  BuildSegments(ulLeadInLines);
  StartLineTimer();
  StartHeadLog(ulPlaneCode);
  return 0;
}

// ---- stop ----

int32_t CPrintLine::StopPrint() {
  // Interrupts stay off while the enable, step count, DSP bits and trigger change, so the line
  // interrupt never sees a half-stopped line.
  const uint32_t ulSaved = SaveIrqAndDisable();
  g_ulLineIrqEnable = 0;
  m_ulStepsLeft = 0;
  HwWrite16(DSP_CONTROL_WORD,
            static_cast<uint16_t>(HwRead16(DSP_CONTROL_WORD) & ~(DSP_RUN_BIT | DSP_MODE_MASK)));
  g_FpgaMain.SetLineTrigger(0);
  RestoreIrq(ulSaved);
  // Both units' head-power ports are set, whichever unit was printing; always returns 0.
  g_PortHeadPowerL.Set();
  g_PortHeadPowerR.Set();
  for (hal::IsrShared<uint16_t>& flag : g_usLineIrqFlags) flag = 0;
  return 0;
}

void CPrintLine::ReportLateExchange() {
  // Read and cleared under the lock so a late exchange the interrupt counts meanwhile is not lost;
  // the error is raised outside it.
  const uint32_t ulSaved = SaveIrqAndDisable();
  const uint32_t ulLate = m_ulLateExchanges;
  m_ulLateExchanges = 0;
  RestoreIrq(ulSaved);
  if (ulLate != 0) g_ErrorMng.SetError(erridx::kDspTableTimeout);
}

int32_t CPrintLine::EndPlane() {
  // Reports late exchanges before the stop.
  ReportLateExchange();
  return StopPrint();
}

void CPrintLine::SetSegmentPosition(uint32_t ulIndex, uint32_t ulStepsLeft, uint32_t ulRepetitionsLeft) {
  const uint32_t ulSaved = SaveIrqAndDisable();
  // The index wraps modulo LINE_SEGMENTS; all three fields change under one lock so the interrupt
  // sees them together.
  m_ulSegmentIndex = ulIndex % LINE_SEGMENTS;
  m_ulRepetitionsLeft = ulRepetitionsLeft;
  m_ulStepsLeft = ulStepsLeft;
  RestoreIrq(ulSaved);
}
