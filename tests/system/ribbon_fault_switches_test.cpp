// The ribbon identification's faults on a ready printer: the operator puts
// a new roll into one unit while a fault switch is on, the unit's check
// ends in the fault's error with the other unit's ribbon kept in the media
// configuration and the unit still pending; where the operator can mend
// the fault (with the unit's upper cover open, or a new roll), only the
// pending unit is checked again before the printer is ready. A sensor
// error is mended at the next start: the printer restarts after the repair
// and reaches ready. A power cut while a unit's ribbon is wound back to its
// home leaves the remainder stored, and the next check winds 7/8 of it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "firmware/control/error_manager.h"
#include "firmware/control/error_table.h"
#include "firmware/control/event_states.h"
#include "firmware/devices/settings.h"
#include "firmware/printengine/media_config.h"
#include "firmware/sequences/sequence_words.h"
#include "protocol/codes.h"
#include "sim/memory/board_power.h"
#include "tests/support/forked_boots.h"
#include "tests/support/ribbon.h"
#include "tests/support/sample_printer.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Ms;

enum class Repair {
  UnderTheCover,  // upper cover open, the fault mended, closed
  Exchange,       // the unit's roll exchanged for a new one
  CloseTheCover,  // nothing to mend: the cover opened during the check closes
  Restart,        // mended, then the printer restarted (a sensor error)
};

struct FaultRow {
  const char* name;
  char unit;           // 'l' or 'r': the unit whose roll is exchanged
  const char* pszOn;   // operator actions switching the fault on (null: none)
  const char* pszOff;  // and off
  bool bGreenLed;      // the unit's green colour LED fails instead
  bool bOpenDuringCheck;  // the unit's upper cover opened while it is checked
  const char* pszLine;    // the line the check ends on
  uint8_t ucClass, ucDetail;
  Repair repair;
};

// clang-format off
const FaultRow kRows[] = {
    {"green LED of unit L failed", 'l', nullptr, nullptr, true, false, "Ribbon Empty L  ", 0x06, 0x0A, Repair::UnderTheCover},
    {"take-up encoder L losing counts", 'l', "encoder-loss=l:take-up:10", "encoder-loss=l:take-up:1", false, false,
     "Sensor Error  31", 0x03, 0x1F, Repair::Restart},
    {"take-up encoder R losing counts", 'r', "encoder-loss=r:take-up:10", "encoder-loss=r:take-up:1", false, false,
     "Sensor Error  32", 0x03, 0x20, Repair::Restart},
    {"supply encoder L losing counts", 'l', "encoder-loss=l:supply:10", "encoder-loss=l:supply:1", false, false,
     "Sensor Error  33", 0x03, 0x21, Repair::Restart},
    {"supply encoder R losing counts", 'r', "encoder-loss=r:supply:10", "encoder-loss=r:supply:1", false, false,
     "Sensor Error  34", 0x03, 0x22, Repair::Restart},
    {"panels shorter than the barcode window", 'l', "short-panels=l", "panels-restored=l", false, false,
     "Ribbon Empty L  ", 0x06, 0x0A, Repair::UnderTheCover},
    {"ribbon end", 'l', "ribbon-fault=l:end", "ribbon-repaired=l:end", false, false, "Ribbon Empty L  ", 0x06, 0x0A,
     Repair::Exchange},
    {"upper unit L opened during the check", 'l', nullptr, nullptr, false, true, "UpperUnit L Up  ", 0x06, 0x03,
     Repair::CloseTheCover},
};
// clang-format on

constexpr uint32_t kGreenLedL = 2;  // the colour LEDs 1-3 of unit L: red, green, blue

class RibbonFaultSwitches : public ribbontest::RibbonPrinter, public ::testing::WithParamInterface<FaultRow> {
 protected:
  void SetUp() override {
    m_options.stateDir = testsupport::MakeTempDir();
    std::string error;
    ASSERT_TRUE(testsupport::ProvisionSamplePrinter(m_options.stateDir, {}, &error)) << error;
  }
  void Switch(const FaultRow& row, bool bOn) {
    if (row.bGreenLed) Mechanism().SetColorLedFailed(kGreenLedL, bOn);
    const char* pszActs = bOn ? row.pszOn : row.pszOff;
    if (pszActs != nullptr) Act(pszActs);
  }
  void Act(const std::string& acts) {
    std::string error;
    EXPECT_TRUE(m_machine->Act(acts, &error)) << error;
  }
  // Runs until the panel shows `line`, recording every line on the way.
  bool RunUntilLine(const std::string& line, sim::Nanos limit) {
    m_machine->RunUntil(
        [&] {
          if (m_lines.empty() || m_lines.back() != Lcd().Visible()) m_lines.push_back(Lcd().Visible());
          return Lcd().Visible() == line;
        },
        limit);
    return Lcd().Visible() == line;
  }
  bool Shown(const std::string& line) const {
    for (const std::string& l : m_lines) {
      if (l == line) return true;
    }
    return false;
  }
  static std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& line : lines) s += "\"" + line + "\" ";
    return s;
  }
  static uint32_t RibbonSize(uint32_t ulUnit) {
    uint32_t ulSize = 99;
    g_MediaConfig.GetRibbonSize(ulUnit, &ulSize);
    return ulSize;
  }

  sim::MachineOptions m_options;
  std::vector<std::string> m_lines;
};

TEST_P(RibbonFaultSwitches, EndInTheirErrorKeepWhatWasCheckedAndRecheckOnlyThePendingUnit) {
  const FaultRow& c = GetParam();
  const uint32_t ulUnit = c.unit == 'l' ? 0 : 1;
  const uint32_t ulOther = 1 - ulUnit;
  const std::string cover = std::string("upper-") + c.unit;
  const sim::Nanos kCheckLimit = testsupport::kRibbonInitAtBoot + testsupport::kPaperReloadAtBoot;
  Boot(m_options);
  ASSERT_TRUE(testsupport::RunToReadyLine(*m_machine));
  ASSERT_EQ(RibbonSize(ulOther), RIBBON_SIZE_8X10);

  Act(std::string("ribbon-exchange=") + c.unit + ":color8x10k1");
  Switch(c, true);
  const std::string checking = std::string("RibbonChecking ") + (ulUnit == 0 ? "L" : "R");
  if (c.bOpenDuringCheck) {
    ASSERT_TRUE(RunUntilLine(checking, Ms(10000)));
    m_machine->RunFor(Ms(3000));
    Act("open=" + cover);
  }
  ASSERT_TRUE(RunUntilLine(c.pszLine, kCheckLimit)) << Lcd().Visible();
  m_machine->RunFor(Ms(1000));
  const protocol::ReplyHeader h = Status();
  EXPECT_EQ(h.printerState, protocol::PRINTER_STATE_ERROR);
  EXPECT_EQ(h.errorClass, c.ucClass);
  EXPECT_EQ(h.errorDetail, c.ucDetail);
  EXPECT_NE(g_ulRibbonCheckPending & (1u << ulUnit), 0u) << "the unit stays pending";
  EXPECT_EQ(RibbonSize(ulOther), RIBBON_SIZE_8X10) << "the other unit's ribbon stays in the media configuration";
  if (c.bOpenDuringCheck) {
    for (uint32_t ulIndex : {erridx::kIncorrectRibL, erridx::kRibbonEmptyL}) {
      EXPECT_FALSE(IsErrorRaised(ulIndex + ulUnit)) << "the unit's ribbon rows cleared";
    }
  }

  m_lines.clear();
  switch (c.repair) {
    case Repair::UnderTheCover:
      Act("open=" + cover);
      m_machine->RunFor(Ms(2000));
      Switch(c, false);
      Act("close=" + cover);
      break;
    case Repair::Restart:
      return;  // RibbonSensorErrors below
    case Repair::Exchange:
      Switch(c, false);
      Act(std::string("ribbon-exchange=") + c.unit + ":color8x10k1");
      break;
    case Repair::CloseTheCover:
      m_machine->RunFor(Ms(2000));
      Act("close=" + cover);
      break;
  }
  ASSERT_TRUE(RunUntilLine(testsupport::kReadyLine, testsupport::kSettleToReady)) << Join(m_lines);
  EXPECT_TRUE(Shown(checking)) << Join(m_lines);
  EXPECT_FALSE(Shown(std::string("RibbonChecking ") + (ulOther == 0 ? "L" : "R"))) << "only the pending unit";
  EXPECT_EQ(g_ulRibbonCheckPending, 0u);
}

INSTANTIATE_TEST_SUITE_P(Switches, RibbonFaultSwitches, ::testing::ValuesIn(kRows),
                         ribbontest::CaseName<::testing::TestParamInfo<FaultRow>>);

// The sensor errors' rows across a restart, each boot in its own forked
// process: the check ends in the error, the encoder is repaired (its
// switch is not part of what a boot leaves) and the printer restarted; the
// power-on checks both units and reaches ready.
class RibbonSensorErrors : public ::testing::TestWithParam<FaultRow> {};

enum Code { kOk, kNotReady, kNoError, kNotChecked, kStillPending, kFault };

TEST_P(RibbonSensorErrors, AreMendedByARestartAfterTheRepair) {
  const FaultRow& c = GetParam();
  testsupport::ForkedBoots boots;
  boots.ProvisionSamplePrinter();
  constexpr sim::Nanos kCheckLimit = testsupport::kRibbonInitAtBoot + testsupport::kPaperReloadAtBoot;
  const std::vector<int> first = boots.Run(1, [&c](int, sim::MachineOptions options) -> int {
    sim::Machine m(std::move(options));
    if (!testsupport::RunToReadyLine(m)) return kNotReady;
    if (!m.Act(std::string("ribbon-exchange=") + c.unit + ":color8x10k1," + c.pszOn)) return kFault;
    auto& lcd = *m.GetBoard().FindDevice<sim::LcdController>();
    m.RunUntil([&] { return lcd.Visible() == c.pszLine; }, kCheckLimit);
    if (lcd.Visible() != c.pszLine) return kNoError;
    return m.UnexpectedFaults().empty() ? kOk : kFault;
  });
  ASSERT_EQ(first, std::vector<int>{kOk}) << "the check ends in " << c.pszLine;
  const std::vector<int> next = boots.Run(1, [](int, sim::MachineOptions options) -> int {
    sim::Machine m(std::move(options));
    if (!testsupport::RunToReadyLine(m)) return kNotReady;
    auto& lcd = *m.GetBoard().FindDevice<sim::LcdController>();
    for (const char* pszChecking : {"RibbonChecking L", "RibbonChecking R"}) {
      bool bShown = false;
      for (const auto& screen : lcd.Screens()) bShown = bShown || screen.text == pszChecking;
      if (!bShown) return kNotChecked;
    }
    if (g_ulRibbonCheckPending != 0) return kStillPending;
    return m.UnexpectedFaults().empty() ? kOk : kFault;
  });
  EXPECT_EQ(next, std::vector<int>{kOk}) << "the restart after the repair reaches ready";
}

std::vector<FaultRow> RowsMendedByARestart() {
  std::vector<FaultRow> rows;
  for (const FaultRow& row : kRows) {
    if (row.repair == Repair::Restart) rows.push_back(row);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Switches, RibbonSensorErrors, ::testing::ValuesIn(RowsMendedByARestart()),
                         ribbontest::CaseName<::testing::TestParamInfo<FaultRow>>);

// "DonorHomePosi" holds the counts a print left the ribbon short of its
// home (32768: at home); a unit's check first winds 7/8 of them forward,
// storing that remainder before it winds.
enum HomeCode { kHomeOk, kHomeNotReady, kNotWinding, kNotCut, kNotAsStored, kNotWound, kHomeFault };
constexpr int32_t kAwayFromHome = 4000;
constexpr int32_t kStoredRemainder = kAwayFromHome - kAwayFromHome / 8;  // 3500
constexpr int32_t kNextRemainder = kStoredRemainder - kStoredRemainder / 8;  // 3063
constexpr int32_t kAtHome = 32768;
// How far a wind by count may end from its count on the board's encoder:
// the count it starts within, and the motors' stop.
constexpr int64_t kWindTolerance = 40;

TEST(RibbonHomeReturn, APowerCutWhileWindingLeavesTheRemainderWhichTheNextCheckWindsSevenEighthsOf) {
  testsupport::ForkedBoots boots;
  boots.ProvisionSamplePrinter();
  const std::vector<int> cut = boots.Run(1, [](int, sim::MachineOptions options) -> int {
    sim::Machine m(std::move(options));
    if (!testsupport::RunToReadyLine(m)) return kHomeNotReady;
    if (!m.RunStep([] { g_ParamDonorHomePosi.SetValue(kAwayFromHome); }, Ms(1000))) return kHomeNotReady;
    if (!m.Act("ribbon-exchange=l:color8x10k1")) return kHomeFault;
    const sim::RibbonTransport& ribbon =
        m.GetBoard().FindDevice<sim::RibbonMechanism>()->Unit(sim::PrintUnit::L);
    m.RunUntil([] { return SettingValue(g_ParamDonorHomePosi) == kStoredRemainder; }, testsupport::kRibbonInitAtBoot);
    if (SettingValue(g_ParamDonorHomePosi) != kStoredRemainder) return kNotWinding;
    // Past the stored value's write, on the way home.
    m.RunFor(Ms(500));
    if (ribbon.Motion() == 0 || SettingValue(g_ParamDonorHomePosi) != kStoredRemainder) return kNotWinding;
    sim::BoardPower& power = sim::BoardPower::Of(m.GetBoard());
    power.CutAt(m.Now());
    if (m.RunFor(Ms(1000)) != sim::RunResult::Reset || !power.PoweredOff()) return kNotCut;
    return m.UnexpectedFaults().empty() ? kHomeOk : kHomeFault;
  });
  ASSERT_EQ(cut, std::vector<int>{kHomeOk}) << "the power cut while unit L's ribbon winds home";
  const std::vector<int> next = boots.Run(1, [](int, sim::MachineOptions options) -> int {
    sim::Machine m(std::move(options));
    const sim::RibbonTransport& ribbon =
        m.GetBoard().FindDevice<sim::RibbonMechanism>()->Unit(sim::PrintUnit::L);
    auto& lcd = *m.GetBoard().FindDevice<sim::LcdController>();
    // The value as unit L's check begins, and the supply counts of the
    // wind from the new remainder's write to home.
    int32_t lAtCheck = -1;
    std::optional<uint64_t> from, to;
    m.RunUntil(
        [&] {
          const int32_t lValue = SettingValue(g_ParamDonorHomePosi);
          if (lAtCheck < 0 && lcd.Visible() == "RibbonChecking L") lAtCheck = lValue;
          if (!from && lValue == kNextRemainder) from = ribbon.SupplyCount();
          if (from && !to && lValue == kAtHome) to = ribbon.SupplyCount();
          return lcd.Visible() == testsupport::kReadyLine;
        },
        testsupport::kSettleToReady);
    if (lcd.Visible() != testsupport::kReadyLine) return kHomeNotReady;
    if (lAtCheck != kStoredRemainder) return kNotAsStored;
    if (!from || !to || std::abs(static_cast<int64_t>(*to - *from) - kNextRemainder) > kWindTolerance) return kNotWound;
    return m.UnexpectedFaults().empty() ? kHomeOk : kHomeFault;
  });
  EXPECT_EQ(next, std::vector<int>{kHomeOk}) << "the next boot winds 7/8 of the stored remainder";
}

}  // namespace
