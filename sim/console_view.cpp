/*
 * Decides whether a console line is shown: it is when every line was asked for, when it begins
 * with a default group head, when it holds an error word anywhere, or when it begins with one of
 * the asked-for trace heads.
 */
#include "sim/console_view.h"

#include <algorithm>
#include <iterator>

namespace sim {

namespace {

// The beginnings of the lines shown by default.
constexpr std::string_view kDefaultGroups[] = {
    "[board]", "[lcd]",      "[led]", "[panel]",  "[cable]",     "[act]",
    "[mechanism]", "[usb_comm]", "[USB]", "[EEPROM]", "[ErrorHist]",
};
// Words of the firmware's error and refusal lines, wherever they stand.
constexpr std::string_view kErrorWords[] = {"Error", "error", " NG", "fault", "Exception"};

// substr stops at the line's end, so a line shorter than head never matches, while an empty head
// matches every line.
bool BeginsWith(std::string_view line, std::string_view head) { return line.substr(0, head.size()) == head; }

}  // namespace

bool IsDefaultConsoleLine(std::string_view line) {
  // Error words match anywhere in the line and case counts: " NG" needs its leading space.
  return std::any_of(std::begin(kDefaultGroups), std::end(kDefaultGroups),
                     [line](std::string_view head) { return BeginsWith(line, head); }) ||
         std::any_of(std::begin(kErrorWords), std::end(kErrorWords),
                     [line](std::string_view word) { return line.find(word) != std::string_view::npos; });
}

bool ConsoleView::Shows(std::string_view line) const {
  // An empty string among the trace heads would show every line, the same as bEverything.
  return m_bEverything || IsDefaultConsoleLine(line) ||
         std::any_of(m_traces.begin(), m_traces.end(), [line](const std::string& head) { return BeginsWith(line, head); });
}

}  // namespace sim
