// What printer-sim's console shows a person by default: the board's own
// lines, the LCD, the LEDs, the panel, the cable, the operator actions,
// the mechanism echo and the firmware's errors and refusals. The
// firmware's start-up and control traces (register dumps, "[MAIN]" steps,
// the THV control's running values, ...) stay in the console the tests
// read, and show with --trace (everything) or --trace=TEXT (the lines that
// begin with TEXT).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

class ConsoleView {
 public:
  // bEverything: every line; traces: line beginnings shown besides the
  // default ones.
  ConsoleView(bool bEverything, std::vector<std::string> traces)
      : m_bEverything(bEverything), m_traces(std::move(traces)) {}
  bool Shows(std::string_view line) const;

 private:
  bool m_bEverything;
  std::vector<std::string> m_traces;
};

// A line a person reads without asking for traces.
bool IsDefaultConsoleLine(std::string_view line);

}  // namespace sim
