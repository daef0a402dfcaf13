// The operator's steps at the panel, each awaited on the LCD: printer-sim's
// --act words, then the line they lead to. Between two steps the operator
// lets go of the key and, after a jam's line, waits for the home run that
// the jam state serves first.
#pragma once

#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/panel/panel.h"
#include "tests/support/machine_test.h"

namespace testsupport {

inline constexpr const char* kRollBackOkLine = "RollBack OK ?   ";
inline constexpr const char* kLoadPaperLine = "Load Paper      ";

struct OperatorStep {
  std::string actions;
  std::string until;
  bool bHomeRunFirst = false;
};

// The paper left in the path by a stopped print rolled back to the roll
// (Clear, confirmed with Enter) and loaded again (Feed) to ready, after the
// steps `first` (the last of them showing the jam) and the actions `before`
// the Clear key.
inline std::vector<OperatorStep> RollBackAndReload(std::vector<OperatorStep> first, const std::string& before = "") {
  if (!first.empty()) first.back().bHomeRunFirst = true;
  first.push_back({before + "tap=clear", kRollBackOkLine});
  first.push_back({"tap=enter", kLoadPaperLine});
  first.push_back({"tap=feed", kReadyLine});
  return first;
}

// Runs the steps (a step without actions only awaits its line); false at the first whose line does not show within
// `limit`, with what the panel showed in `*pWhere`.
inline bool RunOperatorSteps(sim::Machine& m, const std::vector<OperatorStep>& steps, sim::Nanos limit,
                             std::string* pWhere) {
  constexpr sim::Nanos kKeyReleased = Ms(1000);
  const sim::LcdController& lcd = *m.GetBoard().FindDevice<sim::LcdController>();
  for (const OperatorStep& step : steps) {
    std::string error;
    if (!step.actions.empty() && !m.Act(step.actions, &error)) {
      *pWhere = step.actions + ": " + error;
      return false;
    }
    m.RunUntil([&] { return lcd.Visible() == step.until; }, limit);
    if (lcd.Visible() != step.until) {
      *pWhere = "after " + step.actions + " the panel shows |" + lcd.Visible() + "|, not |" + step.until + "|";
      return false;
    }
    m.RunFor(kKeyReleased);
    if (step.bHomeRunFirst && !m.RunStep([] {}, limit)) {
      *pWhere = "no main loop pass after |" + step.until + "|";
      return false;
    }
  }
  return true;
}

}  // namespace testsupport
