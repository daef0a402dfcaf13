// The board's power cut at a chosen virtual time, on the whole printer, each
// boot in its own forked process on one state directory: the boot ends at
// that very moment as a reset would, wherever the firmware was, with no
// write started after it, and the next boot finds the state directory as
// the cut left it and reaches ready.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/memory/board_power.h"
#include "tests/support/forked_boots.h"
#include "tests/support/machine_test.h"

namespace {

using testsupport::Ms;

enum Code { kOk, kNotReady, kNotCut, kWrongMoment, kWroteAfter, kNoConsoleLine, kFault };

constexpr sim::Nanos kAfterReady = Ms(1500);
// The longest a running CPU goes without a switch point.
constexpr sim::Nanos kSwitchPointGap = 1000;

// At ready: asks for the cut and runs into it.
int CutAfterReady(sim::Machine& m, bool bPassed) {
  sim::BoardPower& power = sim::BoardPower::Of(m.GetBoard());
  const sim::Nanos readyAt = m.Now();
  const sim::Nanos cutAt = bPassed ? readyAt - Ms(1) : readyAt + kAfterReady;
  // A first request is moved by the second.
  power.CutAt(readyAt + Ms(200));
  power.CutAt(cutAt);
  uint64_t ulWritesAtCut = 0;
  const sim::RunResult result = m.RunUntil(
      [&] {
        if (!power.PoweredOff()) ulWritesAtCut = power.Writes();
        return false;
      },
      Ms(5000));
  if (result != sim::RunResult::Reset || !power.PoweredOff()) return kNotCut;
  // The cut comes at the CPU's first switch point at or after its moment (a
  // moment passed: at once): at idle that is the moment itself, while the
  // firmware polls within the microsecond.
  const sim::Nanos due = bPassed ? readyAt : cutAt;
  if (m.Now() < due || m.Now() - due > kSwitchPointGap) return kWrongMoment;
  if (power.Writes() != ulWritesAtCut) return kWroteAfter;
  if (m.Console().find("[board] power cut") == std::string::npos) return kNoConsoleLine;
  return kOk;
}

TEST(PowerCutAtATime, TheBoardStopsAtTheMomentAndTheNextBootReachesReady) {
  // One boot to ready for both moments: each printer takes a forked copy of
  // it as its first boot.
  const bool kPassed[] = {false, true};
  testsupport::ForkedBoots sample;
  sample.ProvisionSamplePrinter();
  std::vector<testsupport::ForkedBoots> printers(std::size(kPassed));
  const std::vector<int> cut = sample.RunBranches(
      printers, [](sim::Machine& m) { return testsupport::RunToReadyLine(m) ? kOk : kNotReady; },
      [&](size_t i, sim::Machine& m) { return CutAfterReady(m, kPassed[i]); });
  for (size_t i = 0; i < std::size(kPassed); ++i) {
    SCOPED_TRACE(kPassed[i] ? "a moment already passed" : "a moment to come");
    ASSERT_EQ(cut[i], kOk);
    if (kPassed[i]) continue;
    const std::vector<int> next = printers[i].Run(1, [](int, sim::MachineOptions options) -> int {
      sim::Machine m(std::move(options));
      if (!testsupport::RunToReadyLine(m)) return kNotReady;
      return m.UnexpectedFaults().empty() ? kOk : kFault;
    });
    EXPECT_EQ(next, std::vector<int>{kOk});
  }
}

}  // namespace
