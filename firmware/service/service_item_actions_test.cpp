// Each service item entered once: what it switches, edits, tunes or shows.
// The lists name their items by text only; these tables pair every item
// with the fan, setting, head-voltage object or counter it must act on, as
// the service documentation gives them, and each row enters its item and
// checks that that object, and no other, was acted on.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "firmware/control/app_startup.h"
#include "firmware/control/error_history.h"
#include "firmware/devices/color_sensor.h"
#include "firmware/devices/dc_motor.h"
#include "firmware/devices/eeprom.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/lami_image.h"
#include "firmware/devices/life_counters.h"
#include "firmware/devices/machine_actuators.h"
#include "firmware/devices/serial_number.h"
#include "firmware/devices/settings.h"
#include "firmware/hal/hw.h"
#include "firmware/mechanism/donor_mng_color.h"
#include "firmware/mechanism/ribbon_roll.h"
#include "firmware/platform/ioctl.h"
#include "firmware/printengine/cis.h"
#include "firmware/printengine/print_geometry.h"
#include "firmware/printengine/thv_control.h"
#include "firmware/service/device_check_menus.h"
#include "firmware/service/firmware_info_screens.h"
#include "firmware/service/service_menu_trees.h"
#include "firmware/service/service_item_rig.h"
#include "firmware/service/thv_tuning_menus.h"
#include "firmware/service/user_info_pages.h"
#include "sim/fpga/cis_window.h"
#include "sim/memory/board_eeproms.h"
#include "sim/memory/nor_flash.h"
#include "tools/images/lamination_slot.h"

namespace servicescreens {
namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// ---- device checks: Enter on the screen switches the item's own output ----------

TEST_F(ServiceItems, EachFanAndClutchItemSwitchesItsOwnOutput) {
  struct Row {
    const char* group;
    const char* item;
    CFanCrutch* device;
  };
  const Row rows[] = {
      {"Check Fan       ", "Head Fan L      ", &g_FanHeadL},   {"Check Fan       ", "Head Fan R      ", &g_FanHeadR},
      {"Check Fan       ", "Side Fan L      ", &g_FanSideL},   {"Check Fan       ", "Side Fan R      ", &g_FanSideR},
      {"Check Fan       ", "StpMtr Fan      ", &g_FanStpMtr},  {"Check Fan       ", "PCB Fan         ", &g_FanPcb},
      {"Check Clutch    ", "RibRvsClutch L  ", &g_ClutchRibRvsL}, {"Check Clutch    ", "RibRvsClutch R  ", &g_ClutchRibRvsR},
      {"Check Clutch    ", "Load Clutch     ", &g_ClutchLoad},
  };
  const auto On = [](const CFanCrutch* p) {
    uint32_t ulState = FAN_OFF;
    p->GetState(&ulState);
    return ulState == FAN_ON;
  };
  InApp([] { g_ucRibbonControlType = 1; });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.item);
    InApp([&] {
      for (const Row& o : rows) o.device->Off();
    });
    Enter(RunDeviceCheckMenu, {r.group, r.item});
    Tap(PanelKey::Enter);
    for (const Row& o : rows) EXPECT_EQ(On(o.device), o.device == r.device) << o.item;
    Tap(PanelKey::Enter);
    EXPECT_FALSE(On(r.device)) << "Enter again switches it off";
    LeaveAll();
  }
}

// "Check Ribbon LED": each item's screen switches its own colour LED with
// Enter, and only that one; Enter again switches it off. The screen rewrites
// the line twice (36 ms each) between key polls, and after the code of a
// release the panel takes a new press only once a poll has seen all keys
// up: up to 184 ms after a release here (180 ms when the screen opens). So
// each tap comes as a person gives it, after reading the screen's state.
TEST_F(ServiceItems, EachRibbonLedItemSwitchesItsOwnColourLed) {
  struct Row {
    const char* item;
    CColorLed* led;
  };
  const Row rows[] = {
      {"Red LED L       ", &g_ColorLedRedL},   {"Red LED R       ", &g_ColorLedRedR},
      {"Green LED L     ", &g_ColorLedGreenL}, {"Green LED R     ", &g_ColorLedGreenR},
      {"Blue LED L      ", &g_ColorLedBlueL},  {"Blue LED R      ", &g_ColorLedBlueR},
  };
  const auto On = [](const CColorLed* p) {
    uint32_t ulOn = 0;
    p->IsOn(&ulOn);
    return ulOn != 0;
  };
  // The item's screen with the switch state and the voltage "d.ddV".
  const auto Shows = [this](const char* state) {
    const std::string shown = Lcd().Visible();
    const auto Digit = [&shown](size_t i) { return shown[i] >= '0' && shown[i] <= '9'; };
    return shown.size() == 16 && shown.compare(7, 3, state) == 0 && Digit(11) && shown[12] == '.' && Digit(13) &&
           Digit(14) && shown[15] == 'V';
  };
  // A person's look at the screen before the next key: the state shown, and
  // a reaction of 200 ms.
  const auto TapOn = [&](const char* state, PanelKey key) {
    m_machine->RunUntil([&] { return Shows(state); }, Ms(1000));
    ASSERT_TRUE(Shows(state)) << "shown: |" << Lcd().Visible() << "|";
    m_machine->RunFor(Ms(200));
    Tap(key);
  };
  InApp([] { g_ucRibbonControlType = 1; });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.item);
    InApp([&] {
      for (const Row& o : rows) o.led->Off();
    });
    Enter(RunDeviceCheckMenu, {"Check Ribbon LED", r.item});
    TapOn("OFF", PanelKey::Enter);
    for (const Row& o : rows) EXPECT_EQ(On(o.led), o.led == r.led) << o.item;
    TapOn("ON ", PanelKey::Enter);
    EXPECT_FALSE(On(r.led)) << "Enter again switches it off";
    TapOn("OFF", PanelKey::Clear);
    EXPECT_EQ(Lcd().Visible(), r.item) << "Clear leaves the dark LED's screen";
    LeaveAll();
  }
}

// "Check LED Slice": each item shows its own sensor's threshold in volts
// (threshold x 3.3 / 1023, to the hundredth, at column 11) until a key.
TEST_F(ServiceItems, EachLedSliceItemShowsItsOwnSensorsThreshold) {
  struct Row {
    const char* item;
    CColorSensor* sensor;
    uint32_t ulThreshold;
    const char* shown;
  };
  const Row rows[] = {
      {"Red LED L       ", &g_ColorSensorRedL, 31, "Red LED L  0.10V"},
      {"Red LED R       ", &g_ColorSensorRedR, 62, "Red LED R  0.20V"},
      {"Green LED L     ", &g_ColorSensorGreenL, 93, "Green LED L0.30V"},
      {"Green LED R     ", &g_ColorSensorGreenR, 124, "Green LED R0.40V"},
      {"Blue LED L      ", &g_ColorSensorBlueL, 155, "Blue LED L 0.50V"},
      {"Blue LED R      ", &g_ColorSensorBlueR, 1023, "Blue LED R 3.30V"},
  };
  InApp([&rows] {
    g_ucRibbonControlType = 1;
    for (const Row& r : rows) {
      r.sensor->SetThreshold(r.ulThreshold);
      r.sensor->SetScale(CColorSensor::kNoScale);
    }
  });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.item);
    Enter(RunDeviceCheckMenu, {"Check LED Slice ", r.item});
    EXPECT_TRUE(RunUntilShown(r.shown, Ms(1000))) << "|" << Lcd().Visible() << "|";
    Tap(PanelKey::Enter);
    EXPECT_EQ(Lcd().Visible(), r.item) << "a key ends it";
    LeaveAll();
  }
}

// "BarCode Result L" and "R" show the runs of their own unit's last
// barcode, one per key: unit L read an 8x12 K1 ribbon's (first run a
// 70-sample bar), unit R read none it could use.
TEST_F(ServiceItems, EachBarcodeResultItemShowsItsOwnUnitsRuns) {
  InApp([] {
    g_ucRibbonControlType = 1;
    std::string samples;
    const uint8_t* pucWidths = g_aRibbonTypes[RIBBON_TYPE_COLOR_8X12_K1].aucBarcodeTemplate;
    for (uint32_t i = 0; pucWidths[i] != RIBBON_BARCODE_END; ++i) samples.append(pucWidths[i] * 5u, i % 2 == 0 ? '0' : '1');
    g_DonorMngColorSenL.DecodeBarcode(reinterpret_cast<const uint8_t*>(samples.data()),
                                      static_cast<uint32_t>(samples.size()));
    const std::string noStart = std::string(40, '0') + std::string(19, '1') + std::string(40, '0') + std::string(19, '1');
    g_DonorMngColorSenR.DecodeBarcode(reinterpret_cast<const uint8_t*>(noStart.data()),
                                      static_cast<uint32_t>(noStart.size()));
  });
  struct Row {
    const char* item;
    const char* shown;
  };
  // The first run at columns 12-15 (the size label before it is the one of
  // the roll model in force).
  for (const Row& r : {Row{"BarCode Result L", ":0070"}, Row{"BarCode Result R", "No Donor        "}}) {
    SCOPED_TRACE(r.item);
    Enter(RunDeviceCheckMenu, {r.item});
    const std::vector<std::string> screens = ScreensSinceLaunch();
    EXPECT_TRUE(std::any_of(screens.begin(), screens.end(), [&r](const std::string& text) {
      return text.size() == 16 && text.substr(16 - std::strlen(r.shown)) == r.shown;
    })) << "|" << Lcd().Visible() << "|";
    for (int i = 0; i < 12 && Lcd().Visible() != r.item; ++i) Tap(PanelKey::Enter);
    LeaveAll();
  }
}

// Each LED item's Enter switches that LED on the panel, and only that one;
// Enter again switches it back.
TEST_F(ServiceItems, EachLedItemSwitchesItsOwnLed) {
  const char* const kItems[] = {"Power LED       ", "Ready LED       ", "Error LED       ", "Exit LED        "};
  const PanelLed kLeds[] = {PanelLed::Power, PanelLed::Ready, PanelLed::Error, PanelLed::Exit};
  const auto States = [&] {
    std::vector<bool> on;
    for (PanelLed led : kLeds) on.push_back(Leds().IsOn(led));
    return on;
  };
  for (size_t i = 0; i < std::size(kItems); ++i) {
    SCOPED_TRACE(kItems[i]);
    Enter(RunDeviceCheckMenu, {"Check LED       ", kItems[i]});
    const std::vector<bool> before = States();
    std::vector<bool> expected = before;
    expected[i] = !before[i];
    Tap(PanelKey::Enter);
    EXPECT_EQ(States(), expected);
    Tap(PanelKey::Enter);
    EXPECT_EQ(States(), before);
    LeaveAll();
  }
}

// Both direction items of a DC motor open that motor's screen, whose Enter
// runs it (the direction is chosen on the screen).
TEST_F(ServiceItems, BothDirectionItemsOfADcMotorOpenItsOwnScreen) {
  struct Row {
    const char* motor;
    const char* direction;
    CDcMotor* device;
  };
  const Row rows[] = {
      {"FeedPin. Motor  ", "Feed Pin.Mtr  :+", &g_DcMotorFeedPinch},
      {"FeedPin. Motor  ", "Feed Pin.Mtr  :-", &g_DcMotorFeedPinch},
      {"LoadPinch Motor ", "Load Pin Mtr  :+", &g_DcMotorLoadPinch},
      {"LoadPinch Motor ", "Load Pin Mtr  :-", &g_DcMotorLoadPinch},
      {"EjectPinch Motor", "Eject Pin.Mtr :+", &g_DcMotorEjectPinch},
      {"EjectPinch Motor", "Eject Pin.Mtr :-", &g_DcMotorEjectPinch},
      {"Path Sel. Motor ", "Path Sel. Mtr :+", &g_DcMotorPathSel},
      {"Path Sel. Motor ", "Path Sel. Mtr :-", &g_DcMotorPathSel},
  };
  const auto Running = [](const CDcMotor* p) {
    uint32_t ulState = DC_MOTOR_STOPPED;
    p->GetState(&ulState);
    return ulState != DC_MOTOR_STOPPED;
  };
  InApp([] { g_ucRibbonControlType = 1; });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.direction);
    Enter(RunDeviceCheckMenu, {"Check Motor     ", r.motor, r.direction});
    EXPECT_EQ(Lcd().Visible().substr(11, 5), ":+OFF") << "|" << Lcd().Visible() << "|";
    Tap(PanelKey::Enter);
    for (const Row& o : rows) EXPECT_EQ(Running(o.device), o.device == r.device) << o.motor;
    Tap(PanelKey::Enter);
    EXPECT_FALSE(Running(r.device));
    LeaveAll();
  }
}

// ---- editors: Inc and Enter store the item's own setting, named by its label ----

TEST_F(ServiceItems, EachPrintParameterItemEditsItsOwnSetting) {
  struct Row {
    uint8_t ucType;  // ribbon control type: 1 the matte gloss list, 0 the matte relative list
    const char* item;
    const char* label;  // of the setting the item edits
  };
  const Row rows[] = {
      {0, "Matte Relative1 ", "Matte Rel.1     "}, {0, "Matte Relative2 ", "Matte Rel.2     "},
      {0, "Matte Relative3 ", "Matte Rel.3     "}, {0, "Matte Relative4 ", "Matte Rel.4     "},
      {0, "Matte Adjustment", "Matte Adjust    "}, {1, "Matte Gloss     ", "Matte Gloss     "},
      {1, "Matte DeGloss B ", "DeGloss Blk     "}, {1, "Matte DeGloss W ", "DeGloss Wht     "},
      {1, "OP Level        ", "OP Level        "}, {1, "Preheat OffLevel", "Preheat Off     "},
      {1, "Preheat OnLevel ", "Preheat On      "}, {1, "Preheat KeepTime", "Preheat Keep    "},
      {1, "Preheat Counter ", "Counterx100     "}, {1, "TProtect On Lv  ", "TProtect On     "},
      {1, "TProtect OffLv  ", "TProtect Off    "}, {1, "TProtectL Lv    ", "TProtectL Lv    "},
      {0, "OP Level        ", "OP Level        "}, {0, "TProtect On Lv  ", "TProtect On     "},
      {0, "TProtect OffLv  ", "TProtect Off    "}, {1, "Power Save Time ", "Time[Min]       "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.item) + " type " + std::to_string(r.ucType));
    InApp([&] { g_ucRibbonControlType = r.ucType; });
    const std::vector<CParameter*> changed = EditOnce(RunSystemSetupMenu, {"PrintParam Set  ", r.item});
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0]->GetLabel(), std::string(r.label));
  }
  // The fan levels' settings, named by the object.
  for (const auto& [item, setting] : {std::pair<const char*, CParameter*>{"HeadSideFanOn Lv", &g_ParamFanOn},
                                      {"HeadSideFanOffLv", &g_ParamFanOff}}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(EditOnce(RunSystemSetupMenu, {"PrintParam Set  ", item}), std::vector<CParameter*>{setting});
  }
  InApp([] { g_ucRibbonControlType = 1; });
}

// The mechanism parameters' editors: each item edits the setting the
// service documentation names, by its object or, where only the label is
// given, by its label.
TEST_F(ServiceItems, EachMechanismParameterItemEditsItsOwnSetting) {
  struct Row {
    Path path;  // below "MechaParam Set  "
    CParameter* setting;  // or null: by the label
    const char* label;
    uint8_t ucRibbonControlType = 1;  // the list of the colour-sensor printer or (0) the mark one
  };
  const std::string kOffset = "Offset          ", kSlice = "SensorSliceLevel", kDst = "Ribbon Duty Dst ",
                    kSrc = "Ribbon Duty Src ";
  const Row rows[] = {
      {{kOffset, "Top Offset L    "}, &g_ParamTopOffsetL, nullptr},
      {{kOffset, "Top Offset R    "}, &g_ParamTopOffsetR, nullptr},
      {{kOffset, "Top Offset SP   "}, &g_ParamTopOffsetSP, nullptr},
      {{kOffset, "Sensor Offset L "}, &g_ParamSensorOffsetL, nullptr},
      {{kOffset, "Sensor Offset R "}, &g_ParamSensorOffsetR, nullptr},
      {{kOffset, "CIS Offset L    "}, &g_ParamCisOffsetL, nullptr},
      {{kOffset, "CIS Offset R    "}, &g_ParamCisOffsetR, nullptr},
      {{kOffset, "MG Offset L     "}, nullptr, "MG Offset L"},
      {{kOffset, "MG Offset R     "}, nullptr, "MG Offset R"},
      {{kOffset, "Border Offset L "}, &g_ParamBorderOffsetL, nullptr},
      {{kOffset, "Border Offset R "}, &g_ParamBorderOffsetR, nullptr},
      {{"Tension         ", "Tension YMC     "}, &g_ParamTensionYmc, nullptr},
      {{"Tension         ", "Tension L       "}, &g_ParamTensionL, nullptr},
      {{"Load Bar Duty   ", "Up Duty         "}, &g_ParamLoadBarUpDuty, nullptr},
      {{"Load Bar Duty   ", "Down Duty       "}, &g_ParamLoadBarDownDuty, nullptr},
      {{"Steps Per Line  "}, &g_ParamStpLx1000, nullptr},
      {{"Reserve Slice   "}, &g_ParamPaperPercent, nullptr},
      {{"Stick Correct   ", "Stick Correct L "}, nullptr, "Stick L"},
      {{"Stick Correct   ", "Stick Correct R "}, nullptr, "Stick R"},
      {{kSlice, "Top Sensor L    "}, &g_ParamSliceTopL, nullptr},
      {{kSlice, "Top Sensor R    "}, &g_ParamSliceTopR, nullptr},
      {{kSlice, "Position Sensor "}, &g_ParamSlicePosition, nullptr},
      {{kSlice, "PaperEnd Sensor "}, &g_ParamSlicePaperEnd, nullptr},
      {{kSlice, "PaperPathSensor "}, &g_ParamSlicePaperPath, nullptr},
      {{kSlice, "Print Exit (AD) "}, &g_ParamSliceExitPrint, nullptr},
      {{kSlice, "Print Exit1(0/1)"}, &g_ParamSliceExitPrint1, nullptr},
      {{kSlice, "EnvTherm Sensor "}, &g_ParamSliceEnvTherm, nullptr},
      {{kSlice, "Head Therm. L   "}, &g_ParamSliceHeadThermL, nullptr},
      {{kSlice, "Head Therm. R   "}, &g_ParamSliceHeadThermR, nullptr},
      {{kSlice, "Ribbon Mark1 L  "}, &g_ParamSliceRMark1L, nullptr},
      {{kSlice, "Ribbon Mark4 L  "}, &g_ParamSliceRMark4L, nullptr},
      {{kSlice, "Ribbon Mark1 R  "}, &g_ParamSliceRMark1R, nullptr},
      {{kSlice, "Ribbon Mark4 R  "}, &g_ParamSliceRMark4R, nullptr},
      {{kDst, "Print Y Dst Duty"}, nullptr, "Print Y D[%]"},
      {{kDst, "Print L Dst Duty"}, nullptr, "Print L D[%]"},
      {{kDst, "RollBackDst Duty"}, nullptr, "RollBackD[%]"},
      {{kDst, "RollUpAPDst Duty"}, nullptr, "RollUpAPD[%]"},
      {{kSrc, "Print M Src Duty"}, nullptr, "Print M S[%]"},
      {{kSrc, "Tension Src Duty"}, nullptr, "Tension S[%]"},
      {{kSrc, "Calib Src Duty  "}, nullptr, "Calib Sr[%]"},
      {{kSrc, "RollUpAPSrc Duty"}, nullptr, "RollUpAPS[%]"},
      {{"Dummy Line      ", "8x12 Dummy L    ", "FrontDummyY     "}, &g_ParamFrontDummyY8x12L, nullptr},
      {{"Dummy Line      ", "8x12 Dummy R    ", "RearDummySP     "}, &g_ParamRearDummySP8x12R, nullptr},
      {{"Head Down Wait  ", "Wait Time       "}, &g_ParamWaitMs, nullptr, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path.back());
    InApp([&r] { g_ucRibbonControlType = r.ucRibbonControlType; });
    Path path{"MechaParam Set  "};
    path.insert(path.end(), r.path.begin(), r.path.end());
    const std::vector<CParameter*> changed = EditOnce(RunSystemSetupMenu, path);
    ASSERT_EQ(changed.size(), 1u);
    if (r.setting != nullptr) {
      EXPECT_EQ(changed[0], r.setting) << Trimmed(changed[0]->GetLabel());
    } else {
      EXPECT_EQ(Trimmed(changed[0]->GetLabel()), r.label);
    }
  }
}

// ---- manual head-voltage tuning: the item's own object takes the step ------------

// "Density" in DensitySetupMode: each item of the chosen head's density
// menu edits that head's own setting. The pair editors' + is the fine
// step, so it moves the minor digit of the pair.
TEST_F(ServiceItems, EachDensityItemEditsTheSettingOfTheChosenHead) {
  struct Row {
    const char* head;
    const char* item;
    CParameter* setting;
  };
  const char* const kLeft = "TPH1 Left       ";
  const char* const kRight = "TPH2 Right      ";
  const Row rows[] = {
      {kLeft, "Density     :YMC", &g_ParamDensityYmcL},       {kRight, "Density     :YMC", &g_ParamDensityYmcR},
      {kLeft, "Density Low :YMC", &g_ParamDensityLowL},       {kRight, "Density Low :YMC", &g_ParamDensityLowR},
      {kLeft, "Density   :Lami ", &g_ParamDensityLmMinorL},   {kRight, "Density   :Lami ", &g_ParamDensityLmMinorR},
      {kLeft, "Density   :Matte", &g_ParamDensityMtMinorL},   {kRight, "Density   :Matte", &g_ParamDensityMtMinorR},
      {kLeft, "Density  :Matte2", &g_ParamDensityMt2MinorL},  {kRight, "Density  :Matte2", &g_ParamDensityMt2MinorR},
      {kLeft, "Density      :SP", &g_ParamDensitySpL},        {kRight, "Density      :SP", &g_ParamDensitySpR},
  };
  InApp([] {
    for (CParameter* p : {&g_ParamDensityLmMinorL, &g_ParamDensityLmMinorR, &g_ParamDensityMtMinorL,
                          &g_ParamDensityMtMinorR, &g_ParamDensityMt2MinorL, &g_ParamDensityMt2MinorR}) {
      p->SetValue(4);
    }
  });
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.head) + r.item);
    const std::vector<CParameter*> changed = EditOnce(RunDensitySetupMenu, {"Density         ", r.head, r.item});
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], r.setting) << Trimmed(changed[0]->GetLabel());
  }
}

TEST_F(ServiceItems, EachManualThvItemTunesItsOwnObject) {
  struct Row {
    const char* item;
    CThvCnt* thv;
  };
  const Row rows[] = {
      {"THV Y L         ", &g_ThvYL},     {"THV Y R         ", &g_ThvYR},     {"THV M L         ", &g_ThvML},
      {"THV M R         ", &g_ThvMR},     {"THV C L         ", &g_ThvCL},     {"THV C R         ", &g_ThvCR},
      {"THV SP L        ", &g_ThvSPL},    {"THV SP R        ", &g_ThvSPR},    {"THV OP L        ", &g_ThvOPL},
      {"THV OP R        ", &g_ThvOPR},    {"THV MATTE L     ", &g_ThvMatteL}, {"THV MATTE R     ", &g_ThvMatteR},
      {"THV PHEAT L     ", &g_ThvPheatL}, {"THV PHEAT R     ", &g_ThvPheatR},
  };
  constexpr int32_t kStart = 700;
  const auto Setting = [](const CThvCnt* p) {
    CParameter* pSetting = nullptr;
    p->GetThvSetting(&pSetting);
    return pSetting;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.item);
    InApp([&] {
      for (const Row& o : rows) Setting(o.thv)->SetValueNoSave(kStart);
    });
    Enter(RunThvMenu, {r.item});
    // The output walks to the stored step before the screen takes keys.
    m_machine->RunFor(Ms(5000));
    // Inc raises the voltage a step (a lower setting); Enter stores it.
    Tap(PanelKey::Inc);
    Tap(PanelKey::Enter);
    // The screen measures between its key polls: Clear until it has left.
    for (uint32_t i = 0; i < 5 && Lcd().Visible() != r.item; ++i) {
      Tap(PanelKey::Clear);
      RunUntilShown(r.item, Ms(6000));
    }
    for (const Row& o : rows) {
      EXPECT_EQ(Value(*Setting(o.thv)), o.thv == r.thv ? kStart - 1 : kStart) << o.item;
    }
    LeaveAll();
  }
}

// ---- counters: the item shows its own counter; only some offer a reset ----------

TEST_F(ServiceItems, EachCounterItemShowsItsOwnCounterAndOnlyTheResettableOnesOfferAReset) {
  struct Row {
    Path path;
    CLifeCounter* counter;
    bool bReset;  // "RESET ?" on Enter
  };
  const Row rows[] = {
      {{"MntPrintCounter "}, &g_CounterMainte, true},
      {{"Cut Counter     "}, &g_CounterCut, true},
      {{"Total Counter   "}, &g_CounterTotal, false},
      {{"Carousel Counter"}, &g_CounterCarousel, true},
      {{"Head Counter    ", "Total Counter L "}, &g_CounterHeadPrintsL, false},
      {{"Head Counter    ", "Total Counter R "}, &g_CounterHeadPrintsR, false},
      {{"Head Counter    ", "Total Length L  "}, &g_CounterHeadLengthL, false},
      {{"Head Counter    ", "Total Length R  "}, &g_CounterHeadLengthR, false},
      {{"Print Counter   ", "Total Counter L "}, &g_CounterTotalL, false},
      {{"Print Counter   ", "Total Counter R "}, &g_CounterTotalR, false},
      {{"Print Counter   ", "Mnt Counter L   "}, &g_CounterMntL, true},
      {{"Print Counter   ", "Mnt Counter R   "}, &g_CounterMntR, true},
      {{"Print Length    ", "Total Length L  "}, &g_CounterTotalLengthL, false},
      {{"Print Length    ", "Total Length R  "}, &g_CounterTotalLengthR, false},
      {{"Print Length    ", "Mnt Length L    "}, &g_CounterMntLengthL, true},
      {{"Print Length    ", "Mnt Length R    "}, &g_CounterMntLengthR, true},
  };
  // Every counter a value of its own: 101, 102, ...
  InApp([&] {
    uint32_t ulValue = 101;
    for (const Row& r : rows) r.counter->Write(ulValue++);
  });
  uint32_t ulValue = 101;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path.back());
    const std::string own = " " + std::to_string(ulValue++);
    Enter(RunMaintenanceMenu, r.path);
    const std::string shown = Lcd().Visible();
    EXPECT_EQ(shown.find(own), shown.size() - own.size()) << "|" << shown << "|";
    Tap(PanelKey::Enter);
    if (r.bReset) {
      EXPECT_EQ(Lcd().Visible().substr(0, 7), "RESET ?") << Lcd().Visible();
      Tap(PanelKey::Clear);  // not reset
      Tap(PanelKey::Clear);  // leaves the counter
    } else {
      EXPECT_FALSE(WasShownSinceLaunch("RESET ?         ")) << "shows only";
      EXPECT_EQ(Lcd().Visible(), r.path.back()) << "any key leaves the count";
    }
    LeaveAll();
  }
}

// ---- the top menus: each item opens its own screen ---------------------------------------

// Enter on each item of the four top menus (colour-sensor ribbon control)
// shows the first screen of that item's own action. The serial number is
// "K2510ABC" (its second and third characters are the manufacturing year),
// the CIS calibration serial "C7734501", the last error in the log "Serial No.
// Err", the head units' model texts
// "KPT-108ML" (left) and "KPT-108MR" (right), and the CIS data hold no
// backup. The resets are answered with Enter and show their own message.
TEST_F(ServiceItems, EachTopMenuItemOpensItsOwnScreen) {
  struct Row {
    void (*pfnOpen)();
    Path path;
    const char* shown;
    uint8_t ucRibbonControlType = 1;
  };
  const Row rows[] = {
      {RunDiagnosticsMenu, {"Diagnostics     "}, "Check Key       "},
      {RunDiagnosticsMenu, {"Diagnostics     "}, "Check Key       ", 0},
      {RunDiagnosticsMenu, {"Test Print Mode "}, "Default Pattern ", 0},
      {RunMaintenanceMenu, {"Error Log       "}, "0:Serial No. Err"},
      {RunDiagnosticsMenu, {"Test Print Mode "}, "Default Pattern "},
      {RunMaintenanceMenu, {"Serial Number   "}, "        K2510ABC"},
      {RunMaintenanceMenu, {"Model Number    "}, "Model :M-7300   "},
      {RunMaintenanceMenu, {"Mfg.Date        "}, "Mfg.Date      25"},
      {RunMaintenanceMenu, {"Cis Calib S/N   "}, "        C7734501"},
      {RunMaintenanceMenu, {"Cis Calib Backup"}, "Backup No Data  "},
      {RunDensitySetupMenu, {"Density         "}, "TPH1 Left       "},
      {RunDensitySetupMenu, {"Model Number    "}, "Model: KT-3318-5"},
      {RunDensitySetupMenu, {"Serial Number   "}, "        K2510ABC"},
      {RunDensitySetupMenu, {"Test Print Mode "}, "Default Pattern "},
      {RunDensitySetupMenu, {"TPH1 Information", "Model Number    "}, "Model  KPT-108ML"},
      {RunDensitySetupMenu, {"TPH2 Information", "Model Number    "}, "Model  KPT-108MR"},
      {RunDensitySetupMenu, {"THV Auto Tuning "}, "Tuning ?        "},
      {RunDensitySetupMenu, {"Load Density    "}, "Load ?          "},
      {RunSystemSetupMenu, {"MechaParam Set  "}, "SensorSliceLevel"},
      {RunSystemSetupMenu, {"Test Print Mode "}, "Default Pattern "},
      // Last: a reset may leave an error raised, which refuses the test prints.
      {RunDiagnosticsMenu, {"Tone Table Reset", "RESET ?         "}, "ToneCurve reset "},
      {RunDiagnosticsMenu, {"Lami Image Reset", "RESET ?         "}, "Resetting ...   "},
      {RunMaintenanceMenu, {"Tone Table Reset", "RESET ?         "}, "ToneCurve reset "},
      {RunMaintenanceMenu, {"Lami Image Reset", "RESET ?         "}, "Resetting ...   "},
  };
  InApp([] {
    g_ucRibbonControlType = 1;
    std::memcpy(g_szSerialNo, "K2510ABC", SERIAL_NO_LENGTH);
    std::memcpy(g_szCisCalibSerial, "C7734501", 8);
    g_ParamCisWrProgress.SetValue(0);
    g_ErrorHist.PushRecord(0x01, 0x1E, 5);
    for (uint8_t i = 0; i < 9; ++i) {
      g_HeadEepromL.WriteByte(i, static_cast<uint8_t>("KPT-108ML"[i]));
      g_HeadEepromR.WriteByte(i, static_cast<uint8_t>("KPT-108MR"[i]));
    }
  }, Ms(5000));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path.back());
    InApp([&r] { g_ucRibbonControlType = r.ucRibbonControlType; });
    Enter(r.pfnOpen, r.path);
    m_machine->RunFor(Ms(300));
    EXPECT_TRUE(WasShownSinceLaunch(r.shown)) << "|" << Lcd().Visible() << "|";
    if (r.path.size() == 2 && r.path[1] == "RESET ?         ") {
      ASSERT_TRUE(RunUntilShown(r.path[0], Ms(120000))) << "the reset ends in its item";
    } else {
      // Clear answers a question; a declined load holds its message 3000 ms.
      Tap(PanelKey::Clear);
      m_machine->RunFor(Ms(3500));
    }
    LeaveAll();
  }
}

// "Load Counter" under "Head Counter": Enter at its question takes the
// head units' own copies of their four counters back; Clear keeps the
// printer's counts.
TEST_F(ServiceItems, LoadCounterTakesTheHeadUnitsCountsOnlyOnEnter) {
  CLifeCounter* const kCounters[] = {&g_CounterHeadPrintsL, &g_CounterHeadLengthL, &g_CounterHeadPrintsR,
                                     &g_CounterHeadLengthR};
  const uint32_t kHeadCounts[] = {1111, 2222, 3333, 4444};
  constexpr uint32_t kSinceHeadCopy = 500;
  sim::BoardEeproms& eeproms = *m_machine->GetBoard().FindDevice<sim::BoardEeproms>();
  InApp([] { g_ucRibbonControlType = 1; });
  for (PanelKey key : {PanelKey::Clear, PanelKey::Enter}) {
    const bool bEnter = key == PanelKey::Enter;
    SCOPED_TRACE(bEnter ? "Enter" : "Clear");
    // Both copies at the head's count, then the printer's count ahead (the
    // head cell keeps its count when the board EEPROM's write fails).
    InApp([&] {
      for (size_t i = 0; i < std::size(kCounters); ++i) kCounters[i]->Write(kHeadCounts[i]);
      eeproms.Main().SetAbsent(true);
      for (CLifeCounter* p : kCounters) p->Add(kSinceHeadCopy);
      eeproms.Main().SetAbsent(false);
    });
    Enter(RunMaintenanceMenu, {"Head Counter    ", "Load Counter    "});
    ASSERT_TRUE(RunUntilShown("Load ?          "));
    Tap(key);
    EXPECT_TRUE(RunUntilShown(bEnter ? "Complete        " : "Canceled        ", Ms(2000)));
    for (size_t i = 0; i < std::size(kCounters); ++i) {
      uint32_t ulCount = 0;
      kCounters[i]->GetValue(&ulCount);
      EXPECT_EQ(ulCount, kHeadCounts[i] + (bEnter ? 0 : kSinceHeadCopy)) << i;
    }
    m_machine->RunFor(Ms(3500));  // the message's 3000 ms
    LeaveAll();
  }
}

// Enter on a line that only shows a value leaves the screen on that line
// and changes no setting: the model numbers, each firmware part's texts
// (each item opens its own part) and the user pages up to "Wait Time",
// whose Enter edits the seconds a print job waits for its next image.
TEST_F(ServiceItems, EnterOnAShownValueDoesNothingAndWaitTimeEditsItsSetting) {
  struct Row {
    const char* what;
    void (*pfnOpen)();
    Path path;
    std::vector<const char*> lines;  // in Menu order from the first shown
  };
  const Row rows[] = {
      {"model, colour printer", RunMaintenanceMenu, {"Model Number    "}, {"Model :M-7300   "}},
      {"model, density setup", RunDensitySetupMenu, {"Model Number    "}, {"Model: KT-3318-5"}},
      {"MAIN firmware", RunDeviceCheckMenu, {"Firmware Info   ", "MAIN Firmware   "},
       {g_szFwMainName, g_szFwMainVersion, g_szFwMainDate, g_szFwBootName, g_szFwBootVersion, g_szFwBootDate}},
      {"DSP firmware", RunDeviceCheckMenu, {"Firmware Info   ", "DSP Firmware    "},
       {g_szFwDspName, g_szFwDspVersion, g_szFwDspDate}},
      {"TABLE", RunDeviceCheckMenu, {"Firmware Info   ", "TABLE           "},
       {g_szFwTableName, g_szFwTableVersion, g_szFwTableDate}},
      {"FPGA", RunDeviceCheckMenu, {"Firmware Info   ", "FPGA            "}, {g_szFwFpgaVersion}},
      // After "Test Print Mode".
      {"user pages", ShowInfoScreen, {"Test Print Mode "},
       {g_acInfoPaper, g_acInfoPrinted, g_acInfoDonorL, g_acInfoDonorR, g_acInfoMainFirm, g_acInfoDspFirm,
        g_acInfoTable}},
  };
  static const std::vector<CParameter*> s_settings = AllSettings();
  const auto Values = [] {
    std::vector<int32_t> values;
    for (const CParameter* p : s_settings) values.push_back(Value(*p));
    return values;
  };
  InApp([] {
    g_ucRibbonControlType = 1;
    g_ParamEngineVersion.SetValue(2);
    g_ParamWaitTime.SetValue(4);
  });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::vector<int32_t> before = Values();
    const bool bUserPages = r.pfnOpen == ShowInfoScreen;
    // The user pages open on their first page; the others, once entered,
    // show their first line.
    Path path = r.path;
    if (bUserPages) path.clear();
    Enter(r.pfnOpen, path);
    if (bUserPages) {
      ASSERT_TRUE(MenuTo(r.path.front())) << "|" << Lcd().Visible() << "|";
      Tap(PanelKey::Menu);
    }
    for (const char* pszLine : r.lines) {
      const std::string line(pszLine, 16);
      EXPECT_EQ(Lcd().Visible(), line);
      Tap(PanelKey::Enter);
      m_machine->RunFor(Ms(600));
      EXPECT_EQ(Lcd().Visible(), line) << "after Enter";
      EXPECT_FALSE(Done());
      Tap(PanelKey::Menu);
    }
    EXPECT_EQ(Values(), before);
    if (bUserPages) {
      // "PreventAccessOCP", "Donor Mode", then "Wait Time".
      ASSERT_TRUE(MenuTo("Wait Time       "));
      Tap(PanelKey::Enter);
      Tap(PanelKey::Inc);
      Tap(PanelKey::Enter);
      EXPECT_EQ(Value(g_ParamWaitTime), 5);
    }
    LeaveAll();
  }
}

// ---- switch items of the CIS list: stored, and applied before the menu shows again --

// "CIS SW" switches the track correction: on, the print geometry's track
// points are the stored settings; off, both are 80. The geometry follows
// the choice at once, while the menu is still open. "CIS Config Mode" only
// stores its choice.
TEST_F(ServiceItems, EachCisSwitchItemStoresItsValueAndCisSwRecomputesTheGeometryAtOnce) {
  struct Row {
    const char* item;
    const char* choice;
    CParameter* setting;
    int32_t lValue;
    int32_t lTrackA;
    int32_t lTrackB;
  };
  const Row rows[] = {
      {"CIS SW          ", "Cis SW      :OFF", &g_ParamCisSW, 0, 80, 80},
      {"CIS SW          ", "Cis SW      : ON", &g_ParamCisSW, 1, 121, 93},
      {"CIS Config Mode ", "Config:CisOffset", &g_ParamConfigMode, 1, 121, 93},
      {"CIS Config Mode ", "Config:      OFF", &g_ParamConfigMode, 0, 121, 93},
  };
  InApp([] { g_ucRibbonControlType = 1; });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.choice);
    InApp([&r] {
      g_ParamTrackPointA.SetValue(121);
      g_ParamTrackPointB.SetValue(93);
      g_ParamCisSW.SetValue(r.setting == &g_ParamCisSW ? 1 - r.lValue : 1);
      g_ParamConfigMode.SetValue(r.setting == &g_ParamConfigMode ? 1 - r.lValue : 0);
      g_PrintGeometry.Calc();
    });
    Enter(RunSystemSetupMenu, {"MechaParam Set  ", "CIS Setting     ", r.item});
    ASSERT_TRUE(MenuTo(r.choice));
    Tap(PanelKey::Enter);
    m_machine->RunFor(Ms(600));  // the blank line's 500 ms
    ASSERT_EQ(Lcd().Visible(), r.choice) << "the menu shows its item again";
    EXPECT_EQ(Value(*r.setting), r.lValue);
    EXPECT_EQ(g_PrintGeometry.TrackPointA(), r.lTrackA);
    EXPECT_EQ(g_PrintGeometry.TrackPointB(), r.lTrackB);
    LeaveAll();
  }
}

// The on/off switches of the print parameters: the item of the stored value
// is preselected, Enter on the other stores its value in that switch's own
// setting, and no other switch moves.
TEST_F(ServiceItems, EachPrintParameterSwitchStoresItsChoiceInItsOwnSetting) {
  struct Row {
    const char* item;
    const char* stored;  // the preselected choice
    const char* choice;
    CParameter* setting;
    int32_t lValue;
  };
  const Row rows[] = {
      {"Preheat OnOff SW", "Preheat     :OFF", "Preheat     : ON", &g_ParamPreheatSW, 1},
      {"TProtectLOnOffSW", "TProtectL   : ON", "TProtectL   :OFF", &g_ParamTProtectLSW, 0},
      {"TProtectLOnOffSW", "TProtectL   :OFF", "TProtectL   : ON", &g_ParamTProtectLSW, 1},
      {"Heat Control SW ", "Heat Control:OFF", "Heat Control :ON", &g_ParamHeatControl, 1},
      {"Heat Control SW ", "Heat Control :ON", "Heat Control:OFF", &g_ParamHeatControl, 0},
      {"Humid Conrtol SW", "HumidCorrect:OFF", "HumidCorrect :ON", &g_ParamHumidCorrect, 1},
      {"Humid Conrtol SW", "HumidCorrect :ON", "HumidCorrect:OFF", &g_ParamHumidCorrect, 0},
  };
  CParameter* const kSwitches[] = {&g_ParamPreheatSW, &g_ParamTProtectLSW, &g_ParamHeatControl, &g_ParamHumidCorrect};
  // Before each row its switch holds the value opposite its choice and the
  // others hold 1 and 0 in turn, so a store into another switch shows.
  InApp([] { g_ucRibbonControlType = 1; });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.choice);
    std::vector<int32_t> before;
    InApp([&] {
      int32_t lOther = 1;
      for (CParameter* p : kSwitches) {
        p->SetValue(p == r.setting ? 1 - r.lValue : lOther);
        lOther = 1 - lOther;
      }
    });
    for (CParameter* p : kSwitches) before.push_back(Value(*p));
    Enter(RunSystemSetupMenu, {"PrintParam Set  ", r.item});
    EXPECT_EQ(Lcd().Visible(), r.stored) << "the stored value's item first";
    ASSERT_TRUE(MenuTo(r.choice));
    Tap(PanelKey::Enter);
    m_machine->RunFor(Ms(600));  // the blank line's 500 ms
    EXPECT_EQ(Lcd().Visible(), r.choice) << "the menu shows its item again";
    for (size_t i = 0; i < std::size(kSwitches); ++i) {
      EXPECT_EQ(Value(*kSwitches[i]), kSwitches[i] == r.setting ? r.lValue : before[i]) << kSwitches[i]->GetLabel();
    }
    LeaveAll();
  }
}

// ---- the CIS list's operations: each drives the CIS of the selected setting ------------

// "CIS LED Vol" edits the LED setting of the CIS setting block in force:
// block 0 "CIS LED V", 1 "CIS LED V CB", 2 "CIS LED V DA", 3 "CIS LED V DB".
TEST_F(ServiceItems, CisLedVoltageEditsTheLedSettingOfTheSelectedBlock) {
  CParameter* const kLedSettings[] = {&g_ParamCisLedV, &g_ParamCisLedVCB, &g_ParamCisLedVDA, &g_ParamCisLedVDB};
  InApp([] { g_ucRibbonControlType = 1; });
  for (uint32_t ulBlock = 0; ulBlock < 4; ++ulBlock) {
    SCOPED_TRACE(ulBlock);
    InApp([ulBlock] { g_Cis.SetSettingIndex(ulBlock); });
    EXPECT_EQ(EditOnce(RunSystemSetupMenu, {"MechaParam Set  ", "CIS Setting     ", "CIS LED Vol     "}),
              std::vector<CParameter*>{kLedSettings[ulBlock]});
  }
  InApp([] { g_Cis.SetSettingIndex(0); });
}

// The tunings on the blank paper of the virtual board end at offset 60 and
// LED level 40 and store them (the LED level in the selected block's
// setting), showing "Tuning Complete"; "CIS Set Calib" loads the block's
// gains into the FPGA; "CIS Calibration" left with Clear at its first
// question clears the gains and writes nothing; "CIS Read" logs a lit line
// between dash lines for each Enter until Clear.
TEST_F(ServiceItems, EachCisOperationItemDrivesTheCis) {
  constexpr uint32_t kFlashBase = 0x60000000u;
  constexpr uint8_t kSetUp = 1, kBlock1 = 0x42;
  struct Row {
    const char* item;
    uint32_t ulBlock;
    std::vector<PanelKey> keys;  // after the item's first screen
    std::vector<std::string> shown;
    CParameter* setting;  // stored by the item, or null
    int32_t lStored;
    uint8_t ucGain;  // every gain of the FPGA's table after the item
    const char* log;
  };
  const Row rows[] = {
      {"CIS OffsetV Tune", 0, {}, {"Tuning Offset V ", "Tuning Complete "}, &g_ParamCisOffsetV, 60, 0,
       "[CIS] Tune Offset = 60"},
      {"CIS LED Tune    ", 2, {}, {"Tuning CIS LED  ", "Tuning Complete "}, &g_ParamCisLedVDA, 40, 0,
       "[CIS] Tune LED = 40 (ReadValue = 129)"},
      {"CIS Set Calib   ", 1, {}, {"CisCalibData Set"}, nullptr, 0, kBlock1, "CisCalibData Set"},
      {"CIS Calibration ", 0, {PanelKey::Clear}, {"START:PUSH ENTER"}, nullptr, 0, 0, nullptr},
      {"CIS Read        ", 0, {PanelKey::Enter, PanelKey::Clear}, {"CIS CHECK START ", "CIS CHECK END   "}, nullptr,
       0, kSetUp, "--------------------------------"},
  };
  sim::CisWindow& window = *m_machine->GetBoard().FindDevice<sim::CisWindow>();
  const auto GainsAre = [&window](uint8_t ucGain) {
    for (uint32_t p = 0; p < CIS_PIXELS; ++p) {
      if (window.Gain(p) != ucGain) return false;
    }
    return true;
  };
  const auto CisFlash = [this] {
    std::vector<uint8_t> image(CIS_CALIB_IMAGE_BYTES + CIS_CALIB_SERIAL_BYTES);
    InApp([&image] { HwReadBlock(CIS_CALIB_FLASH, image.data(), static_cast<uint32_t>(image.size())); });
    return image;
  };
  // A calibration image whose four blocks hold gains 0x21, 0x42, 0x63 and
  // 0x84, taken in as at start-up (without checksums: the start-up's check
  // logs its error, which none of these items looks at).
  std::vector<uint8_t> image(CIS_CALIB_IMAGE_BYTES, 0);
  for (uint32_t ulBlock = 0; ulBlock < 4; ++ulBlock) {
    std::fill_n(image.begin() + ulBlock * (CIS_PIXELS + 2), CIS_PIXELS, static_cast<uint8_t>(0x21 * (ulBlock + 1)));
  }
  m_machine->GetBoard().FindDevice<sim::NorFlash>()->LoadImage(CIS_CALIB_FLASH - kFlashBase, image.data(),
                                                               CIS_CALIB_IMAGE_BYTES);
  InApp([] {
    g_ucRibbonControlType = 1;
    g_Cis.InitCis();
  });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.item);
    // Gains of 1 in the table, the settings off their tuned values.
    InApp([&r] {
      g_Cis.SetSettingIndex(r.ulBlock);
      for (uint32_t w = 0; w < CIS_WORDS; ++w) IoctlWrite16(CIS_GAIN_TABLE + 2 * w, 0x0101);
      g_ParamCisOffsetV.SetValue(7);
      for (CParameter* p : {&g_ParamCisLedV, &g_ParamCisLedVCB, &g_ParamCisLedVDA, &g_ParamCisLedVDB}) p->SetValue(7);
    });
    const size_t ulLogMark = m_machine->Log().size();
    const std::vector<uint8_t> flash = CisFlash();
    Enter(RunSystemSetupMenu, {"MechaParam Set  ", "CIS Setting     ", r.item});
    EXPECT_TRUE(RunUntilShown(r.shown.front(), Ms(5000)));
    for (PanelKey key : r.keys) Tap(key);
    RunUntilShown(r.item, Ms(60000));
    const std::vector<std::string> screens = ScreensSinceLaunch();
    for (const std::string& text : r.shown) {
      EXPECT_NE(std::find(screens.begin(), screens.end(), text), screens.end()) << text;
    }
    EXPECT_EQ(Lcd().Visible(), r.item) << "back in the list";
    for (CParameter* p : {&g_ParamCisOffsetV, &g_ParamCisLedV, &g_ParamCisLedVCB, &g_ParamCisLedVDA, &g_ParamCisLedVDB}) {
      EXPECT_EQ(Value(*p), p == r.setting ? r.lStored : 7) << p->GetLabel();
    }
    EXPECT_TRUE(GainsAre(r.ucGain)) << "gain 0: " << int{window.Gain(0)};
    if (r.log != nullptr) {
      EXPECT_NE(m_machine->FindLog(r.log, ulLogMark), sim::Machine::npos) << r.log;
    }
    LeaveAll();
    EXPECT_EQ(CisFlash(), flash) << "the calibration image as it was";
  }
  InApp([] { g_Cis.SetSettingIndex(0); });
}

// ---- "Lami Image Reset": the stored pattern back into the active slot ------------------

// The active slot holds a pattern that fails its check (error 0x119
// raised); Enter on "RESET ?" copies the stored slot over it, clears the
// error and expands the pattern into the working buffer. Clear at the
// question leaves everything as it was.
TEST_F(ServiceItems, LamiImageResetRestoresTheActiveSlotFromTheStoredOneAndClearsItsError) {
  struct Row {
    const char* what;
    void (*pfnOpen)();
    PanelKey answer;
    bool bReset;
  };
  const Row rows[] = {
      {"Maintenance, Enter", RunMaintenanceMenu, PanelKey::Enter, true},
      {"Diagnostics, Enter", RunDiagnosticsMenu, PanelKey::Enter, true},
      {"Maintenance, Clear", RunMaintenanceMenu, PanelKey::Clear, false},
  };
  constexpr uint32_t kActiveOffset = LAMI_IMG_SLOT0_ADDRESS - sim::NorFlash::kBase;
  constexpr uint32_t kStoredOffset = LAMI_IMG_SLOT1_ADDRESS - sim::NorFlash::kBase;
  constexpr uint32_t kPixelsLooked = 16384;
  const images::Bytes stored = images::BuildSampleLaminationSlot(images::Version{});
  // A pattern with no pixel set whose signature is gone.
  images::Bytes damaged = images::BuildLaminationSlot([](uint32_t) { return false; }, images::Version{});
  damaged[images::kLamiPackedBytes] = 'X';
  std::vector<uint8_t> expanded(kPixelsLooked);
  for (uint32_t p = 0; p < kPixelsLooked; ++p) expanded[p] = ((stored[p / 8] >> ((p % 8) ^ 1)) & 1) != 0 ? 6 : 0;
  ASSERT_NE(std::count(expanded.begin(), expanded.end(), 6), 0) << "the pattern sets pixels where it is looked at";
  ASSERT_NE(std::count(expanded.begin(), expanded.end(), 0), 0);
  sim::NorFlash& flash = *m_machine->GetBoard().FindDevice<sim::NorFlash>();
  InApp([] { g_ucRibbonControlType = 1; });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    flash.LoadImage(kStoredOffset, stored.data(), static_cast<uint32_t>(stored.size()));
    flash.LoadImage(kActiveOffset, damaged.data(), static_cast<uint32_t>(damaged.size()));
    InApp([] {
      g_ErrorMng.SetError(0x119);
      std::memset(PhysToHost(LAMI_PATTERN_BUFFER, kPixelsLooked), 0x55, kPixelsLooked);
    });
    Enter(r.pfnOpen, {"Lami Image Reset"});
    ASSERT_TRUE(RunUntilShown("RESET ?         ")) << Lcd().Visible();
    Tap(r.answer);
    ASSERT_TRUE(RunUntilShown("Lami Image Reset", Ms(120000))) << Lcd().Visible();
    LeaveAll();
    const images::Bytes& active = r.bReset ? stored : damaged;
    EXPECT_TRUE(std::equal(active.begin(), active.end(), flash.Array() + kActiveOffset)) << "the active slot";
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), flash.Array() + kStoredOffset)) << "the stored slot";
    bool bRaised = false;
    std::vector<uint8_t> buffer(kPixelsLooked);
    InApp([&] {
      bRaised = controltest::IsErrorSet(0x119);
      std::memcpy(buffer.data(), PhysToHost(LAMI_PATTERN_BUFFER, kPixelsLooked), kPixelsLooked);
    });
    EXPECT_EQ(bRaised, !r.bReset);
    EXPECT_EQ(buffer, r.bReset ? expanded : std::vector<uint8_t>(kPixelsLooked, 0x55)) << "the working buffer";
  }
}

}  // namespace
}  // namespace servicescreens
