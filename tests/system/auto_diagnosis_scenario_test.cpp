// The auto-diagnosis on a whole printer with the operator bot answering its
// prompts: started by the host's self-diagnosis request at ready, watched
// on the panel and the host status, ended at ready with the result record;
// and the NG ends an operator's Clear at a prompt gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "firmware/control/error_manager.h"
#include "firmware/control/error_table.h"
#include "firmware/control/event_set.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/hostif/usb_command_test_support.h"
#include "firmware/mechanism/simple_positioners.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/auto_load_check.h"
#include "firmware/sequences/sequence_words.h"
#include "protocol/codes.h"
#include "sim/mechanism/input_faults.h"
#include "sim/mechanism/dc_axis.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/mechanism/dc_wiring.h"
#include "sim/mechanism/mechanism_inputs.h"
#include "sim/mechanism/paper_web_mechanism.h"
#include "sim/mechanism/ribbon_colors.h"
#include "sim/mechanism/ribbon_mechanism.h"
#include "sim/mechanism/roll_edge_sensor.h"
#include "sim/memory/board_eeproms.h"
#include "sim/operator/operator_bot.h"
#include "sim/panel/panel.h"
#include "sim/usb/usb_host_port.h"
#include "tests/support/machine_test.h"

namespace {

using hostiftest::Command;
using hostiftest::ErrorCodeOf;
using hostiftest::Reply;
using testsupport::Ms;
using namespace protocol;

constexpr const char* kOk = "AutoDiag OK!    ";
constexpr const char* kNg = "AutoDiag NG.    ";
// The whole run with the bot's think times is some 200 s of virtual time.
constexpr sim::Nanos kRunLimit = Ms(600000);
constexpr size_t kRecordBytes = 131;

// Every line of a passing run on this printer (colour ribbons, "Engine
// Version" 5: no paper-guide test), in order: the media out, the low pass,
// the key test, the cover tests 0, 2, 3 and 5, the heads, thermistors,
// motors and fans, the media in, the diagnosis load with its high pass on
// each path. The status columns of the head, motor and fan lines are left
// out.
const std::vector<std::string> kPassingRun = {
    "Take Out Paper  ", "Sensor Low Check", "Take Out Ribbon ", "Ribbon Checking ", "Take Out Ribbon ",
    "Ribbon Checking ", "Close Upper L   ", "Close Upper R   ",
    "Press + Key     ", "Press - Key     ", "Press Menu Key  ", "Press Enter Key ", "Press AdvanceKey",
    "Press Clear Key ", "Key OK !        ",
    "Front       Open", "Front      Close", "Front       Open",
    "ExitTray     Set", "ExitTray  Remove", "Upper L    Close", "Upper L     Open", "Side L     Close",
    "Side L      Open", "Side L     Close", "Upper L    Close", "ExitTray     Set",
    "Upper R    Close", "Upper R     Open", "Side R     Close", "Side R      Open", "Side R     Close",
    "Upper R    Close",
    "P-Cover    Close", "P-Cover     Open", "P-Cover    Close",
    "Head L          ", "Head R          ", "Check Thermistor",
    "RibRvsMotorL    ", "RibRvsMotorR    ", "Head Fan L      ", "Side Fan L      ", "Head Fan R      ",
    "Side Fan R      ", "Motor Fan       ", "PCB Fan         ",
    "Set Ribbon      ", "Set Paper       ", "Close Front     ", "Press Button    ",
    "RibbonChecking L", "RibbonChecking R", "Paper Loading   ", "Paper Loading   ", "Sensor HighCheck",
    "Paper Loading   ", "Tuning Offset V ", "Tuning CIS LED  ", "Paper Loading   ", "Changing Path   ",
    "Sensor HighCheck", kOk,
};

// The fourteen slices the run changes, in the order it saves them.
CParameter* const kSlices[] = {
    &g_ParamSliceExitPrint, &g_ParamSlicePosition, &g_ParamSliceTopL,    &g_ParamSliceTopR,    &g_ParamSlicePaperPath,
    &g_ParamSlicePaperEnd,  &g_ParamSliceRMark1L,  &g_ParamSliceRMark2L, &g_ParamSliceRMark3L, &g_ParamSliceRMark4L,
    &g_ParamSliceRMark1R,   &g_ParamSliceRMark2R,  &g_ParamSliceRMark3R, &g_ParamSliceRMark4R,
};
constexpr size_t kSliceCount = sizeof(kSlices) / sizeof(kSlices[0]);
using Slices = std::array<int32_t, kSliceCount>;

// The board model's paper-sensor levels in 8 bits.
constexpr uint32_t kPaperLevel = sim::MechanismInputs::kPaperSeen / 4;
constexpr uint32_t kNoPaperLevel = sim::MechanismInputs::kDark / 4;

// The thermal model's thermistor level at 25 C and humidity level at 50 %
// (10.23 counts a percent), in 8 bits.
constexpr uint32_t kThermistorLevel = sim::MechanismInputs::kTemperatureInRange / 4;
constexpr uint32_t kHumidityLevel = 512 / 4;
// The ribbon model's barcode levels in 8 bits.
constexpr uint32_t kBarLevel = sim::RibbonMechanism::kMarkLevel / 4;
constexpr uint32_t kClearLevel = sim::RibbonMechanism::kClearLevel / 4;
// A unit's colour calibration readings in record order, and the pairs of
// them (by place) whose means follow.
const std::pair<sim::Panel, sim::LedColor> kCalibrationReadings[8] = {
    {sim::Panel::Yellow, sim::LedColor::Blue},  {sim::Panel::Yellow, sim::LedColor::Green},
    {sim::Panel::Magenta, sim::LedColor::Green}, {sim::Panel::Magenta, sim::LedColor::Red},
    {sim::Panel::Cyan, sim::LedColor::Red},      {sim::Panel::Cyan, sim::LedColor::Blue},
    {sim::Panel::Overcoat, sim::LedColor::Red},  {sim::Panel::Overcoat, sim::LedColor::Blue},
};
const std::pair<uint32_t, uint32_t> kCalibrationMeans[4] = {{1, 2}, {3, 4}, {4, 6}, {7, 0}};

class AutoDiagnosisScenario : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    BootReadyPrinter();
    ASSERT_TRUE(m_machine->UsbHost().WaitForConfigured(Ms(10000)));
    ASSERT_TRUE(WaitForState(PRINTER_STATE_READY, Ms(30000)));
    m_bot = std::make_unique<sim::OperatorBot>(*m_machine);
    m_startSlices = ReadSlices();
    ASSERT_EQ(ReadStoredSlices(), m_startSlices);
  }
  void TearDown() override {
    if (m_bot) {
      for (const std::string& error : m_bot->Errors()) ADD_FAILURE() << "bot: " << error;
    }
    m_bot.reset();
    MachineTest::TearDown();
  }

  sim::LcdController& Lcd() { return *m_machine->GetBoard().FindDevice<sim::LcdController>(); }
  bool WaitForState(uint8_t ucState, sim::Nanos limit) {
    return m_machine->RunUntil([ucState] { return g_ReplyStatus.ucPrinterState == ucState; }, limit) ==
           sim::RunResult::ConditionMet;
  }

  // The request, then the machine run until the LCD shows `line` (or the
  // run's end), noting each host status that changed on the way.
  void Start() {
    m_firstScreen = Lcd().Screens().size();
    ASSERT_EQ(ErrorCodeOf(Command(m_machine->UsbHost(), CMD_SELF_DIAGNOSIS, {1, 0, 0})), 0);
  }
  bool RunUntilLine(const char* pszLine) {
    return m_machine->RunUntil(
               [&] {
                 NoteState();
                 return Lcd().Visible() == pszLine;
               },
               kRunLimit) == sim::RunResult::ConditionMet;
  }
  bool RunToEnd() {
    return m_machine->RunUntil(
               [&] {
                 NoteState();
                 return Lcd().Visible() == kOk || Lcd().Visible() == kNg;
               },
               kRunLimit) == sim::RunResult::ConditionMet;
  }
  // The states the host sees from the run's start (ready until the
  // application has taken the request).
  void NoteState() {
    const uint8_t ucState = g_ReplyStatus.ucPrinterState;
    if (m_states.empty() && ucState == PRINTER_STATE_READY) return;
    if (m_states.empty() || m_states.back() != ucState) m_states.push_back(ucState);
  }
  // The full lines shown since the request (the status columns that the
  // head, motor and fan tests write over a line left out).
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    const auto& screens = m_machine->GetBoard().FindDevice<sim::LcdController>()->Screens();
    for (size_t i = m_firstScreen; i < screens.size(); ++i) {
      const std::string& text = screens[i].text;
      if (text.find(':', 10) != std::string::npos) continue;
      lines.push_back(text);
    }
    return lines;
  }

  Slices ReadSlices() {
    Slices s;
    EXPECT_TRUE(m_machine->RunStep(
        [&s] {
          for (size_t i = 0; i < kSliceCount; ++i) s[i] = SettingValue(*kSlices[i]);
        },
        Ms(2000)));
    return s;
  }
  // The slices as the main EEPROM holds them (one byte each).
  Slices ReadStoredSlices() {
    sim::MicrowireEeprom& eeprom = m_machine->GetBoard().FindDevice<sim::BoardEeproms>()->Main();
    Slices s;
    for (size_t i = 0; i < kSliceCount; ++i) {
      const SettingSpec* pSpec = FindSettingSpec(kSlices[i]);
      s[i] = pSpec != nullptr && pSpec->usMainCell != 0 ? eeprom.PeekByte(pSpec->usMainCell) : -1;
    }
    return s;
  }
  void ExpectStartSlices() {
    EXPECT_EQ(ReadSlices(), m_startSlices) << "in RAM";
    EXPECT_EQ(ReadStoredSlices(), m_startSlices) << "in EEPROM";
  }

  std::vector<uint8_t> Record() { return {g_ucDiagResults, g_ucDiagResults + kRecordBytes}; }

  std::unique_ptr<sim::OperatorBot> m_bot;
  Slices m_startSlices;
  size_t m_firstScreen = 0;
  std::vector<uint8_t> m_states;
};

TEST_F(AutoDiagnosisScenario, TheBotAnswersEveryPromptAndTheRunEndsAtReadyWithItsRecord) {
  Start();
  // Mid-run the host is refused the record (the state's answer) while the
  // record holds only the tests done so far.
  ASSERT_TRUE(RunUntilLine("Check Thermistor"));
  EXPECT_EQ(ErrorCodeOf(Command(m_machine->UsbHost(), CMD_GET_DIAGNOSIS_RESULT)), PRINTER_STATE_PAPER_LOADING);
  EXPECT_EQ(g_ucDiagResults[0], 0);
  for (uint32_t ulByte : {5u, 6u, 7u, 8u, 9u, 10u, 12u, 13u, 14u}) EXPECT_EQ(g_ucDiagResults[ulByte], 1) << ulByte;
  EXPECT_EQ(g_ucDiagResults[15], 0);

  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Lines(), kPassingRun);
  // 0x6F from the path change to the run's end.
  EXPECT_EQ(m_states, (std::vector<uint8_t>{PRINTER_STATE_PAPER_LOADING, PRINTER_STATE_CHANGING_PATH}));
  // Back at ready with both ribbons set up and the paper loaded.
  ASSERT_TRUE(WaitForState(PRINTER_STATE_READY, Ms(60000)));
  m_machine->RunUntil([&] { return Lcd().Visible() == testsupport::kReadyLine; }, Ms(10000));
  EXPECT_EQ(Lcd().Visible(), testsupport::kReadyLine);

  // The application answers 0, the count 131 (0x83 0x00) and the record;
  // the wire carries the record behind the reply header.
  const Reply reply = Command(m_machine->UsbHost(), CMD_GET_DIAGNOSIS_RESULT);
  ASSERT_EQ(ErrorCodeOf(reply), 0);
  ASSERT_EQ(reply.data.size(), kRecordBytes);
  const std::vector<uint8_t>& record = reply.data;
  EXPECT_EQ(record, Record());
  EXPECT_EQ(record[0], 1);
  // The thermistors at 25 C, the humidity at 50 %.
  for (uint32_t ulByte = 1; ulByte <= 3; ++ulByte) EXPECT_EQ(record[ulByte], kThermistorLevel) << ulByte;
  EXPECT_EQ(record[4], kHumidityLevel);
  for (uint32_t ulByte = 5; ulByte <= 23; ++ulByte) EXPECT_EQ(record[ulByte], ulByte == 11 ? 0 : 1) << ulByte;
  // Every paper sensor's high, low and mean from the model's levels.
  for (uint32_t ulByte = 24; ulByte <= 41; ulByte += 3) {
    EXPECT_EQ(record[ulByte], kPaperLevel) << ulByte;
    EXPECT_EQ(record[ulByte + 1], kNoPaperLevel) << ulByte;
    EXPECT_EQ(record[ulByte + 2], (kPaperLevel + kNoPaperLevel) / 2) << ulByte;
  }
  // The roll edge's highest reading and the two calibrations' surface
  // levels; each unit's barcode high, low and mean.
  EXPECT_EQ(record[42], sim::RollEdgeSensor::kEdgeLevel / 4);
  EXPECT_EQ(record[43], sim::RollEdgeSensor::kSurfaceLevel / 4);
  EXPECT_EQ(record[44], sim::RollEdgeSensor::kSurfaceLevel / 4);
  for (uint32_t ulByte : {69u, 72u}) {
    EXPECT_EQ(record[ulByte], kBarLevel) << ulByte;
    EXPECT_EQ(record[ulByte + 1], kClearLevel) << ulByte;
    EXPECT_EQ(record[ulByte + 2], (kBarLevel + kClearLevel) / 2) << ulByte;
  }
  // Each unit's colour calibration: eight panel readings and four means.
  for (uint32_t ulBase : {75u, 87u}) {
    for (uint32_t i = 0; i < 8; ++i) {
      const auto& [panel, led] = kCalibrationReadings[i];
      EXPECT_EQ(record[ulBase + i], sim::RibbonColors::Level(panel, led) / 4) << ulBase + i;
    }
    for (uint32_t k = 0; k < 4; ++k) {
      const auto [first, second] = kCalibrationMeans[k];
      EXPECT_EQ(record[ulBase + 8 + k], (record[ulBase + first] + record[ulBase + second]) / 2) << ulBase + 8 + k;
    }
  }
  for (uint32_t ulByte = 101; ulByte < kRecordBytes; ++ulByte) EXPECT_EQ(record[ulByte], 0) << ulByte;
  // The paper slices that passed saved at their means, in RAM and EEPROM;
  // the mark slices, not measured with this ribbon control, as they were.
  const Slices now = ReadSlices();
  for (size_t i = 0; i < kSliceCount; ++i) {
    EXPECT_EQ(now[i], i < 6 ? static_cast<int32_t>((kPaperLevel + kNoPaperLevel) / 2) : m_startSlices[i]) << i;
  }
  EXPECT_EQ(ReadStoredSlices(), now);
}

// Clear at a prompt: the run ends NG (shown for 2 s), the device in hand
// gets 2, the tests done before keep their bytes, and every slice is back
// at its start value. One boot a row (a process each).
struct ClearCase {
  const char* pszPrompt;
  std::vector<std::pair<uint32_t, uint8_t>> bytes;  // record byte, value
};
const ClearCase kClearCases[] = {
    {"Take Out Paper  ", {{5, 0}, {12, 0}}},
    {"Front      Close", {{5, 2}, {12, 0}, {6, 0}}},
    {"Side L      Open", {{5, 1}, {7, 2}, {12, 0}, {6, 0}}},
    {"Press Button    ", {{5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 0}, {12, 1}, {13, 1}, {14, 1}, {15, 0}}},
};

class AutoDiagnosisClear : public AutoDiagnosisScenario, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(AutoDiagnosisClear, EndsTheRunNgWithTheDeviceInHandMarked) {
  const ClearCase& c = GetParam();
  m_bot->Override(c.pszPrompt, sim::OperatorBot::Answer::Clear);
  Start();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Lcd().Visible(), kNg);
  const sim::Nanos ngAt = m_machine->Now();
  m_machine->RunUntil([&] { return Lcd().Visible() != kNg; }, Ms(10000));
  EXPECT_GE(m_machine->Now() - ngAt, Ms(1990));
  // The prompt answered with Clear is the last before the NG line.
  const std::vector<std::string> lines = Lines();
  const auto ng = std::find(lines.begin(), lines.end(), kNg);
  ASSERT_NE(ng, lines.end());
  ASSERT_NE(ng, lines.begin());
  EXPECT_EQ(ng[-1], c.pszPrompt);
  EXPECT_EQ(g_ucDiagResults[0], 0);
  for (const auto& [ulByte, ucValue] : c.bytes) EXPECT_EQ(g_ucDiagResults[ulByte], ucValue) << ulByte;
  ASSERT_FALSE(m_states.empty());
  EXPECT_EQ(m_states.front(), PRINTER_STATE_PAPER_LOADING);
  ExpectStartSlices();
}

INSTANTIATE_TEST_SUITE_P(AtPrompts, AutoDiagnosisClear, ::testing::ValuesIn(kClearCases),
                         [](const ::testing::TestParamInfo<ClearCase>& row) {
                           std::string name;
                           for (const char* p = row.param.pszPrompt; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace

namespace {

// Fault switches on the board: each row switches its fault when the LCD
// shows a line of the run (the bot answering as ever), and the run ends NG
// with the row's record bytes; a prompt the faulty device cannot satisfy
// stays shown until the operator gives up with Clear.
struct FaultCase {
  const char* pszName;
  const char* pszSwitchAt;
  std::function<void(sim::Machine&)> fault;
  const char* pszGivenUpAt;  // the prompt that stays, answered with Clear; nullptr none
  std::vector<std::pair<uint32_t, uint8_t>> bytes;
  const char* pszLogged;  // nullptr none
  const char* pszSetRibbon = nullptr;  // the operator's own answer to "Set Ribbon      "
  uint32_t ulRaised = 0;  // an error index raised by the run; 0 none
  // Switches the fault off again at the next line ("Paper Loading   ").
  std::function<void(sim::Machine&)> repair;
  const char* pszBeforeNg = nullptr;  // the last line before the NG line
  uint8_t ucStateAfter = 0;  // the host state the raised errors select; 0 not looked at
};
constexpr uint32_t kLiftTimeOut = 0x0204;  // "Mecha Error 04"
constexpr uint32_t kLoadFeedJam = 0x1505;  // "Upper L Jam 05"
const FaultCase kFaultCases[] = {
    {"ExitTrayStuck", "Front      Close",
     [](sim::Machine& m) { m.MechanismFaults().SetBitFault(sim::SensorBit{2, 12, true}, sim::BitFault::StuckOn); },
     "ExitTray  Remove", {{5, 1}, {12, 2}, {6, 0}, {7, 0}}, nullptr},
    // Unit L's high pass reads "Top L" 28 above its low level. (Dirty for
    // the whole load, the sensor would not see the paper against the low
    // pass's slice, low + 29, and the load would fail first.)
    {"TopLDirty", "Sensor HighCheck", [](sim::Machine& m) { m.Inputs().SetDirty(sim::PhotoSensor::TopL, 28); },
     nullptr, {{30, kNoPaperLevel + 28}, {31, kNoPaperLevel}, {32, kNoPaperLevel + 14}},
     "[AutoDiag] Slv PaperTopL NG (H-L=28) ", nullptr, 0,
     [](sim::Machine& m) { m.Inputs().SetDirty(sim::PhotoSensor::TopL, 0); }},
    // The paper cover opened again while the paper test settles after the
    // key: still open at step 4500, it ends the run and is raised again.
    {"CoverOpenAtStep4500", "Press Button    ",
     [](sim::Machine& m) {
       m.RunFor(Ms(1800));
       m.Act("open=paper");
     },
     nullptr, {{10, 1}, {14, 1}, {15, 0}}, nullptr, nullptr, erridx::kPaperCover, {}, "Press Button    "},
    // Unit R's head lift stuck: its head test fails.
    {"HeadLiftRStuck", "Head L          ",
     [](sim::Machine& m) { m.MechanismFaults().SetAxisStuck(sim::Axis::HeadR, true); }, nullptr,
     {{13, 1}, {14, 2}, {15, 0}}, nullptr, nullptr, kLiftTimeOut, {}, "Head R          "},
    // The paper jams in the diagnosis load once it has reached unit L's
    // sensors: the set-up fails, its feed's jam row stays and the printer
    // ends in its error state.
    {"PaperJammedInTheLoad", "Sensor HighCheck",
     [](sim::Machine& m) { m.MechanismFaults().SetPaperFault(sim::WebFault::PaperJammed, true); }, nullptr,
     {{14, 1}, {15, 0}}, nullptr, nullptr, kLoadFeedJam, {}, nullptr, PRINTER_STATE_ERROR},
    // The operator sets only unit L's ribbon.
    {"NoRibbonInUnitR", "Take Out Paper  ",
     [](sim::Machine&) {}, nullptr, {{5, 1}, {13, 1}, {14, 1}, {15, 0}}, nullptr,
     "open=upper-l,open=upper-r,ribbon-in=l|close=upper-l|close=upper-r", erridx::kRibbonEmptyR},
};

class AutoDiagnosisFault : public AutoDiagnosisScenario, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AutoDiagnosisFault, EndsTheRunNgWhereTheFaultShows) {
  const FaultCase& c = GetParam();
  if (c.pszSetRibbon != nullptr) m_bot->Override("Set Ribbon      ", c.pszSetRibbon);
  Start();
  ASSERT_TRUE(RunUntilLine(c.pszSwitchAt));
  c.fault(*m_machine);
  if (c.repair) {
    ASSERT_TRUE(RunUntilLine("Paper Loading   "));
    c.repair(*m_machine);
  }
  if (c.pszGivenUpAt != nullptr) {
    ASSERT_TRUE(RunUntilLine(c.pszGivenUpAt));
    // The bot's answer does not move the stuck device: the prompt stays.
    m_machine->RunFor(Ms(10000));
    EXPECT_EQ(Lcd().Visible(), c.pszGivenUpAt);
    m_bot->Override(c.pszGivenUpAt, sim::OperatorBot::Answer::Clear);
    m_machine->Keys().Tap(sim::PanelKey::Clear, Ms(200));
  }
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Lcd().Visible(), kNg);
  EXPECT_EQ(g_ucDiagResults[0], 0);
  for (const auto& [ulByte, ucValue] : c.bytes) EXPECT_EQ(g_ucDiagResults[ulByte], ucValue) << ulByte;
  if (c.pszLogged != nullptr) {
    EXPECT_TRUE(m_machine->Logged(c.pszLogged)) << c.pszLogged;
  }
  m_machine->RunUntil([&] { return Lcd().Visible() != kNg; }, Ms(10000));
  if (c.pszBeforeNg != nullptr) {
    const std::vector<std::string> lines = Lines();
    const auto ng = std::find(lines.begin(), lines.end(), kNg);
    ASSERT_NE(ng, lines.end());
    ASSERT_NE(ng, lines.begin());
    EXPECT_EQ(ng[-1], c.pszBeforeNg);
  }
  if (c.ulRaised != 0) {
    uint32_t ulSet = 0;
    g_ErrorMng.IsErrorSet(c.ulRaised, &ulSet);
    EXPECT_NE(ulSet, 0u) << std::hex << c.ulRaised;
  }
  if (c.ucStateAfter != 0) {
    EXPECT_TRUE(WaitForState(c.ucStateAfter, Ms(10000))) << std::hex << int{g_ReplyStatus.ucPrinterState};
  }
  ExpectStartSlices();
  // Once the printer has left the run's states the host reads the NG
  // run's record.
  ASSERT_EQ(m_machine->RunUntil(
                [] {
                  const uint8_t ucKind = g_ReplyStatus.ucPrinterState & 0xF0;
                  return ucKind != 0x30 && ucKind != 0x60;
                },
                Ms(60000)),
            sim::RunResult::ConditionMet)
      << std::hex << int{g_ReplyStatus.ucPrinterState};
  const Reply reply = Command(m_machine->UsbHost(), CMD_GET_DIAGNOSIS_RESULT);
  ASSERT_EQ(ErrorCodeOf(reply), 0) << std::hex << int{g_ReplyStatus.ucPrinterState};
  EXPECT_EQ(reply.data, Record());
  ASSERT_EQ(reply.data.size(), kRecordBytes);
  EXPECT_EQ(reply.data[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Switches, AutoDiagnosisFault, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.pszName); });

}  // namespace

namespace {

// The auto-load check of the service checks, started from the application
// (as its menu item would) with the paper threaded, so that it lies at
// "PaperEmpty": the operator confirms the roll-back (or not), and the
// cycles run: "Load Target" - 1 short ones, one full one that cuts a
// sheet, "Load Target" short ones. A cover row set at the start (the cover
// itself closed) is cleared for the run and raised again at its end. The
// run watches the covers: one opened during a load, or open before the
// run, ends it NG with the cover's row raised and the mechanism brought
// home.
struct AutoLoadCase {
  const char* pszName;
  int32_t lLoadTarget;
  const char* pszAnswer;  // the operator's answer to "RollBack OK ?   "
  bool bStaleCoverRow;    // the front cover's row set at the start
  int32_t lPrintpath;     // "Printpath Flag" at the start; -1: as the boot left it (3, path L)
  uint32_t ulUnit;        // the unit the check runs on: 0 for path 3, else 1
  // A cover opened in the first load once the load bar is down, or open
  // before the run (printer-sim's --act word; nullptr none), and its row.
  const char* pszOpenAtLoading = nullptr;
  const char* pszOpenBefore = nullptr;
  uint32_t ulCoverRow = 0;
};
const AutoLoadCase kAutoLoadCases[] = {
    {"EnterRollsBackAndCycles", 2, "tap=enter", false, -1, 0},
    {"OneTargetHasNoLeadingCycle", 1, "tap=enter", false, -1, 0},
    {"ThreeTargetsCycleSixTimes", 3, "tap=enter", false, -1, 0},
    {"ACoverRowOfTheStartIsRaisedAgain", 1, "tap=enter", true, -1, 0},
    {"AnotherKeyEndsNg", 2, "tap=inc", false, 4, 1},
    {"ASideCoverOpenedInTheLoadEndsNg", 2, "tap=enter", false, -1, 0, "open=side-l", nullptr, seqerr::kSideCoverL},
    {"ASideCoverOpenBeforeTheRunEndsNg", 2, "tap=enter", false, -1, 0, nullptr, "open=side-r", seqerr::kSideCoverR},
};

constexpr const char* kRollBackAsk = "RollBack OK ?   ";
constexpr const char* kRollBack = "Paper Rollback  ";
constexpr const char* kLoading = "Paper Loading   ";
constexpr const char* kLoadOk = "AutoLoad OK!    ";
constexpr const char* kLoadNg = "AutoLoad NG!    ";

// A line of the check and the sheets cut when it showed.
struct ShownLine {
  std::string text;
  size_t cuts;
  bool operator==(const ShownLine& other) const { return text == other.text && cuts == other.cuts; }
};
void PrintTo(const ShownLine& line, std::ostream* os) { *os << '"' << line.text << "\" " << line.cuts; }

// The lines a run shows: the question, then on Enter the roll-back and
// each cycle's two lines (the full cycle's sheet counted from its
// roll-back line on), then the verdict. A cover opened in the first load
// ends the run there; one open before the run ends it at the question,
// which the run's first look at the covers takes away again.
std::vector<ShownLine> ExpectedLines(const AutoLoadCase& c) {
  std::vector<ShownLine> lines = {{kRollBackAsk, 0}};
  if (std::string(c.pszAnswer) != "tap=enter" || c.pszOpenBefore != nullptr) {
    lines.push_back({kLoadNg, 0});
    return lines;
  }
  lines.push_back({kRollBack, 0});
  if (c.pszOpenAtLoading != nullptr) {
    lines.push_back({kLoading, 0});
    lines.push_back({kLoadNg, 0});
    return lines;
  }
  const int32_t lFull = c.lLoadTarget - 1;
  for (int32_t lCycle = 0; lCycle < 2 * c.lLoadTarget; ++lCycle) {
    lines.push_back({kLoading, lCycle > lFull ? 1u : 0u});
    lines.push_back({kRollBack, lCycle >= lFull ? 1u : 0u});
  }
  lines.push_back({kLoadOk, 1});
  return lines;
}

bool RowSet(uint32_t ulIndex) {
  uint32_t ulSet = 0;
  g_ErrorMng.IsErrorSet(ulIndex, &ulSet);
  return ulSet != 0;
}

class AutoLoadCheckScenario : public AutoDiagnosisScenario, public ::testing::WithParamInterface<AutoLoadCase> {
 protected:
  sim::DcMechanism& Dc() { return *m_machine->GetBoard().FindDevice<sim::DcMechanism>(); }
  static constexpr sim::Nanos kNoDrive = ~sim::Nanos{0};
  // The first start of a motor's drive within [from, to]; kNoDrive none. A
  // drive shorter than a millisecond (a stop's register writes passing
  // through it) does not count.
  sim::Nanos FirstDriveBetween(sim::Nanos from, sim::Nanos to) {
    const auto& events = Dc().Trace().Events();
    for (size_t i = 0; i < events.size(); ++i) {
      const sim::MechanismEvent& e = events[i];
      if (e.at < from || e.at > to || e.kind != sim::MechanismEventKind::Motor || !sim::Turns(e.drive)) continue;
      sim::Nanos until = m_machine->Now();
      for (size_t j = i + 1; j < events.size(); ++j) {
        if (events[j].name == e.name) {
          until = events[j].at;
          break;
        }
      }
      if (until - e.at >= Ms(1)) return e.at;
    }
    return kNoDrive;
  }
};

TEST_P(AutoLoadCheckScenario, RunsItsCyclesAfterTheOperatorsAnswer) {
  const AutoLoadCase& c = GetParam();
  m_bot->Override(kRollBackAsk, c.pszAnswer);
  const auto& sheets = m_machine->GetBoard().FindDevice<sim::PaperWebMechanism>()->Web().Sheets();
  const size_t cutsBefore = sheets.size();
  if (c.pszOpenBefore != nullptr) {
    std::string error;
    ASSERT_TRUE(m_machine->Act(c.pszOpenBefore, &error)) << error;
    // The idle supervision raises the cover's row.
    ASSERT_EQ(m_machine->RunUntil([&c] { return RowSet(c.ulCoverRow); }, Ms(5000)), sim::RunResult::ConditionMet);
  }
  static const AutoLoadCase* s_case;
  static int32_t s_lResult;
  static bool s_bDone;
  static bool s_bRowAtEnd;
  static bool s_bCoverRowAtEnd;
  static bool s_bLoadBarUp;
  s_case = &c;
  s_lResult = 1;
  s_bDone = false;
  s_bRowAtEnd = false;
  s_bCoverRowAtEnd = false;
  s_bLoadBarUp = false;
  m_machine->AtNextPass([] {
    g_ParamLoadTarget.SetValueNoSave(s_case->lLoadTarget);
    if (s_case->lPrintpath >= 0) g_ParamPrintpathFlag.SetValueNoSave(s_case->lPrintpath);
    SelectUnit(1 - s_case->ulUnit);
    if (s_case->bStaleCoverRow) g_ErrorMng.SetError(erridx::kFrontCover);
    s_lResult = AutoLoadCheck();
    s_bRowAtEnd = RowSet(erridx::kFrontCover);
    s_bCoverRowAtEnd = s_case->ulCoverRow != 0 && RowSet(s_case->ulCoverRow);
    uint32_t ulLoadBar = 0;
    g_LoadBar.GetPosition(&ulLoadBar);
    s_bLoadBarUp = ulLoadBar == 1;
    s_bDone = true;
  });
  std::vector<ShownLine> lines;
  std::vector<uint32_t> rowWhileLoading;
  std::vector<uint8_t> states;
  uint32_t ulUnitAtQuestion = 9;
  bool bOpened = false;
  sim::Nanos openedAt = 0, verdictAt = 0, doneAt = 0;
  m_machine->RunUntil(
      [&] {
        if (states.empty() || states.back() != g_ReplyStatus.ucPrinterState) {
          states.push_back(g_ReplyStatus.ucPrinterState);
        }
        if (s_bDone && doneAt == 0) doneAt = m_machine->Now();
        const std::string& text = Lcd().Visible();
        if (verdictAt == 0 && (text == kLoadOk || text == kLoadNg)) verdictAt = m_machine->Now();
        const bool bCheckLine = text == kRollBackAsk || text == kRollBack || text == kLoading || text == kLoadOk ||
                                text == kLoadNg;
        if (!s_bDone && bCheckLine && (lines.empty() || lines.back().text != text)) {
          if (lines.empty()) ulUnitAtQuestion = g_ulCurrentUnit;
          lines.push_back({text, sheets.size() - cutsBefore});
          if (text == kLoading) rowWhileLoading.push_back(RowSet(erridx::kFrontCover) ? 1u : 0u);
        }
        uint32_t ulLoadBar = 0;
        if (c.pszOpenAtLoading != nullptr && !bOpened && text == kLoading && g_LoadBar.GetPosition(&ulLoadBar) == 0 &&
            ulLoadBar == 2) {
          bOpened = true;
          openedAt = m_machine->Now();
          std::string error;
          EXPECT_TRUE(m_machine->Act(c.pszOpenAtLoading, &error)) << error;
        }
        return s_bDone;
      },
      kRunLimit);
  ASSERT_TRUE(s_bDone);
  const bool bOk = std::string(c.pszAnswer) == "tap=enter" && c.ulCoverRow == 0;
  EXPECT_EQ(s_lResult, bOk ? 0 : -1);
  EXPECT_EQ(lines, ExpectedLines(c));
  EXPECT_EQ(ulUnitAtQuestion, c.ulUnit) << "the unit by \"Printpath Flag\"";
  ASSERT_EQ(sheets.size() - cutsBefore, bOk ? 1u : 0u);
  if (c.ulCoverRow == 0) {
    // Started from the application, not from its menu: the host sees ready.
    EXPECT_EQ(states, std::vector<uint8_t>{PRINTER_STATE_READY});
  }
  if (bOk) {
    EXPECT_NEAR(sheets.back().lines, 3720.0, 2.0);
    // "AutoLoad OK!    " stands for its 3000 ms, then the check ends
    // (the mechanism switched off: a 20 ms pause).
    EXPECT_GT(doneAt - verdictAt, Ms(3000));
    EXPECT_LT(doneAt - verdictAt, Ms(3030));
  }
  if (c.pszOpenAtLoading != nullptr) {
    // Nothing moves once the cover is open: the load stops at once, and
    // "AutoLoad NG!    " stands for its 3000 ms with the mechanism
    // switched off; then the mechanism is brought home (the load bar the
    // load had lowered goes up).
    ASSERT_TRUE(bOpened);
    const sim::Nanos homeFrom = FirstDriveBetween(openedAt, doneAt);
    ASSERT_NE(homeFrom, kNoDrive) << "nothing moved after the verdict";
    EXPECT_GT(homeFrom, verdictAt + Ms(3000));
    EXPECT_LT(homeFrom, verdictAt + Ms(3050));
  }
  EXPECT_TRUE(s_bLoadBarUp);
  if (c.ulCoverRow != 0) {
    EXPECT_TRUE(s_bCoverRowAtEnd) << "the open cover's row at the end";
  }
  for (uint32_t ulSet : rowWhileLoading) EXPECT_EQ(ulSet, 0u) << "the cover row cleared for the run";
  EXPECT_EQ(s_bRowAtEnd, c.bStaleCoverRow);
}

INSTANTIATE_TEST_SUITE_P(Answers, AutoLoadCheckScenario, ::testing::ValuesIn(kAutoLoadCases),
                         [](const ::testing::TestParamInfo<AutoLoadCase>& row) { return std::string(row.param.pszName); });

}  // namespace

namespace {

// "Engine Version" 1 has no auto-diagnosis: the request's event is cleared
// and nothing else happens.
class AutoDiagnosisEngine1 : public testsupport::MachineTest {};

TEST_F(AutoDiagnosisEngine1, TheRequestOnlyClearsItsEvent) {
  sim::MachineOptions options;
  options.engineVersion = 1;
  BootNewPrinter(std::move(options));
  ASSERT_TRUE(m_machine->UsbHost().WaitForConfigured(Ms(10000)));
  auto& lcd = *m_machine->GetBoard().FindDevice<sim::LcdController>();
  m_machine->RunUntil([&lcd] { return lcd.Visible() == testsupport::kReadyLine; },
                      testsupport::kSettleToReady + testsupport::kFirstBootFormat);
  ASSERT_EQ(lcd.Visible(), testsupport::kReadyLine);
  ASSERT_EQ(m_machine->RunUntil([] { return g_ReplyStatus.ucPrinterState == PRINTER_STATE_READY; }, Ms(30000)),
            sim::RunResult::ConditionMet);
  for (uint8_t& ucByte : g_ucDiagResults) ucByte = 0xA5;
  ASSERT_EQ(ErrorCodeOf(Command(m_machine->UsbHost(), CMD_SELF_DIAGNOSIS, {1, 0, 0})), 0);
  std::vector<uint8_t> states;
  m_machine->RunUntil(
      [&] {
        if (states.empty() || states.back() != g_ReplyStatus.ucPrinterState) states.push_back(g_ReplyStatus.ucPrinterState);
        return false;
      },
      Ms(5000));
  EXPECT_EQ(states, std::vector<uint8_t>{PRINTER_STATE_READY});
  uint32_t ulSet = 1;
  ASSERT_TRUE(m_machine->RunStep([&ulSet] { g_pCurEventMng->TestEvent(EV_AUTO_DIAG, &ulSet); }, Ms(2000)));
  EXPECT_EQ(ulSet, 0u);
  for (uint8_t ucByte : g_ucDiagResults) ASSERT_EQ(ucByte, 0xA5);
}

}  // namespace
