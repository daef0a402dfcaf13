/*
 * Keeps the mechanism's record on file while the board runs. Start writes the current record and
 * opens the file, then registers a tick hook that calls Keep every kEveryTicks ticks. Keep encodes
 * the mechanism again and stores it only when the bytes differ from the last record written. Stop
 * clears m_bKeeping, after which Keep returns without writing.
 */
#include "sim/mechanism_keeper.h"

#include <cstdio>

#include "sim/board.h"
#include "sim/mechanism/mechanism_state.h"
#include "sim/state_dir.h"

namespace sim {

bool MechanismKeeper::Start(Board& board, const std::string& path, std::string* pError) {
  MechanismState state;
  if (!CaptureMechanismState(board, &state)) return true;  // a board without a mechanism
  m_record = EncodeMechanismState(state);
  // The file of a record's length first (whatever lay there before), then
  // written through in place.
  if (!WriteFileAtomically(path, std::string(m_record.begin(), m_record.end()))) {
    *pError = "cannot write " + path;
    return false;
  }
  // This buffer only gives Open room of the record's length; nothing reads it after Open.
  std::vector<uint8_t> onFile(m_record.size());
  if (!m_file.Open(path, onFile.data(), static_cast<uint32_t>(onFile.size()))) {
    *pError = m_file.Error();
    return false;
  }
  m_bKeeping = true;
  // The hook holds this and board by reference, so both must outlive the board's ticking.
  board.OnEveryTick([this, &board] {
    // Ticks 1 to 9 return here; the 10th resets the count and keeps.
    if (++m_ticks < kEveryTicks) return;
    m_ticks = 0;
    Keep(board);
  });
  return true;
}

void MechanismKeeper::Keep(Board& board) {
  MechanismState state;
  if (!m_bKeeping || !m_file.IsOpen() || !PeekMechanismState(board, &state)) return;
  std::vector<uint8_t> record = EncodeMechanismState(state);
  // A mechanism standing still costs no write.
  if (record == m_record) return;
  m_record = std::move(record);
  m_file.Store(m_record.data(), 0, static_cast<uint32_t>(m_record.size()));
  // A store that leaves the file closed is reported once, because every later Keep returns at the
  // IsOpen check.
  if (!m_file.IsOpen()) ReportNotKept(board, m_file.Error());
}

void MechanismKeeper::ReportNotKept(Board& board, const std::string& why) {
  const std::string text = why + "; the mechanism is kept only at the end of the run";
  std::fprintf(stderr, "virtual board: %s\n", text.c_str());
  board.ConsoleLine("[board] " + text);
}

}  // namespace sim
