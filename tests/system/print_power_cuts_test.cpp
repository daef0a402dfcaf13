// Power cuts during a print, each boot in its own forked process on one
// state directory: the first boot prints a one-sided job of the 8x10
// media's full size sent through the in-process host port and loses its
// power at the row's moment; the next boot shows what the cut left. A cut
// while the lines of pass M print leaves "RollBack Flag" 1, which the next
// boot reads as paper left in the path ("Load Paper", 0x160B, and the idle
// jam of the paper at the position sensor, which the host reads); a cut after
// the run's end wrote the flag back to 0 leaves nothing to recover, and the
// job sent again prints. The flash and the main EEPROM are as they were
// just before the cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/control/error_manager.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/settings.h"
#include "firmware/hostif/usb_command_layer.h"
#include "firmware/printengine/print_size.h"
#include "firmware/printengine/print_support.h"
#include "protocol/codes.h"
#include "sim/machine.h"
#include "sim/memory/board_power.h"
#include "sim/panel/panel.h"
#include "tests/support/forked_boots.h"
#include "tests/support/host_job.h"
#include "tests/support/host_print.h"
#include "tests/support/print_run.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;

constexpr uint16_t kPictureLines = 3024;
constexpr size_t kPieces = 2;  // the lead strip and the sheet
constexpr uint32_t kLoadPaperRollBack = 0x160B;
// With "RollBack Flag" 1 the idle supervision also takes the paper the
// sensors see in the path for an idle jam, which the panel and the host
// show before the roll-back's row.
constexpr uint32_t kIdleJamPositionL = 0x15D1;
constexpr const char* kIdleJamLine = "Upper L Jam   81";
constexpr uint8_t kIdleJamClass = 0x05;
constexpr uint8_t kIdleJamDetail = 0x51;
// The main EEPROM's cell of "RollBack Flag".
constexpr size_t kRollBackCell = 126;
constexpr sim::Nanos kToReady = testsupport::kSettleToReady + Ms(60000);
constexpr sim::Nanos kPrint = Ms(300000);
constexpr sim::Nanos kCutLate = 10 * sim::kNsPerUs;

enum Code { kOk, kNotReady, kRefused, kNoMoment, kNotCut, kWrongError, kWrongBytes, kNotPrinted, kFault };

enum class Moment { PassMLines, AfterTheRunsEnd };

struct CutRow {
  const char* name;
  Moment moment;
  bool bLoadPaper;  // the next boot raises 0x160B
};

void PrintTo(const CutRow& row, std::ostream* os) { *os << row.name; }

const char* const kSnapshotFiles[] = {"flash.bin", "eeprom-main.bin"};

std::string Snapshot(const std::string& file) { return "before-" + file; }

// Up to ready for the host.
bool ReadyForJobs(sim::Machine& m) {
  return m.UsbHost().WaitForConfigured(Ms(10000)) &&
         hostjobs::RunUntilPrinterState(m, protocol::PRINTER_STATE_READY, kToReady);
}

uint8_t SendJob(sim::Machine& m) {
  return hostjobs::SendPictureJob(m, hostjobs::OnUnit(hostjobs::JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED), UNIT_L),
                                  {testsupport::ColourBars(PRINT_WIDTH, kPictureLines)});
}

int32_t RollBackFlag() {
  int32_t lValue = -1;
  g_ParamRollBackFlag.GetValue(&lValue);
  return lValue;
}

// The printing boot: the job up to the moment, then the cut.
int PrintAndCut(const testsupport::ForkedBoots& boots, sim::MachineOptions options, Moment moment) {
  sim::Machine m(std::move(options));
  if (!ReadyForJobs(m)) return kNotReady;
  if (SendJob(m) == 0) return kRefused;
  bool bThere = false;
  if (moment == Moment::PassMLines) {
    bThere = hostjobs::RunUntilPlaneLine(m, 0, PLANE_M, 400, kPrint);
  } else {
    testsupport::PrintWatch watch;
    bThere = testsupport::RunUntilEjected(m, watch, kPieces, kPrint) == sim::RunResult::ConditionMet &&
             m.RunUntil([] { return RollBackFlag() == 0; }, Ms(60000)) == sim::RunResult::ConditionMet;
  }
  if (!bThere) return kNoMoment;
  for (const char* file : kSnapshotFiles) {
    std::error_code error;
    std::filesystem::copy_file(boots.Path(file), boots.Path(Snapshot(file)), error);
    if (error) return kFault;
  }
  sim::BoardPower& power = sim::BoardPower::Of(m.GetBoard());
  const sim::Nanos cutAt = m.Now() + Ms(1);
  power.CutAt(cutAt);
  // The cut comes at the first switch point at or after its time.
  if (m.RunFor(Ms(5000)) != sim::RunResult::Reset || m.Now() < cutAt || m.Now() - cutAt > kCutLate) return kNotCut;
  return m.UnexpectedFaults().empty() ? kOk : kFault;
}

// The next boot: the roll-back's error and the host's bytes for it, or a
// ready printer that prints the job sent again.
int BootAfterTheCut(sim::MachineOptions options, bool bLoadPaper) {
  sim::Machine m(std::move(options));
  if (!m.UsbHost().WaitForConfigured(Ms(10000))) return kNotReady;
  m.RunUntil([] { return IsErrorRaised(kLoadPaperRollBack); }, testsupport::kStartUp + Ms(8000));
  if (IsErrorRaised(kLoadPaperRollBack) != bLoadPaper) return kWrongError;
  if (bLoadPaper) {
    // The error state shows its row on the panel; then the host reads it.
    sim::LcdController& lcd = *m.GetBoard().FindDevice<sim::LcdController>();
    m.RunUntil(
        [&lcd] {
          return lcd.Visible() == kIdleJamLine && g_ReplyStatus.ucPrinterState == protocol::PRINTER_STATE_ERROR;
        },
        Ms(10000));
    if (!IsErrorRaised(kIdleJamPositionL) || lcd.Visible() != kIdleJamLine) {
      std::fprintf(stderr, "the panel shows \"%s\"\n", lcd.Visible().c_str());
      return kWrongError;
    }
    const hostiftest::Reply status = hostiftest::Command(m.UsbHost(), protocol::CMD_GET_STATUS);
    if (status.header.printerState != protocol::PRINTER_STATE_ERROR || status.header.errorClass != kIdleJamClass ||
        status.header.errorDetail != kIdleJamDetail) {
      std::fprintf(stderr, "the host reads state %02X error %02X %02X\n", status.header.printerState,
                   status.header.errorClass, status.header.errorDetail);
      return kWrongBytes;
    }
    return m.UnexpectedFaults().empty() ? kOk : kFault;
  }
  if (!ReadyForJobs(m)) return kNotReady;
  const uint8_t ucId = SendJob(m);
  if (ucId == 0) return kRefused;
  testsupport::PrintWatch watch;
  if (testsupport::RunUntilEjected(m, watch, kPieces, kPrint) != sim::RunResult::ConditionMet) return kNotPrinted;
  if (watch.Walks() != 1) return kNotPrinted;
  return m.UnexpectedFaults().empty() ? kOk : kFault;
}

class PrintPowerCuts : public ::testing::TestWithParam<CutRow> {};

TEST_P(PrintPowerCuts, TheNextBootFindsWhatTheCutLeft) {
  const CutRow& row = GetParam();
  testsupport::ForkedBoots boots;
  boots.ProvisionSamplePrinter();
  const Moment moment = row.moment;
  const std::vector<int> cut = boots.Run(1, [&boots, moment](int, sim::MachineOptions options) {
    return PrintAndCut(boots, std::move(options), moment);
  });
  ASSERT_EQ(cut, std::vector<int>{kOk});

  // The cut itself changed nothing in the flash and the main EEPROM
  // (settings, counters, error history).
  for (const char* file : kSnapshotFiles) {
    const std::vector<uint8_t> before = boots.ReadBytes(Snapshot(file));
    ASSERT_FALSE(before.empty()) << file;
    EXPECT_TRUE(before == boots.ReadBytes(file)) << file;
  }
  const std::vector<uint8_t> eeprom = boots.ReadBytes("eeprom-main.bin");
  EXPECT_EQ(eeprom[kRollBackCell], row.bLoadPaper ? 1 : 0) << "\"RollBack Flag\" as the cut left it";

  const bool bLoadPaper = row.bLoadPaper;
  const std::vector<int> next = boots.Run(1, [bLoadPaper](int, sim::MachineOptions options) {
    return BootAfterTheCut(std::move(options), bLoadPaper);
  });
  EXPECT_EQ(next, std::vector<int>{kOk});
}

INSTANTIATE_TEST_SUITE_P(Cuts, PrintPowerCuts,
                         ::testing::Values(CutRow{"WhilePassMPrints", Moment::PassMLines, true},
                                           CutRow{"AfterTheRunsEnd", Moment::AfterTheRunsEnd, false}),
                         [](const ::testing::TestParamInfo<CutRow>& row) { return std::string(row.param.name); });

}  // namespace
