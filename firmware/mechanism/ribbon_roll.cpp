/*
 * Keeps twelve ribbon-roll models, one per ribbon type and print unit, and estimates each loaded
 * roll's state by modelling the ribbon as layers of one thickness wound on a core. The constructor
 * derives that thickness from the type's full supply diameter and ribbon length. EstimateDiameters
 * then seeds the diameters and lengths from encoder counts per print. ConsumePrint moves one
 * print's length from supply to take-up and calls RecalcDiameters, which turns both lengths back
 * into diameters and counts per print. Four row tables map each unit's type index to a model for
 * the current ribbon control type.
 */
#include "firmware/mechanism/ribbon_roll.h"

#include <cmath>

#include "firmware/control/app_startup.h"
#include "firmware/devices/settings.h"
#include "firmware/hal/global.h"
#include "firmware/mechanism/donor_mng_color.h"
#include "firmware/platform/saturate.h"

// Until ConstructRibbonRolls runs, every model is default-built with a null type pointer, so no
// method that reads the type may be called before it.
constinit RibbonRollModels g_RibbonRolls;
// Index into the unit's row; CurrentRibbonRollOf yields null when it is 5 or more, or when it
// lands on an end marker.
uint32_t g_ulRibbonTypeIndexL;
uint32_t g_ulRibbonTypeIndexR;

// The end marker is spelt out as a cast of the all-ones word: a constant the
// compiler lays down as static data, so the rows need no initialiser run.
CRibbonRoll* const g_apRibbonRollMarkL[RIBBON_ROLL_ROW] = {
    &g_RibbonRolls.mark8x10L, &g_RibbonRolls.mark8x12L, reinterpret_cast<CRibbonRoll*>(RIBBON_ROLL_END_WORD),
    reinterpret_cast<CRibbonRoll*>(RIBBON_ROLL_END_WORD), reinterpret_cast<CRibbonRoll*>(RIBBON_ROLL_END_WORD)};
CRibbonRoll* const g_apRibbonRollMarkR[RIBBON_ROLL_ROW] = {
    &g_RibbonRolls.mark8x10R, &g_RibbonRolls.mark8x12R, reinterpret_cast<CRibbonRoll*>(RIBBON_ROLL_END_WORD),
    reinterpret_cast<CRibbonRoll*>(RIBBON_ROLL_END_WORD), reinterpret_cast<CRibbonRoll*>(RIBBON_ROLL_END_WORD)};
// Colour rows hold four models and mark rows two; the remaining slots are end markers that
// IsRibbonRollModel rejects.
CRibbonRoll* const g_apRibbonRollColorL[RIBBON_ROLL_ROW] = {
    &g_RibbonRolls.color8x10K1L, &g_RibbonRolls.color8x12K1L, &g_RibbonRolls.color8x10K2L,
    &g_RibbonRolls.color8x12K2L, reinterpret_cast<CRibbonRoll*>(RIBBON_ROLL_END_WORD)};
CRibbonRoll* const g_apRibbonRollColorR[RIBBON_ROLL_ROW] = {
    &g_RibbonRolls.color8x10K1R, &g_RibbonRolls.color8x12K1R, &g_RibbonRolls.color8x10K2R,
    &g_RibbonRolls.color8x12K2R, reinterpret_cast<CRibbonRoll*>(RIBBON_ROLL_END_WORD)};

namespace {

// Encoder counts per spool turn: the supply's 72 slots through its gear of
// 6.903, the take-up's 12 slots through 75.111; the integer rates are their
// truncated values.
constexpr double kSupplyCountsPerTurn = 72.0 * 6.903;
// 72 × 6.903 = 497.016 and 12 × 75.111 = 901.332, hence the integer rates 497 and 901 used by
// RecalcDiameters.
constexpr double kTakeUpCountsPerTurn = 12.0 * 75.111;
constexpr uint32_t kSupplyCountsPerTurnInt = 497;
constexpr uint32_t kTakeUpCountsPerTurnInt = 901;
// Paper length of one main-stepper line (mm), and the gear factors that
// turn the paper travel of one spool turn into its circumference.
constexpr double kMmPerLine = 0.08466666666666667;
constexpr double kSupplyGear = 6.903;
constexpr double kTakeUpGear = 2.1460285714285714;
// The near-end limit of the overcoat's stop length.
constexpr uint32_t kNearEndPercent = 10;

// Decides which panel index SetPanelIndex and GetPanelIndex use, by comparing the global donor
// manager with the two colour-sensor managers.
bool ColorManagerCurrent() {
  return g_pDonorMng == &g_DonorMngColorSenL || g_pDonorMng == &g_DonorMngColorSenR;
}

// a / b for unsigned words, in 64 bits so the product never wraps; 0 for
// b = 0.
uint32_t MulDiv(uint32_t ulA, uint32_t ulB, uint32_t ulDivisor) {
  if (ulDivisor == 0) return 0;
  const uint64_t ullQuotient = static_cast<uint64_t>(ulA) * ulB / ulDivisor;
  // Quotients above 32 bits saturate to all-ones rather than wrap.
  return ullQuotient > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ullQuotient);
}

}  // namespace

// Stop lines are copied into the model so that UpdateRemainPercent and ReduceOvercoatStop change
// this roll only. For a full diameter of 65.0, the empty take-up limit is 32.25 and the full
// supply threshold is 61.0.
CRibbonRoll::CRibbonRoll(RibbonType eType) : m_pType(&g_aRibbonTypes[eType]) {
  const RibbonTypeConstants& t = *m_pType;
  for (uint32_t i = 0; i < RIBBON_PANELS; ++i) m_aulPanelStopLines[i] = t.aulPanelStopLines[i];
  m_dFullSupplyDiameter = t.dFullSupplyDiameter;
  m_dTakeUpDiameter = t.dTakeUpDiameter;
  m_dTakeUpEmptyDiameter = RIBBON_CORE_DIAMETER + 0.5;
  m_dSupplyFullThreshold = t.dFullSupplyDiameter - 4.0;
  CalcThickness();
}

int32_t CRibbonRoll::CalcThickness() {
  const double dFull = m_dFullSupplyDiameter;
  const double dCore = RIBBON_CORE_DIAMETER;
  const uint32_t ulRibbon = m_pType->ulMmPerPrint * m_pType->ulPrintsPerRoll;
  // Type 0 gives 1485 × 301 = 446985 mm of ribbon and (65² − 31.75²) / (4 (446985 / π − 16.625)),
  // about 0.00565 mm per layer.
  m_dThickness = DivideOrZero(dFull * dFull - dCore * dCore,
                              4.0 * (static_cast<double>(ulRibbon) / RIBBON_PI - (dFull - dCore) / 2.0));
  return 0;
}

int32_t CRibbonRoll::SetFullDiameter(double dDiameter) {
  m_dFullSupplyDiameter = dDiameter;
  return 0;
}

int32_t CRibbonRoll::EstimateDiameters(uint32_t ulTakeUpCounts, uint32_t ulSupplyCounts) {
  // Resets the full diameter to the type's value, so that a diameter measured on an earlier fresh
  // roll does not skew this estimate; IsNewRoll then reads the diameters just set.
  m_dFullSupplyDiameter = m_pType->dFullSupplyDiameter;
  CalcThickness();
  DiameterFromCount(ulTakeUpCounts, RIBBON_SIDE_TAKE_UP);
  DiameterFromCount(ulSupplyCounts, RIBBON_SIDE_SUPPLY);
  uint32_t ulNew = 0;
  IsNewRoll(&ulNew);
  if (ulNew == 1) {
    m_dFullSupplyDiameter = m_dSupplyDiameter;
    CalcThickness();
    DiameterFromCount(ulTakeUpCounts, RIBBON_SIDE_TAKE_UP);
    DiameterFromCount(ulSupplyCounts, RIBBON_SIDE_SUPPLY);
  }
  return 0;
}

int32_t CRibbonRoll::DiameterFromCount(uint32_t ulCounts, uint32_t ulSide) {
  const double dPerTurn = ulSide == RIBBON_SIDE_SUPPLY ? kSupplyCountsPerTurn : kTakeUpCountsPerTurn;
  // Circumference = mm per print × counts per turn / counts per print; e.g. supply 3000 counts on
  // type 0 gives 497.016 × 1485 / 3000 / π ≈ 78.3 mm.
  const double dDiameter = ulCounts == 0 ? 4294967295.0
                                         : dPerTurn * static_cast<double>(m_pType->ulMmPerPrint) /
                                               static_cast<double>(ulCounts) / RIBBON_PI;
  SetSideDiameter(ulSide, dDiameter);
  const double dTurns = DivideOrZero((dDiameter - RIBBON_CORE_DIAMETER) / 2.0, m_dThickness);
  // Length of dTurns layers laid on the core, each layer's circumference growing by 2π times the
  // thickness.
  const double dLength = ((dTurns + 1.0) * m_dThickness + RIBBON_CORE_DIAMETER) * dTurns * RIBBON_PI;
  SetSideLength(ulSide, SaturateToU32(dLength));
  return 0;
}

int32_t CRibbonRoll::IsNewRoll(uint32_t* pulResult) const {
  *pulResult = m_dTakeUpDiameter <= m_dTakeUpEmptyDiameter && m_dSupplyDiameter >= m_dSupplyFullThreshold ? 1 : 0;
  return 0;
}

int32_t CRibbonRoll::ConsumePrint() {
  const uint32_t ulPrint = m_pType->ulMmPerPrint;
  m_ulSupplyLength = m_ulSupplyLength > ulPrint ? m_ulSupplyLength - ulPrint : 0;
  // Supply length floors at 0 and take-up length saturates at all-ones, so neither wraps.
  m_ulTakeUpLength = m_ulTakeUpLength > 0xFFFFFFFFu - ulPrint ? 0xFFFFFFFFu : m_ulTakeUpLength + ulPrint;
  return RecalcDiameters();
}

int32_t CRibbonRoll::RecalcDiameters() {
  struct Side {
    uint32_t ulSide;
    uint32_t ulLength;
    uint32_t ulCountsPerTurn;
  };
  const Side aSides[] = {{RIBBON_SIDE_TAKE_UP, m_ulTakeUpLength, kTakeUpCountsPerTurnInt},
                         {RIBBON_SIDE_SUPPLY, m_ulSupplyLength, kSupplyCountsPerTurnInt}};
  for (const Side& s : aSides) {
    const double dLayer = m_dThickness + RIBBON_CORE_DIAMETER;
    // Solves the DiameterFromCount length formula for the layer count: t·N² + (t + core)·N − L/π =
    // 0, taking the positive root.
    const double dRoot = std::sqrt(dLayer * dLayer + 4.0 * m_dThickness * static_cast<double>(s.ulLength) / RIBBON_PI);
    const double dTurns = DivideOrZero((dRoot - dLayer) / 2.0, m_dThickness);
    const double dDiameter = RIBBON_CORE_DIAMETER + 2.0 * dTurns * m_dThickness;
    SetSideDiameter(s.ulSide, dDiameter);
    // Circumference in hundredths of mm, which the factor 100 below cancels: 78.31 mm gives 24601,
    // and 497 × 1485 × 100 / 24601 = 3000 counts.
    const uint32_t ulCircumference = SaturateToU32(dDiameter * 314.159);
    const uint32_t ulCounts = MulDiv(s.ulCountsPerTurn * m_pType->ulMmPerPrint, 100, ulCircumference);
    if (s.ulSide == RIBBON_SIDE_SUPPLY) {
      m_ulSupplyCountsPerPrint = ulCounts;
    } else {
      m_ulTakeUpCountsPerPrint = ulCounts;
    }
  }
  return 0;
}

int32_t CRibbonRoll::UpdateRemainPercent() {
  uint32_t ulPercent = 0;
  if (m_ulSupplyLength != 0) {
    const double dPrints = DivideOrZero(static_cast<double>(m_ulSupplyLength), m_pType->ulMmPerPrint);
    // Colour type 2 with 18331 mm left: 18331 / 1218 ≈ 15.05 prints, / 301 ≈ 5 %. Supply beyond
    // the rated length caps at 100.
    ulPercent = SaturateToU32(DivideOrZero(dPrints, m_pType->ulPrintsPerRoll) * 100.0);
    if (ulPercent > 100) ulPercent = 100;
  }
  m_ulRemainPercent = ulPercent;
  // The last panel is the overcoat; this overwrites any earlier ReduceOvercoatStop, so the
  // reduction must follow this call.
  m_aulPanelStopLines[RIBBON_PANELS - 1] =
      ulPercent < kNearEndPercent ? m_pType->ulOvercoatStopNearEnd : m_pType->ulOvercoatStopNormal;
  return 0;
}

int32_t CRibbonRoll::ReduceOvercoatStop() {
  uint32_t& ulStop = m_aulPanelStopLines[RIBBON_PANELS - 1];
  const uint32_t ulReduction = m_pType->ulOvercoatStopReduction;
  // The colour types go from 237 to 178; the mark types' reduction of 0 leaves the stop unchanged.
  ulStop = ulStop > ulReduction ? ulStop - ulReduction : 0;
  return 0;
}

int32_t CRibbonRoll::GetRemainPercent(uint32_t* pulPercent) const {
  *pulPercent = m_ulRemainPercent;
  return 0;
}

int32_t CRibbonRoll::MeasureDiameter(uint32_t ulSide, uint32_t ulSteps) {
  // The setting holds steps per line × 1000; steps divided by it give lines, then mm of paper. A
  // setting of 0 yields a diameter of 0.
  const double dStepsPerLine = static_cast<double>(SettingValue(g_ParamStpLx1000)) / 1000.0;
  const double dMm = DivideOrZero(static_cast<double>(ulSteps), dStepsPerLine) * kMmPerLine;
  SetSideDiameter(ulSide, dMm * (ulSide == RIBBON_SIDE_SUPPLY ? kSupplyGear : kTakeUpGear) / RIBBON_PI);
  return 0;
}

int32_t CRibbonRoll::GetDiameter(uint32_t ulSide, uint32_t* pulDiameter) const {
  *pulDiameter = SaturateToU32(ulSide == RIBBON_SIDE_SUPPLY ? m_dSupplyDiameter : m_dTakeUpDiameter);
  return 0;
}

int32_t CRibbonRoll::SetCountScale0(uint32_t ulCounts) {
  m_ulSupplyCountsPerPrint = ulCounts;
  return 0;
}

int32_t CRibbonRoll::SetCountScale1(uint32_t ulCounts) {
  m_ulTakeUpCountsPerPrint = ulCounts;
  return 0;
}

int32_t CRibbonRoll::GetCountScale0(uint32_t* pulCounts) const {
  *pulCounts = m_ulSupplyCountsPerPrint;
  return 0;
}

int32_t CRibbonRoll::GetCountScale1(uint32_t* pulCounts) const {
  *pulCounts = m_ulTakeUpCountsPerPrint;
  return 0;
}

int32_t CRibbonRoll::LengthToCount(uint32_t ulSide, uint32_t ulLines, uint32_t* pulCounts) const {
  *pulCounts = MulDiv(SideCounts(ulSide), ulLines, m_pType->ulLinesPerPrint);
  return 0;
}

int32_t CRibbonRoll::CountToLength(uint32_t ulSide, uint32_t ulCounts, uint32_t* pulLines) const {
  *pulLines = MulDiv(m_pType->ulLinesPerPrint, ulCounts, SideCounts(ulSide));
  return 0;
}

int32_t CRibbonRoll::SetPanelIndex(uint32_t ulIndex) {
  // The choice follows the current global manager, so a value set under one manager is not read
  // back under the other.
  if (ColorManagerCurrent()) {
    m_ulColorStepIndex = ulIndex;
  } else {
    m_ulMarkPanelIndex = ulIndex;
  }
  return 0;
}

int32_t CRibbonRoll::GetPanelIndex(uint32_t* pulIndex) const {
  *pulIndex = ColorManagerCurrent() ? m_ulColorStepIndex : m_ulMarkPanelIndex;
  return 0;
}

int32_t CRibbonRoll::UseForwardColorTable() {
  m_pColorTable = m_pType->pForwardColors;
  return 0;
}

int32_t CRibbonRoll::UseReverseColorTable() {
  m_pColorTable = m_pType->pReverseColors;
  return 0;
}

int32_t CRibbonRoll::AdvanceColorStep() {
  const bool bReverse = m_pColorTable != nullptr && m_pColorTable == m_pType->pReverseColors;
  // Adding 3 modulo 4 steps back without unsigned wrap (0 → 3). A null table counts as forward.
  m_ulColorStepIndex = (m_ulColorStepIndex + (bReverse ? RIBBON_PANELS - 1 : 1)) % RIBBON_PANELS;
  return 0;
}

int32_t CRibbonRoll::ColorCodeToPanel(uint32_t ulCode, uint32_t* pulPanel) const {
  // Always searches the forward table, whatever table is in use; the mark types have none and
  // return -1.
  const RibbonColorStep* pSteps = m_pType->pForwardColors;
  if (pSteps == nullptr) return -1;
  for (uint32_t i = 0; i < RIBBON_PANELS; ++i) {
    if (pSteps[i].ulCode == ulCode) {
      *pulPanel = i;
      return 0;
    }
  }
  return -1;
}

const RibbonColorStep* CRibbonRoll::CurrentColorStep() const {
  // With no table chosen yet, the forward table is used, and the index is taken modulo 4 so it
  // stays inside the table.
  const RibbonColorStep* pTable = m_pColorTable != nullptr ? m_pColorTable : m_pType->pForwardColors;
  return pTable == nullptr ? nullptr : &pTable[m_ulColorStepIndex % RIBBON_PANELS];
}

int32_t CRibbonRoll::SetLengths(uint32_t ulSupply, uint32_t ulTakeUp) {
  // Diameters and counts per print are left as they were; RecalcDiameters brings them in line with
  // these lengths.
  m_ulSupplyLength = ulSupply;
  m_ulTakeUpLength = ulTakeUp;
  return 0;
}

void CRibbonRoll::SetSideDiameter(uint32_t ulSide, double dDiameter) {
  if (ulSide == RIBBON_SIDE_SUPPLY) {
    m_dSupplyDiameter = dDiameter;
  } else {
    m_dTakeUpDiameter = dDiameter;
  }
}

void CRibbonRoll::SetSideLength(uint32_t ulSide, uint32_t ulLength) {
  if (ulSide == RIBBON_SIDE_SUPPLY) {
    m_ulSupplyLength = ulLength;
  } else {
    m_ulTakeUpLength = ulLength;
  }
}

// ---- the twelve models -----------------------------------------------------------------------

namespace {

// Same order as ConstructRibbonRolls and the RibbonRollModels fields.
constexpr CRibbonRoll* const kapModels[RIBBON_ROLL_MODELS] = {
    &g_RibbonRolls.mark8x10L,    &g_RibbonRolls.mark8x10R,    &g_RibbonRolls.mark8x12L,
    &g_RibbonRolls.mark8x12R,    &g_RibbonRolls.color8x10K1L, &g_RibbonRolls.color8x10K1R,
    &g_RibbonRolls.color8x12K1L, &g_RibbonRolls.color8x12K1R, &g_RibbonRolls.color8x10K2L,
    &g_RibbonRolls.color8x10K2R, &g_RibbonRolls.color8x12K2L, &g_RibbonRolls.color8x12K2R};

}  // namespace

void ConstructRibbonRolls() {
  RibbonRollModels& m = g_RibbonRolls;
  // Each model gets its type's constructor, which fills the stop lines and computes the thickness.
  hal::ConstructGlobal(m.mark8x10L, kGlobalBuild);
  hal::ConstructGlobal(m.mark8x10R, kGlobalBuild);
  hal::ConstructGlobal(m.mark8x12L, kGlobalBuild);
  hal::ConstructGlobal(m.mark8x12R, kGlobalBuild);
  hal::ConstructGlobal(m.color8x10K1L, kGlobalBuild);
  hal::ConstructGlobal(m.color8x10K1R, kGlobalBuild);
  hal::ConstructGlobal(m.color8x12K1L, kGlobalBuild);
  hal::ConstructGlobal(m.color8x12K1R, kGlobalBuild);
  hal::ConstructGlobal(m.color8x10K2L, kGlobalBuild);
  hal::ConstructGlobal(m.color8x10K2R, kGlobalBuild);
  hal::ConstructGlobal(m.color8x12K2L, kGlobalBuild);
  hal::ConstructGlobal(m.color8x12K2R, kGlobalBuild);
}

bool IsRibbonRollModel(const CRibbonRoll* pRoll) {
  // Compares addresses only, so null and the end marker never match.
  for (const CRibbonRoll* pModel : kapModels) {
    if (pModel == pRoll) return true;
  }
  return false;
}

CRibbonRoll* CurrentRibbonRollOf(uint32_t ulUnit) {
  // A nonzero control type selects the colour-sensor rows.
  const bool bColor = g_ucRibbonControlType != 0;
  CRibbonRoll* const* apRow = ulUnit == 0 ? (bColor ? g_apRibbonRollColorL : g_apRibbonRollMarkL)
                                          : (bColor ? g_apRibbonRollColorR : g_apRibbonRollMarkR);
  const uint32_t ulType = ulUnit == 0 ? g_ulRibbonTypeIndexL : g_ulRibbonTypeIndexR;
  // For example, index 2 on a mark row hits an end marker and yields null.
  return ulType < RIBBON_ROLL_ROW && IsRibbonRollModel(apRow[ulType]) ? apRow[ulType] : nullptr;
}

uint32_t GetRibbonRemainPercent(uint32_t ulUnit) {
  uint32_t ulPercent = 0;
  CRibbonRoll* pRoll = CurrentRibbonRollOf(ulUnit);
  // Stays 0 when the unit has no model.
  if (pRoll != nullptr) pRoll->GetRemainPercent(&ulPercent);
  return ulPercent;
}
