// The device checks' sensor, encoder, motor and positioner items entered
// once each: every row gives the device behind its item a reading of its
// own (a voltage, a switch level, a count) and checks that the screen shows
// that device's name and reading, or runs the item and checks which motor
// or axis of the mechanism moved. The readings, names and wiring are those
// of the machine's documentation, written out here.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "firmware/control/app_startup.h"
#include "firmware/control/startup_steps.h"
#include "firmware/devices/machine_ports.h"
#include "firmware/mechanism/roll_rotation.h"
#include "firmware/platform/ioctl.h"
#include "firmware/service/device_check_menus.h"
#include "firmware/service/service_item_rig.h"
#include "sim/fpga/fpga_main_block.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/mechanism/input_faults.h"
#include "sim/mechanism/stepper_drivers.h"

namespace servicescreens {
namespace {

class DeviceCheckItems : public ServiceItems {
 protected:
  // The motors as the start-up leaves them, which the quiet boot does not
  // do: their supply on, the stepper and paper-step pin interrupts enabled,
  // the ramp tables built, the carousel's turn counts those of the engine.
  void SetUp() override {
    ServiceItems::SetUp();
    InApp([] {
      g_PortMotorEnable.Set();
      for (uint32_t ulPin = 1; ulPin <= 6; ++ulPin) IoctlSetGpioFallTrig(ulPin);
      BuildStartupRamps();
      SetRollTurnCounts(Value(g_ParamEngineVersion));
    });
  }
  sim::FpgaMainBlock& Fpga() { return *m_machine->GetBoard().FindDevice<sim::FpgaMainBlock>(); }
  sim::DcMechanism& Mechanism() { return *m_machine->GetBoard().FindDevice<sim::DcMechanism>(); }
  sim::StepperDrivers& Steppers() { return *m_machine->GetBoard().FindDevice<sim::StepperDrivers>(); }
  // The names of the axes (kind Axis) or motors (kind Motor, driven other
  // than Stop) the mechanism's trace records since `from`.
  std::set<std::string> MovedSince(sim::Nanos from, sim::MechanismEventKind kind) {
    std::set<std::string> names;
    for (const sim::MechanismEvent& e : Mechanism().Trace().Events()) {
      if (e.at < from || e.kind != kind) continue;
      if (kind == sim::MechanismEventKind::Motor && e.drive == sim::DriveState::Stop) continue;
      names.insert(std::string(e.name));
    }
    return names;
  }
  // The first drive other than Stop of the motor since `from`.
  sim::DriveState FirstDriveSince(sim::Nanos from, const std::string& motor) {
    for (const sim::MechanismEvent& e : Mechanism().Trace().Events()) {
      if (e.at >= from && e.kind == sim::MechanismEventKind::Motor && e.name == motor &&
          e.drive != sim::DriveState::Stop) {
        return e.drive;
      }
    }
    return sim::DriveState::Stop;
  }
};

// ---- sensors: the screen shows its own sensor's name and reading ----------------

// Every A/D input a level of its own; the screen shows the sensor's name
// (11 columns) and its voltage, raw x 4500 / 1023 mV with the last digit
// dropped.
TEST_F(DeviceCheckItems, EachAdSensorItemShowsItsOwnSensorsVoltage) {
  struct Row {
    uint8_t ucType;  // ribbon control type of the list the item is in
    const char* item;
    uint32_t ulChannel;
    bool bColorSensorL;  // the left colour sensor's selection (both share one input)
    uint16_t usRaw;
    const char* shown;
  };
  const Row rows[] = {
      {1, "Top Sensor L    ", 22, false, 30, "Top L      0.13V"},
      {1, "Top Sensor R    ", 23, false, 70, "Top R      0.30V"},
      {1, "Print Posi Sen  ", 24, false, 110, "Position   0.48V"},
      {1, "Paper Empty Sen ", 21, false, 150, "PaperEmpty 0.65V"},
      {1, "Env Therm.      ", 18, false, 190, "EnvTherm   0.83V"},
      {1, "Head Therm. L   ", 16, false, 230, "H.Therm L  1.01V"},
      {1, "Head Therm. R   ", 17, false, 270, "H.Therm R  1.18V"},
      {1, "PaperPath Sensor", 25, false, 310, "PaperPath  1.36V"},
      {1, "Env Humid.      ", 20, false, 350, "EnvHumid   1.53V"},
      {1, "TPH Volt.       ", 10, false, 390, "THV        1.71V"},
      {1, "Roll Edge Sensor", 132, false, 430, "RollEdge   1.89V"},
      {1, "ExitPrint Sensor", 19, false, 470, "ExitPrint  2.06V"},
      {1, "Color Sensor L  ", 128, true, 510, "CSen L     2.24V"},
      {1, "Color Sensor R  ", 128, false, 550, "CSen R     2.41V"},
      {1, "Barcode Sensor L", 130, false, 590, "Barcode L  2.59V"},
      {1, "Barcode Sensor R", 131, false, 630, "Barcode R  2.77V"},
      {0, "Ribbon Mark1 L  ", 32, false, 670, "R.Mark1 L  2.94V"},
      {0, "Ribbon Mark2 L  ", 33, false, 710, "R.Mark2 L  3.12V"},
      {0, "Ribbon Mark3 L  ", 34, false, 750, "R.Mark3 L  3.29V"},
      {0, "Ribbon Mark4 L  ", 35, false, 790, "R.Mark4 L  3.47V"},
      {0, "Ribbon Mark1 R  ", 36, false, 830, "R.Mark1 R  3.65V"},
      {0, "Ribbon Mark2 R  ", 37, false, 870, "R.Mark2 R  3.82V"},
      {0, "Ribbon Mark3 R  ", 38, false, 910, "R.Mark3 R  4.00V"},
      {0, "Ribbon Mark4 R  ", 39, false, 1023, "R.Mark4 R  4.50V"},
  };
  std::map<std::pair<uint32_t, bool>, uint16_t> levels;
  for (const Row& r : rows) levels[{r.ulChannel, r.bColorSensorL}] = r.usRaw;
  Fpga().SetAnalogSource([levels](uint32_t ulChannel, bool bColorSensorL) -> uint16_t {
    auto it = levels.find({ulChannel, ulChannel == 128 && bColorSensorL});
    return it == levels.end() ? 0 : it->second;
  });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.item);
    InApp([&] { g_ucRibbonControlType = r.ucType; });
    Enter(RunDeviceCheckMenu, {"Check ADSensor  ", r.item});
    EXPECT_TRUE(RunUntilShown(r.shown, Ms(500))) << "|" << Lcd().Visible() << "|";
    LeaveAll();
  }
  InApp([] { g_ucRibbonControlType = 1; });
}

// Each row's switch alone reads on: the screen shows its sensor's name (12
// columns) and " :ON", and ":OFF" once the switch reads off.
TEST_F(DeviceCheckItems, EachSwitchSensorItemShowsItsOwnSensorsLevel) {
  struct Row {
    const char* item;
    sim::SensorBit bit;  // input word, bit, inverted by the firmware
    const char* on;
    const char* off;
  };
  const Row rows[] = {
      {"Head Up Sensor L", {1, 0, false}, "HeadL Up     :ON", "HeadL Up    :OFF"},
      {"Head Dn Sensor L", {1, 1, false}, "HeadL Dn     :ON", "HeadL Dn    :OFF"},
      {"Head Up Sensor R", {1, 4, false}, "HeadR Up     :ON", "HeadR Up    :OFF"},
      {"Head Dn Sensor R", {1, 5, false}, "HeadR Dn     :ON", "HeadR Dn    :OFF"},
      {"MainPinch Sen L ", {0, 11, false}, "MainPin L    :ON", "MainPin L   :OFF"},
      {"MainPinch Sen C ", {0, 12, false}, "MainPin C    :ON", "MainPin C   :OFF"},
      {"FeedPinch Sen L ", {0, 7, false}, "FeedPinch L  :ON", "FeedPinch L :OFF"},
      {"FeedPinch Sen R ", {0, 9, false}, "FeedPinch R  :ON", "FeedPinch R :OFF"},
      {"LoadPinch Up Sen", {0, 14, false}, "LoadPin Up   :ON", "LoadPin Up  :OFF"},
      {"LoadPinch Dn Sen", {0, 15, false}, "LoadPin Dn   :ON", "LoadPin Dn  :OFF"},
      {"EjectPin. Mn Sen", {0, 4, false}, "EjectPin Mn  :ON", "EjectPin Mn :OFF"},
      {"EjectPin. Sb Sen", {0, 3, false}, "EjectPin Sb  :ON", "EjectPin Sb :OFF"},
      {"PathPosi Sen L  ", {0, 5, false}, "PathPosi L   :ON", "PathPosi L  :OFF"},
      {"PathPosi Sen R  ", {0, 6, false}, "PathPosi R   :ON", "PathPosi R  :OFF"},
      {"Rot.Lock Main   ", {0, 1, false}, "Lock Main    :ON", "Lock Main   :OFF"},
      {"Rot.Lock Sub    ", {0, 2, false}, "Lock Sub     :ON", "Lock Sub    :OFF"},
      {"LoadBar Up Sen  ", {1, 10, false}, "LoadBar Up   :ON", "LoadBar Up  :OFF"},
      {"LoadBar Dn Sen  ", {1, 11, false}, "LoadBar Dn   :ON", "LoadBar Dn  :OFF"},
      {"Unit Posi Sen   ", {1, 9, false}, "UnitPosi     :ON", "UnitPosi    :OFF"},
      {"Front Cover     ", {0, 0, false}, "FrontCover   :ON", "FrontCover  :OFF"},
      {"Paper Cover     ", {1, 8, false}, "PaperCover   :ON", "PaperCover  :OFF"},
      {"Side Cover L    ", {1, 2, false}, "SideCover L  :ON", "SideCover L :OFF"},
      {"Side Cover R    ", {1, 6, false}, "SideCover R  :ON", "SideCover R :OFF"},
      {"Upper Unit L    ", {1, 3, false}, "UpperCoverL  :ON", "UpperCoverL :OFF"},
      {"Upper Unit R    ", {1, 7, false}, "UpperCoverR  :ON", "UpperCoverR :OFF"},
      {"Cutter Sensor L ", {1, 12, true}, "Cutter L     :ON", "Cutter L    :OFF"},
      {"Cutter Sensor C ", {1, 13, true}, "Cutter C     :ON", "Cutter C    :OFF"},
      {"Cutter Sensor R ", {1, 14, true}, "Cutter R     :ON", "Cutter R    :OFF"},
      {"Rib Enc Dst L   ", {2, 2, true}, "RibEncDstL   :ON", "RibEncDstL  :OFF"},
      {"Rib Enc Src L   ", {2, 0, true}, "RibEncSrcL   :ON", "RibEncSrcL  :OFF"},
      {"Rib Enc Dst R   ", {2, 3, true}, "RibEncDstR   :ON", "RibEncDstR  :OFF"},
      {"Rib Enc Src R   ", {2, 1, true}, "RibEncSrcR   :ON", "RibEncSrcR  :OFF"},
      {"Turn Encode     ", {2, 4, true}, "TurnEncoder  :ON", "TurnEncoder :OFF"},
      {"Roll Size       ", {2, 5, false}, "RollSize     :ON", "RollSize    :OFF"},
      {"Fault Check     ", {2, 11, false}, "FaultCheck   :ON", "FaultCheck  :OFF"},
      {"Paper Guide Open", {0, 10, false}, "PaperGuide   :ON", "PaperGuide  :OFF"},
      {"Exit Tray 1     ", {2, 12, true}, "ExitTray1    :ON", "ExitTray1   :OFF"},
      {"Exit Print 1    ", {2, 13, false}, "ExitPrint1   :ON", "ExitPrint1  :OFF"},
  };
  sim::InputFaults& faults = m_machine->MechanismFaults();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.item);
    for (const Row& o : rows) faults.SetBitFault(o.bit, &o == &r ? sim::BitFault::StuckOn : sim::BitFault::StuckOff);
    Enter(RunDeviceCheckMenu, {"Check 0/1Sensor ", r.item});
    EXPECT_TRUE(RunUntilShown(r.on, Ms(500))) << "|" << Lcd().Visible() << "|";
    faults.SetBitFault(r.bit, sim::BitFault::StuckOff);
    EXPECT_TRUE(RunUntilShown(r.off, Ms(500))) << "|" << Lcd().Visible() << "|";
    LeaveAll();
  }
  faults.ClearBitFaults();
}

// Every encoder counter its own count after the screen has cleared and
// started it: the screen shows the slit's name, ":" and the count right-
// aligned in five columns.
TEST_F(DeviceCheckItems, EachEncoderItemShowsItsOwnCountersCount) {
  struct Row {
    const char* item;
    const char* shown;
  };
  // Counter channel c gets 101 x (c + 1) pulses.
  const Row rows[] = {
      {"Rib Enc Dst L   ", "RibEncDstL:  303"}, {"Rib Enc Src L   ", "RibEncSrcL:  101"},
      {"Rib Enc Dst R   ", "RibEncDstR:  404"}, {"Rib Enc Src R   ", "RibEncSrcR:  202"},
      {"Roll Size       ", "RollEnc   :  606"}, {"Turn Encode     ", "TurnEnc   :  505"},
      {"Fault Check     ", "FaultChk  :  707"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.item);
    Enter(RunDeviceCheckMenu, {"Check Encoder   ", r.item});
    for (uint32_t c = 0; c < 7; ++c) Fpga().CountPulses(c, 101 * (c + 1));
    EXPECT_TRUE(RunUntilShown(r.shown, Ms(500))) << "|" << Lcd().Visible() << "|";
    LeaveAll();
  }
}

// ---- motors: the item's Enter runs its own motor, and only that one ----------------

// Both direction items of a PWM motor run that motor, in opposite
// directions.
TEST_F(DeviceCheckItems, BothDirectionItemsOfAPwmMotorRunItsOwnMotor) {
  struct Row {
    const char* motor;
    const char* direction;
    const char* driven;  // the motor's name in the mechanism
  };
  const Row rows[] = {
      {"Rib. Motor Dst L", "Rib.MtrDst L  :+", "DcMotorRibDstL"}, {"Rib. Motor Dst L", "Rib.MtrDst L  :-", "DcMotorRibDstL"},
      {"Rib. Motor Src L", "Rib.MtrSrc L  :+", "DcMotorRibSrcL"}, {"Rib. Motor Src L", "Rib.MtrSrc L  :-", "DcMotorRibSrcL"},
      {"Rib. Motor Dst R", "Rib.MtrDst R  :+", "DcMotorRibDstR"}, {"Rib. Motor Dst R", "Rib.MtrDst R  :-", "DcMotorRibDstR"},
      {"Rib. Motor Src R", "Rib.MtrSrc R  :+", "DcMotorRibSrcR"}, {"Rib. Motor Src R", "Rib.MtrSrc R  :-", "DcMotorRibSrcR"},
      {"Head Motor L    ", "Head Mtr L    :+", "DcMotorHeadL"},   {"Head Motor L    ", "Head Mtr L    :-", "DcMotorHeadL"},
      {"Head Motor R    ", "Head Mtr R    :+", "DcMotorHeadR"},   {"Head Motor R    ", "Head Mtr R    :-", "DcMotorHeadR"},
      {"LoadBar Motor   ", "Load Bar Mtr  :+", "DcMotorLoadBar"}, {"LoadBar Motor   ", "Load Bar Mtr  :-", "DcMotorLoadBar"},
      {"PaperRot. Motor ", "PaperRot. Mtr :+", "DcMotorPaperRot"}, {"PaperRot. Motor ", "PaperRot. Mtr :-", "DcMotorPaperRot"},
      {"Rot.Lock Motor  ", "Rot.Lock Mtr  :+", "DcMotorRotLock"}, {"Rot.Lock Motor  ", "Rot.Lock Mtr  :-", "DcMotorRotLock"},
      {"Cutter Motor    ", "Cutter Mtr    :+", "DcMotorCutter"},  {"Cutter Motor    ", "Cutter Mtr    :-", "DcMotorCutter"},
      {"Eject Motor     ", "Eject Mtr     :+", "DcMotorEject"},   {"Eject Motor     ", "Eject Mtr     :-", "DcMotorEject"},
  };
  std::map<std::string, sim::DriveState> plus;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.direction);
    Enter(RunDeviceCheckMenu, {"Check Motor     ", r.motor, r.direction});
    const sim::Nanos from = m_machine->Now();
    Tap(PanelKey::Enter);
    EXPECT_EQ(MovedSince(from, sim::MechanismEventKind::Motor), std::set<std::string>{r.driven});
    const sim::DriveState drive = FirstDriveSince(from, r.driven);
    if (r.direction[15] == '+') {
      plus[r.driven] = drive;
    } else {
      EXPECT_NE(drive, plus[r.driven]) << "the - item runs the other way";
    }
    Tap(PanelKey::Enter);
    LeaveAll();
  }
}

// Each stepper's four direction items (pull-in and up-down, + and -) turn
// that stepper's shaft, + and - opposite ways, and Enter again stops it.
TEST_F(DeviceCheckItems, EachStepperDirectionItemTurnsItsOwnStepper) {
  struct Row {
    const char* motor;
    bool bUpDown;  // the second mode item
    bool bMinus;   // the second direction item
    sim::Stepper stepper;
  };
  const Row rows[] = {
      {"Stepper Main    ", false, false, sim::Stepper::Main}, {"Stepper Main    ", false, true, sim::Stepper::Main},
      {"Stepper Main    ", true, false, sim::Stepper::Main},  {"Stepper Main    ", true, true, sim::Stepper::Main},
      {"Stepper Feed    ", false, false, sim::Stepper::Sub},  {"Stepper Feed    ", false, true, sim::Stepper::Sub},
      {"Stepper Feed    ", true, false, sim::Stepper::Sub},   {"Stepper Feed    ", true, true, sim::Stepper::Sub},
  };
  constexpr sim::Stepper kAll[] = {sim::Stepper::Main, sim::Stepper::Sub, sim::Stepper::Exit};
  std::map<std::pair<sim::Stepper, bool>, bool> plusForward;  // by stepper and mode
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.motor) + (r.bUpDown ? " UpDown" : " PullIn") + (r.bMinus ? " -" : " +"));
    Enter(RunDeviceCheckMenu, {"Check Motor     ", r.motor});
    ASSERT_EQ(Lcd().Visible(), "StpMtr   :PullIn");
    if (r.bUpDown) Tap(PanelKey::Inc);
    Tap(PanelKey::Enter);
    if (r.bMinus) Tap(PanelKey::Inc);
    ASSERT_EQ(Lcd().Visible(), std::string(r.bUpDown ? "StpMtr :UpDown " : "StpMtr :PullIn ") + (r.bMinus ? "-" : "+"));
    std::map<sim::Stepper, int64_t> before;
    for (sim::Stepper s : kAll) before[s] = Steppers().ShaftEighths(s);
    Tap(PanelKey::Enter);  // the stepper's screen
    Tap(PanelKey::Enter);  // runs
    m_machine->RunFor(Ms(300));
    Tap(PanelKey::Enter);  // stops
    m_machine->RunFor(Ms(500));
    EXPECT_EQ(Lcd().Visible().substr(12), ":OFF") << "|" << Lcd().Visible() << "|";
    for (sim::Stepper s : kAll) {
      const int64_t travel = Steppers().ShaftEighths(s) - before[s];
      EXPECT_EQ(travel != 0, s == r.stepper) << "stepper " << static_cast<uint32_t>(s) << " turned " << travel;
      if (s != r.stepper || travel == 0) continue;
      const std::pair<sim::Stepper, bool> key{s, r.bUpDown};
      if (!r.bMinus) {
        plusForward[key] = travel > 0;
      } else {
        EXPECT_NE(travel > 0, plusForward[key]) << "the - item turns the other way";
      }
    }
    LeaveAll();
  }
}

// ---- positioners: the screen's Enter moves the item's own axis ---------------------

// The main pinch moves only with paper at a top sensor: the last row has
// paper at the left one (A/D channel 22, full scale).
TEST_F(DeviceCheckItems, EachPositionerItemMovesItsOwnAxis) {
  struct Row {
    Path path;
    const char* axis;  // in the mechanism
    bool bPaperAtTopL = false;
  };
  const Row rows[] = {
      {{"Check Head L    "}, "HeadL"},
      {{"Check Head R    "}, "HeadR"},
      {{"Check Load Bar  "}, "LoadBar"},
      {{"Check FeedPinch "}, "FeedPinch"},
      {{"Check LoadPinch "}, "LoadPinch"},
      {{"Check EjectPinch"}, "EjectPinch"},
      {{"Check Path Sel. "}, "PathSel"},
      {{"Check Rot.Lock  "}, "RotLock"},
      {{"Check Cutter    ", "Cut Mode   :Diag"}, "Cutter"},
      {{"Check Cutter    ", "Cut Mode  :Print"}, "Cutter"},
      {{"Check MainPinch "}, "MainPinch", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path.back());
    if (r.bPaperAtTopL) {
      Fpga().SetAnalogSource([](uint32_t ulChannel, bool) -> uint16_t { return ulChannel == 22 ? 1023 : 0; });
    }
    const sim::Nanos from = m_machine->Now();
    Enter(RunDeviceCheckMenu, r.path);
    // Enter moves it to the next position; twice, so that it leaves the
    // one it may have started in.
    for (uint32_t i = 0; i < 2; ++i) {
      Tap(PanelKey::Enter);
      m_machine->RunFor(Ms(5000));
    }
    EXPECT_EQ(MovedSince(from, sim::MechanismEventKind::Axis), std::set<std::string>{r.axis});
    LeaveAll();
  }
}

// The carousel's items turn it to their position (each turn starts with
// the rotation's homing) and return to the menu.
TEST_F(DeviceCheckItems, EachCarouselItemTurnsTheCarouselToItsPosition) {
  struct Row {
    const char* item;
    sim::CarouselPosition position;
  };
  const Row rows[] = {{"To Right        ", sim::CarouselPosition::Right},
                      {"To Left         ", sim::CarouselPosition::Left},
                      {"To Neutral      ", sim::CarouselPosition::Neutral}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.item);
    Enter(RunDeviceCheckMenu, {"Check Carousel  ", r.item});
    // A turn's time: the homing and the turn take up to about 25 s.
    m_machine->RunFor(Ms(30000));
    EXPECT_EQ(Mechanism().GetCarousel().At(), r.position);
    EXPECT_EQ(Lcd().Visible(), r.item) << "the turn ends back in the menu";
    LeaveAll();
  }
}

}  // namespace
}  // namespace servicescreens
