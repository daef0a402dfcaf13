// The mechanism's state kept in the state directory while the board runs.
// The flash and the EEPROMs hold every write the moment it is made, so a
// printer-sim that is killed outright (a power loss: its run never ends,
// nothing is written at its end) leaves them as they were; the mechanism
// must then stand where it stood too, or the next boot finds paper, axes
// and carousel where the firmware's kept flags ("Rotation Flag", "RollBack
// Flag", the main pinch's status) do not put them. Every kEveryTicks ticks
// the keeper looks at the mechanism (without bringing a model up to date,
// so the run is the same with and without it) and, when it changed, writes
// the whole record over mechanism.bin in one write: a kill leaves the old
// record or the new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/memory/state_file.h"

namespace sim {

class Board;

class MechanismKeeper {
 public:
  static constexpr uint32_t kEveryTicks = 10;

  // Writes the mechanism as it stands into `path` and keeps it there from
  // the board's ticks on; false with a message when the file cannot be
  // written (nothing is kept then).
  bool Start(Board& board, const std::string& path, std::string* pError);
  // Stops writing (the end of the run writes the last record itself).
  void Stop() { m_bKeeping = false; }
  // Says on standard error and the board's console that the mechanism is
  // not kept while the board runs, and why.
  static void ReportNotKept(Board& board, const std::string& why);

 private:
  void Keep(Board& board);

  StateFile m_file;
  std::vector<uint8_t> m_record;
  uint32_t m_ticks = 0;
  bool m_bKeeping = false;
};

}  // namespace sim
