// print-job-bench: how fast the virtual board prints a whole job. A new
// sample printer with 8x12 colour ribbons in both units boots to ready
// (not measured); then each job of the list below goes in through the
// in-process host port, prints, is cut and leaves the printer, its sheets
// written as PNGs: a one-sided 8x12 picture on unit L, then a two-sided one
// (side A on unit L, the path changed, side B on unit R). Printed for each
// job's run:
//   virtual_s, wall_s, ratio   virtual time over wall time
//   cpu_s, cpu_ratio           the process's CPU time, and virtual time
//                              over it (steadier on a loaded machine)
//   line_irq, paper_step_irq, main_stepper_irq, sub_stepper_irq
//                              the FPGA's interrupt pins taken
//   switch_points              the CPU's switch points passed
//   pieces                     the pieces ejected (lead strip and sheet)
//   sheets_fnv                 a fingerprint (FNV-1a) of the pixels of the
//                              pieces ejected, every face's pictures
//   log_fnv                    a fingerprint of the log records so far
//                              (time, priority, text) and the console:
//                              two runs of the same build, or two builds
//                              whose board behaves the same, print the
//                              same fingerprints
// The CPU's reads of the FPGA's sensor input words are sampled polls, as
// on every board (FpgaMainBlock::SampleInputWords: a loop that only samples
// them skips ahead a bounded quantum per sample); with --exact-inputs they
// are plain accesses from power-on, each turn of a loop spent in full,
// which changes when the firmware sees a sensor change and so the
// fingerprints. With --first only the first job runs. The job's run is the function
// MeasuredJob, which switches callgrind's instrumentation on for its run:
// valgrind --tool=callgrind --instr-atstart=no print-job-bench --first
// counts the one-sided job alone, an instruction count that does not vary
// with the machine's load.
// Figures are printed, never checked: the machine this runs on may be
// shared and loaded. It is not a test.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "firmware/devices/fpga_interrupt.h"
#include "firmware/printengine/print_size.h"
#include "protocol/codes.h"
#include "sim/bench/fingerprint.h"
#include "sim/clock.h"
#include "sim/cpu.h"
#include "sim/fpga/fpga_main_block.h"
#include "sim/machine.h"
#include "tests/support/host_job.h"
#include "tests/support/print_jobs.h"
#include "tests/support/print_run.h"
#include "tests/support/sample_printer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

namespace {

using bench::Fingerprint;

using sim::Nanos;
using testsupport::Ms;

constexpr uint16_t kLines8x12 = 3624;
constexpr size_t kPieces = 2;  // the lead strip and the sheet
constexpr Nanos kReadyLimit = Ms(300000);
constexpr Nanos kJobLimit = Ms(600000);

// A job of the run: its set-up and its pictures, all the same 8x12 bars.
struct BenchJob {
  const char* name;
  protocol::SetupPrintJobRequest setup;
  size_t pictures;
};
const BenchJob kJobs[] = {
    {"one-sided 8x12 colour on unit L",
     hostjobs::OnUnit(hostjobs::JobSetup(SLOT_COLOR_A | IMAGE_MASK_ONE_SIDED), UNIT_L), 1},
    {"two-sided 8x12 colour, side A on unit L, side B on unit R",
     hostjobs::JobSetup(SLOT_COLOR_A | SLOT_COLOR_B), 2},
};
// The FPGA's interrupt pins (fpga_interrupt.cpp): 2 the print line, 3 the
// main stepper, 4 the paper step, 5 the sub stepper.
struct PinFigure {
  const char* name;
  uint32_t ulPin;
};
constexpr PinFigure kPins[] = {
    {"line_irq", 2}, {"main_stepper_irq", 3}, {"paper_step_irq", 4}, {"sub_stepper_irq", 5}};

uint32_t PinCount(uint32_t ulPin) { return g_ulFpgaIrqCount[ulPin - 1]; }

void MixPicture(const sim::SheetImage& image, Fingerprint& fp) {
  fp.MixValue(image.width);
  fp.MixValue(image.height);
  fp.MixValue(image.channels);
  fp.Mix(image.pixels.data(), image.pixels.size());
}

uint64_t SheetsFingerprint(const sim::CutSheets& sheets, size_t from) {
  Fingerprint fp;
  for (size_t i = from; i < sheets.Ejected().size(); ++i) {
    for (const sim::CutSheets::Face& face : sheets.Ejected()[i].faces) {
      MixPicture(face.colour, fp);
      MixPicture(face.overcoat, fp);
    }
  }
  return fp.Value();
}

uint64_t LogFingerprint(const sim::Machine& m) {
  Fingerprint fp;
  for (const sim::LogRecord& record : m.Log()) {
    fp.MixValue(record.at);
    fp.MixValue(record.prio);
    fp.Mix(record.text.data(), record.text.size());
  }
  fp.Mix(m.Console().data(), m.Console().size());
  return fp.Value();
}

// The printing states the last job's run went through.
std::string g_seen;

int Fail(const char* what, sim::Machine& m) {
  std::fprintf(stderr, "print-job-bench: %s at %.3f s virtual\n", what, static_cast<double>(m.Now()) / 1e9);
  return 1;
}

// The job's run from its sending to its last piece's eject, in a function
// of its own that a profiler can collect alone (the boot before it is not
// measured). Under callgrind it switches the instrumentation on for its
// run and off after it.
[[gnu::noinline]] bool MeasuredJob(sim::Machine& m, const BenchJob& job, size_t piecesAfter, sim::RunResult* pRun) {
#ifdef CALLGRIND_START_INSTRUMENTATION
  CALLGRIND_START_INSTRUMENTATION;
#endif
  const std::vector<testsupport::TestImage> pictures(job.pictures,
                                                     testsupport::ColourBars(PRINT_WIDTH, kLines8x12));
  const bool bSent = hostjobs::SendPictureJob(m, job.setup, pictures) != 0;
  if (bSent) {
    testsupport::PrintWatch watch;
    *pRun = testsupport::RunUntilEjected(m, watch, piecesAfter, kJobLimit);
    g_seen = watch.Seen();
  }
#ifdef CALLGRIND_STOP_INSTRUMENTATION
  CALLGRIND_STOP_INSTRUMENTATION;
#endif
  return bSent;
}

// One job's run and its figures; false when it did not print.
bool RunJob(sim::Machine& m, const sim::CutSheets& sheets, const BenchJob& job) {
  sim::Cpu& cpu = m.GetBoard().GetCpu();
  uint32_t aulPinsBefore[std::size(kPins)];
  for (size_t i = 0; i < std::size(kPins); ++i) aulPinsBefore[i] = PinCount(kPins[i].ulPin);
  const uint64_t ullSwitchBefore = cpu.SwitchPoints();
  const size_t piecesBefore = sheets.Ejected().size();
  const Nanos virtualStart = m.Now();
  const Nanos wallStart = sim::WallNowNs();
  const std::clock_t cpuStart = std::clock();

  sim::RunResult run = sim::RunResult::ConditionMet;
  if (!MeasuredJob(m, job, piecesBefore + kPieces, &run)) {
    Fail("the job was refused", m);
    return false;
  }
  if (run != sim::RunResult::ConditionMet) {
    Fail(sim::ToString(run), m);
    return false;
  }

  const Nanos wall = sim::WallNowNs() - wallStart;
  const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const Nanos virtualRun = m.Now() - virtualStart;
  std::printf("job                %s\n", job.name);
  std::printf("virtual_s          %.3f\n", static_cast<double>(virtualRun) / 1e9);
  std::printf("wall_s             %.3f\n", static_cast<double>(wall) / 1e9);
  std::printf("ratio              %.1f\n", wall == 0 ? 0.0 : static_cast<double>(virtualRun) / static_cast<double>(wall));
  std::printf("cpu_s              %.3f\n", cpuSeconds);
  std::printf("cpu_ratio          %.1f\n", cpuSeconds <= 0.0 ? 0.0 : static_cast<double>(virtualRun) / 1e9 / cpuSeconds);
  for (size_t i = 0; i < std::size(kPins); ++i) {
    std::printf("%-18s %" PRIu32 "\n", kPins[i].name, PinCount(kPins[i].ulPin) - aulPinsBefore[i]);
  }
  std::printf("switch_points      %" PRIu64 "\n", cpu.SwitchPoints() - ullSwitchBefore);
  std::printf("pieces             %zu\n", sheets.Ejected().size() - piecesBefore);
  std::printf("sheets_fnv         %016" PRIx64 "\n", SheetsFingerprint(sheets, piecesBefore));
  std::printf("log_fnv            %016" PRIx64 "\n", LogFingerprint(m));
  std::printf("printing_states    %s\n\n", g_seen.c_str());
  std::fflush(stdout);
  return true;
}

int Bench(size_t jobs, bool bExactInputs) {
  sim::MachineOptions options;
  options.stateDir = testsupport::MakeTempDir("print-job-bench");
  options.sheetDir = testsupport::MakeTempDir("print-job-bench-sheets");
  options.ribbons = {sim::RibbonLoad{sim::RibbonType::Color8x12K1}, sim::RibbonLoad{sim::RibbonType::Color8x12K1}};
  std::string error;
  if (!testsupport::ProvisionSamplePrinter(options.stateDir, testsupport::SamplePrinter{}, &error)) {
    std::fprintf(stderr, "print-job-bench: %s\n", error.c_str());
    return 1;
  }
  sim::Machine m(std::move(options));
  if (bExactInputs) m.GetBoard().FindDevice<sim::FpgaMainBlock>()->SampleInputWords(false);
  if (!m.UsbHost().WaitForConfigured(Ms(10000))) return Fail("the host port was not configured", m);
  if (!hostjobs::RunUntilPrinterState(m, protocol::PRINTER_STATE_READY, kReadyLimit)) return Fail("not ready", m);

  sim::CutSheets& sheets = *m.GetBoard().FindDevice<sim::CutSheets>();
  for (size_t i = 0; i < jobs && i < std::size(kJobs); ++i) {
    if (!RunJob(m, sheets, kJobs[i])) return 1;
    if (!hostjobs::RunUntilPrinterState(m, protocol::PRINTER_STATE_READY, kReadyLimit)) {
      return Fail("not ready after the job", m);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool bFirst = false;
  bool bExactInputs = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--first") == 0) {
      bFirst = true;
    } else if (std::strcmp(argv[i], "--exact-inputs") == 0) {
      bExactInputs = true;
    } else {
      std::fprintf(stderr, "usage: print-job-bench [--first] [--exact-inputs]\n");
      return 2;
    }
  }
  return Bench(bFirst ? 1 : std::size(kJobs), bExactInputs);
}
