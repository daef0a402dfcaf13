// The confirmation screens on the panel: the CIS backup's two questions,
// the loads from the head units, the EEPROM backup switch, and the density
// menu's fans around the head thermistor's screen.
#include "firmware/service/reset_screens.h"

#include <cstring>

#include "firmware/devices/settings.h"
#include "firmware/platform/fpga_regs.h"
#include "firmware/printengine/tone_curve.h"
#include "firmware/service/head_info_screens.h"
#include "firmware/service/service_screen_rig.h"
#include "firmware/service/value_editors.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/memory/board_eeproms.h"

namespace servicescreens {
namespace {

// Adds access to the simulated DC mechanism, so a test can read which loads are switched on.
class ResetScreens : public ServiceScreenTest {
 protected:
  sim::DcMechanism& Mechanism() { return *m_machine->GetBoard().FindDevice<sim::DcMechanism>(); }
};

TEST_F(ResetScreens, CisCalibBackupTogglesItsQuestionWithMenuAndActsOnlyOnEnter) {
  // One path through the screen: the keys pressed after the first question, the screen expected
  // after each key, and the progress value left at the end.
  struct Case {
    const char* what;
    int32_t lProgress;
    const char* first;
    std::vector<PanelKey> keys;  // after the first screen
    std::vector<const char*> shown;
    int32_t lProgressAfter;
  };
  // Enter at "Backup OK?" is in no case, because it restores and restarts the system. A Clear at
  // the restore question is neither Enter nor Menu, so the screen returns with nothing written and
  // the progress stays at 1. Feed on the no-data question is not Enter, so AskEnter fails and the
  // value stays at 0.
  const Case cases[] = {
      {"Menu twice returns to the restore question",
       1,
       "Backup Complete ",
       {PanelKey::Enter, PanelKey::Menu, PanelKey::Menu, PanelKey::Clear},
       {"Backup OK?      ", "Erase OK?       ", "Backup OK?      ", "Backup OK?      "},
       1},
      {"erase",
       1,
       "Backup Complete ",
       {PanelKey::Enter, PanelKey::Menu, PanelKey::Enter},
       {"Backup OK?      ", "Erase OK?       ", "Erase OK?       "},
       0},
      {"no data, leaving at once", 0, "Backup No Data  ", {PanelKey::Feed}, {"Backup No Data  "}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InApp([&] { g_ParamCisWrProgress.SetValue(c.lProgress); });
    Launch(CisCalibBackupScreen);
    ASSERT_TRUE(RunUntilShown(c.first));
    // shown[i] is the text after keys[i]. A key that ends the screen draws nothing new, so the
    // last text expected after it is the same as the text before it.
    for (size_t i = 0; i < c.keys.size(); ++i) TapExpect(c.keys[i], c.shown[i]);
    ASSERT_TRUE(RunToDone(Ms(500)));
    EXPECT_EQ(Value(g_ParamCisWrProgress), c.lProgressAfter);
  }
}

// "Tone Table Reset": on Enter every one of the eight curves is rebuilt and
// RAM holds it again, the eighth too.
TEST_F(ResetScreens, TheToneTableResetRebuildsAllEightCurvesIntoRam) {
  // Marks the first word of every RAM curve with 0x1234, so a curve that is not loaded back would
  // still carry the mark.
  InApp([] {
    for (uint32_t ulCurve = 1; ulCurve <= 8; ++ulCurve) {
      PhysAddr ulRam = 0;
      ASSERT_EQ(g_ToneCurve.GetRamCurveAddress(ulCurve, &ulRam), 0);
      static_cast<uint16_t*>(PhysToHost(ulRam, 2))[0] = 0x1234;  // scribbled in RAM
    }
  });
  Launch(ToneCurveResetScreen);
  ASSERT_TRUE(RunUntilShown("RESET ?         "));
  Tap(PanelKey::Enter);
  // The 60 s limit leaves time for eight rebuilds and eight loads.
  ASSERT_TRUE(RunToDone(Ms(60000)));
  InApp([] {
    for (uint32_t ulCurve = 1; ulCurve <= 8; ++ulCurve) {
      static uint16_t s_ausFlash[TONE_CURVE_ENTRIES];
      static uint16_t s_ausRam[TONE_CURVE_ENTRIES];
      ASSERT_EQ(g_ToneCurve.CopyCurve(TONE_CURVE_SOURCE_FLASH, ulCurve, s_ausFlash), 0);
      ASSERT_EQ(g_ToneCurve.CopyCurve(TONE_CURVE_SOURCE_RAM, ulCurve, s_ausRam), 0);
      EXPECT_EQ(std::memcmp(s_ausFlash, s_ausRam, sizeof s_ausRam), 0) << "curve " << ulCurve;
      EXPECT_NE(s_ausRam[0], 0x1234) << "curve " << ulCurve;
      // The 9 is a starting value that GetCurveState must overwrite; if nothing is written, the
      // check fails.
      uint32_t ulState = 9;
      g_ToneCurve.GetCurveState(ulCurve, &ulState);
      EXPECT_EQ(ulState, uint32_t{TONE_CURVE_DEFAULT}) << "curve " << ulCurve;
    }
  });
}

TEST_F(ResetScreens, LoadDensityTakesTheHeadUnitsCopiesOnlyOnEnter) {
  for (PanelKey key : {PanelKey::Clear, PanelKey::Enter}) {
    const bool bEnter = key == PanelKey::Enter;
    SCOPED_TRACE(bEnter ? "Enter" : "Clear");
    // Each parameter is first stored through SetValue (80, 201, 4) and then changed with
    // SetValueNoSave (10, 3, 9). Enter must bring back the first set; Clear must leave the second
    // set.
    InApp([] {
      g_ParamDensityYmcL.SetValue(80);
      g_ParamDensityYmcL.SetValueNoSave(10);
      g_ParamDensityMt2R.SetValue(201);
      g_ParamDensityMt2MinorR.SetValue(4);
      g_ParamDensityMt2R.SetValueNoSave(3);
      g_ParamDensityMt2MinorR.SetValueNoSave(9);
    });
    Launch(LoadDensityScreen);
    ASSERT_TRUE(RunUntilShown("Load ?          "));
    Tap(key);
    ASSERT_TRUE(RunUntilShown(bEnter ? "Complete        " : "Canceled        ", Ms(2000)));
    ASSERT_TRUE(RunToDone(Ms(3100)));
    // The result line stays for about 3000 ms before the screen returns, so the screen cannot
    // finish any sooner after launch.
    EXPECT_GE(SinceLaunchMs(), 3000u);
    EXPECT_EQ(Value(g_ParamDensityYmcL), bEnter ? 80 : 10);
    EXPECT_EQ(Value(g_ParamDensityMt2R), bEnter ? 201 : 3);
    EXPECT_EQ(Value(g_ParamDensityMt2MinorR), bEnter ? 4 : 9);
  }
}

TEST_F(ResetScreens, TheBackupSwitchPreselectsTheStoredValueAndStoresInBothEeproms) {
  // The setting's byte in the board EEPROM and in the backup.
  constexpr uint32_t kCell = 120;
  sim::BoardEeproms& eeproms = *m_machine->GetBoard().FindDevice<sim::BoardEeproms>();
  // Both EEPROMs start at 1, in the same order StoreBackupSwitch uses (the backup first, then the
  // board's). Both bytes must then read 0 after the switch is set to OFF.
  InApp([] {
    g_FpgaMain.SelectExternalEeprom(1);
    g_ParamEepromBackup.SetValue(1);
    g_FpgaMain.SelectExternalEeprom(0);
    g_ParamEepromBackup.SetValue(1);
  });
  ASSERT_EQ(eeproms.Main().PeekByte(kCell), 1u);
  ASSERT_EQ(eeproms.Backup().PeekByte(kCell), 1u);
  Launch(RunEepromBackupMenu);
  ASSERT_TRUE(RunUntilShown("EEP Back Up  :ON"));
  // PreselectBackup chose item 1 because the stored value is 1; Menu moves to item 2, OFF.
  TapExpect(PanelKey::Menu, "EEP Back Up :OFF");
  Tap(PanelKey::Enter);
  // BlankLineAndWait clears the line after the store.
  EXPECT_TRUE(WasShownSinceLaunch("                ")) << "the line blanks";
  ASSERT_TRUE(RunUntilShown("EEP Back Up :OFF", Ms(1000)));
  // The blank line stands for 500 ms before the menu comes back.
  const auto& screens = Lcd().Screens();
  ASSERT_GE(screens.size(), 2u);
  EXPECT_EQ(screens[screens.size() - 2].text, "                ");
  // The blank line lasts 500 ms (kSwitchWaitMs); 600 ms is the upper bound allowed for the menu to
  // redraw.
  EXPECT_GE(screens.back().at - screens[screens.size() - 2].at, Ms(500));
  EXPECT_LT(screens.back().at - screens[screens.size() - 2].at, Ms(600));
  Tap(PanelKey::Clear);
  ASSERT_TRUE(RunToDone(Ms(500)));
  EXPECT_EQ(eeproms.Main().PeekByte(kCell), 0u);
  EXPECT_EQ(eeproms.Backup().PeekByte(kCell), 0u);
  // With 0 now stored, PreselectBackup picks item 2, so the menu opens on OFF.
  Launch(RunEepromBackupMenu);
  EXPECT_TRUE(RunUntilShown("EEP Back Up :OFF")) << "the stored value is preselected";
  Tap(PanelKey::Clear);
  ASSERT_TRUE(RunToDone(Ms(500)));
}

TEST_F(ResetScreens, ADensityEditEndsWithTheUnitsFansOnAroundItsThermistorScreen) {
  // kFanHeadR | kFanSideR is 0x0050, and both bits lie inside kAllHeadFans.
  constexpr uint16_t kFanHeadR = 0x0010, kFanSideR = 0x0040, kAllHeadFans = 0x0078;
  Launch(RunDensityMenu);
  ASSERT_TRUE(RunUntilShown("TPH1 Left       "));
  // Menu moves to the second head unit, which is why g_usDensityHead reads 2 at the end.
  TapExpect(PanelKey::Menu, "TPH2 Right      ");
  TapExpect(PanelKey::Enter, "Density     :YMC");
  TapExpect(PanelKey::Enter, "DensityYMC      ");
  EXPECT_EQ(Mechanism().LoadsOn() & kAllHeadFans, 0) << "no fan while editing";
  Tap(PanelKey::Clear);
  m_machine->RunFor(Ms(300));
  EXPECT_EQ(Mechanism().LoadsOn() & kAllHeadFans, kFanHeadR | kFanSideR) << "unit R's fans during the screen";
  Tap(PanelKey::Clear);  // any key ends the thermistor's screen
  EXPECT_TRUE(RunUntilShown("Density     :YMC", Ms(1000)));
  EXPECT_EQ(Mechanism().LoadsOn() & kAllHeadFans, 0);
  EXPECT_EQ(g_usDensityHead, 2u);
  // The first Clear leaves the density item and the second leaves the density menu.
  Tap(PanelKey::Clear);
  Tap(PanelKey::Clear);
  ASSERT_TRUE(RunToDone(Ms(1000)));
}

}  // namespace
}  // namespace servicescreens
