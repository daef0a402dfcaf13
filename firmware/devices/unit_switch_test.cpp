// The unit switch: which object every current-unit pointer names and which
// error index every error word holds, for unit A and unit B.
#include "firmware/devices/unit_switch.h"

#include <gtest/gtest.h>

#include "firmware/control/app_startup.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/life_counters.h"
#include "firmware/devices/machine_actuators.h"
#include "firmware/devices/machine_ports.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/mechanism/donor_mng_color.h"
#include "firmware/mechanism/donor_mng_mark.h"
#include "sim/board.h"

namespace {

// A bare board for the switch's console line; unit A is put back after
// each test, as the rest of the firmware expects it.
class UnitSwitch : public ::testing::Test {
 protected:
  // TearDown zeroes the ribbon control type and both ribbon-type words before SelectUnit(0). The
  // switch reads these when it runs, so unit A gets its manager, rows and model from the zero
  // values and not from whatever a test left behind.
  void TearDown() override {
    g_ucRibbonControlType = 0;
    g_ulRibbonTypeIndexL = 0;
    g_ulRibbonTypeIndexR = 0;
    SelectUnit(0);
  }
  // The board is a fixture member, so each test gets a fresh one, built before the test and
  // destroyed after TearDown.
  sim::Board m_board{sim::BoardConfig{}};
};

// One row of the pointer table holds three things. It has the pointer's name for failure messages
// and a reader of the pointer's current value. It also has the object the pointer must name on
// unit A (index 0) and unit B (index 1).
struct RoleCase {
  const char* pszName;
  // The reader returns the pointer's value at the time of the call, converted to const void*. This
  // lets pointers of different types share one table, and each check sees the value left by the
  // latest SelectUnit.
  const void* (*pfnCurrent)();
  const void* apUnit[2];
};

// ROLE turns the pointer's name into a string and wraps the pointer in a captureless lambda, which
// converts to pfnCurrent. Both unit objects are taken by address.
#define ROLE(pointer, objectA, objectB) \
  {#pointer, [] { return static_cast<const void*>(pointer); }, {&objectA, &objectB}}

// Every current-unit pointer with its unit A and unit B object.
const RoleCase kRoles[] = {
    ROLE(g_pCurHeadLift, g_HeadLiftL, g_HeadLiftR),
    ROLE(g_pCurAdTop, g_AdTopL, g_AdTopR),
    ROLE(g_pCurAdRMark1, g_AdRMark1L, g_AdRMark1R),
    ROLE(g_pCurAdRMark2, g_AdRMark2L, g_AdRMark2R),
    ROLE(g_pCurAdRMark3, g_AdRMark3L, g_AdRMark3R),
    ROLE(g_pCurAdRMark4, g_AdRMark4L, g_AdRMark4R),
    ROLE(g_pCurAdHTherm, g_AdHThermL, g_AdHThermR),
    ROLE(g_pCurAdBarcode, g_AdBarcodeL, g_AdBarcodeR),
    ROLE(g_pCurAdCSen, g_AdCSenL, g_AdCSenR),
    ROLE(g_pCurColorLedRed, g_ColorLedRedL, g_ColorLedRedR),
    ROLE(g_pCurColorLedGreen, g_ColorLedGreenL, g_ColorLedGreenR),
    ROLE(g_pCurColorLedBlue, g_ColorLedBlueL, g_ColorLedBlueR),
    ROLE(g_pCurColorSensorRed, g_ColorSensorRedL, g_ColorSensorRedR),
    ROLE(g_pCurColorSensorGreen, g_ColorSensorGreenL, g_ColorSensorGreenR),
    ROLE(g_pCurColorSensorBlue, g_ColorSensorBlueL, g_ColorSensorBlueR),
    ROLE(g_pCurColorSensorSet, g_ColorSensorSetL, g_ColorSensorSetR),
    ROLE(g_pCurParamSliceBarcode, g_ParamSliceBarcodeL, g_ParamSliceBarcodeR),
    ROLE(g_pCurParamSliceRibbonColor, g_ParamSliceRibbonColorL, g_ParamSliceRibbonColorR),
    ROLE(g_pCurSlitRibEncDst, g_SlitRibEncDstL, g_SlitRibEncDstR),
    ROLE(g_pCurSlitRibEncSrc, g_SlitRibEncSrcL, g_SlitRibEncSrcR),
    ROLE(g_pCurParamCompRibInit, g_ParamCompRibInitL, g_ParamCompRibInitR),
    ROLE(g_pCurChopMotorRibSrc, g_ChopMotorRibSrcL, g_ChopMotorRibSrcR),
    ROLE(g_pCurChopMotorRibDst, g_ChopMotorRibDstL, g_ChopMotorRibDstR),
    ROLE(g_pCurClutchRibRvs, g_ClutchRibRvsL, g_ClutchRibRvsR),
    ROLE(g_pCurFanHead, g_FanHeadL, g_FanHeadR),
    ROLE(g_pCurFanSide, g_FanSideL, g_FanSideR),
    ROLE(g_pCurSensorUpperCover, g_SensorUpperCoverL, g_SensorUpperCoverR),
    ROLE(g_pCurHeadOverheat, g_HeadOverheatL, g_HeadOverheatR),
    ROLE(g_pCurParamDensityYmc, g_ParamDensityYmcL, g_ParamDensityYmcR),
    ROLE(g_pCurParamDensityLow, g_ParamDensityLowL, g_ParamDensityLowR),
    ROLE(g_pCurParamDensityLm, g_ParamDensityLmL, g_ParamDensityLmR),
    ROLE(g_pCurParamDensityMt, g_ParamDensityMtL, g_ParamDensityMtR),
    ROLE(g_pCurParamDensityMt2, g_ParamDensityMt2L, g_ParamDensityMt2R),
    ROLE(g_pCurParamDensityLmMinor, g_ParamDensityLmMinorL, g_ParamDensityLmMinorR),
    ROLE(g_pCurParamDensityMtMinor, g_ParamDensityMtMinorL, g_ParamDensityMtMinorR),
    ROLE(g_pCurParamDensityMt2Minor, g_ParamDensityMt2MinorL, g_ParamDensityMt2MinorR),
    ROLE(g_pCurParamDensitySp, g_ParamDensitySpL, g_ParamDensitySpR),
    ROLE(g_pCurJamCheckRibbon, g_JamCheckRibbonL, g_JamCheckRibbonR),
    ROLE(g_pCurLockCheckRibbon, g_LockCheckRibbonL, g_LockCheckRibbonR),
    ROLE(g_pCurParamDonorKeep, g_ParamDonorKeepA, g_ParamDonorKeepB),
    ROLE(g_pCurThvY, g_ThvYL, g_ThvYR),
    ROLE(g_pCurThvM, g_ThvML, g_ThvMR),
    ROLE(g_pCurThvC, g_ThvCL, g_ThvCR),
    ROLE(g_pCurThvOP, g_ThvOPL, g_ThvOPR),
    ROLE(g_pCurThvMatte, g_ThvMatteL, g_ThvMatteR),
    ROLE(g_pCurThvSP, g_ThvSPL, g_ThvSPR),
    ROLE(g_pCurSlackTakeUpCount, g_ulSlackTakeUpCountL, g_ulSlackTakeUpCountR),
    ROLE(g_pCurParamTopOffset, g_ParamTopOffsetL, g_ParamTopOffsetR),
    // The side offsets cross over: unit B's first one is "Side B-R".
    ROLE(g_pCurParamSide1, g_ParamSideAL, g_ParamSideBR),
    ROLE(g_pCurParamSide2, g_ParamSideAR, g_ParamSideBL),
    ROLE(g_pCurParamSensorOffset, g_ParamSensorOffsetL, g_ParamSensorOffsetR),
    ROLE(g_pCurParamCutterOffset, g_ParamCutterOffsetL, g_ParamCutterOffsetR),
    ROLE(g_pCurParamBorderOffset, g_ParamBorderOffsetL, g_ParamBorderOffsetR),
    ROLE(g_pCurPortHeadPower, g_PortHeadPowerL, g_PortHeadPowerR),
    ROLE(g_pCurCounterTotalLength, g_CounterTotalLengthL, g_CounterTotalLengthR),
    ROLE(g_pCurCounterMntLength, g_CounterMntLengthL, g_CounterMntLengthR),
    ROLE(g_pCurCounterTotal, g_CounterTotalL, g_CounterTotalR),
    ROLE(g_pCurCounterMnt, g_CounterMntL, g_CounterMntR),
    ROLE(g_pCurCounterMediaPrn, g_CounterMediaPrnL, g_CounterMediaPrnR),
    ROLE(g_pCurCounterHeadLength, g_CounterHeadLengthL, g_CounterHeadLengthR),
    ROLE(g_pCurCounterHeadPrints, g_CounterHeadPrintsL, g_CounterHeadPrintsR),
};
#undef ROLE

// One error word: its name, its address, and the index expected on unit A (index 0) and unit B
// (index 1).
struct ErrorWordCase {
  const char* pszName;
  const uint32_t* pulWord;
  uint32_t aulIndex[2];
};

// WORD stores the word's address, not its value, so the constant table still sees each later
// switch.
#define WORD(word, ulA, ulB) {#word, &word, {ulA, ulB}}
// All 27 error words with the index each unit raises.
const ErrorWordCase kErrorWords[] = {
    WORD(g_ulCurErrRibbonEmpty, 0x1603u, 0x1604u),
    WORD(g_ulCurErrIncorrectRib, 0x1600u, 0x1601u),
    WORD(g_ulCurErrUpperJam03, 0x1503u, 0x1567u),
    WORD(g_ulCurErrUpperJam05, 0x1505u, 0x1569u),
    WORD(g_ulCurErrUpperJam08, 0x1508u, 0x156Cu),
    WORD(g_ulCurErrUpperJam09, 0x1509u, 0x156Du),
    WORD(g_ulCurErrUpperJam11, 0x150Bu, 0x156Fu),
    WORD(g_ulCurErrUpperJam12, 0x150Cu, 0x1570u),
    WORD(g_ulCurErrUpperJam13, 0x150Du, 0x1571u),
    WORD(g_ulCurErrUpperJam14, 0x150Eu, 0x1572u),
    WORD(g_ulCurErrUpperJam21, 0x1515u, 0x1579u),
    WORD(g_ulCurErrUpperJam31, 0x151Fu, 0x1583u),
    WORD(g_ulCurErrUpperJam35, 0x1523u, 0x1587u),
    WORD(g_ulCurErrUpperJam41, 0x1529u, 0x158Du),
    WORD(g_ulCurErrUpperJam42, 0x152Au, 0x158Eu),
    WORD(g_ulCurErrUpperJam51, 0x1533u, 0x1597u),
    WORD(g_ulCurErrUpperJam55, 0x1537u, 0x159Bu),
    WORD(g_ulCurErrUpperJam56, 0x1538u, 0x159Cu),
    WORD(g_ulCurErrUpperJam60, 0x153Cu, 0x15A0u),
    WORD(g_ulCurErrUpperJam61, 0x153Du, 0x15A1u),
    WORD(g_ulCurErrUpperJam62, 0x153Eu, 0x15A2u),
    WORD(g_ulCurErrUpperJam63, 0x153Fu, 0x15A3u),
    WORD(g_ulCurErrUpperJam64, 0x1540u, 0x15A4u),
    WORD(g_ulCurErrUpperJam65, 0x1541u, 0x15A5u),
    WORD(g_ulCurErrUpperJam66, 0x1542u, 0x15A6u),
    WORD(g_ulCurErrUpperJam67, 0x1543u, 0x15A7u),
    WORD(g_ulCurErrUpperJam68, 0x1544u, 0x15A8u),
};
#undef WORD

// For each unit the switch must return 0 and report that unit. Every pointer and word in both
// tables must then hold that unit's entry, because apUnit and aulIndex are indexed directly by the
// unit number.
TEST_F(UnitSwitch, EveryRoleAndErrorWordFollowsTheSelectedUnit) {
  // B, then A, then B again: nothing may keep a value of an earlier switch.
  for (uint32_t ulUnit : {1u, 0u, 1u, 0u}) {
    // Adds the unit to every failure message raised inside this pass of the loop.
    SCOPED_TRACE(ulUnit);
    EXPECT_EQ(SelectUnit(ulUnit), 0);
    EXPECT_EQ(GetCurrentUnit(), ulUnit);
    // A failure names the pointer, so one stale pointer among the dozens of rows can be found.
    for (const RoleCase& c : kRoles) EXPECT_EQ(c.pfnCurrent(), c.apUnit[ulUnit]) << c.pszName;
    for (const ErrorWordCase& c : kErrorWords) EXPECT_EQ(*c.pulWord, c.aulIndex[ulUnit]) << c.pszName;
  }
}

// Unit 7 selects unit B, yet GetCurrentUnit returns 1 and not 7.
TEST_F(UnitSwitch, AnyNonZeroUnitIsUnitBAndIsReportedAsOne) {
  // Readers that compare the current unit with 1 must agree with the
  // pointers the switch set.
  SelectUnit(7);
  EXPECT_EQ(GetCurrentUnit(), 1u);
  // One pointer and one error word stand for the tables: g_AdTopR and 0x1583 are unit B's entries
  // in kRoles and kErrorWords.
  EXPECT_EQ(g_pCurAdTop, &g_AdTopR);
  EXPECT_EQ(g_ulCurErrUpperJam31, 0x1583u);
}

// The ribbon rows by unit and control type, the manager the FPGA interrupt
// counts into, and the model the new unit's ribbon-type word selects.
TEST_F(UnitSwitch, TheRibbonRowsManagerAndModelFollowTheUnitAndControlType) {
  RibbonRollModels& m = g_RibbonRolls;
  // The end marker fills the row entries a control type does not use, after the two mark rows or
  // the four colour rows.
  CRibbonRoll* const pEnd = RibbonRollEnd();
  // Expected results of one switch: the donor manager, each ribbon row, and which unit's type word
  // becomes current.
  struct Case {
    uint32_t ulUnit;
    uint8_t ucControlType;
    CDonorMng* pManager;
    CRibbonRoll* apRow[RIBBON_ROLL_ROW];
    uint32_t* pulTypeWord;
  };
  // Control type 0 expects the mark-sensor managers and mark rows, and type 1 the colour-sensor
  // managers and colour rows, each for unit A and unit B.
  const Case cases[] = {
      {0, 0, &g_DonorMngMarkSenL, {&m.mark8x10L, &m.mark8x12L, pEnd, pEnd, pEnd}, &g_ulRibbonTypeIndexL},
      {1, 0, &g_DonorMngMarkSenR, {&m.mark8x10R, &m.mark8x12R, pEnd, pEnd, pEnd}, &g_ulRibbonTypeIndexR},
      {0, 1, &g_DonorMngColorSenL, {&m.color8x10K1L, &m.color8x12K1L, &m.color8x10K2L, &m.color8x12K2L, pEnd},
       &g_ulRibbonTypeIndexL},
      {1, 1, &g_DonorMngColorSenR, {&m.color8x10K1R, &m.color8x12K1R, &m.color8x10K2R, &m.color8x12K2R, pEnd},
       &g_ulRibbonTypeIndexR},
  };
  // Each unit's type word differs, so a model chosen by the previous unit's
  // word shows.
  g_ulRibbonTypeIndexL = 1;
  // Worked through the cases: unit A with word 1 takes apRow[1], the 8x12 row. Unit B with word 3
  // takes apRow[3], which is the end marker on control type 0 and color8x12K2R on control type 1.
  g_ulRibbonTypeIndexR = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit " << c.ulUnit << " control type " << int{c.ucControlType});
    // The control type must be set before SelectUnit, since the switch chooses the manager and
    // rows from it at that moment.
    g_ucRibbonControlType = c.ucControlType;
    SelectUnit(c.ulUnit);
    EXPECT_EQ(g_pDonorMng, c.pManager);
    for (uint32_t i = 0; i < RIBBON_ROLL_ROW; ++i) EXPECT_EQ(g_pCurRibbonRolls[i], c.apRow[i]) << i;
    // The current type word must point at the selected unit's own word, not hold a copy of its
    // value.
    EXPECT_EQ(g_pCurRibbonTypeIndex, c.pulTypeWord);
    // The model is the row that the new unit's type word indexes. For unit B on control type 0
    // that is the end marker, not null.
    EXPECT_EQ(g_pRibbonRoll, c.apRow[*c.pulTypeWord]);
  }
  // A type word beyond the row names no model rather than a word past it.
  g_ulRibbonTypeIndexL = 9;
  // Only unit A's word is out of range here; TearDown clears it back to 0 afterwards.
  SelectUnit(0);
  EXPECT_EQ(g_pRibbonRoll, nullptr);
}

}  // namespace
