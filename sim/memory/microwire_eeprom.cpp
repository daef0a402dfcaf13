/*
 * Models a Microwire serial EEPROM at pin level. SetLines turns CS edges and rising clock edges
 * into a bit-serial state machine: start bit, two opcode bits, eight address bits, then data in or
 * words out. Lowering CS after a complete programming frame starts a timed programming cycle,
 * during which DO shows busy and new frames are ignored. Words live in m_bytes low byte first, and
 * each stored change is mirrored into the state file. The shared power-cut switch counts each
 * cycle as a write and can stop the part before or during it.
 */
#include "sim/memory/microwire_eeprom.h"

#include <cstring>

namespace sim {

namespace {

// Opcodes after the start bit.
constexpr uint32_t kOpExtended = 0;  // EWEN, EWDS, ERAL, WRAL by the two address bits that follow
// The two opcode bits, shifted in most significant first: 01 write, 10 read, 11 erase.
constexpr uint32_t kOpWrite = 1;
constexpr uint32_t kOpRead = 2;
constexpr uint32_t kOpErase = 3;

}  // namespace

MicrowireEeprom::MicrowireEeprom(SimClock& clock, std::string filePath) : m_clock(clock) {
  // The part starts erased; with a file, Open brings in what the file already holds.
  m_bytes.fill(0xFF);
  if (!filePath.empty()) m_file.Open(filePath, m_bytes.data(), kBytes);
}

MicrowireEeprom::~MicrowireEeprom() {
  if (m_bEndScheduled) m_clock.Cancel(m_endEvent);
}

uint16_t MicrowireEeprom::PeekWord(uint32_t word) const {
  // Word indices wrap, so word w is always bytes 2w (low) and 2w+1 (high): bytes 0x00, 0x5A give
  // 0x5A00.
  word %= kWords;
  return static_cast<uint16_t>(m_bytes[2 * word] | (m_bytes[2 * word + 1] << 8));
}

void MicrowireEeprom::LoadImage(const void* pData, uint32_t bytes) {
  // Longer images are cut to the part's size; they reach the file at once, without counting as
  // writes or taking programming time.
  if (bytes > kBytes) bytes = kBytes;
  std::memcpy(m_bytes.data(), pData, bytes);
  StoreFile(0, bytes);
}

// ---- pins ------------------------------------------------------------------

void MicrowireEeprom::SetLines(bool bCs, bool bSk, bool bDi) {
  // A powered-off part ignores every line change, so its state freezes.
  if (m_pPower->PoweredOff()) return;
  // CS is handled before the clock, so a call that raises CS and SK together starts Idle and then
  // clocks that bit.
  if (bCs != m_bCs) {
    m_bCs = bCs;
    if (bCs) {
      OnCsRise();
    } else {
      OnCsFall();
    }
  }
  // m_bSk is tracked even while deselected, so a rise is measured against the last level seen.
  const bool bRise = bSk && !m_bSk;
  m_bSk = bSk;
  if (bRise && m_bCs) OnClockRise(bDi);
}

MicrowireEeprom::Pin MicrowireEeprom::DataOutPin() const {
  // Absent or deselected floats. After a programming start, the status shows on DO (low while
  // busy, high when ready) until the next start bit. Otherwise DO carries the read-out bit.
  if (m_bAbsent || !m_bCs) return Pin::Floating;
  if (m_bStatusShown) return m_bProgramming ? Pin::Low : Pin::High;
  if (m_bDoDriven) return m_bDoLevel ? Pin::High : Pin::Low;
  return Pin::Floating;
}

bool MicrowireEeprom::DataOut() const {
  switch (DataOutPin()) {
    case Pin::Low: return false;
    case Pin::High: return true;
    case Pin::Floating: break;
  }
  // A floating line reads as the pull level set by m_bFloatingHigh.
  return m_bFloatingHigh;
}

void MicrowireEeprom::OnCsRise() {
  // m_bStatusShown is kept, so raising CS to poll shows ready or busy.
  m_phase = Phase::Idle;
  m_bDoDriven = false;
}

void MicrowireEeprom::OnCsFall() {
  const bool bProgrammingInstr = m_instr == Instr::Write || m_instr == Instr::Erase || m_instr == Instr::Eral ||
                                 m_instr == Instr::Wral;
  // A cycle starts only when the whole frame was clocked, writes are enabled and no cycle runs. A
  // write with only 10 of its 16 data bits is dropped here.
  if (m_phase == Phase::Complete && bProgrammingInstr && m_bWriteEnabled && !m_bProgramming) StartProgramming();
  m_phase = Phase::Idle;
  m_instr = Instr::None;
  m_bDoDriven = false;
}

void MicrowireEeprom::OnClockRise(bool bDi) {
  if (m_bProgramming) return;  // the part takes no instruction while it programs
  const uint32_t bit = bDi ? 1u : 0u;
  switch (m_phase) {
    case Phase::Idle:
      // Leading zeros are skipped; the first 1 is the start bit and also ends a shown status.
      if (bDi) {
        m_bStatusShown = false;
        m_phase = Phase::Opcode;
        m_bitsLeft = 2;
        m_shift = 0;
      }
      return;
    case Phase::Opcode:
      m_shift = (m_shift << 1) | bit;
      if (--m_bitsLeft == 0) {
        m_opcode = m_shift;
        m_phase = Phase::Address;
        m_bitsLeft = 8;
        m_shift = 0;
      }
      return;
    case Phase::Address:
      m_shift = (m_shift << 1) | bit;
      if (--m_bitsLeft == 0) {
        // With m_bUpperHalf set, address bit 7 is forced on.
        m_address = m_shift & 0xFFu;
        if (m_bUpperHalf) m_address |= 0x80u;
        DecodeAfterAddress();
      }
      return;
    case Phase::Data:
      m_shift = (m_shift << 1) | bit;
      if (--m_bitsLeft == 0) {
        m_data = static_cast<uint16_t>(m_shift);
        m_phase = Phase::Complete;
      }
      return;
    case Phase::Reading:
      m_bDoDriven = true;
      // The first rise after the address replaces the dummy 0 with bit 15; each later rise gives
      // the next lower bit.
      m_bDoLevel = ((m_readWord >> m_readBit) & 1u) != 0;
      if (--m_readBit < 0) {
        // Sequential read: the next word follows without a dummy bit.
        m_address = (m_address + 1) % kWords;
        // After the last word comes word 0.
        m_readWord = PeekWord(m_address);
        m_readBit = 15;
      }
      return;
    case Phase::Complete:
      return;
  }
}

void MicrowireEeprom::DecodeAfterAddress() {
  m_shift = 0;
  // Called on the eighth address bit; m_shift was cleared for any data bits that follow.
  switch (m_opcode) {
    case kOpRead:
      m_instr = Instr::Read;
      m_phase = Phase::Reading;
      m_readWord = PeekWord(m_address);
      m_readBit = 15;
      m_bDoDriven = true;  // the dummy 0
      m_bDoLevel = false;
      return;
    case kOpWrite:
      m_instr = Instr::Write;
      m_phase = Phase::Data;
      m_bitsLeft = 16;
      return;
    case kOpErase:
      m_instr = Instr::Erase;
      m_phase = Phase::Complete;
      return;
    case kOpExtended:
    default:
      break;
  }
  // Extended instructions are chosen by the top two address bits: 11 EWEN, 00 EWDS, 10 ERAL, 01
  // WRAL. EWEN and EWDS take effect here, without waiting for CS to fall.
  switch (m_address >> 6) {
    case 3:
      m_instr = Instr::Ewen;
      m_bWriteEnabled = true;
      m_phase = Phase::Complete;
      return;
    case 0:
      m_instr = Instr::Ewds;
      m_bWriteEnabled = false;
      m_phase = Phase::Complete;
      return;
    case 2:
      m_instr = Instr::Eral;
      m_phase = Phase::Complete;
      return;
    default:
      m_instr = Instr::Wral;
      m_phase = Phase::Data;
      m_bitsLeft = 16;
      return;
  }
}

// ---- programming -----------------------------------------------------------

void MicrowireEeprom::StartProgramming() {
  // A false result means this cycle is the one the switch cuts, so nothing is latched and no
  // programming time runs.
  if (!m_pPower->CountWrite()) {
    // The power fails while the part programs: a word write had erased the
    // word before it programs it.
    if (m_pPower->Damage() == CutDamage::Partial && (m_instr == Instr::Write || m_instr == Instr::Erase)) {
      Store(m_address, 0xFFFFu);
    }
    // From here PoweredOff holds, so SetLines ignores the part's lines.
    m_pPower->Cut();
    return;
  }
  m_bProgramming = true;
  m_bStatusShown = true;
  // The instruction is latched, so frames clocked while programming cannot change what is stored.
  m_progInstr = m_instr;
  m_progAddress = m_address;
  m_progData = m_data;
  ++m_programCycles;
  // A never-ready part holds the latched cycle with no end event until SetNeverReady(false).
  if (m_bNeverReady) {
    m_bHeld = true;
    return;
  }
  m_endEvent = m_clock.ScheduleIn(m_programTime, [this] {
    m_bEndScheduled = false;
    // A power cut during the programming time: the word keeps what it held.
    if (!m_pPower->PoweredOff()) EndProgramming();
  });
  m_bEndScheduled = true;
}

void MicrowireEeprom::EndProgramming() {
  uint16_t wrong = 0;
  // A failing cycle flips the mask bits of the stored value: 0x2222 with mask 0x0100 stores
  // 0x2322. ERAL and WRAL flip them in every word.
  if (m_failCycles > 0) {
    --m_failCycles;
    wrong = m_failMask;
  }
  switch (m_progInstr) {
    case Instr::Write:
      Store(m_progAddress, static_cast<uint16_t>(m_progData ^ wrong));
      break;
    case Instr::Erase:
      Store(m_progAddress, static_cast<uint16_t>(0xFFFFu ^ wrong));
      break;
    case Instr::Eral:
    case Instr::Wral: {
      const uint16_t value = static_cast<uint16_t>((m_progInstr == Instr::Eral ? 0xFFFFu : m_progData) ^ wrong);
      // Whole-array instructions fill m_bytes directly and write the file once.
      for (uint32_t w = 0; w < kWords; ++w) {
        m_bytes[2 * w] = static_cast<uint8_t>(value);
        m_bytes[2 * w + 1] = static_cast<uint8_t>(value >> 8);
      }
      StoreFile(0, kBytes);
      break;
    }
    default:
      break;
  }
  m_bProgramming = false;
  // The listener learns that DO has turned ready.
  if (m_onDataOut) m_onDataOut();
}

void MicrowireEeprom::SetNeverReady(bool bNever) {
  m_bNeverReady = bNever;
  // Clearing the flag finishes a held cycle at once, with any verify failure applied.
  if (!bNever && m_bHeld) {
    m_bHeld = false;
    EndProgramming();
  }
}

void MicrowireEeprom::FailVerify(uint32_t cycles, uint16_t xorMask) {
  // The next `cycles` cycles store their value XOR xorMask; the cycles after them store the right
  // value again.
  m_failCycles = cycles;
  m_failMask = xorMask;
}

void MicrowireEeprom::Store(uint32_t word, uint16_t value) {
  m_bytes[2 * word] = static_cast<uint8_t>(value);
  m_bytes[2 * word + 1] = static_cast<uint8_t>(value >> 8);
  // Only this word's two bytes go to the file.
  StoreFile(2 * word, 2);
}

void MicrowireEeprom::StoreFile(uint32_t offset, uint32_t bytes) { m_file.Store(m_bytes.data(), offset, bytes); }

}  // namespace sim
