// The updater's waits after each file in the end-to-end updates, short
// enough to keep those tests brief and long enough for a printer paced at
// kUpdatePace to rewrite its flash and be ready again after its restart.
// The system test update_restart_times_test measures the model's times in
// virtual time and checks each wait covers them, at that pace, with the
// margin below (each restart includes the start-up's one-second
// service-mode window).
#pragma once

#include <cstdint>

namespace e2e {

// The pace of the updated printers (printer-sim --paced): their virtual
// time runs this many times faster than the updater's wall clock, so a
// wait of the ini file (wall time) covers this many times its length of
// the printer's time.
inline constexpr uint32_t kUpdatePace = 4;

inline constexpr uint32_t kMainWaitMs = 14000;
inline constexpr uint32_t kDspWaitMs = 8500;
inline constexpr uint32_t kTableWaitMs = 11000;

// The wall time a wait must last for an update and restart that took
// `measuredMs` of the printer's virtual time: that time at the pace, and a
// margin of a quarter of it for a paced printer that falls behind the wall
// clock while the machine is busy (it catches up after), and four seconds
// for its restart (a new process that reads its state files), which the
// virtual clock does not count.
constexpr int64_t WallWaitMs(int64_t measuredMs) {
  const int64_t paced = measuredMs / kUpdatePace;
  return paced + paced / 4 + 4000;
}

}  // namespace e2e
