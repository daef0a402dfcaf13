// A print watched as the host watches it: the printing states the host's
// status table shows, sampled at every tick of the run, and the sheets the
// printer carries out, until the run is over.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "firmware/control/host_status_table.h"
#include "protocol/codes.h"
#include "sim/machine.h"
#include "sim/mechanism/cut_sheets.h"

namespace testsupport {

// Whether the host reads one of the printing states.
inline bool IsPrintingState(uint32_t ulState) {
  return ulState >= protocol::PRINTER_STATE_PRINTING && ulState <= protocol::PRINTER_STATE_PRINT_6E;
}

struct PrintWatch {
  std::vector<uint32_t> states;  // each printing state when it began, in order
  // Takes the host's printer state of this tick; whether it is a printing one.
  bool Sample() {
    const uint32_t ulState = GetStatusItem(SI_PRINTER_STATE);
    if (!IsPrintingState(ulState)) {
      m_last = ulState;
      return false;
    }
    if (ulState != m_last) states.push_back(ulState);
    m_last = ulState;
    return true;
  }

 private:
  uint32_t m_last = 0;
};

// Runs, sampling the printer state at every tick, until `pieces` pieces
// have left the printer and the host reads no printing state, or `limit`
// (then, or when `stop` says so, earlier): the run's result.
inline sim::RunResult RunUntilEjected(sim::Machine& m, PrintWatch& watch, size_t pieces, sim::Nanos limit,
                                      const std::function<bool()>& stop = {}) {
  const sim::CutSheets& sheets = *m.GetBoard().FindDevice<sim::CutSheets>();
  return m.RunUntil(
      [&] {
        const bool bPrinting = watch.Sample();
        if (stop && stop()) return true;
        return sheets.Ejected().size() >= pieces && !bPrinting;
      },
      limit);
}

}  // namespace testsupport
