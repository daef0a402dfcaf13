// Power save: the three requests and the minute countdown.
#include "firmware/control/power_save.h"

#include "firmware/control/app_startup.h"
#include "firmware/control/panel_test_rig.h"
#include "firmware/devices/panel_ports.h"

namespace paneltest {
namespace {

constexpr uint32_t kPinPowerSave = sim::panel::kPairPinBase + 12;
constexpr uint32_t kPinPhotoLed1 = 20;

TEST_F(PanelTest, RequestsCombineIntoTheStateAndSwitchTheOutputs) {
  InApp([] {
    // Starting at 9, a value no assertion accepts, means the expectations only pass if GetState
    // really writes the state.
    uint32_t ulState = 9;
    g_PowerSave.SetCoverRequest(1);
    g_PowerSave.SetIdleRequest(1);
    g_PowerSave.GetState(&ulState);
    EXPECT_EQ(ulState, POWER_SAVE_ON);
    EXPECT_EQ(g_ulPowerSaveActive, 1u);
    g_PowerSave.SetIdleRequest(0);  // the cover still holds it
    g_PowerSave.GetState(&ulState);
    EXPECT_EQ(ulState, POWER_SAVE_ON);
    g_PowerSave.SetDisplayOffRequest(1);
    g_PowerSave.GetState(&ulState);
    EXPECT_EQ(ulState, POWER_SAVE_DISPLAY_OFF);
    // The test expects Apply to reject the argument 3 with -1, while the requests set above stay
    // in force.
    EXPECT_EQ(g_PowerSave.Apply(3), -1);
  });
  // These outputs are checked outside InApp, after the display-off state was reached: LCD
  // unpowered, power-save pin low, photo LED pin high.
  EXPECT_FALSE(Lcd().Powered());
  EXPECT_FALSE(Gpio().PinLevel(kPinPowerSave));
  EXPECT_TRUE(Gpio().PinLevel(kPinPhotoLed1));
  InApp([] {
    g_PowerSave.SetDisplayOffRequest(0);
    g_PowerSave.SetCoverRequest(0);
  });
  // Clearing the display-off and cover requests, with idle already cleared, must power the LCD
  // again.
  EXPECT_TRUE(Lcd().Powered());
}

TEST_F(PanelTest, TheIdleCountdownEntersPowerSaveAfterItsMinutes) {
  uint32_t ulAtMs = 0;
  uint32_t ulArmedMs = 0;
  InApp(
      [&] {
        uint32_t ulMinutes = 0;
        // The countdown length is read from the setting rather than set, so this test depends on
        // its default.
        g_PowerSave.GetMinutes(&ulMinutes);
        EXPECT_EQ(ulMinutes, 5u);  // "Time[Min]" default
        g_PowerSave.ArmTimer();
        ulArmedMs = NowMs();
        uint32_t ulState = 0;
        // Polls every 100 ms and stops as soon as any state is reported; the 400000 ms bound is
        // above the expected 300000 ms, so a countdown that never fires ends the loop with a
        // failing state.
        while (ulState == 0 && NowMs() - ulArmedMs < 400000) {
          g_PowerSave.TickTimer();
          g_PowerSave.GetState(&ulState);
          g_MsTimer.WaitMs(100);
        }
        ulAtMs = NowMs();
        EXPECT_EQ(ulState, POWER_SAVE_ON);
        // Cancelling the countdown also has to leave power save, not just stop the timer.
        g_PowerSave.CancelTimer();  // a key at idle
        g_PowerSave.GetState(&ulState);
        EXPECT_EQ(ulState, POWER_SAVE_NORMAL);
      },
      Ms(500000));
  // Five minutes of 60000 ms give the 300000 ms lower bound.
  EXPECT_GE(ulAtMs - ulArmedMs, 300000u);
  // Each minute restarts at the tick that ended the previous one.
  EXPECT_LE(ulAtMs - ulArmedMs, 301000u);
  // After CancelTimer the outputs are back to normal: LCD powered and photo LED pin high.
  EXPECT_TRUE(Lcd().Powered());
  EXPECT_TRUE(Gpio().PinLevel(kPinPhotoLed1));
}

TEST_F(PanelTest, ZeroMinutesNeverStartsTheCountdown) {
  InApp(
      [] {
        g_PowerSave.SetMinutes(0);
        g_PowerSave.ArmTimer();
        const uint32_t ulStart = NowMs();
        // Ticks once a second for 70 s, more than one full minute, so even a one-minute countdown
        // would have fired by now.
        while (NowMs() - ulStart < 70000) {
          g_PowerSave.TickTimer();
          g_MsTimer.WaitMs(1000);
        }
        uint32_t ulState = 9;
        g_PowerSave.GetState(&ulState);
        EXPECT_EQ(ulState, POWER_SAVE_NORMAL);
      },
      Ms(100000));
}

// "Power Save" is shown only for the idle request alone, and only on a
// printer whose ribbon control type is set.
struct TextCase {
  const char* name;
  uint8_t ucRibbonControlType;
  uint32_t ulCover;
  uint32_t ulIdle;
  bool bShown;
};

// Each TextCase row runs through both tests below.
class PowerSaveText : public PanelTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(PowerSaveText, IsShownOnlyForTheIdleRequestAlone) {
  const TextCase& c = GetParam();
  InApp([&c] {
    g_Lcd.WriteText("Ready           ", 0, CLcd::kVisibleColumns);
    g_ucRibbonControlType = c.ucRibbonControlType;
    g_PowerSave.SetCoverRequest(c.ulCover);
    g_PowerSave.SetIdleRequest(c.ulIdle);
    // ShowText is called explicitly here, unlike the second test, which relies on the requests
    // alone.
    g_PowerSave.ShowText();
  });
  bool bShown = false;
  // Every screen the LCD showed is searched, so a text later overwritten still counts; the
  // 16-character padding must match exactly.
  for (const auto& screen : Lcd().Screens()) bShown = bShown || screen.text == "Power Save      ";
  EXPECT_EQ(bShown, c.bShown);
}

// The text comes with entering power save itself: the request that
// switches state 1 on shows it when the idle request alone holds it.
TEST_P(PowerSaveText, IsShownWhenTheRequestsEnterPowerSave) {
  const TextCase& c = GetParam();
  InApp([&c] {
    g_Lcd.WriteText("Ready           ", 0, CLcd::kVisibleColumns);
    g_ucRibbonControlType = c.ucRibbonControlType;
    g_PowerSave.SetCoverRequest(c.ulCover);
    // No ShowText call: any "Power Save" text must come from the request setters themselves.
    g_PowerSave.SetIdleRequest(c.ulIdle);
  });
  bool bShown = false;
  for (const auto& screen : Lcd().Screens()) bShown = bShown || screen.text == "Power Save      ";
  EXPECT_EQ(bShown, c.bShown);
}

// Test names come from the name field; only IdleAlone, with ribbon control type 1, expects the
// text.
INSTANTIATE_TEST_SUITE_P(Requests, PowerSaveText,
                         ::testing::Values(TextCase{"IdleAlone", 1, 0, 1, true},
                                           TextCase{"NoRibbonControlType", 0, 0, 1, false},
                                           TextCase{"IdleAndCover", 1, 1, 1, false},
                                           TextCase{"CoverAlone", 1, 1, 0, false},
                                           TextCase{"NoRequest", 1, 0, 0, false}),
                         [](const ::testing::TestParamInfo<TextCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace paneltest
