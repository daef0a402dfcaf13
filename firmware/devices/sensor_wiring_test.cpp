// The machine's sensors as wired, against the wiring written out here: every
// switch sensor has its label and error index and reads its own input bit
// through its polarity, and every A/D sensor converts its own channel in its
// own mode, on the virtual board's FPGA. The tables are in construction
// order.
#include "firmware/devices/sensors.h"

#include "firmware/control/panel_test_rig.h"
#include "sim/fpga/fpga_main_block.h"

namespace paneltest {
namespace {

// Address of input word 0; the input words lie 2 bytes apart, so (register - base) / 2 gives the
// word index, 0 to 2 in the table below.
constexpr uint32_t kFpgaInputBase = 0x64000000u;
// Every test pattern writes all four input words, not only the words that the table uses.
constexpr uint32_t kFpgaInputWords = 4;

// One switch sensor as wired: the sensor object, its 16-column label, its input register and bit,
// its error index, and whether its level is inverted.
struct SwitchRow {
  CDigitalSensor* pSensor;
  const char* pszLabel;
  uint32_t ulRegister;
  uint32_t ulBit;
  uint32_t ulErrorIndex;  // raised when the port read fails ("Sensor Error" rows)
  // 1 means the sensor reports the complement of its input bit, as the expected level in the read
  // test computes.
  uint32_t ulInvert;
};

// The rows follow g_aSwitchSensorWiring's construction order, which the first test checks entry by
// entry; bits are not always in row order, for example EjectPin Mn is on bit 4 and EjectPin Sb on
// bit 3.
const SwitchRow kSwitchSensors[] = {
    {&g_SensorFrontCover, "FrontCover      ", 0x64000000u, 0, 0x031E, 0},
    {&g_SensorLockMain, "Lock Main       ", 0x64000000u, 1, 0x0329, 0},
    {&g_SensorLockSub, "Lock Sub        ", 0x64000000u, 2, 0x032A, 0},
    {&g_SensorEjectPinMn, "EjectPin Mn     ", 0x64000000u, 4, 0x0317, 0},
    {&g_SensorEjectPinSb, "EjectPin Sb     ", 0x64000000u, 3, 0x0318, 0},
    {&g_SensorPathPosiL, "PathPosi L      ", 0x64000000u, 5, 0x032C, 0},
    {&g_SensorPathPosiR, "PathPosi R      ", 0x64000000u, 6, 0x032D, 0},
    {&g_SensorFeedPinchL, "FeedPinch L     ", 0x64000000u, 7, 0x0326, 0},
    {&g_SensorFeedPinchC, "FeedPinch C     ", 0x64000000u, 8, 0x0327, 0},
    {&g_SensorFeedPinchR, "FeedPinch R     ", 0x64000000u, 9, 0x0328, 0},
    {&g_SensorPaperGuide, "PaperGuide      ", 0x64000000u, 10, 0x0337, 0},
    {&g_SensorMainPinL, "MainPin L       ", 0x64000000u, 11, 0x0313, 0},
    {&g_SensorMainPinC, "MainPin C       ", 0x64000000u, 12, 0x0314, 0},
    {&g_SensorMainPinR, "MainPin R       ", 0x64000000u, 13, 0x0315, 0},
    {&g_SensorLoadPinUp, "LoadPin Up      ", 0x64000000u, 14, 0x0324, 0},
    {&g_SensorLoadPinDn, "LoadPin Dn      ", 0x64000000u, 15, 0x0325, 0},
    {&g_SensorHeadLUp, "HeadL Up        ", 0x64000002u, 0, 0x030F, 0},
    {&g_SensorHeadRUp, "HeadR Up        ", 0x64000002u, 4, 0x0310, 0},
    {&g_SensorHeadLDn, "HeadL Dn        ", 0x64000002u, 1, 0x0311, 0},
    {&g_SensorHeadRDn, "HeadR Dn        ", 0x64000002u, 5, 0x0312, 0},
    {&g_SensorSideCoverL, "SideCover L     ", 0x64000002u, 2, 0x031C, 0},
    {&g_SensorSideCoverR, "SideCover R     ", 0x64000002u, 6, 0x031D, 0},
    {&g_SensorUpperCoverL, "UpperCoverL     ", 0x64000002u, 3, 0x032F, 0},
    {&g_SensorUpperCoverR, "UpperCoverR     ", 0x64000002u, 7, 0x0330, 0},
    {&g_SensorPaperCover, "PaperCover      ", 0x64000002u, 8, 0x0336, 0},
    {&g_SensorUnitPosi, "UnitPosi        ", 0x64000002u, 9, 0x032E, 0},
    {&g_SensorLoadBarUp, "LoadBar Up      ", 0x64000002u, 10, 0x0331, 0},
    {&g_SensorLoadBarDn, "LoadBar Dn      ", 0x64000002u, 11, 0x0332, 0},
    {&g_SensorCutterL, "Cutter L        ", 0x64000002u, 12, 0x0319, 1},
    {&g_SensorCutterC, "Cutter C        ", 0x64000002u, 13, 0x031B, 1},
    {&g_SensorCutterR, "Cutter R        ", 0x64000002u, 14, 0x031A, 1},
    {&g_SensorRibEncDstL, "RibEncDstL      ", 0x64000004u, 2, 0x031F, 1},
    {&g_SensorRibEncDstR, "RibEncDstR      ", 0x64000004u, 3, 0x0320, 1},
    {&g_SensorRibEncSrcL, "RibEncSrcL      ", 0x64000004u, 0, 0x0321, 1},
    {&g_SensorRibEncSrcR, "RibEncSrcR      ", 0x64000004u, 1, 0x0322, 1},
    {&g_SensorTurnEncoder, "TurnEncoder     ", 0x64000004u, 4, 0x0323, 1},
    {&g_SensorRollSize, "RollSize        ", 0x64000004u, 5, 0x0335, 0},
    {&g_SensorFaultCheck, "FaultCheck      ", 0x64000004u, 11, 0x0338, 0},
    {&g_SensorExitTray1, "ExitTray1       ", 0x64000004u, 12, 0x0339, 1},
    {&g_SensorExitPrint1, "ExitPrint1      ", 0x64000004u, 13, 0x033A, 0},
    {&g_SensorExitTray2, "ExitTray2       ", 0x64000004u, 14, 0x033B, 1},
    {&g_SensorExitPrint2, "ExitPrint2      ", 0x64000004u, 15, 0x033C, 1},
};

// One A/D sensor as wired: the sensor object, its name, the conversion mode, the channel and the
// slice parameter paired with it in g_aAdSensorWiring.
struct AdRow {
  CAnalogSensor* pSensor;
  const char* pszLabel;
  uint32_t ulMode;
  uint32_t ulChannel;
  const CParameter* pSlice;
};

// Mode 32 appears only on CSen L; CSen R shares channel 128 in mode 0, so the two are told apart
// by the mode flag alone.
const AdRow kAdSensors[] = {
    {&g_AdHThermL, "H.Therm L       ", 0, 16, &g_ParamSliceHeadThermL},
    {&g_AdHThermR, "H.Therm R       ", 0, 17, &g_ParamSliceHeadThermR},
    {&g_AdEnvTherm, "EnvTherm        ", 0, 18, &g_ParamSliceEnvTherm},
    {&g_AdExitPrint, "ExitPrint       ", 0, 19, &g_ParamSliceExitPrint},
    {&g_AdEnvHumid, "EnvHumid        ", 0, 20, &g_ParamSliceEnvHumid},
    {&g_AdPaperEmpty, "PaperEmpty      ", 0, 21, &g_ParamSlicePaperEnd},
    {&g_AdTopL, "Top L           ", 0, 22, &g_ParamSliceTopL},
    {&g_AdTopR, "Top R           ", 0, 23, &g_ParamSliceTopR},
    {&g_AdPosition, "Position        ", 0, 24, &g_ParamSlicePosition},
    {&g_AdPaperPath, "PaperPath       ", 0, 25, &g_ParamSlicePaperPath},
    {&g_AdRMark1L, "R.Mark1 L       ", 0, 32, &g_ParamSliceRMark1L},
    {&g_AdRMark1R, "R.Mark1 R       ", 0, 36, &g_ParamSliceRMark1R},
    {&g_AdRMark2L, "R.Mark2 L       ", 0, 33, &g_ParamSliceRMark2L},
    {&g_AdRMark2R, "R.Mark2 R       ", 0, 37, &g_ParamSliceRMark2R},
    {&g_AdRMark3L, "R.Mark3 L       ", 0, 34, &g_ParamSliceRMark3L},
    {&g_AdRMark3R, "R.Mark3 R       ", 0, 38, &g_ParamSliceRMark3R},
    {&g_AdRMark4L, "R.Mark4 L       ", 0, 35, &g_ParamSliceRMark4L},
    {&g_AdRMark4R, "R.Mark4 R       ", 0, 39, &g_ParamSliceRMark4R},
    {&g_AdSPRibEndL, "SPRibEnd L      ", 0, 64, &g_ParamSliceSPRibEndL},
    {&g_AdSPRibEndR, "SPRibEnd R      ", 0, 65, &g_ParamSliceSPRibEndR},
    {&g_AdCISOutVol, "CISOutVol       ", 0, 67, &g_ParamSliceCISOutVol},
    {&g_AdCISLEDVol, "CISLEDVol       ", 0, 66, &g_ParamSliceCISLEDVol},
    {&g_AdEnvTherm2, "EnvTherm 2      ", 0, 69, &g_ParamSliceEnvTherm2},
    {&g_AdReserve1, "Reserve1        ", 0, 68, &g_ParamSliceReserve1},
    {&g_AdReserve2, "Reserve2        ", 0, 69, &g_ParamSliceReserve2},
    {&g_AdReserve3, "Reserve3        ", 0, 70, &g_ParamSliceReserve3},
    {&g_Ad24Vol, "24Vol           ", 0, 73, &g_ParamSlice24Vol},
    {&g_AdCSenL, "CSen L          ", 32, 128, &g_ParamSliceRibbonColorL},
    {&g_AdCSenR, "CSen R          ", 0, 128, &g_ParamSliceRibbonColorR},
    {&g_AdBarcodeL, "Barcode L       ", 0, 130, &g_ParamSliceBarcodeL},
    {&g_AdBarcodeR, "Barcode R       ", 0, 131, &g_ParamSliceBarcodeR},
    {&g_AdRollEdge, "RollEdge        ", 0, 132, &g_ParamSliceRollEdge},
    {&g_AdTHV, "THV             ", 0, 10, &g_ParamThvYL},
};

// These counts pin the table sizes to the 42 and 33 used as loop bounds below, so a row added or
// dropped fails to compile.
static_assert(sizeof kSwitchSensors / sizeof kSwitchSensors[0] == 42);
static_assert(sizeof kAdSensors / sizeof kAdSensors[0] == 33);

class SensorWiring : public PanelTest {
 protected:
  // Finds the simulated FPGA main block on the virtual board to set its input words and analog
  // source.
  sim::FpgaMainBlock& Fpga() { return *m_machine->GetBoard().FindDevice<sim::FpgaMainBlock>(); }
};

TEST_F(SensorWiring, EverySwitchSensorIsBuiltAsWired) {
  ASSERT_EQ(SWITCH_SENSOR_COUNT, 42u);
  for (uint32_t i = 0; i < 42; ++i) {
    const SwitchRow& r = kSwitchSensors[i];
    SCOPED_TRACE(r.pszLabel);
    // Entry i of the firmware's wiring table must point at the same sensor object as row i here,
    // which checks construction order.
    EXPECT_EQ(g_aSwitchSensorWiring[i].pSensor, r.pSensor) << "construction order";
    EXPECT_STREQ(r.pSensor->Label(), r.pszLabel);
    EXPECT_EQ(r.pSensor->ErrorIndex(), r.ulErrorIndex);
  }
}

TEST_F(SensorWiring, EverySwitchSensorReadsOnlyItsOwnBit) {
  for (const SwitchRow& r : kSwitchSensors) {
    SCOPED_TRACE(r.pszLabel);
    // The word index of the sensor's register, counted from the base.
    const uint32_t ulWord = (r.ulRegister - kFpgaInputBase) / 2;
    const auto usBit = static_cast<uint16_t>(1u << r.ulBit);
    // Only its bit set, then every bit but its own: the sensor must follow
    // its bit alone, in every input word.
    for (const uint16_t usOwnWord : {usBit, static_cast<uint16_t>(~usBit)}) {
      for (uint32_t i = 0; i < kFpgaInputWords; ++i) {
        Fpga().SetInputWord(i, i == ulWord ? usOwnWord : static_cast<uint16_t>(~usOwnWord));
      }
      // Example: a Cutter L row (bit 12, invert 1) with only bit 12 set expects 1 ^ 1 = 0.
      const uint32_t ulExpected = ((usOwnWord & usBit) != 0 ? 1u : 0u) ^ r.ulInvert;
      InApp([&r, ulExpected] {
        uint32_t ulLevel = 99;
        EXPECT_EQ(r.pSensor->Read(&ulLevel), 0);
        EXPECT_EQ(ulLevel, ulExpected);
      });
    }
  }
}

TEST_F(SensorWiring, EveryAdSensorConvertsItsOwnChannel) {
  // Each channel gives its own level; the colour sensor of unit L answers
  // only in its own mode.
  Fpga().SetAnalogSource([](uint32_t channel, bool bColorSensorL) {
    // Every channel reads 100 plus its number, and 500 more when the colour-sensor-L flag is set;
    // channel 128 thus reads 228 in mode 0 and 728 in mode 32.
    return static_cast<uint16_t>(100 + channel + (bColorSensorL ? 500 : 0));
  });
  for (uint32_t i = 0; i < 33; ++i) {
    const AdRow& r = kAdSensors[i];
    SCOPED_TRACE(r.pszLabel);
    EXPECT_EQ(g_aAdSensorWiring[i].pSensor, r.pSensor) << "construction order";
    // The slice parameter is checked by identity, the same object and not just equal contents.
    EXPECT_EQ(g_aAdSensorWiring[i].pSlice, r.pSlice);
    EXPECT_STREQ(r.pSensor->Name(), r.pszLabel);
    const uint32_t ulExpected = 100 + r.ulChannel + (r.ulMode == 32 ? 500 : 0);
    InApp([&r, ulExpected] {
      uint32_t ulAverage = 0;
      // Sample must return 0 and give back the exact source level, since the source holds one
      // constant value per channel.
      EXPECT_EQ(r.pSensor->Sample(&ulAverage), 0);
      EXPECT_EQ(ulAverage, ulExpected);
    });
  }
}

}  // namespace
}  // namespace paneltest
