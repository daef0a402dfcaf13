// Power cuts during a print, each boot in its own forked process on one
// state directory: the first boot prints a one-sided job of the 8x10
// media's full size sent through the in-process host port and loses its
// power at the row's moment; the next boot shows what the cut left. A cut
// before the run's end has written "RollBack Flag" back to 0 (in pass M's
// lines, in the back-feed after pass Y, in the sheet's cut, in that write
// itself, or after the cutter's mechanism error stopped the run) leaves the
// flag 1, which the next boot reads as paper left in the path: "Load
// Paper" (0x160B), and the idle jam of the paper the sensors still see,
// which the panel shows and the host reads. The sheet's cut leaves the feed
// pinch lowered on unit L's side, which the start-up's home run lifts (on
// EM2 too, whose switches read alike on either side). The operator rolls the paper
// back and loads it again. A cut after that write leaves nothing to
// recover. Either way the host finds its job gone, sends it again, and it
// prints once. The flash and the main EEPROM (settings, counters, error
// history) are as they were just before the cut.
// A printer-sim killed outright while it prints on unit R (the carousel
// turned there for the job) is the same power loss: nothing of the run's
// end is written, yet the next boot finds the mechanism where it stood,
// the paper on R's path ("Upper R Jam 81"), and the person's steps of the
// README (Clear, Enter at "RollBack OK ?", Feed at "Load Paper") bring it
// back to ready.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firmware/control/error_manager.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/machine_actuators.h"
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
#include "tests/support/operator_steps.h"
#include "tests/support/print_run.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;

constexpr uint16_t kPictureLines = 3024;
constexpr size_t kPieces = 2;  // the lead strip and the sheet
constexpr uint32_t kLoadPaperRollBack = 0x160B;
constexpr uint32_t kCutterErrors[] = {0x0219, 0x021A};
// The main EEPROM's cell of "RollBack Flag".
constexpr size_t kRollBackCell = 126;
constexpr sim::Nanos kToReady = testsupport::kSettleToReady + Ms(60000);
constexpr sim::Nanos kPrint = Ms(300000);
constexpr sim::Nanos kToTheStepsLine = Ms(300000);
constexpr sim::Nanos kCutLate = 10 * sim::kNsPerUs;
// The cut once the back-feed after pass Y has begun: well inside it.
constexpr sim::Nanos kIntoTheBackFeed = Ms(300);
// After the flag's last write, before the cut.
constexpr sim::Nanos kPastTheLastWrite = Ms(2000);
const char* const kJobIdFile = "job-id";

enum Code { kOk, kNotReady, kRefused, kNoMoment, kNotCut, kWrongError, kWrongBytes, kNotRecovered, kJobKept,
            kNotPrinted, kFault };

enum class Moment { PassMLines, BackFeedAfterPassY, SheetsCut, FlagsLastWrite, CutterError, AfterTheRunsEnd };

// How the printing boot loses its power: cut at the board's next switch
// point (the run ends and the machine ends as a boot does), or the process
// killed outright, as a SIGKILL ends printer-sim (nothing runs after it).
enum class Loss { PowerCut, Kill };

struct CutRow {
  const char* name;
  Moment moment;
  bool bLoadPaper;  // the next boot raises 0x160B
  // With it, the idle jam of the paper left in the path: the panel's line
  // and the bytes the host reads.
  const char* jamLine;
  uint8_t ucJamClass;
  uint8_t ucJamDetail;
  // "Engine Version" of the printer; 0 the factory image's (EM3).
  int engineVersion = 0;
  uint32_t unit = UNIT_L;  // the job's unit
  Loss loss = Loss::PowerCut;
};

void PrintTo(const CutRow& row, std::ostream* os) { *os << row.name; }

const char* const kSnapshotFiles[] = {"flash.bin", "eeprom-main.bin"};

std::string Snapshot(const std::string& file) { return "before-" + file; }

// Up to ready for the host.
bool ReadyForJobs(sim::Machine& m) {
  return m.UsbHost().WaitForConfigured(Ms(10000)) &&
         hostjobs::RunUntilPrinterState(m, protocol::PRINTER_STATE_READY, kToReady);
}

uint8_t SendJob(sim::Machine& m, uint32_t ulUnit) {
  return hostjobs::SendPictureJob(m, hostjobs::OnUnit(hostjobs::JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED), ulUnit),
                                  {testsupport::ColourBars(PRINT_WIDTH, kPictureLines)});
}

int32_t RollBackFlag() {
  int32_t lValue = -1;
  g_ParamRollBackFlag.GetValue(&lValue);
  return lValue;
}

bool CutterRuns() {
  uint32_t ulState = DC_MOTOR_STOPPED;
  g_DcMotorCutter.GetState(&ulState);
  return ulState == DC_MOTOR_FORWARD || ulState == DC_MOTOR_REVERSE;
}

bool CutterErrorRaised() { return IsErrorRaised(kCutterErrors[0]) || IsErrorRaised(kCutterErrors[1]); }

// Runs the print on the job's unit to the row's moment; the time of the cut
// from there.
bool RunToTheMoment(sim::Machine& m, Moment moment, uint32_t ulUnit, sim::Nanos* pCutAt) {
  // The print record's unit index (0 L, 1 R).
  const uint32_t ulHead = ulUnit == UNIT_R ? 1 : 0;
  *pCutAt = m.Now() + Ms(1);
  switch (moment) {
    case Moment::PassMLines:
      return hostjobs::RunUntilPlaneLine(m, ulHead, PLANE_M, 400, kPrint);
    case Moment::BackFeedAfterPassY: {
      // Pass Y's lines done, its end reports the next state, and the
      // paper runs out again for pass M.
      if (!hostjobs::RunUntilPlaneLine(m, ulHead, PLANE_Y, kPictureLines, kPrint)) return false;
      const uint32_t ulPassY = GetStatusItem(SI_PRINTER_STATE);
      if (m.RunUntil([ulPassY] { return GetStatusItem(SI_PRINTER_STATE) != ulPassY; }, Ms(60000)) !=
          sim::RunResult::ConditionMet) {
        return false;
      }
      // Still in it: pass M has not begun.
      if (m.RunFor(kIntoTheBackFeed) != sim::RunResult::TimeLimit) return false;
      *pCutAt = m.Now();
      return m.PrintRecord().Lines(ulHead, PLANE_M).empty();
    }
    case Moment::SheetsCut:
      // The sheet's cut: the blade on its way across, the feed pinch
      // lowered on the job's side for it.
      if (m.RunUntil([] { return GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_PRINT_6B; }, kPrint) !=
              sim::RunResult::ConditionMet ||
          m.RunUntil(CutterRuns, Ms(60000)) != sim::RunResult::ConditionMet) {
        return false;
      }
      *pCutAt = m.Now() + Ms(1);
      return true;
    case Moment::FlagsLastWrite:
      // The flag is 1 while the run lasts; the cut comes while its write
      // back to 0 is under way.
      if (m.RunUntil([] { return RollBackFlag() == 1; }, kPrint) != sim::RunResult::ConditionMet) return false;
      if (m.RunUntil([] { return RollBackFlag() == 0; }, kPrint) != sim::RunResult::ConditionMet) return false;
      *pCutAt = m.Now();
      return true;
    case Moment::CutterError: {
      // The cutter stops before the sheet's first cut; the cut once its
      // error has ended the run.
      if (!hostjobs::RunUntilPlaneLine(m, ulHead, PLANE_Y, 1, kPrint) || !m.Act("axis-stuck=cutter")) return false;
      if (m.RunUntil(CutterErrorRaised, kPrint) != sim::RunResult::ConditionMet) return false;
      *pCutAt = m.Now() + kPastTheLastWrite;
      return true;
    }
    case Moment::AfterTheRunsEnd: {
      testsupport::PrintWatch watch;
      if (testsupport::RunUntilEjected(m, watch, kPieces, kPrint) != sim::RunResult::ConditionMet ||
          m.RunUntil([] { return RollBackFlag() == 0; }, Ms(60000)) != sim::RunResult::ConditionMet) {
        return false;
      }
      *pCutAt = m.Now() + kPastTheLastWrite;
      return true;
    }
  }
  return false;
}

// The printing boot: the job up to the moment, then the cut.
int PrintAndCut(const testsupport::ForkedBoots& boots, sim::MachineOptions options, Moment moment, uint32_t ulUnit,
                Loss loss) {
  sim::Machine m(std::move(options));
  if (!ReadyForJobs(m)) return kNotReady;
  const uint8_t ucId = SendJob(m, ulUnit);
  if (ucId == 0) return kRefused;
  std::ofstream(boots.Path(kJobIdFile)) << int{ucId};
  sim::Nanos cutAt = 0;
  if (!RunToTheMoment(m, moment, ulUnit, &cutAt)) return kNoMoment;
  // What the flash and the main EEPROM hold when the cut comes.
  if (cutAt > m.Now() && m.RunFor(cutAt - m.Now()) != sim::RunResult::TimeLimit) return kNoMoment;
  for (const char* file : kSnapshotFiles) {
    std::error_code error;
    std::filesystem::copy_file(boots.Path(file), boots.Path(Snapshot(file)), error);
    if (error) return kFault;
  }
  if (loss == Loss::Kill) {
    std::fflush(nullptr);
    std::raise(SIGKILL);
  }
  cutAt = m.Now();
  sim::BoardPower::Of(m.GetBoard()).CutAt(cutAt);
  // The cut comes at the first switch point at or after its time.
  if (m.RunFor(Ms(5000)) != sim::RunResult::Reset || m.Now() < cutAt || m.Now() - cutAt > kCutLate) return kNotCut;
  return m.UnexpectedFaults().empty() ? kOk : kFault;
}

// The roll-back's error and the idle jam the panel shows and the host
// reads, and the operator's roll-back and reload to ready.
int RecoverThePaper(sim::Machine& m, const CutRow& row) {
  const sim::LcdController& lcd = *m.GetBoard().FindDevice<sim::LcdController>();
  m.RunUntil(
      [&lcd, &row] {
        return lcd.Visible() == row.jamLine && g_ReplyStatus.ucPrinterState == protocol::PRINTER_STATE_ERROR;
      },
      Ms(10000));
  if (lcd.Visible() != row.jamLine) {
    std::fprintf(stderr, "the panel shows \"%s\"\n", lcd.Visible().c_str());
    return kWrongError;
  }
  const hostiftest::Reply status = hostiftest::Command(m.UsbHost(), protocol::CMD_GET_STATUS);
  if (status.header.printerState != protocol::PRINTER_STATE_ERROR || status.header.errorClass != row.ucJamClass ||
      status.header.errorDetail != row.ucJamDetail) {
    std::fprintf(stderr, "the host reads state %02X error %02X %02X\n", status.header.printerState,
                 status.header.errorClass, status.header.errorDetail);
    return kWrongBytes;
  }
  std::string where;
  if (!testsupport::RunOperatorSteps(m, testsupport::RollBackAndReload({{"", row.jamLine}}), kToTheStepsLine,
                                     &where)) {
    std::fprintf(stderr, "%s\n", where.c_str());
    return kNotRecovered;
  }
  return kOk;
}

// The next boot: what the cut left, its recovery, and the job the host
// finds gone sent again and printed once.
int BootAfterTheCut(const testsupport::ForkedBoots& boots, sim::MachineOptions options, const CutRow& row) {
  sim::Machine m(std::move(options));
  if (row.moment == Moment::CutterError && !m.Act("axis-repaired=cutter")) return kFault;
  if (!m.UsbHost().WaitForConfigured(Ms(10000))) return kNotReady;
  m.RunUntil([] { return IsErrorRaised(kLoadPaperRollBack); }, testsupport::kStartUp + Ms(8000));
  if (IsErrorRaised(kLoadPaperRollBack) != row.bLoadPaper) return kWrongError;
  if (row.bLoadPaper) {
    const int recovered = RecoverThePaper(m, row);
    if (recovered != kOk) return recovered;
  }
  if (!ReadyForJobs(m)) return kNotReady;
  int lastId = 0;
  std::ifstream(boots.Path(kJobIdFile)) >> lastId;
  if (lastId == 0 || hostjobs::JobStatusOf(m, static_cast<uint8_t>(lastId)).jobId != 0) return kJobKept;
  const uint32_t ulPrints = GetStatusItem(SI_COUNTER_TOTAL);
  // The roll-back and reload above cut and eject pieces of their own.
  const size_t ejectedBefore = m.GetBoard().FindDevice<sim::CutSheets>()->Ejected().size();
  if (SendJob(m, row.unit) == 0) return kRefused;
  testsupport::PrintWatch watch;
  watch.bEitherUnit = true;  // unit R's states are marked
  if (testsupport::RunUntilEjected(m, watch, ejectedBefore + kPieces, kPrint) != sim::RunResult::ConditionMet) {
    return kNotPrinted;
  }
  if (watch.Walks() != 1 || GetStatusItem(SI_COUNTER_TOTAL) != ulPrints + 1) return kNotPrinted;
  return m.UnexpectedFaults().empty() ? kOk : kFault;
}

class PrintPowerCuts : public ::testing::TestWithParam<CutRow> {};

TEST_P(PrintPowerCuts, TheNextBootFindsWhatTheCutLeftAndTheJobSentAgainPrints) {
  const CutRow& row = GetParam();
  testsupport::ForkedBoots boots;
  testsupport::SamplePrinter printer;
  printer.engineVersion = row.engineVersion;
  boots.ProvisionSamplePrinter(printer);
  const CutRow copy = row;
  const std::vector<int> cut = boots.Run(1, [&boots, copy](int, sim::MachineOptions options) {
    return PrintAndCut(boots, std::move(options), copy.moment, copy.unit, copy.loss);
  });
  ASSERT_EQ(cut, std::vector<int>{row.loss == Loss::Kill ? 128 + SIGKILL : int{kOk}});

  // The cut itself changed nothing in the flash and the main EEPROM
  // (settings, counters, error history).
  for (const char* file : kSnapshotFiles) {
    const std::vector<uint8_t> before = boots.ReadBytes(Snapshot(file));
    ASSERT_FALSE(before.empty()) << file;
    EXPECT_TRUE(before == boots.ReadBytes(file)) << file;
  }
  const std::vector<uint8_t> eeprom = boots.ReadBytes("eeprom-main.bin");
  EXPECT_EQ(eeprom[kRollBackCell], row.bLoadPaper ? 1 : 0) << "\"RollBack Flag\" as the cut left it";

  const std::vector<int> next = boots.Run(1, [&boots, copy](int, sim::MachineOptions options) {
    return BootAfterTheCut(boots, std::move(options), copy);
  });
  EXPECT_EQ(next, std::vector<int>{kOk});
}

// The idle jams of the paper a stopped print leaves in the path: the
// position sensor sees it ("Upper L Jam 81", 05 51); during the back-feed
// the top sensor of unit L does ("Upper L Jam 82", 05 52); after the sheet
// has left, only the paper-empty sensor by the roll does ("Lower Jam 84",
// 05 54).
constexpr const char* kAtThePosition = "Upper L Jam   81";
constexpr const char* kAtTheTopL = "Upper L Jam   82";
constexpr const char* kAtThePaperEmpty = "Lower Jam     84";
// Unit R's: its unit-L row's detail + 100.
constexpr const char* kAtThePositionR = "Upper R Jam   81";
// "Engine Version" of an EM2 mechanism.
constexpr int kEm2 = 1;

INSTANTIATE_TEST_SUITE_P(
    Cuts, PrintPowerCuts,
    ::testing::Values(CutRow{"WhilePassMPrints", Moment::PassMLines, true, kAtThePosition, 0x05, 0x51},
                      CutRow{"InTheBackFeedAfterPassY", Moment::BackFeedAfterPassY, true, kAtTheTopL, 0x05, 0x52},
                      CutRow{"InTheSheetsCut", Moment::SheetsCut, true, kAtThePosition, 0x05, 0x51},
                      // An EM2 feed pinch reads the same lowered on either
                      // side.
                      CutRow{"InTheSheetsCutOnEm2", Moment::SheetsCut, true, kAtThePosition, 0x05, 0x51, kEm2},
                      CutRow{"InTheFlagsLastWrite", Moment::FlagsLastWrite, true, kAtThePaperEmpty, 0x05, 0x54},
                      CutRow{"AfterTheCuttersError", Moment::CutterError, true, kAtThePosition, 0x05, 0x51},
                      CutRow{"AfterTheRunsEnd", Moment::AfterTheRunsEnd, false, nullptr, 0, 0},
                      CutRow{"KilledWhilePassMPrintsOnUnitR", Moment::PassMLines, true, kAtThePositionR, 0x05, 0xB5, 0,
                             UNIT_R, Loss::Kill}),
    [](const ::testing::TestParamInfo<CutRow>& row) { return std::string(row.param.name); });

}  // namespace
