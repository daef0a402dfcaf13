/*
 * Models the CPPI 4.1 receive DMA and queue manager. Registers the model does not interpret are
 * kept in a sparse map and read back, and each queue is a deque of descriptor words: a CTRLD write
 * pushes and a CTRLD read pops. Receive takes a packet offered for an endpoint, pops a free
 * descriptor from the queue named in the channel's RxHpcrA and copies into its RAM buffer. Once
 * the mode's end rule holds, Complete writes the count into the descriptor and pushes it on the
 * queue named in RxGcr. CPU pushes are checked and feed a large-receive flag whose changes go to
 * an observer.
 */
#include "sim/usb/usb_cppi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {
constexpr uint32_t kDmaRevision = 0x00180000u;
constexpr uint32_t kQmgrRevision = 0x00520000u;
constexpr uint32_t kQueueMask = 0xFFFu;
// Descriptors are 32-byte aligned; the low 5 bits of a queued value carry the size code, kept
// through completion.
constexpr uint32_t kAddressMask = ~0x1Fu;
constexpr uint32_t kCountMask = 0x3FFFFFu;
// Descriptor type 16 in bits 27-31 of word 0.
constexpr uint32_t kHostPacketType = 16u << 27;
constexpr uint32_t kDescriptorBytes = 32;
// More than one packet's room: a receive of data, not of a command.
constexpr uint32_t kLargeReceiveBytes = 512;
}  // namespace

UsbCppiDma::UsbCppiDma(Board& board) : m_board(board) {}

void UsbCppiDma::Reset() {
  for (auto& q : m_queues) q.clear();
  m_rx = {};
  // Each flag is turned off through SetLargeReceive first, so the observer hears the drop, and
  // only then are the end addresses cleared.
  for (uint32_t ch = 0; ch < kChannels; ++ch) SetLargeReceive(ch, false);
  m_large = {};
  m_words.clear();
}

bool UsbCppiDma::AnyLargeReceive() const {
  return std::any_of(m_large.begin(), m_large.end(), [](const LargeReceiveRun& l) { return l.bRunning; });
}

void UsbCppiDma::SetLargeReceive(uint32_t ch, bool bRunning) {
  const bool bAnyBefore = AnyLargeReceive();
  m_large[ch].bRunning = bRunning;
  const bool bAnyAfter = AnyLargeReceive();
  // The observer hears only changes of the any-channel state, not of each channel.
  if (bAnyAfter != bAnyBefore && m_largeReceiveObserver) m_largeReceiveObserver(bAnyAfter);
}

void UsbCppiDma::NoteArming(uint32_t q, uint32_t descriptor) {
  const uint32_t* words = DescriptorWords(descriptor);
  if (words == nullptr) return;
  const uint32_t length = words[3] & kCountMask;
  const uint32_t buffer = words[4];
  for (uint32_t ch = 0; ch < kChannels; ++ch) {
    if ((Stored(RxGcr(ch)) & kRxGcrEnable) == 0 || (Stored(RxHpcrA(ch)) & kQueueMask) != q) continue;
    LargeReceiveRun& l = m_large[ch];
    // Word 3 holds the buffer length and word 4 its address. A channel runs when the armed buffer
    // is over 512 bytes, or while it runs and the buffer starts at the last end (Complete sets
    // buffer + written). Example: 2048 bytes armed at B and filled make the end B + 2048; 64 bytes
    // armed there keep the run, and armed elsewhere end it.
    const bool bContinues = l.bRunning && buffer == l.end;
    l.end = buffer;
    SetLargeReceive(ch, length > kLargeReceiveBytes || bContinues);
  }
}

uint32_t UsbCppiDma::Stored(uint32_t offset) const {
  auto it = m_words.find(offset);
  // Unwritten registers read 0.
  return it == m_words.end() ? 0 : it->second;
}

uint32_t UsbCppiDma::Read(uint32_t offset) {
  if (offset == kDmaRevId) return kDmaRevision;
  if (offset == kQmgrRevId) return kQmgrRevision;
  if (offset == kPend0 || offset == kPend1) {
    // One bit per non-empty queue: PEND0 covers queues 0-31 and PEND1 covers 32-63, so a non-empty
    // queue 33 sets PEND1 bit 1.
    const uint32_t first = offset == kPend0 ? 0 : 32;
    uint32_t bits = 0;
    for (uint32_t q = 0; q < 32; ++q) {
      if (!m_queues[first + q].empty()) bits |= 1u << q;
    }
    return bits;
  }
  if (offset >= Ctrld(0) && offset <= Ctrld(kQueues - 1) && (offset - Ctrld(0)) % 0x10 == 0) {
    // A CTRLD read pops the queue's head, or 0 when the queue is empty.
    return Pop((offset - Ctrld(0)) / 0x10);
  }
  if (offset >= QstatA(0) && offset <= QstatA(kQueues - 1) && (offset - QstatA(0)) % 0x10 == 0) {
    return static_cast<uint32_t>(m_queues[(offset - QstatA(0)) / 0x10].size());
  }
  return Stored(offset);
}

void UsbCppiDma::Write(uint32_t offset, uint32_t value) {
  if (offset >= Ctrld(0) && offset <= Ctrld(kQueues - 1) && (offset - Ctrld(0)) % 0x10 == 0) {
    Push((offset - Ctrld(0)) / 0x10, value, true);
    return;
  }
  for (uint32_t ch = 0; ch < kChannels; ++ch) {
    if (offset == RxGcr(ch) && (value & kRxGcrTeardown) != 0) {
      // Teardown completes a descriptor in progress with what it holds, before the GCR is stored,
      // so Complete still reads the old completion queue. The stored value keeps neither teardown
      // nor enable, which stops the channel.
      if (m_rx[ch].descriptor != 0) Complete(ch);
      m_words[offset] = value & ~(kRxGcrTeardown | kRxGcrEnable);
      return;
    }
  }
  // Revision and pending registers are read-only; writes to them are dropped.
  if (offset == kPend0 || offset == kPend1 || offset == kDmaRevId || offset == kQmgrRevId) return;
  m_words[offset] = value;
  // Writes from RxGcr(0) through the scheduler block also call the push observer, as a CPU push
  // does.
  if (m_pushObserver && offset >= RxGcr(0) && offset <= kSchedCtrl + 0xFFF) m_pushObserver();
}

bool UsbCppiDma::Scheduled(uint32_t ch) const {
  const uint32_t ctrl = Stored(kSchedCtrl);
  if ((ctrl & (1u << 31)) == 0) return false;
  const uint32_t last = ctrl & 0xFFu;
  // Bit 31 enables the scheduler and bits 0-7 give the last entry; entries sit four to a word.
  // Entry 5 is byte 1 (bits 8-15) of word 1, and it names channel ch when bit 7 is set and bits
  // 0-4 equal ch.
  for (uint32_t entry = 0; entry <= last; ++entry) {
    const uint32_t word = Stored(SchedWord(entry / 4));
    const uint32_t byte = (word >> (8 * (entry % 4))) & 0xFFu;
    if ((byte & 0x80u) != 0 && (byte & 0x1Fu) == ch) return true;
  }
  return false;
}

bool UsbCppiDma::InRegion(uint32_t descriptor) const {
  for (uint32_t r = 0; r < kRegions; ++r) {
    const uint32_t base = Stored(QmemRBase(r));
    if (base == 0) continue;
    const uint32_t ctrl = Stored(QmemRCtrl(r));
    const uint64_t count = 32ull << (ctrl & 7u);
    const uint64_t size = 32ull << ((ctrl >> 8) & 0xFu);
    if (descriptor < base) continue;
    const uint64_t offset = static_cast<uint64_t>(descriptor) - base;
    // The region holds count descriptors of size bytes, each 32 shifted by a code; 64-bit math
    // keeps the product from overflowing. Example: codes 1 and 1 give 64 descriptors of 64 bytes,
    // so base + 128 is in the region and base + 96 is not.
    if (offset < count * size && offset % size == 0) return true;
  }
  return false;
}

bool UsbCppiDma::InUse(uint32_t descriptor) const {
  for (const auto& q : m_queues) {
    for (uint32_t v : q) {
      if ((v & kAddressMask) == descriptor) return true;
    }
  }
  return std::any_of(m_rx.begin(), m_rx.end(), [&](const RxChannel& c) { return c.descriptor == descriptor; });
}

void UsbCppiDma::Push(uint32_t q, uint32_t value, bool bByCpu) {
  const uint32_t descriptor = value & kAddressMask;
  if (bByCpu) {
    char text[128];
    const uint32_t lramBase = Stored(kLram0Base);
    const uint32_t lramEntries = Stored(kLram0Size) & 0x3FFFu;
    // LRAM0 must be set up first: its size entries of 4 bytes each must map to plain RAM.
    if (lramEntries == 0 || m_board.GetBus().RamPointer(lramBase, lramEntries * 4) == nullptr) {
      std::snprintf(text, sizeof text, "usb0 dma: push on queue %u before the linking RAM is set up", q);
      m_board.ReportFault(text);
      return;
    }
    if (descriptor == 0 || !InRegion(descriptor)) {
      std::snprintf(text, sizeof text, "usb0 dma: descriptor 0x%08X pushed on queue %u lies in no memory region",
                    descriptor, q);
      m_board.ReportFault(text);
      return;
    }
    // A descriptor may be on one queue or in one channel at a time.
    if (InUse(descriptor)) {
      std::snprintf(text, sizeof text,
                    "usb0 dma: descriptor 0x%08X pushed on queue %u while it is already queued or being filled",
                    descriptor, q);
      m_board.ReportFault(text);
      return;
    }
  }
  // Pushes by Complete skip the checks and the observers.
  m_queues[q].push_back(value);
  if (bByCpu) NoteArming(q, descriptor);
  if (bByCpu && m_pushObserver) m_pushObserver();
}

uint32_t UsbCppiDma::Pop(uint32_t q) {
  // An empty pop reads 0, the same as no descriptor.
  if (m_queues[q].empty()) return 0;
  const uint32_t value = m_queues[q].front();
  m_queues[q].pop_front();
  return value;
}

uint64_t UsbCppiDma::CompletedBytes(uint32_t q) const {
  if (q >= kQueues) return 0;
  uint64_t bytes = 0;
  for (const uint32_t value : m_queues[q]) {
    // Word 3 of each descriptor waiting on q; descriptors outside plain RAM add nothing.
    const uint8_t* word3 = m_board.GetBus().RamPointer((value & kAddressMask) + 3 * 4, 4);
    if (word3 == nullptr) continue;
    uint32_t count = 0;
    std::memcpy(&count, word3, sizeof count);  // as Complete stored it
    bytes += count & kCountMask;
  }
  return bytes;
}

uint32_t* UsbCppiDma::DescriptorWords(uint32_t descriptor) {
  // Null when the 32 descriptor bytes are not all plain RAM.
  return reinterpret_cast<uint32_t*>(m_board.GetBus().RamPointer(descriptor, kDescriptorBytes));
}

UsbCppiDma::RxResult UsbCppiDma::Receive(uint32_t ep, const std::vector<uint8_t>& packet, const RxMode& mode) {
  // Endpoints 1 to kChannels map to channels 0 upward; endpoint 0 and higher numbers are never
  // DMA-serviced.
  if (ep < 1 || ep > kChannels) return RxResult::NotServiced;
  const uint32_t ch = ep - 1;
  if ((Stored(RxGcr(ch)) & kRxGcrEnable) == 0 || !Scheduled(ch)) return RxResult::NotServiced;
  RxChannel& c = m_rx[ch];
  if (c.descriptor == 0) {
    const uint32_t freeQueue = Stored(RxHpcrA(ch)) & kQueueMask;
    // With no free descriptor, the packet is Starved, not taken.
    if (freeQueue >= kQueues || m_queues[freeQueue].empty()) return RxResult::Starved;
    const uint32_t popped = Pop(freeQueue);
    const uint32_t descriptor = popped & kAddressMask;
    const uint32_t* words = DescriptorWords(descriptor);
    if (words == nullptr) {
      char text[96];
      std::snprintf(text, sizeof text, "usb0 dma: descriptor 0x%08X is not in plain RAM", descriptor);
      m_board.ReportFault(text);
      return RxResult::Starved;
    }
    c.descriptor = descriptor;
    // The popped value's low bits are kept, so the completion pushes the same size code back.
    c.sizeCode = popped & ~kAddressMask;
    c.length = words[3] & kCountMask;
    c.buffer = words[4];
    c.written = 0;
  }
  const auto size = static_cast<uint32_t>(packet.size());
  const uint32_t room = c.length - c.written;
  // Bytes beyond the buffer's room are dropped and counted, not carried into the next descriptor.
  const uint32_t n = std::min(size, room);
  if (n > 0) {
    uint8_t* dst = m_board.GetBus().RamPointer(c.buffer + c.written, n);
    if (dst == nullptr) {
      char text[96];
      std::snprintf(text, sizeof text, "usb0 dma: buffer 0x%08X (+%u) is not plain RAM", c.buffer, c.written);
      m_board.ReportFault(text);
    } else {
      std::memcpy(dst, packet.data(), n);
    }
  }
  c.written += n;
  m_droppedBytes += size - n;
  const uint32_t gather = mode.rndisSize == 0 ? c.length : std::min(mode.rndisSize, c.length);
  // Transparent mode completes each packet. Generic RNDIS gathers until a short packet arrives,
  // the buffer overflows, or written reaches the RNDIS size capped at the buffer length (the
  // buffer length when the size is 0). Example: maxPacket 512, RNDIS size 1500 and a 2048-byte
  // buffer complete after three packets, at 1536 bytes.
  const bool bComplete =
      !mode.bGenericRndis || size < mode.maxPacket || c.written >= gather || n < size;
  if (bComplete) Complete(ch);
  return RxResult::Taken;
}

void UsbCppiDma::Complete(uint32_t ch) {
  RxChannel& c = m_rx[ch];
  const uint32_t descriptor = c.descriptor;
  const uint32_t sizeCode = c.sizeCode;
  if (uint32_t* words = DescriptorWords(descriptor); words != nullptr) {
    // Word 0 gets the host-packet type and the count; word 3 keeps its upper bits and takes the
    // count in its low 22.
    words[0] = kHostPacketType | (c.written & kCountMask);
    words[3] = (words[3] & ~kCountMask) | (c.written & kCountMask);
  }
  // The end lets NoteArming see whether the next buffer continues this one.
  m_large[ch].end = c.buffer + c.written;
  c = RxChannel{};
  const uint32_t completionQueue = Stored(RxGcr(ch)) & kQueueMask;
  // An out-of-range completion queue leaves the descriptor on no queue.
  if (completionQueue < kQueues) Push(completionQueue, descriptor | sizeCode, false);
}

}  // namespace sim
