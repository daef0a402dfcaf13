// A new sample printer that prints every job's sheet on the unit its print
// order names: the path preparation and the path changes run for real
// (the carousel starts at the load position, side A facing unit L, with
// the paper threaded on unit L's path). The panel's print lines and the
// planes each unit printed are followed through the run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/machine.h"
#include "sim/mechanism/print_recorder.h"
#include "sim/panel/panel.h"
#include "tests/support/print_run.h"

namespace testsupport {

// The panel lines of a print, each time one comes up whole (the LCD takes
// a line a character at a time): the side and unit of each print
// ("Printing     A/L") and the path changes.
class PrintLines {
 public:
  explicit PrintLines(const sim::LcdController& lcd) : m_lcd(lcd) {}
  // Takes this tick's line.
  void Sample() {
    const std::string line = m_lcd.Visible();
    if (line == m_last) return;
    m_last = line;
    if (!IsPrintLine(line) || (!lines.empty() && lines.back() == line)) return;
    lines.push_back(line);
  }
  std::vector<std::string> lines;

 private:
  static bool IsPrintLine(const std::string& line) {
    static const std::string kPrinting = "Printing     ";
    if (line == "Changing Path   ") return true;
    return line.size() == 16 && line.compare(0, kPrinting.size(), kPrinting) == 0 && (line[13] == 'A' || line[13] == 'B') &&
           line[14] == '/' && (line[15] == 'L' || line[15] == 'R');
  }
  const sim::LcdController& m_lcd;
  std::string m_last;
};

class RealPathsPrintTest : public PrintingPrinterTest {
 protected:
  // Boots and runs to ready; every plane printed from then on is listed
  // in `m_planes` as (unit, plane code) when it ends. Call through
  // ASSERT_NO_FATAL_FAILURE.
  void BootOnRealPaths(const std::string& folder, sim::MachineOptions options = {}) {
    ASSERT_NO_FATAL_FAILURE(BootForPrinting(folder, std::move(options)));
    m_machine->PrintRecord().AddPlaneObserver(
        [this](const sim::PrintRecorder::Plane& plane) { m_planes.emplace_back(plane.unit, plane.planeCode); });
  }
  const sim::LcdController& Lcd() { return *m_machine->GetBoard().FindDevice<sim::LcdController>(); }

  std::vector<std::pair<uint32_t, uint16_t>> m_planes;
};

}  // namespace testsupport
