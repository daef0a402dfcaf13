/*
 * Ties the shared power-cut switch to the board. The switch's handler logs the cut and halts the
 * CPU as a reset would, and CutAt schedules a clock event that trips that same switch.
 */
#include "sim/memory/board_power.h"

#include "sim/cpu.h"

namespace sim {

BoardPower::BoardPower(Board& board) : m_board(board) {
  m_switch.SetHandler([&board] {
    board.ConsoleLine("[board] power cut");
    board.GetCpu().Halt(RunState::Reset);
  });
}

void BoardPower::CutAt(Nanos when) {
  SimClock& clock = m_board.Clock();
  // Only one timed cut is pending at a time, so a later call replaces it.
  if (m_bCutScheduled) clock.Cancel(m_cutEvent);
  m_bCutScheduled = true;
  m_cutEvent = clock.Schedule(when > clock.Now() ? when : clock.Now(), [this] {
    m_bCutScheduled = false;
    if (!m_switch.PoweredOff()) m_switch.Cut();
  });
}

BoardPower& BoardPower::Of(Board& board) {
  if (BoardPower* pPower = board.FindDevice<BoardPower>()) return *pPower;
  return board.AddDevice<BoardPower>(board);
}

}  // namespace sim
