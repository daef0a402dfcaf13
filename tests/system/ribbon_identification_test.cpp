// The ribbon identification of a new printer, from power-on or after an
// operator exchanged ribbons at the ready line: the panel lines and host
// states of the checks, the line the printer ends on with its host status,
// and, where the checks end in an error, the operator's repair and the
// printer ready again; "Ribbon Status" choosing the units checked. The
// idle ribbon check of a long-idle printer, its kept ribbon wound forward
// by the next power-on or the next job's ribbon check.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "firmware/control/event_states.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/platform/time_base.h"
#include "firmware/printengine/media_config.h"
#include "firmware/printengine/print_size.h"
#include "firmware/sequences/ribbon_init.h"
#include "firmware/sequences/ribbon_print_checks.h"
#include "firmware/sequences/sequence_words.h"
#include "protocol/codes.h"
#include "sim/media_option.h"
#include "tests/support/forked_boots.h"
#include "tests/support/host_job.h"
#include "tests/support/print_run.h"
#include "tests/support/ribbon.h"
#include "tests/support/test_images.h"

// Ready state A's idle time, placed at its end.
struct ReadyAStateAccess {
  static void EndIdleTime() {
    g_EventMngReadyA.m_ulPeriodsLeft = 1;
    g_EventMngReadyA.m_ulPeriodStart = g_MsTimer.NowMs() - g_EventMngReadyA.m_ulIdlePeriod;
  }
};

namespace {

using testsupport::Ms;

constexpr const char* kReloading = "Paper Reloading ";
constexpr const char* kCheckingL = "RibbonChecking L";
constexpr const char* kCheckingR = "RibbonChecking R";
// The last of the retry duty's log lines.
constexpr const char* kRetryLine = "[Iniribon::RetryDuty] dDutyTarget";

// One change of what the panel shows or of the host's printer state.
struct Shown {
  std::string text;
  uint32_t ulState;
  bool operator==(const Shown&) const = default;
};

struct Scenario {
  const char* name;
  // The unit ribbons at power-on ("" the machine's default) and operator
  // actions at power-on.
  const char* pszRibbonL;
  const char* pszRibbonR;
  const char* pszAtPowerOn;
  // Operator actions once the printer is ready (null: the power-on is the
  // scenario), and a second one a second later (null: none).
  const char* pszWhenReady;
  const char* pszSecondLater;
  // "Ribbon Status" set before those actions (-1: kept at 0), and a line
  // that must not show.
  int32_t lRibbonStatus;
  const char* pszNotShown;
  // The panel lines in order from the scenario's start (a subsequence of
  // what the panel shows), the line it ends on and its host status.
  std::vector<std::string> lines;
  const char* pszEnd;
  uint8_t ucState, ucClass, ucDetail;
  // The ribbon sizes the media configuration holds at the end (L, R), and
  // how many times a barcode run was retried with a recomputed duty.
  uint16_t ausSize[2];
  size_t retries;
  // The repair that brings the printer ready, with the lines it shows and
  // its ready line (null: none).
  const char* pszRepair;
  std::vector<std::string> repairLines;
  const char* pszReadyAfter;
};

constexpr uint16_t k8x10 = RIBBON_SIZE_8X10;
constexpr uint16_t k8x12 = RIBBON_SIZE_8X12;

// clang-format off
const Scenario kScenarios[] = {
    {"boot", "", "", nullptr, nullptr, nullptr, -1, nullptr,
     {kReloading, kCheckingL, kCheckingR, kReloading}, testsupport::kReadyLine, protocol::PRINTER_STATE_READY, 0, 0,
     {k8x10, k8x10}, 0, nullptr, {}, nullptr},
    {"both ribbons exchanged to 8x12", "", "", nullptr, "ribbon-exchange=l:color8x12k1", "ribbon-exchange=r:color8x12k1", -1, nullptr,
     {"UpperUnit L Up  ", "UpperUnit R Up  ", kCheckingL, kCheckingR, kReloading}, "8x12 YMC-YMC    ",
     protocol::PRINTER_STATE_READY, 0, 0, {k8x12, k8x12}, 0, nullptr, {}, nullptr},
    // The sizes stay stored and the units pending: the matching ribbon in
    // unit L checks again.
    {"unit L exchanged to 8x12", "", "", nullptr, "ribbon-exchange=l:color8x12k1", nullptr, -1, nullptr,
     {"UpperUnit L Up  ", kCheckingL}, "Ribbon Mismatch ", protocol::PRINTER_STATE_ERROR, 0x06, 0x0C,
     {k8x12, k8x10}, 0, "ribbon-exchange=l:color8x10k1", {kCheckingL}, testsupport::kReadyLine},
    // Unit L's check passed, unit R's found no ribbon: both are checked
    // again.
    {"no ribbon in unit R", "", "none", nullptr, nullptr, nullptr, -1, nullptr,
     {kCheckingL, kCheckingR}, "Ribbon Empty R  ", protocol::PRINTER_STATE_ERROR, 0x06, 0x0B,
     {RIBBON_SIZE_NONE, RIBBON_SIZE_NONE}, 0, "ribbon-exchange=r:color8x10k1", {kCheckingL, kCheckingR, kReloading},
     testsupport::kReadyLine},
    // The barcode of a mark tape names no colour ribbon: three attempts,
    // each rolled back with a recomputed duty.
    {"a ribbon of unknown code in unit L", "mark8x10", "", nullptr, nullptr, nullptr, -1, nullptr,
     {kCheckingL}, "Incorrect Rib L ", protocol::PRINTER_STATE_ERROR, 0x06, 0x08,
     {RIBBON_SIZE_NONE, RIBBON_SIZE_NONE}, 3, nullptr, {}, nullptr},
    {"barcode unreadable on the first attempt only", "", "", "barcode-unreadable=l:1", nullptr, nullptr, -1, nullptr,
     {kReloading, kCheckingL, kCheckingR, kReloading}, testsupport::kReadyLine, protocol::PRINTER_STATE_READY, 0, 0,
     {k8x10, k8x10}, 1, nullptr, {}, nullptr},
    // "Ribbon Status" 1: unit R holds a special ribbon, only seen loaded;
    // 3: unit R alone is used (the paper then changes to its path).
    {"Ribbon Status 1", "", "", nullptr, "ribbon-exchange=l:color8x10k1", "ribbon-exchange=r:color8x10k1", 1, kCheckingR,
     {"UpperUnit L Up  ", kCheckingL, kReloading}, "8x10 YMC-SP     ", protocol::PRINTER_STATE_READY, 0, 0,
     {k8x10, RIBBON_SIZE_NONE}, 0, nullptr, {}, nullptr},
    {"Ribbon Status 3", "", "", nullptr, "ribbon-exchange=l:color8x10k1", "ribbon-exchange=r:color8x10k1", 3, kCheckingL,
     {"UpperUnit L Up  ", kCheckingR}, "8x10 ***-YMC    ", protocol::PRINTER_STATE_READY, 0, 0,
     {RIBBON_SIZE_NONE, k8x10}, 0, nullptr, {}, nullptr},
};
// clang-format on

class RibbonIdentification : public ribbontest::RibbonPrinter, public ::testing::WithParamInterface<Scenario> {
 protected:
  // Runs until the panel shows `line` steadily or `limit` passes; every
  // change of line or host state on the way is recorded.
  bool RunRecordingUntil(const std::string& line, sim::Nanos limit) {
    m_machine->RunUntil(
        [&] {
          Record();
          return Lcd().Visible() == line;
        },
        limit);
    return Lcd().Visible() == line;
  }
  void Record() {
    const Shown now{Lcd().Visible(), GetStatusItem(SI_PRINTER_STATE)};
    if (m_shown.empty() || !(m_shown.back() == now)) m_shown.push_back(now);
  }

  // The lines shown, in order, without repeats.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const Shown& s : m_shown) {
      if (lines.empty() || lines.back() != s.text) lines.push_back(s.text);
    }
    return lines;
  }
  // The host's state while `text` was shown.
  std::vector<uint32_t> StatesWhile(const std::string& text) const {
    std::vector<uint32_t> states;
    for (const Shown& s : m_shown) {
      if (s.text == text && (states.empty() || states.back() != s.ulState)) states.push_back(s.ulState);
    }
    return states;
  }

  std::vector<Shown> m_shown;
};

// True when `expected` appears in `seen` in its order.
bool IsSubsequence(const std::vector<std::string>& expected, const std::vector<std::string>& seen) {
  size_t i = 0;
  for (const std::string& s : seen) {
    if (i < expected.size() && s == expected[i]) ++i;
  }
  return i == expected.size();
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += "\"" + line + "\" ";
  return s;
}

TEST_P(RibbonIdentification, ShowsTheChecksAndEndsAsTheRibbonsGive) {
  const Scenario& c = GetParam();
  sim::MachineOptions options;
  const char* apszRibbon[2] = {c.pszRibbonL, c.pszRibbonR};
  for (size_t u = 0; u < 2; ++u) {
    if (*apszRibbon[u] == '\0') continue;
    sim::UnitRibbon ribbon;
    ASSERT_TRUE(sim::ParseUnitRibbon(apszRibbon[u], &ribbon)) << apszRibbon[u];
    options.unitRibbons[u] = ribbon;
  }
  BootNewPrinter(std::move(options));
  std::string error;
  if (c.pszAtPowerOn != nullptr) {
    ASSERT_TRUE(m_machine->Act(c.pszAtPowerOn, &error)) << error;
  }
  const sim::Nanos toReady = testsupport::kSettleToReady + testsupport::kFirstBootFormat;
  if (c.pszWhenReady != nullptr) {
    ASSERT_TRUE(testsupport::RunToReadyLine(*m_machine));
    if (c.lRibbonStatus >= 0) {
      const int32_t lStatus = c.lRibbonStatus;
      ASSERT_TRUE(m_machine->RunStep([lStatus] { g_ParamRibbonStatus.SetValue(lStatus); }, Ms(1000)));
    }
    m_shown.clear();
    ASSERT_TRUE(m_machine->Act(c.pszWhenReady, &error)) << error;
    if (c.pszSecondLater != nullptr) {
      m_machine->RunFor(Ms(1000));
      ASSERT_TRUE(m_machine->Act(c.pszSecondLater, &error)) << error;
    }
  }
  const bool bReady = c.ucState == protocol::PRINTER_STATE_READY;
  ASSERT_TRUE(RunRecordingUntil(c.pszEnd, toReady)) << Join(Lines());
  m_machine->RunFor(Ms(500));
  EXPECT_TRUE(IsSubsequence(c.lines, Lines())) << Join(Lines());
  if (c.pszNotShown != nullptr) {
    EXPECT_FALSE(IsSubsequence({c.pszNotShown}, Lines())) << Join(Lines());
  }
  // The host reads the ribbon initialisation while a unit is checked (the
  // reload's state may come a moment before its line), the paper loading
  // during the reload.
  for (const std::string& line : c.lines) {
    const std::vector<uint32_t> states = StatesWhile(line);
    ASSERT_FALSE(states.empty()) << line;
    if (line == kCheckingL || line == kCheckingR) {
      EXPECT_EQ(states.front(), protocol::PRINTER_STATE_RIBBON_INIT) << line;
    } else if (line == kReloading && &line != &c.lines.front()) {
      EXPECT_NE(std::find(states.begin(), states.end(), protocol::PRINTER_STATE_PAPER_LOADING), states.end()) << line;
    }
  }
  EXPECT_EQ(Lcd().Visible(), c.pszEnd);
  ASSERT_TRUE(m_machine->UsbHost().WaitForConfigured(Ms(5000)));
  const protocol::ReplyHeader h = Status();
  EXPECT_EQ(h.printerState, c.ucState);
  EXPECT_EQ(h.errorClass, c.ucClass);
  EXPECT_EQ(h.errorDetail, c.ucDetail);
  for (uint32_t u = 0; u < 2; ++u) {
    uint32_t ulSize = 99;
    g_MediaConfig.GetRibbonSize(u, &ulSize);
    EXPECT_EQ(ulSize, c.ausSize[u]) << "unit " << u;
  }
  size_t retries = 0;
  for (const sim::LogRecord& record : m_machine->Log()) {
    if (record.text.rfind(kRetryLine, 0) == 0) ++retries;
  }
  EXPECT_EQ(retries, c.retries) << "barcode runs retried with a recomputed duty";
  int32_t lInitialD = 0;
  g_ParamInitialD.GetValue(&lInitialD);
  EXPECT_EQ(lInitialD, 60) << "\"Initial D[%]\" back at its value";
  EXPECT_EQ(g_ulRibbonCheckPending != 0, !bReady) << "the pending word";
  if (bReady) {
    // The remaining ribbon of every identified roll.
    for (uint32_t u = 0; u < 2; ++u) {
      if (c.ausSize[u] != RIBBON_SIZE_NONE) {
        EXPECT_NE(GetStatusItem(SI_RIBBON_REMAIN_L + u), 0u) << "unit " << u;
      }
    }
  }
  if (c.pszRepair != nullptr) {
    m_shown.clear();
    ASSERT_TRUE(m_machine->Act(c.pszRepair, &error)) << error;
    ASSERT_TRUE(RunRecordingUntil(c.pszReadyAfter, toReady)) << Join(Lines());
    EXPECT_TRUE(IsSubsequence(c.repairLines, Lines())) << Join(Lines());
    EXPECT_EQ(g_ulRibbonCheckPending, 0u);
    EXPECT_EQ(Status().printerState, protocol::PRINTER_STATE_READY);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RibbonIdentification, ::testing::ValuesIn(kScenarios),
                         ribbontest::CaseName<::testing::TestParamInfo<Scenario>>);

// The idle ribbon check, each boot in its own forked process: at the end of
// ready state A's idle time the printer checks both ribbons without a word
// on the panel (the host reads the ribbon initialisation) and keeps a tenth
// of each unit's quick-check supply counts in "DonorKeepA"/"DonorKeepB",
// in ready state C. A restart finds them stored, and its power-on ribbon
// initialisation winds each unit's ribbon forward by its kept count before
// it checks the unit; a job in ready state C brings the ribbon checks
// before printing, which wind them forward.
enum IdleCode { kIdleOk, kIdleNotReady, kIdleNotChecked, kLineChanged, kNotReadyC, kWrongKept, kNotStored,
                kNotReturned, kWrongReturn, kNoJob, kNoChecks, kStillKept, kIdleFault };

const char* const kKeptFile = "kept-counts";
constexpr uint16_t kPictureLines8x10 = 3024;
using Kept = std::array<int32_t, 2>;

Kept KeptCounts() { return {SettingValue(g_ParamDonorKeepA), SettingValue(g_ParamDonorKeepB)}; }

// The power-on check's return of a unit's kept ribbon: it takes the kept
// count (the setting falls to 0), then winds the ribbon forward in phase
// 25; the supply counts from the one to the end of the other.
constexpr uint32_t kKeptWindPhase = 25;
class KeptWind {
 public:
  void Follow(bool bTaken, bool bWinding, uint64_t ulSupply) {
    if (bTaken && !m_bTaken) {
      m_bTaken = true;
      m_ulFrom = ulSupply;
    }
    if (!m_bTaken || m_bEnded) return;
    if (bWinding) {
      m_bWinding = true;
      m_ulTo = ulSupply;
    } else if (m_bWinding) {
      m_bEnded = true;
    }
  }
  uint64_t Wound() const { return m_bWinding ? m_ulTo - m_ulFrom : 0; }

 private:
  bool m_bTaken = false, m_bWinding = false, m_bEnded = false;
  uint64_t m_ulFrom = 0, m_ulTo = 0;
};

// Ends ready state A's idle time and runs the check that follows it: its
// code, with the kept counts.
int RunIdleCheck(sim::Machine& m, Kept* pKept) {
  auto& lcd = *m.GetBoard().FindDevice<sim::LcdController>();
  if (!m.RunStep([] { ReadyAStateAccess::EndIdleTime(); }, Ms(1000))) return kIdleNotReady;
  if (!hostjobs::RunUntilPrinterState(m, protocol::PRINTER_STATE_RIBBON_INIT, Ms(5000))) return kIdleNotChecked;
  bool bLineKept = true;
  m.RunUntil(
      [&] {
        bLineKept = bLineKept && lcd.Visible() == testsupport::kReadyLine;
        return GetStatusItem(SI_PRINTER_STATE) != protocol::PRINTER_STATE_RIBBON_INIT;
      },
      testsupport::kRibbonInitAtBoot);
  if (GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_RIBBON_INIT) return kIdleNotChecked;
  if (!bLineKept) return kLineChanged;
  Kept expected{};
  bool bReadyC = false;
  if (!m.RunStep(
          [&] {
            bReadyC = g_pCurEventMng == &g_EventMngReadyC;
            for (uint32_t u = 0; u < 2; ++u) {
              SelectUnit(u);
              uint32_t ulTakeUp = 0, ulSupply = 0;
              GetQuickCheckCounts(&ulTakeUp, &ulSupply);
              expected[u] = static_cast<int32_t>(ulSupply / 10);
            }
            SelectPrintPathUnit();
            *pKept = KeptCounts();
          },
          Ms(1000))) {
    return kIdleNotReady;
  }
  if (!bReadyC) return kNotReadyC;
  return *pKept == expected && (*pKept)[0] != 0 && (*pKept)[1] != 0 ? kIdleOk : kWrongKept;
}

int IdleCheckBoot(const std::string& dir, sim::MachineOptions options) {
  sim::Machine m(std::move(options));
  if (!testsupport::RunToReadyLine(m) || !m.UsbHost().WaitForConfigured(Ms(5000))) return kIdleNotReady;
  Kept kept{};
  if (const int code = RunIdleCheck(m, &kept); code != kIdleOk) return code;
  std::ofstream(dir + "/" + kKeptFile) << kept[0] << " " << kept[1];
  return m.UnexpectedFaults().empty() ? kIdleOk : kIdleFault;
}

int RestartAndJobBoot(const std::string& dir, sim::MachineOptions options) {
  sim::Machine m(std::move(options));
  Kept stored{};
  std::ifstream(dir + "/" + kKeptFile) >> stored[0] >> stored[1];
  // Each unit's count as its power-on check begins, and the supply
  // counts its return wound: from the moment it takes the kept count to
  // the end of its wind (ribbon phase 25, forward).
  auto& lcd = *m.GetBoard().FindDevice<sim::LcdController>();
  auto& ribbons = *m.GetBoard().FindDevice<sim::RibbonMechanism>();
  Kept atCheck{-1, -1};
  std::array<KeptWind, 2> winds{};
  m.RunUntil(
      [&] {
        for (uint32_t u = 0; u < 2; ++u) {
          if (atCheck[u] < 0 && lcd.Visible() == (u == 0 ? kCheckingL : kCheckingR)) atCheck[u] = KeptCounts()[u];
          const uint64_t ulSupply = ribbons.Unit(u == 0 ? sim::PrintUnit::L : sim::PrintUnit::R).SupplyCount();
          const bool bWinding = g_ulCurrentUnit == u && g_pDonorMng != nullptr && g_pDonorMng->GetRibbonPhase() == kKeptWindPhase;
          winds[u].Follow(atCheck[u] > 0 && KeptCounts()[u] == 0, bWinding, ulSupply);
        }
        return lcd.Visible() == testsupport::kReadyLine;
      },
      testsupport::kSettleToReady);
  if (lcd.Visible() != testsupport::kReadyLine || !m.UsbHost().WaitForConfigured(Ms(5000))) return kIdleNotReady;
  if (atCheck != stored) return kNotStored;
  if (KeptCounts() != Kept{0, 0}) return kNotReturned;
  for (uint32_t u = 0; u < 2; ++u) {
    // The kept tens of counts, and no more than the motor's run-on after
    // its stop (within a tenth): the ribbon back where the idle check took
    // it from.
    const uint64_t ulKept = static_cast<uint64_t>(stored[u]) * 10;
    if (winds[u].Wound() < ulKept || winds[u].Wound() > ulKept + ulKept / 10) return kWrongReturn;
  }

  Kept kept{};
  if (const int code = RunIdleCheck(m, &kept); code != kIdleOk) return code;
  std::vector<std::string> lines;
  const uint8_t ucId = hostjobs::SendPictureJob(m, hostjobs::OnUnit(hostjobs::JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED), UNIT_L),
                                                {testsupport::ColourBars(PRINT_WIDTH, kPictureLines8x10)});
  if (ucId == 0) return kNoJob;
  m.RunUntil(
      [&] {
        if (lines.empty() || lines.back() != lcd.Visible()) lines.push_back(lcd.Visible());
        return testsupport::IsPrintingState(GetStatusItem(SI_PRINTER_STATE));
      },
      testsupport::kRibbonInitAtBoot);
  if (!testsupport::IsPrintingState(GetStatusItem(SI_PRINTER_STATE))) return kNoJob;
  if (!IsSubsequence({"Ribbon Checking ", kCheckingL, kCheckingR}, lines)) return kNoChecks;
  if (KeptCounts() != Kept{0, 0}) return kStillKept;
  return m.UnexpectedFaults().empty() ? kIdleOk : kIdleFault;
}

TEST(IdleRibbonCheck, KeepsEachUnitsCountsUntilTheNextRibbonCheckWindsThemForward) {
  testsupport::ForkedBoots boots;
  boots.ProvisionSamplePrinter();
  const std::string dir = boots.Dir();
  EXPECT_EQ(boots.Run(1, [&dir](int, sim::MachineOptions options) { return IdleCheckBoot(dir, std::move(options)); }),
            std::vector<int>{kIdleOk});
  EXPECT_EQ(
      boots.Run(1, [&dir](int, sim::MachineOptions options) { return RestartAndJobBoot(dir, std::move(options)); }),
      std::vector<int>{kIdleOk});
}

}  // namespace
