/*
 * Models a 16-bit NOR flash on a bus. Read and Write split each access into halfword cycles.
 * WriteCycle steps a command state machine through the unlock cycles into StartProgram or
 * StartErase. Each start decides up front whether the operation will fail, counts it against the
 * power-cut switch, and schedules EndOperation on the sim clock. While the state is Working or
 * Exceeded, reads return a status word instead of array data. The program and erase fault maps,
 * keyed by even offsets, are consulted both when an operation starts and when it ends.
 */
#include "sim/memory/nor_flash.h"

#include <cstring>

namespace sim {

namespace {

constexpr uint8_t kCmdReset = 0xF0;
constexpr uint8_t kCmdUnlock1 = 0xAA;
constexpr uint8_t kCmdUnlock2 = 0x55;
constexpr uint8_t kCmdProgram = 0xA0;
constexpr uint8_t kCmdEraseSetup = 0x80;
constexpr uint8_t kCmdSectorErase = 0x30;
constexpr uint8_t kCmdChipErase = 0x10;
constexpr uint32_t kUnlockAddr1 = 0x555;  // word addresses, bits A10-A0
constexpr uint32_t kUnlockAddr2 = 0x2AA;

constexpr uint16_t kDq7 = 0x80;
constexpr uint16_t kDq6 = 0x40;
constexpr uint16_t kDq5 = 0x20;
constexpr uint16_t kDq3 = 0x08;
constexpr uint16_t kDq2 = 0x04;

}  // namespace

NorFlash::NorFlash(SimClock& clock, std::string filePath) : m_clock(clock) {
  if (!filePath.empty()) m_array = m_file.Map(filePath, kBytes, 0xFF);
  if (m_array == nullptr) {
    // No file, or one that cannot be used: the part starts erased, in memory.
    m_ownArray = std::make_unique<HostPages>(kBytes);
    m_array = m_ownArray->data();
    std::memset(m_array, 0xFF, kBytes);
  }
}

NorFlash::~NorFlash() {
  // The scheduled closure captures this, so a pending end event must not outlive the object.
  if (m_bEndScheduled) m_clock.Cancel(m_endEvent);
}

uint32_t NorFlash::SectorStart(uint32_t offset) {
  offset &= kBytes - 1;
  // Example: 0x7F1338 is at or above 0x7F0000 and is masked to 8 KB, giving 0x7F0000; 0x0A1234 is
  // masked to 64 KB, giving 0x0A0000.
  return offset >= kBootSectorsOffset ? offset & ~(kBootSectorBytes - 1) : offset & ~(kSectorBytes - 1);
}

uint32_t NorFlash::SectorSize(uint32_t offset) {
  return (offset & (kBytes - 1)) >= kBootSectorsOffset ? kBootSectorBytes : kSectorBytes;
}

uint16_t NorFlash::PeekHalf(uint32_t offset) const {
  // Forces an even offset inside the array, so offset + 1 stays in bounds; the low byte sits at
  // the even address.
  offset &= (kBytes - 1) & ~1u;
  return static_cast<uint16_t>(m_array[offset] | (m_array[offset + 1] << 8));
}

// ---- bus cycles ----------------------------------------------------------

const uint8_t* NorFlash::PlainReadBytes(uint32_t offset, uint32_t bytes) const {
  // Comparing bytes against kBytes - offset avoids overflowing offset + bytes.
  if (PoweredOff() || Busy() || offset >= kBytes || bytes > kBytes - offset) return nullptr;
  return m_array + offset;
}

uint32_t NorFlash::Read(uint32_t offset, uint32_t width) {
  if (PoweredOff()) return 0xFFFFFFFFu;
  switch (width) {
    case 1: {
      const uint16_t half = ReadCycle(offset & ~1u);
      // With bytes 0x11, 0x22 at 0x1000, the halfword is 0x2211, so a read of 0x1001 gives 0x22.
      return (offset & 1u) != 0 ? half >> 8 : half & 0xFFu;
    }
    case 4: {
      // These are two separate cycles, low halfword first, so a busy part toggles DQ6 between
      // them.
      const uint32_t low = ReadCycle(offset & ~1u);
      const uint32_t high = ReadCycle((offset & ~1u) + 2);
      return low | (high << 16);
    }
    default:
      return ReadCycle(offset & ~1u);
  }
}

void NorFlash::Write(uint32_t offset, uint32_t width, uint32_t value) {
  if (PoweredOff()) return;
  switch (width) {
    case 1: {
      // The byte on its own lane, the other lane high.
      const uint16_t byte = static_cast<uint16_t>(value & 0xFFu);
      // A byte 0x12 at 0x2001 becomes 0x12FF: a program then clears only high-lane bits, and a
      // byte at an even address reaches the low-byte command decoder.
      WriteCycle(offset & ~1u, (offset & 1u) != 0 ? static_cast<uint16_t>((byte << 8) | 0x00FFu)
                                                 : static_cast<uint16_t>(0xFF00u | byte));
      break;
    }
    case 4:
      WriteCycle(offset & ~1u, static_cast<uint16_t>(value));
      // If the first cycle cut the power, the second halfword is dropped.
      if (!PoweredOff()) WriteCycle((offset & ~1u) + 2, static_cast<uint16_t>(value >> 16));
      break;
    default:
      WriteCycle(offset & ~1u, static_cast<uint16_t>(value));
      break;
  }
}

uint16_t NorFlash::ReadCycle(uint32_t offset) {
  offset &= kBytes - 1;
  if (m_state == State::Working || m_state == State::Exceeded) return StatusWord(offset);
  return PeekHalf(offset);
}

bool NorFlash::InOperationRange(uint32_t offset) const {
  // The subtraction form cannot overflow, even for a chip erase covering 0..kBytes.
  return offset >= m_opFirst && offset - m_opFirst < m_opBytes;
}

uint16_t NorFlash::StatusWord(uint32_t offset) {
  uint16_t status = 0;
  if (m_op == Op::Program) {
    // Program data 0x1234 has bit 7 clear, so DQ7 reads 1; erases leave DQ7 at 0.
    status |= static_cast<uint16_t>(~m_opData & kDq7);
  } else {
    status |= kDq3;
    // m_bToggle2 flips only on reads inside the range, so reads outside see a steady DQ2.
    if (InOperationRange(offset)) {
      if (m_bToggle2) status |= kDq2;
      m_bToggle2 = !m_bToggle2;
    }
  }
  // DQ6 flips on every status read, including after the time limit is exceeded.
  if (m_bToggle) status |= kDq6;
  m_bToggle = !m_bToggle;
  if (m_state == State::Exceeded) status |= kDq5;
  return status;
}

void NorFlash::WriteCycle(uint32_t offset, uint16_t data) {
  offset &= kBytes - 1;
  const uint8_t cmd = static_cast<uint8_t>(data & 0xFFu);
  // Byte offset 0x0AAA gives word 0x555; 0x100AAA also gives 0x555, because only A10-A0 are
  // compared.
  const uint32_t wordAddr = (offset >> 1) & 0x7FFu;
  switch (m_state) {
    case State::Working:
      // The embedded algorithm ignores the bus until it ends.
      return;
    case State::Exceeded:
      // Only the reset command leaves Exceeded; clearing m_op stops the status bits that depend on
      // it.
      if (cmd == kCmdReset) {
        m_state = State::Read;
        m_op = Op::None;
      }
      return;
    case State::Read:
      // Any other cycle, 0xF0 included, leaves the part in Read.
      if (cmd == kCmdUnlock1 && wordAddr == kUnlockAddr1) m_state = State::Unlock1;
      return;
    case State::Unlock1:
      m_state = (cmd == kCmdUnlock2 && wordAddr == kUnlockAddr2) ? State::Unlock2 : State::Read;
      return;
    case State::Unlock2:
      if (wordAddr == kUnlockAddr1 && cmd == kCmdProgram) {
        m_state = State::ProgramSetup;
      } else if (wordAddr == kUnlockAddr1 && cmd == kCmdEraseSetup) {
        m_state = State::EraseSetup;
      } else {
        m_state = State::Read;
      }
      return;
    case State::ProgramSetup:
      // The full 16-bit data at any address is taken as the program data.
      StartProgram(offset, data);
      return;
    case State::EraseSetup:
      m_state = (cmd == kCmdUnlock1 && wordAddr == kUnlockAddr1) ? State::EraseUnlock1 : State::Read;
      return;
    case State::EraseUnlock1:
      m_state = (cmd == kCmdUnlock2 && wordAddr == kUnlockAddr2) ? State::EraseUnlock2 : State::Read;
      return;
    case State::EraseUnlock2:
      // Sector erase takes any address and erases the sector holding it.
      if (cmd == kCmdSectorErase) {
        StartErase(SectorStart(offset), SectorSize(offset), Op::SectorErase);
      } else if (cmd == kCmdChipErase && wordAddr == kUnlockAddr1) {
        StartErase(0, kBytes, Op::ChipErase);
      } else {
        m_state = State::Read;
      }
      return;
  }
}

// ---- operations ----------------------------------------------------------

void NorFlash::StartProgram(uint32_t offset, uint16_t data) {
  m_op = Op::Program;
  m_opFirst = offset;
  m_opBytes = 2;
  m_opData = data;
  const auto fail = m_programFail.find(offset);
  const uint16_t stuck = fail != m_programFail.end() ? fail->second : 0;
  // Fails when a 1 in data cannot be reached. Example: current 0x0F0F and data 0xFF80 give 0x0F00,
  // not 0xFF80. A stuck mask of 0x0100 with data 0 gives 0x0100, not 0.
  m_bOpFails = static_cast<uint16_t>(PeekHalf(offset) & (data | stuck)) != data;
  m_state = State::Working;
  // Working is set first, because a power cut inside the call returns the part to Read.
  if (!CountOperationOrCut()) return;
  ScheduleEnd(m_bOpFails ? m_timing.wordProgramLimit : m_timing.wordProgram);
}

void NorFlash::StartErase(uint32_t first, uint32_t bytes, Op op) {
  m_op = op;
  m_opFirst = first;
  m_opBytes = bytes;
  m_opData = 0xFFFF;
  m_bOpFails = false;
  // The unsigned difference bounds the scan to [first, first + bytes). A stuck-at-0 bit that
  // already reads 0 makes the erase fail.
  for (auto it = m_eraseFail.lower_bound(first); it != m_eraseFail.end() && it->first - first < bytes; ++it) {
    if ((it->second & ~PeekHalf(it->first) & 0xFFFFu) != 0) m_bOpFails = true;
  }
  m_state = State::Working;
  if (!CountOperationOrCut()) return;
  const uint32_t sectors = op == Op::ChipErase ? kSectorCount : 1;
  // A chip erase takes 135 sector times; the default 0.5 s gives 67.5 s before scaling.
  ScheduleEnd((m_bOpFails ? m_timing.sectorEraseLimit : m_timing.sectorErase) * sectors);
}

bool NorFlash::CountOperationOrCut() {
  ++m_operations;
  if (m_pPower->CountWrite()) return true;
  // The power fails while this operation runs.
  if (m_pPower->Damage() == CutDamage::Partial) {
    if (m_op == Op::Program) {
      // A partial program applies only the low byte: 0xFFFF with data 0x1234 leaves 0xFF34.
      SetHalf(m_opFirst, static_cast<uint16_t>(PeekHalf(m_opFirst) & (m_opData | 0xFF00u)));
    } else {
      // A partial erase covers the first half of the range, e.g. 32 KB of a 64 KB sector.
      EraseRange(m_opFirst, m_opBytes / 2);
    }
  }
  m_state = State::Read;
  m_op = Op::None;
  m_pPower->Cut();
  return false;
}

Nanos NorFlash::Scaled(Nanos duration) const {
  // A scale of 0 gives a zero delay, so the event is due at the next RunDue.
  return static_cast<Nanos>(static_cast<double>(duration) * m_scale);
}

void NorFlash::ScheduleEnd(Nanos duration) {
  if (m_bStuck) {
    // SetStuckBusy(false) later reschedules this operation with zero duration.
    m_bHeldByStuck = true;
    return;
  }
  m_endEvent = m_clock.ScheduleIn(Scaled(duration), [this] {
    m_bEndScheduled = false;
    // A power cut during the operation's time: the cells keep what they held.
    if (!PoweredOff()) EndOperation();
  });
  m_bEndScheduled = true;
}

void NorFlash::EndOperation() {
  if (m_op == Op::Program) {
    const auto fail = m_programFail.find(m_opFirst);
    const uint16_t stuck = fail != m_programFail.end() ? fail->second : 0;
    // The same formula as at the start: stuck bits stay 1 and only clearing happens.
    SetHalf(m_opFirst, static_cast<uint16_t>(PeekHalf(m_opFirst) & (m_opData | stuck)));
  } else if (m_op == Op::SectorErase || m_op == Op::ChipErase) {
    EraseRange(m_opFirst, m_opBytes);
  }
  // A failing operation keeps m_op, so status reads keep its DQ7/DQ3 pattern until the reset
  // command.
  if (m_bOpFails) {
    m_state = State::Exceeded;
  } else {
    m_state = State::Read;
    m_op = Op::None;
  }
}

// Every bit of the range becomes 1, except the bits that fail to erase,
// which keep what they held.
void NorFlash::EraseRange(uint32_t first, uint32_t bytes) {
  std::vector<std::pair<uint32_t, uint16_t>> kept;
  for (auto it = m_eraseFail.lower_bound(first); it != m_eraseFail.end() && it->first - first < bytes; ++it) {
    // Bits in the mask keep their current value and all others become 1: 0x0000 with mask 0x8001
    // gives 0x7FFE.
    kept.emplace_back(it->first, static_cast<uint16_t>(PeekHalf(it->first) | static_cast<uint16_t>(~it->second)));
  }
  // Callers pass sector bounds, half of them, or the whole array, so the range stays inside it.
  std::memset(m_array + first, 0xFF, bytes);
  for (const auto& [offset, value] : kept) {
    m_array[offset] = static_cast<uint8_t>(value);
    m_array[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
}

void NorFlash::SetStuckBusy(bool bStuck) {
  m_bStuck = bStuck;
  if (!bStuck && m_bHeldByStuck) {
    m_bHeldByStuck = false;
    ScheduleEnd(0);
  }
}

void NorFlash::SetProgramFailBits(uint32_t offset, uint16_t mask) {
  // Keys are even and in range, matching PeekHalf and m_opFirst lookups.
  offset &= (kBytes - 1) & ~1u;
  if (mask == 0) {
    m_programFail.erase(offset);
  } else {
    m_programFail[offset] = mask;
  }
}

void NorFlash::SetEraseFailBits(uint32_t offset, uint16_t mask) {
  offset &= (kBytes - 1) & ~1u;
  if (mask == 0) {
    m_eraseFail.erase(offset);
  } else {
    m_eraseFail[offset] = mask;
  }
}

// ---- the array and its file ----------------------------------------------

void NorFlash::SetHalf(uint32_t offset, uint16_t value) {
  // No masking is done here; callers pass even offsets already inside the array.
  m_array[offset] = static_cast<uint8_t>(value);
  m_array[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void NorFlash::LoadImage(uint32_t offset, const void* pData, uint32_t bytes) {
  // An out-of-range load is dropped whole rather than clipped; it ignores the state and power and
  // is not counted.
  if (offset >= kBytes || bytes > kBytes - offset) return;
  std::memcpy(m_array + offset, pData, bytes);
}

}  // namespace sim
