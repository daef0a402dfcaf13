// The whole mechanism homed on the virtual board: the boot's home run in
// its order while the host reads the start-up state, the stop of every
// actuator when the front cover opens, and the home run again once the
// cover has been closed for more than a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "firmware/control/event_set.h"
#include "firmware/control/event_states.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/settings.h"
#include "firmware/hostif/usb_command_test_support.h"
#include "protocol/codes.h"
#include "protocol/replies.h"
#include "sim/fpga/fpga_main_block.h"
#include "sim/fpga/head_drive_block.h"
#include "sim/machine.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/mechanism/mechanism_inputs.h"
#include "sim/panel/panel.h"
#include "sim/soc/gpio.h"
#include "sim/usb/usb_host_port.h"
#include "tests/support/machine_test.h"
#include "tests/support/sample_printer.h"
#include "tests/support/temp_dir.h"

namespace {

using hostiftest::Command;
using testsupport::Ms;
using namespace protocol;

// The main EEPROM's byte of "Rotation Flag".
constexpr std::streamoff kRotationFlagAddr = 127;

// TIMER_CTRL's line trigger.
constexpr uint16_t kLineTriggerBit = 0x0004;

constexpr sim::Nanos kReadyLimit = testsupport::kStartUp + testsupport::kEepromBackup + Ms(30000) + testsupport::kRibbonAndPaperAtBoot;

// The motors of the home run in the order they are driven.
const std::vector<std::string> kHomeOrder = {
    "DcMotorHeadR",     "DcMotorHeadL",   "DcMotorMainPinch", "DcMotorLoadPinch", "DcMotorFeedPinch",
    "DcMotorEjectPinch", "DcMotorLoadBar", "DcMotorRotLock",   "DcMotorPathSel",   "DcMotorCutter",
    "DcMotorPaperRot",
};

class MechanismHome : public testsupport::MachineTest {
 protected:
  sim::DcMechanism& Dc() { return *m_machine->GetBoard().FindDevice<sim::DcMechanism>(); }
  sim::MechanismInputs& Inputs() { return *m_machine->GetBoard().FindDevice<sim::MechanismInputs>(); }
  sim::LcdController& Lcd() { return *m_machine->GetBoard().FindDevice<sim::LcdController>(); }
  sim::PanelLeds& Leds() { return *m_machine->GetBoard().FindDevice<sim::PanelLeds>(); }
  bool RunUntilShown(const std::string& text, sim::Nanos limit) {
    m_machine->RunUntil([&] { return Lcd().Visible() == text; }, limit);
    return Lcd().Visible() == text;
  }
  ReplyHeader Status() { return Command(m_machine->UsbHost(), CMD_GET_STATUS).header; }

  // Each motor's drive starts from `from` on, in order.
  std::vector<std::pair<std::string, sim::Nanos>> MotorStarts(sim::Nanos from) {
    std::vector<std::pair<std::string, sim::Nanos>> starts;
    for (const sim::MechanismEvent& e : Dc().Trace().Events()) {
      if (e.at < from || e.kind != sim::MechanismEventKind::Motor || e.drive == sim::DriveState::Stop) continue;
      if (e.drive == sim::DriveState::Brake) continue;
      starts.emplace_back(std::string(e.name), e.at);
    }
    return starts;
  }
  // The end of the home run that started at `from`: the paper's half-back
  // or reload that follows it (its first "Paper Reloading " line) drives
  // some of the same motors again.
  sim::Nanos HomeRunEnd(sim::Nanos from) {
    for (const auto& screen : Lcd().Screens()) {
      if (screen.at >= from && screen.text == "Paper Reloading ") return screen.at;
    }
    return m_machine->Now();
  }
  // The first start of each motor of the home run keeps the run's order;
  // returns the motors that moved.
  std::vector<std::string> ExpectHomeOrder(sim::Nanos from) {
    const sim::Nanos end = HomeRunEnd(from);
    std::map<std::string, sim::Nanos> first;
    for (const auto& [name, at] : MotorStarts(from)) {
      if (at < end) first.emplace(name, at);
    }
    std::vector<std::string> moved;
    sim::Nanos last = 0;
    for (const std::string& name : kHomeOrder) {
      const auto it = first.find(name);
      if (it == first.end()) continue;
      EXPECT_GE(it->second, last) << name << " out of order";
      last = it->second;
      moved.push_back(name);
    }
    return moved;
  }
  // A sample printer whose carousel position is lost ("Rotation Flag" 0)
  // and whose roll is out, so the home run ends in the carousel's homing.
  void BootPrinterWhoseCarouselMustHome() {
    sim::MachineOptions options;
    options.stateDir = testsupport::MakeTempDir();
    options.rollStart = sim::RollStart::None;
    std::string error;
    ASSERT_TRUE(testsupport::ProvisionSamplePrinter(options.stateDir, {}, &error)) << error;
    std::fstream eeprom(sim::StateDir(options.stateDir).MainEepromPath(), std::ios::in | std::ios::out | std::ios::binary);
    eeprom.seekp(kRotationFlagAddr);
    eeprom.put(0);
    ASSERT_TRUE(eeprom.good());
    eeprom.close();
    Boot(std::move(options));
  }
  bool Turns(sim::DcMotor motor) { return sim::Turns(Dc().Drive(motor)); }
  bool InitMechaPending() {
    uint32_t ulSet = 0;
    g_pCurEventMng->TestEvent(EV_INIT_MECHA, &ulSet);
    return ulSet != 0;
  }
  bool AnyMotorTurns() {
    for (uint32_t i = 0; i < static_cast<uint32_t>(sim::DcMotor::Count); ++i) {
      if (sim::Turns(Dc().Drive(static_cast<sim::DcMotor>(i)))) return true;
    }
    return false;
  }
  // Nothing of the mechanism or the heads runs or shines.
  void ExpectAllOff() {
    const sim::Board& board = m_machine->GetBoard();
    EXPECT_EQ(board.FindDevice<sim::FpgaMainBlock>()->Register(sim::FpgaMainBlock::kTimerCtrl) & kLineTriggerBit, 0)
        << "line trigger";
    for (const uint32_t pin : sim::HeadDriveBlock::kHeadPowerPins) {
      EXPECT_TRUE(board.FindDevice<sim::GpioController>()->PinLevel(pin)) << "head power (on when driven low)";
    }
    EXPECT_FALSE(AnyMotorTurns());
    EXPECT_EQ(Dc().LoadsOn(), 0u) << "no fan or clutch";
    EXPECT_EQ(Dc().LedsOn(), 0u) << "no colour LED";
  }
};

TEST_F(MechanismHome, TheBootHomesEveryPartInOrderWhileTheHostReadsTheStartUpState) {
  BootNewPrinter();
  m_machine->RunUntil([&] { return m_machine->Logged("Main Loop ..."); }, kReadyLimit);
  const sim::Nanos mainLoop = m_machine->Now();
  // While the mechanism homes the state item is the start-up's.
  m_machine->RunUntil([&] { return sim::Turns(Dc().Drive(sim::DcMotor::EjectPinch)); }, kReadyLimit);
  EXPECT_EQ(GetStatusItem(SI_PRINTER_STATE), PRINTER_STATE_CPU_INIT);
  EXPECT_EQ(g_ReplyStatus.ucPrinterState, PRINTER_STATE_CPU_INIT) << "the USB task's copy";
  ASSERT_TRUE(RunUntilShown(testsupport::kReadyLine, kReadyLimit));
  EXPECT_EQ(Status().printerState, PRINTER_STATE_READY);
  const std::vector<std::string> moved = ExpectHomeOrder(mainLoop);
  EXPECT_NE(std::find(moved.begin(), moved.end(), "DcMotorEjectPinch"), moved.end());
  // The eject pinch to FDown, then up: two runs of its motor.
  uint32_t ulEjectRuns = 0;
  for (const auto& [name, at] : MotorStarts(mainLoop)) ulEjectRuns += name == "DcMotorEjectPinch" ? 1 : 0;
  EXPECT_GE(ulEjectRuns, 2u);
  EXPECT_NE(SettingValue(g_ParamRotationLockFlag), 0);
}

// The host polls through the whole boot: it reads the start-up state from
// its first request on, while the mechanism homes, then the paper and
// ribbon set-up states, and ready only once the LCD shows the ready line.
// A printer reset asked in each start-up state is refused with that state
// and changes nothing.
TEST_F(MechanismHome, TheHostReadsEachStartUpStateInTurnAndItsResetIsRefusedUntilReady) {
  BootNewPrinter();
  sim::UsbHostPort& host = m_machine->UsbHost();
  ASSERT_TRUE(host.WaitForConfigured(Ms(10000))) << host.Hub().FailureReason();
  std::vector<int> seen;  // each state the host read, once in a row
  std::vector<int> refused;
  bool bReadWhileHoming = false;
  while (seen.empty() || seen.back() != PRINTER_STATE_READY) {
    ASSERT_LT(m_machine->Now(), kReadyLimit) << "no ready state";
    const ReplyHeader h = Status();
    ASSERT_EQ(h.replyKind, REPLY_OK);
    if (seen.empty() || seen.back() != h.printerState) seen.push_back(h.printerState);
    if (h.printerState == PRINTER_STATE_READY) {
      EXPECT_EQ(Lcd().Visible(), testsupport::kReadyLine) << "ready follows the ready line";
    }
    if (h.printerState == PRINTER_STATE_CPU_INIT && AnyMotorTurns()) bReadWhileHoming = true;
    const bool bStartUpState = h.printerState >= PRINTER_STATE_CPU_INIT && h.printerState <= PRINTER_STATE_PAPER_LOADING;
    if (bStartUpState && std::find(refused.begin(), refused.end(), h.printerState) == refused.end()) {
      const ReplyHeader r = Command(host, CMD_RESET, {RESET_KIND_PRINTER, 0}).header;
      EXPECT_EQ(r.replyKind, REPLY_ERROR);
      EXPECT_EQ(r.errorCode, h.printerState) << "refused with the state";
      refused.push_back(h.printerState);
    }
    m_machine->RunFor(Ms(100));
  }
  const std::vector<int> kExpected = {PRINTER_STATE_CPU_INIT, PRINTER_STATE_PAPER_LOADING, PRINTER_STATE_RIBBON_INIT,
                                          PRINTER_STATE_PAPER_LOADING, PRINTER_STATE_READY};
  EXPECT_EQ(seen, kExpected);
  EXPECT_TRUE(bReadWhileHoming) << "the start-up state while the heads home";
  EXPECT_EQ(refused.size(), 3u);
  EXPECT_EQ(m_machine->BootNumber(), 1u) << "no reset followed";
  for (const auto& screen : Lcd().Screens()) EXPECT_NE(screen.text, "System reset... ") << "nothing of a reset ran";
}

TEST_F(MechanismHome, AnOpenFrontCoverStopsEverythingAndItsClosingHomesAgain) {
  BootNewPrinter();
  ASSERT_TRUE(RunUntilShown(testsupport::kReadyLine, kReadyLimit));
  ASSERT_TRUE(m_machine->UsbHost().WaitForConfigured(Ms(5000)));
  Inputs().SetCoverOpen(sim::Cover::Front, true);
  ASSERT_TRUE(RunUntilShown("Front Cover Open", Ms(1000)));
  m_machine->RunFor(Ms(100));
  ExpectAllOff();
  EXPECT_TRUE(Leds().IsOn(sim::PanelLed::Error));
  const ReplyHeader h = Status();
  EXPECT_EQ(h.printerState, PRINTER_STATE_ERROR);
  EXPECT_EQ(h.errorClass, 0x06);
  EXPECT_EQ(h.errorDetail, 0x07);
  m_machine->RunFor(Ms(5000));
  const sim::Nanos closed = m_machine->Now();
  Inputs().SetCoverOpen(sim::Cover::Front, false);
  ASSERT_TRUE(RunUntilShown(testsupport::kReadyLine, Ms(40000)));
  const std::vector<std::pair<std::string, sim::Nanos>> starts = MotorStarts(closed);
  ASSERT_FALSE(starts.empty()) << "the home run drives the mechanism again";
  EXPECT_GT(starts.front().second, closed + Ms(1000));
  ExpectHomeOrder(closed);
}

// The front cover opened while the carousel homes at the end of the home
// run: the carousel start-up watches that cover, so the run ends there, its
// event is gone and the cover state stops everything; once the cover has
// been closed for more than a second the whole home run starts again and
// this time homes the carousel.
TEST_F(MechanismHome, AFrontCoverOpenedWhileTheCarouselHomesEndsTheRunAndItsClosingStartsItAgain) {
  ASSERT_NO_FATAL_FAILURE(BootPrinterWhoseCarouselMustHome());
  ASSERT_TRUE(m_machine->UsbHost().WaitForConfigured(Ms(10000)));
  m_machine->RunUntil([&] { return Turns(sim::DcMotor::PaperRot); }, kReadyLimit);
  ASSERT_TRUE(Turns(sim::DcMotor::PaperRot)) << "the carousel homes";
  EXPECT_TRUE(InitMechaPending()) << "inside the home run";
  Inputs().SetCoverOpen(sim::Cover::Front, true);
  ASSERT_TRUE(RunUntilShown("Front Cover Open", Ms(1000)));
  m_machine->RunFor(Ms(100));
  ExpectAllOff();
  EXPECT_FALSE(InitMechaPending()) << "the aborted run clears its event";
  EXPECT_EQ(SettingValue(g_ParamRotationFlag), 0) << "the carousel did not home";
  const ReplyHeader h = Status();
  EXPECT_EQ(h.printerState, PRINTER_STATE_ERROR);
  EXPECT_EQ(h.errorClass, 0x06);
  EXPECT_EQ(h.errorDetail, 0x07);
  m_machine->RunFor(Ms(3000));
  EXPECT_EQ(MotorStarts(m_machine->Now() - Ms(3000)).size(), 0u) << "nothing moves while the cover is open";
  const sim::Nanos closed = m_machine->Now();
  Inputs().SetCoverOpen(sim::Cover::Front, false);
  m_machine->RunFor(Ms(1000));
  EXPECT_TRUE(MotorStarts(closed).empty()) << "closed for a second only";
  m_machine->RunUntil([&] { return SettingValue(g_ParamRotationFlag) == 1; }, Ms(60000));
  EXPECT_EQ(SettingValue(g_ParamRotationFlag), 1) << "the carousel homed to neutral";
  const std::vector<std::string> moved = ExpectHomeOrder(closed);
  ASSERT_FALSE(moved.empty());
  // The positioners that know where they stand stay; the eject pinch goes
  // down and up in every run.
  EXPECT_NE(std::find(moved.begin(), moved.end(), "DcMotorEjectPinch"), moved.end()) << "the whole run again";
  EXPECT_EQ(moved.back(), "DcMotorPaperRot");
}

}  // namespace
