/*
 * Models a USB device controller as three register ranges: a wrapper block below 0x400 (control,
 * mode, interrupt source and mask), a core block up to 0x800 (address, power, interrupt flags,
 * indexed and per-endpoint CSRs, FIFOs), and a DMA range passed to m_dma. The firmware reaches it
 * through Read and Write, and the host side through Setup, Out, In, BusReset and SetVbus. Endpoint
 * 0 runs a control-transfer phase machine in m_ep0. Every other endpoint queues whole packets: OUT
 * packets wait in rxFifo until the CPU unloads them or PumpRx hands them to the DMA, and IN
 * packets build in txLoading until TXPKTRDY moves them to txQueue. Events set both read-to-clear
 * core flags and INTSRC bits, and CheckLink recomputes the pull-up whenever power, PHY, VBUS,
 * POWER, test mode or reset timing changes.
 */
#include "sim/usb/usb_controller.h"

#include <algorithm>
#include <cstdio>

#include "sim/soc/psc.h"
#include "sim/soc/syscfg.h"

namespace sim {

namespace {

// Returned for reads of the revision register; writes to it are ignored.
constexpr uint32_t kRevision = 0x4EA10800u;

// CSR0 bits.
constexpr uint16_t kCsr0RxPktRdy = 1u << 0;
constexpr uint16_t kCsr0TxPktRdy = 1u << 1;
constexpr uint16_t kCsr0SentStall = 1u << 2;
constexpr uint16_t kCsr0DataEnd = 1u << 3;
constexpr uint16_t kCsr0SetupEnd = 1u << 4;
constexpr uint16_t kCsr0SendStall = 1u << 5;
constexpr uint16_t kCsr0ServRxPktRdy = 1u << 6;
constexpr uint16_t kCsr0ServSetupEnd = 1u << 7;
constexpr uint16_t kCsr0FlushFifo = 1u << 8;

// TXCSR bits.
constexpr uint16_t kTxPktRdy = 1u << 0;
constexpr uint16_t kTxFifoNotEmpty = 1u << 1;
constexpr uint16_t kTxUnderrun = 1u << 2;
constexpr uint16_t kTxFlushFifo = 1u << 3;
constexpr uint16_t kTxSendStall = 1u << 4;
constexpr uint16_t kTxSentStall = 1u << 5;
constexpr uint16_t kTxClrDataTog = 1u << 6;
// WriteTxCsr stores only these bits; ReadTxCsr computes the other status bits from the queue and
// flags.
constexpr uint16_t kTxKept = 0xFC10u;  // SENDSTALL and bits 10-15

// RXCSR bits.
constexpr uint16_t kRxPktRdy = 1u << 0;
constexpr uint16_t kRxFifoFull = 1u << 1;
constexpr uint16_t kRxOverrun = 1u << 2;
constexpr uint16_t kRxFlushFifo = 1u << 4;
constexpr uint16_t kRxSendStall = 1u << 5;
constexpr uint16_t kRxSentStall = 1u << 6;
constexpr uint16_t kRxClrDataTog = 1u << 7;
// With this RXCSR bit set, received packets go to the DMA through PumpRx instead of waiting for
// the CPU to unload them.
constexpr uint16_t kRxDmaReqEnab = 1u << 13;
constexpr uint16_t kRxKept = 0xF820u;  // SENDSTALL and bits 11-15

// Value of an endpoint's 2-bit RX field in MODE that makes PumpRx ask the DMA for generic RNDIS
// reception.
constexpr uint32_t kModeGenericRndis = 3;
constexpr uint32_t kCtrlrReset = 1u << 0;

// The low four bits give 8 shifted left: 3 gives 64 bytes, 6 gives 512.
uint32_t FifoBytes(uint8_t sizeReg) { return 8u << (sizeReg & 0xFu); }
// Bit 4 doubles the RAM a FIFO takes and lets its endpoint hold two packets (TxSlots, RxSlots).
bool DoubleBuffered(uint8_t sizeReg) { return (sizeReg & 0x10u) != 0; }

}  // namespace

UsbController::UsbController(Board& board, SystemConfig* syscfg, Psc1* psc1)
    : m_board(board), m_syscfg(syscfg), m_psc1(psc1), m_dma(board) {
  ResetModule();
  // A packet the DMA refuses stays at the head of rxFifo, so each push from the DMA retries every
  // endpoint from 1.
  m_dma.SetPushObserver([this] {
    for (uint32_t ep = 1; ep < kEndpoints; ++ep) PumpRx(ep);
  });
  // While the DMA runs a large receive, the board clock's pace is limited to kLargeReceivePace; it
  // is set back to 0.0 when that ends.
  m_dma.SetLargeReceiveObserver(
      [this](bool bRunning) { m_board.Clock().LimitPace(bRunning ? kLargeReceivePace : 0.0); });
  // A PHY clock change or a PSC change for USB0 can alter PullUp, so either one re-evaluates the
  // link.
  if (m_syscfg != nullptr) m_syscfg->AddUsb0PhyObserver([this] { CheckLink(); });
  if (m_psc1 != nullptr) m_psc1->AddObserver([this](uint32_t module) {
      if (module == Psc1::kModuleUsb0) CheckLink();
    });
  board.GetBus().MapDevice(kBase, kLast, RegionKind::SocRegisters, this, "usb0");
}

// ---- module state -------------------------------------------------------------------

bool UsbController::ModuleOn() const { return m_psc1 == nullptr || m_psc1->ModuleEnabled(Psc1::kModuleUsb0); }

// Formats up to two values into a 160-byte buffer, truncating longer text, and reports it with a
// usb0 prefix.
void UsbController::Fault(const char* format, uint32_t a, uint32_t b) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  m_board.ReportFault(std::string("usb0: ") + text);
}

// Restores registers, endpoints and the DMA to their reset state. m_bVbus, m_bLinked, m_resetUntil
// and the link observer are left unchanged, so the caller must re-evaluate the link.
void UsbController::ResetModule() {
  m_ctrlr = 0;
  m_mode = 0;
  m_genRndisSz = {};
  m_intSrc = 0;
  m_intMsk = 0;
  m_lastMasked = 0;
  m_wrapperWords = {};
  m_faddr = 0;
  m_power = kPowerHsEnable;
  m_intrTx = 0;
  m_intrRx = 0;
  m_intrUsb = 0;
  // TX enables cover endpoints 0 to 4 (bits 0-4). RX enables, 0x1E, leave bit 0 clear because
  // endpoint 0 reports only through TxEvent(0).
  m_intrTxE = 0x001F;
  m_intrRxE = 0x001E;
  m_intrUsbE = 0x06;
  m_index = 0;
  m_testMode = 0;
  m_coreBytes = {};
  for (Endpoint& ep : m_ep) ep = Endpoint{};
  m_ep0 = Ep0{};
  m_bHighSpeed = false;
  m_dma.Reset();
}

// The device shows itself on the bus only when the module is on, the PHY clock is good (or no
// SYSCFG is attached), VBUS is present, POWER's soft-connect bit is set, no test mode is active
// and any controller reset has elapsed.
bool UsbController::PullUp() const {
  const bool bPhy = m_syscfg == nullptr || m_syscfg->Usb0PhyClockGood();
  return ModuleOn() && bPhy && m_bVbus && (m_power & kPowerSoftConn) != 0 && m_testMode == 0 &&
         m_board.Clock().Now() >= m_resetUntil;
}

// Acts only when PullUp changes. A new link first checks the FIFO layout, and the observer hears
// both connects and disconnects.
void UsbController::CheckLink() {
  const bool bLinked = PullUp();
  if (bLinked == m_bLinked) return;
  m_bLinked = bLinked;
  if (bLinked) CheckFifoLayout();
  if (m_linkObserver) m_linkObserver();
}

// Endpoint 0 always takes bytes 0-63. Each other FIFO starts at its address register times 8 and
// spans its size, doubled when double-buffered; an address of 0 means none. Example: txFifoAddr 8
// with size 6, double-buffered, covers bytes 64 to 1087.
void UsbController::CheckFifoLayout() {
  struct Range {
    uint32_t first;
    uint32_t bytes;
    uint32_t ep;
  };
  std::vector<Range> ranges{{0, 64, 0}};
  for (uint32_t ep = 1; ep < kEndpoints; ++ep) {
    const Endpoint& e = m_ep[ep];
    if (e.txFifoAddr != 0) {
      const uint32_t bytes = FifoBytes(e.txFifoSz) * (DoubleBuffered(e.txFifoSz) ? 2 : 1);
      ranges.push_back({e.txFifoAddr * 8u, bytes, ep});
      // MAXP's low 11 bits are the packet size; a size larger than one FIFO buffer is reported,
      // but the layout is still used.
      if ((e.txMaxP & 0x7FFu) > FifoBytes(e.txFifoSz)) Fault("endpoint %u: TXMAXP %u exceeds its FIFO", ep, e.txMaxP);
    }
    if (e.rxFifoAddr != 0) {
      const uint32_t bytes = FifoBytes(e.rxFifoSz) * (DoubleBuffered(e.rxFifoSz) ? 2 : 1);
      ranges.push_back({e.rxFifoAddr * 8u, bytes, ep});
      if ((e.rxMaxP & 0x7FFu) > FifoBytes(e.rxFifoSz)) Fault("endpoint %u: RXMAXP %u exceeds its FIFO", ep, e.rxMaxP);
    }
  }
  // Every range is checked against the end of FIFO RAM and against each later range; the half-open
  // test treats [0,64) and [64,128) as disjoint.
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].first + ranges[i].bytes > kFifoRamBytes) {
      Fault("endpoint %u: FIFO ends at byte %u, past the FIFO RAM", ranges[i].ep, ranges[i].first + ranges[i].bytes);
    }
    for (size_t j = i + 1; j < ranges.size(); ++j) {
      const bool bOverlap = ranges[i].first < ranges[j].first + ranges[j].bytes &&
                            ranges[j].first < ranges[i].first + ranges[i].bytes;
      if (bOverlap) Fault("FIFOs of endpoints %u and %u overlap", ranges[i].ep, ranges[j].ep);
    }
  }
}

// Re-checks PullUp as well as the cached link state and then matches FADDR, which a bus reset sets
// to 0.
bool UsbController::Addressed(uint8_t address) const { return m_bLinked && PullUp() && address == m_faddr; }

// ---- interrupts -----------------------------------------------------------------------

uint32_t UsbController::CoreGate() const {
  // Lines the core enables up with INTSRC's layout: TX endpoints in bits 0-4, RX in bits 8-12, bus
  // events from bit 16. A source therefore counts only when both INTMSK and the core enable allow
  // it.
  return (m_intrTxE & 0x1Fu) | ((m_intrRxE & 0x1Fu) << 8) | (static_cast<uint32_t>(m_intrUsbE) << 16);
}

uint32_t UsbController::Masked() const { return m_intSrc & m_intMsk & CoreGate(); }

// Raises the board interrupt only for newly masked bits. Example: going from 0x1 to 0x101 raises
// for 0x100, while a bit that stays pending does not raise again until it clears or EOI is
// written.
void UsbController::UpdateIrq() {
  const uint32_t masked = Masked();
  if ((masked & ~m_lastMasked) != 0) m_board.RaiseInterrupt(kInterruptEvent);
  m_lastMasked = masked;
}

// TX, RX and bus events land both in the core's read-to-clear flags and in INTSRC: TX at bit ep,
// RX at bit 8+ep, bus events from bit 16.
void UsbController::TxEvent(uint32_t ep) {
  m_intrTx |= static_cast<uint16_t>(1u << ep);
  m_intSrc |= 1u << ep;
  UpdateIrq();
}

void UsbController::RxEvent(uint32_t ep) {
  m_intrRx |= static_cast<uint16_t>(1u << ep);
  m_intSrc |= 1u << (8 + ep);
  UpdateIrq();
}

void UsbController::BusEvent(uint8_t bits) {
  m_intrUsb |= bits;
  m_intSrc |= static_cast<uint32_t>(bits) << 16;
  UpdateIrq();
}

// ---- register access --------------------------------------------------------------------

uint32_t UsbController::Read(uint32_t offset, uint32_t width) {
  // Any access while PSC1 keeps the module off is a fault; reads then return 0.
  if (!ModuleOn()) {
    Fault("read at 0x%08X while PSC1 module 1 is not enabled", kBase + offset);
    return 0;
  }
  // Wrapper registers accept only 32-bit accesses; core registers check the width register by
  // register.
  if (offset < 0x400) {
    if (!CheckWidth(offset, width, 4)) return 0;
    return ReadWrapper(offset);
  }
  if (offset < 0x800) return ReadCore(offset, width);
  if (offset >= UsbCppiDma::kFirst && offset <= UsbCppiDma::kLast) {
    if (!CheckWidth(offset, width, 4)) return 0;
    return m_dma.Read(offset);
  }
  // Offsets outside every block read 0, and writes to them are dropped.
  return 0;
}

void UsbController::Write(uint32_t offset, uint32_t width, uint32_t value) {
  if (!ModuleOn()) {
    Fault("write at 0x%08X while PSC1 module 1 is not enabled", kBase + offset);
    return;
  }
  if (offset < 0x400) {
    if (CheckWidth(offset, width, 4)) WriteWrapper(offset, value);
  } else if (offset < 0x800) {
    WriteCore(offset, width, value);
  } else if (offset >= UsbCppiDma::kFirst && offset <= UsbCppiDma::kLast) {
    if (CheckWidth(offset, width, 4)) m_dma.Write(offset, value);
  }
}

bool UsbController::CheckWidth(uint32_t offset, uint32_t width, uint32_t natural) {
  if (width == natural) return true;
  Fault("%u-bit access to register 0x%08X", width * 8, kBase + offset);
  return false;
}

uint32_t UsbController::ReadWrapper(uint32_t offset) {
  switch (offset) {
    case kRevId:
      return kRevision;
    case kCtrlr:
      // RESET reads as set until kResetTime has elapsed, then clears by itself.
      return (m_ctrlr & ~kCtrlrReset) | (m_board.Clock().Now() < m_resetUntil ? kCtrlrReset : 0u);
    case kMode:
      return m_mode;
    case kIntSrc:
      return m_intSrc;
    case kIntMsk:
    case kIntMskSet:
    case kIntMskClr:
      return m_intMsk;
    case kIntMasked:
      return Masked();
    default:
      break;
  }
  // Four GENRNDISSZ words, one for each endpoint from 1, as PumpRx indexes them with ep-1.
  if (offset >= kGenRndisSz1 && offset < kGenRndisSz1 + 16) return m_genRndisSz[(offset - kGenRndisSz1) / 4];
  // Other wrapper offsets read back whatever was last written there.
  return m_wrapperWords[offset / 4];
}

void UsbController::WriteWrapper(uint32_t offset, uint32_t value) {
  switch (offset) {
    case kRevId:
    case kIntSrc:
    case kIntMasked:
      return;
    case kCtrlr:
      // RESET clears module state and holds the pull-up off for kResetTime. The immediate
      // CheckLink drops the link now, and the scheduled one brings it back when the time is up,
      // without any register access.
      if ((value & kCtrlrReset) != 0) {
        ResetModule();
        m_resetUntil = m_board.Clock().Now() + kResetTime;
        m_board.Clock().ScheduleIn(kResetTime, [this] { CheckLink(); });
        CheckLink();
      }
      m_ctrlr = value & ~kCtrlrReset;
      return;
    case kMode:
      // A MODE change can switch an endpoint's receive mode, so queued packets are offered to the
      // DMA again.
      m_mode = value;
      for (uint32_t ep = 1; ep < kEndpoints; ++ep) PumpRx(ep);
      return;
    case kIntSet:
      m_intSrc |= value;
      UpdateIrq();
      return;
    // Clearing a source never raises. m_lastMasked is resynced so that setting the same bit again
    // raises anew.
    case kIntClr:
      m_intSrc &= ~value;
      m_lastMasked = Masked();
      return;
    case kIntMsk:
      m_intMsk = value;
      UpdateIrq();
      return;
    case kIntMskSet:
      m_intMsk |= value;
      UpdateIrq();
      return;
    case kIntMskClr:
      m_intMsk &= ~value;
      m_lastMasked = Masked();
      return;
    // Raises again while any masked source is still pending, so sources that were set before the
    // last interrupt are not lost.
    case kEoi:
      if (Masked() != 0) m_board.RaiseInterrupt(kInterruptEvent);
      m_lastMasked = Masked();
      return;
    default:
      break;
  }
  if (offset >= kGenRndisSz1 && offset < kGenRndisSz1 + 16) {
    m_genRndisSz[(offset - kGenRndisSz1) / 4] = value & 0x1FFFFu;
    return;
  }
  m_wrapperWords[offset / 4] = value;
}

uint32_t UsbController::ReadCore(uint32_t offset, uint32_t width) {
  // FIFO registers lie 4 bytes apart, one for each endpoint from 0.
  if (offset >= kFifo0 && offset < kFifo0 + 4 * kEndpoints) return ReadFifo((offset - kFifo0) / 4, width);
  // The indexed window maps to the endpoint INDEX selects. INDEX can hold up to 15, so
  // out-of-range values are faulted here.
  if (offset >= kIndexed && offset < kIndexed + 0x10) {
    if (m_index >= kEndpoints) {
      Fault("indexed access with INDEX %u at 0x%08X", m_index, kBase + offset);
      return 0;
    }
    return ReadEndpoint(m_index, offset - kIndexed, width);
  }
  // Each endpoint also has its own 16-byte block: kEndpointRegs+0x22 is endpoint 2, register 2.
  if (offset >= kEndpointRegs && offset < kEndpointRegs + 0x10 * kEndpoints) {
    return ReadEndpoint((offset - kEndpointRegs) / 0x10, (offset - kEndpointRegs) % 0x10, width);
  }
  switch (offset) {
    case kFaddr:
      return CheckWidth(offset, width, 1) ? m_faddr : 0;
    case kPower:
      // HSMODE reports the speed chosen at the last bus reset, not a stored bit.
      return CheckWidth(offset, width, 1) ? static_cast<uint32_t>((m_power & ~kPowerHsMode) |
                                                                  (m_bHighSpeed ? kPowerHsMode : 0))
                                          : 0;
    // INTRTX, INTRRX and INTRUSB clear when read, while INTSRC keeps its bits until INTCLR is
    // written.
    case kIntrTx: {
      if (!CheckWidth(offset, width, 2)) return 0;
      const uint16_t v = m_intrTx;
      m_intrTx = 0;
      return v;
    }
    case kIntrRx: {
      if (!CheckWidth(offset, width, 2)) return 0;
      const uint16_t v = m_intrRx;
      m_intrRx = 0;
      return v;
    }
    case kIntrTxE:
      return CheckWidth(offset, width, 2) ? m_intrTxE : 0;
    case kIntrRxE:
      return CheckWidth(offset, width, 2) ? m_intrRxE : 0;
    case kIntrUsb: {
      if (!CheckWidth(offset, width, 1)) return 0;
      const uint8_t v = m_intrUsb;
      m_intrUsb = 0;
      return v;
    }
    case kIntrUsbE:
      return CheckWidth(offset, width, 1) ? m_intrUsbE : 0;
    case kIndex:
      return CheckWidth(offset, width, 1) ? m_index : 0;
    case kTestMode:
      return CheckWidth(offset, width, 1) ? m_testMode : 0;
    case kDevCtl:
      if (!CheckWidth(offset, width, 1)) return 0;
      return 0x80u | (m_bVbus ? 0x19u : 0u);  // B-device; VBUS above valid and session while present
    case kTxFifoSz:
      // FIFO size and address registers act on the endpoint INDEX selects.
      return CheckWidth(offset, width, 1) && m_index < kEndpoints ? m_ep[m_index].txFifoSz : 0;
    case kRxFifoSz:
      return CheckWidth(offset, width, 1) && m_index < kEndpoints ? m_ep[m_index].rxFifoSz : 0;
    case kTxFifoAddr:
      return CheckWidth(offset, width, 2) && m_index < kEndpoints ? m_ep[m_index].txFifoAddr : 0;
    case kRxFifoAddr:
      return CheckWidth(offset, width, 2) && m_index < kEndpoints ? m_ep[m_index].rxFifoAddr : 0;
    default:
      break;
  }
  // Registers not modelled here are plain byte storage, read little-endian, with the offset
  // wrapped into the 1 KiB core block.
  uint32_t value = 0;
  for (uint32_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(m_coreBytes[(offset - 0x400 + i) & 0x3FF]) << (8 * i);
  return value;
}

void UsbController::WriteCore(uint32_t offset, uint32_t width, uint32_t value) {
  if (offset >= kFifo0 && offset < kFifo0 + 4 * kEndpoints) {
    WriteFifo((offset - kFifo0) / 4, width, value);
    return;
  }
  if (offset >= kIndexed && offset < kIndexed + 0x10) {
    if (m_index >= kEndpoints) {
      Fault("indexed access with INDEX %u at 0x%08X", m_index, kBase + offset);
      return;
    }
    WriteEndpoint(m_index, offset - kIndexed, width, value);
    return;
  }
  if (offset >= kEndpointRegs && offset < kEndpointRegs + 0x10 * kEndpoints) {
    WriteEndpoint((offset - kEndpointRegs) / 0x10, (offset - kEndpointRegs) % 0x10, width, value);
    return;
  }
  switch (offset) {
    case kFaddr:
      if (CheckWidth(offset, width, 1)) m_faddr = static_cast<uint8_t>(value & 0x7Fu);
      return;
    case kPower:
      if (CheckWidth(offset, width, 1)) {
        // HSMODE and bit 3 are never stored. The write may change soft-connect, so the link is
        // re-evaluated.
        m_power = static_cast<uint8_t>(value & ~kPowerHsMode & ~0x08u);
        CheckLink();
      }
      return;
    case kIntrTx:
    case kIntrRx:
    case kIntrUsb:
    case kDevCtl:
      return;  // read-only
    case kIntrTxE:
      if (CheckWidth(offset, width, 2)) {
        m_intrTxE = static_cast<uint16_t>(value);
        UpdateIrq();
      }
      return;
    case kIntrRxE:
      if (CheckWidth(offset, width, 2)) {
        m_intrRxE = static_cast<uint16_t>(value);
        UpdateIrq();
      }
      return;
    case kIntrUsbE:
      if (CheckWidth(offset, width, 1)) {
        m_intrUsbE = static_cast<uint8_t>(value);
        UpdateIrq();
      }
      return;
    case kIndex:
      // INDEX keeps 4 bits, so values from kEndpoints up to 15 reach the indexed-window check.
      if (CheckWidth(offset, width, 1)) m_index = static_cast<uint8_t>(value & 0xFu);
      return;
    case kTestMode:
      if (CheckWidth(offset, width, 1)) {
        m_testMode = static_cast<uint8_t>(value);
        CheckLink();
      }
      return;
    case kTxFifoSz:
      if (CheckWidth(offset, width, 1) && m_index < kEndpoints) m_ep[m_index].txFifoSz = static_cast<uint8_t>(value & 0x1Fu);
      return;
    case kRxFifoSz:
      if (CheckWidth(offset, width, 1) && m_index < kEndpoints) m_ep[m_index].rxFifoSz = static_cast<uint8_t>(value & 0x1Fu);
      return;
    case kTxFifoAddr:
      if (CheckWidth(offset, width, 2) && m_index < kEndpoints) m_ep[m_index].txFifoAddr = static_cast<uint16_t>(value & 0x1FFFu);
      return;
    case kRxFifoAddr:
      if (CheckWidth(offset, width, 2) && m_index < kEndpoints) m_ep[m_index].rxFifoAddr = static_cast<uint16_t>(value & 0x1FFFu);
      return;
    default:
      break;
  }
  for (uint32_t i = 0; i < width; ++i) m_coreBytes[(offset - 0x400 + i) & 0x3FF] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t UsbController::ReadEndpoint(uint32_t ep, uint32_t reg, uint32_t width) {
  Endpoint& e = m_ep[ep];
  switch (reg) {
    case kEpTxMaxP:
      // Width faults name the endpoint-block address even when the access came through the indexed
      // window.
      return CheckWidth(kEndpointRegs + 16 * ep + reg, width, 2) ? e.txMaxP : 0;
    case kEpTxCsr:
      if (!CheckWidth(kEndpointRegs + 16 * ep + reg, width, 2)) return 0;
      return ep == 0 ? ReadCsr0() : ReadTxCsr(ep);
    case kEpRxMaxP:
      return CheckWidth(kEndpointRegs + 16 * ep + reg, width, 2) ? e.rxMaxP : 0;
    case kEpRxCsr:
      return CheckWidth(kEndpointRegs + 16 * ep + reg, width, 2) ? ReadRxCsr(ep) : 0;
    case kEpCount:
      if (!CheckWidth(kEndpointRegs + 16 * ep + reg, width, 2)) return 0;
      // For endpoint 0, COUNT is the received byte count while RXPKTRDY is set. For other
      // endpoints it is the size of the head packet, not the bytes still unread.
      if (ep == 0) return m_ep0.bRxPktRdy ? static_cast<uint32_t>(m_ep0.rx.size()) : 0u;
      return e.rxFifo.empty() ? 0u : static_cast<uint32_t>(e.rxFifo.front().size());
    default:
      break;
  }
  uint32_t value = 0;
  // The block's other bytes are storage, and multi-byte accesses stop at the block's 16th byte.
  for (uint32_t i = 0; i < width && reg + i < 16; ++i) value |= static_cast<uint32_t>(e.other[reg + i]) << (8 * i);
  return value;
}

void UsbController::WriteEndpoint(uint32_t ep, uint32_t reg, uint32_t width, uint32_t value) {
  Endpoint& e = m_ep[ep];
  switch (reg) {
    case kEpTxMaxP:
      if (CheckWidth(kEndpointRegs + 16 * ep + reg, width, 2)) e.txMaxP = static_cast<uint16_t>(value);
      return;
    case kEpTxCsr:
      if (!CheckWidth(kEndpointRegs + 16 * ep + reg, width, 2)) return;
      if (ep == 0) {
        WriteCsr0(static_cast<uint16_t>(value));
      } else {
        WriteTxCsr(ep, static_cast<uint16_t>(value));
      }
      return;
    case kEpRxMaxP:
      if (CheckWidth(kEndpointRegs + 16 * ep + reg, width, 2)) e.rxMaxP = static_cast<uint16_t>(value);
      return;
    case kEpRxCsr:
      // Endpoint 0 has no RXCSR, so writes there are dropped.
      if (CheckWidth(kEndpointRegs + 16 * ep + reg, width, 2) && ep != 0) WriteRxCsr(ep, static_cast<uint16_t>(value));
      return;
    case kEpCount:
      return;  // read-only
    default:
      break;
  }
  for (uint32_t i = 0; i < width && reg + i < 16; ++i) e.other[reg + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Pops bytes little-endian, and bytes past the data read 0. For other endpoints the head packet is
// copied into rxReading on the first read, so rxFifo keeps it until RXCSR unloads it.
uint32_t UsbController::ReadFifo(uint32_t ep, uint32_t width) {
  uint32_t value = 0;
  if (ep == 0) {
    for (uint32_t i = 0; i < width && !m_ep0.rx.empty(); ++i) {
      value |= static_cast<uint32_t>(m_ep0.rx.front()) << (8 * i);
      m_ep0.rx.erase(m_ep0.rx.begin());
    }
    return value;
  }
  Endpoint& e = m_ep[ep];
  if (e.rxReading.empty() && !e.rxFifo.empty()) e.rxReading = e.rxFifo.front();
  for (uint32_t i = 0; i < width && !e.rxReading.empty(); ++i) {
    value |= static_cast<uint32_t>(e.rxReading.front()) << (8 * i);
    e.rxReading.erase(e.rxReading.begin());
  }
  return value;
}

// Bytes build up until TXPKTRDY is set. More than the FIFO holds (64 bytes for endpoint 0) is
// faulted and cut to that limit.
void UsbController::WriteFifo(uint32_t ep, uint32_t width, uint32_t value) {
  std::vector<uint8_t>& loading = ep == 0 ? m_ep0.tx : m_ep[ep].txLoading;
  const uint32_t limit = ep == 0 ? 64 : FifoBytes(m_ep[ep].txFifoSz);
  for (uint32_t i = 0; i < width; ++i) loading.push_back(static_cast<uint8_t>(value >> (8 * i)));
  if (loading.size() > limit) {
    Fault("endpoint %u: %u bytes loaded into its FIFO", ep, static_cast<uint32_t>(loading.size()));
    loading.resize(limit);
  }
}

// ---- endpoint 0 ---------------------------------------------------------------------------

uint16_t UsbController::ReadCsr0() const {
  // DATAEND, the two SERVICED bits and FLUSHFIFO are write-only and read as 0.
  uint16_t v = 0;
  if (m_ep0.bRxPktRdy) v |= kCsr0RxPktRdy;
  if (m_ep0.bTxPktRdy) v |= kCsr0TxPktRdy;
  if (m_ep0.bSentStall) v |= kCsr0SentStall;
  if (m_ep0.bSetupEnd) v |= kCsr0SetupEnd;
  if (m_ep0.bSendStall) v |= kCsr0SendStall;
  return v;
}

void UsbController::WriteCsr0(uint16_t value) {
  Ep0& e = m_ep0;
  // SERVSETUPEND clears SETUPEND, SENTSTALL clears when written as 0, and SENDSTALL follows the
  // written bit.
  if ((value & kCsr0ServSetupEnd) != 0) e.bSetupEnd = false;
  if ((value & kCsr0SentStall) == 0) e.bSentStall = false;
  e.bSendStall = (value & kCsr0SendStall) != 0;
  // Servicing RXPKTRDY consumes the SETUP or OUT packet. With no data stage (wLength 0), or when
  // DATAEND is given, the next phase is the status IN; otherwise it is the data stage in the
  // direction bIn recorded.
  if ((value & kCsr0ServRxPktRdy) != 0 && e.bRxPktRdy) {
    e.bRxPktRdy = false;
    e.rx.clear();
    if ((value & kCsr0DataEnd) != 0 || e.bNoData) {
      // No data stage: the status IN is answered once DATAEND is given.
      e.phase = Ep0Phase::StatusIn;
      e.bDataEnd = (value & kCsr0DataEnd) != 0;
    } else {
      e.phase = e.bIn ? Ep0Phase::DataIn : Ep0Phase::DataOut;
      e.bDataEnd = false;
    }
  } else if ((value & kCsr0DataEnd) != 0 && (value & kCsr0TxPktRdy) == 0 &&
             (e.phase == Ep0Phase::DataOut || e.phase == Ep0Phase::StatusIn)) {
    // DATAEND without TXPKTRDY ends an OUT data stage or confirms a waiting status stage, so In
    // can then answer the status IN.
    e.phase = Ep0Phase::StatusIn;
    e.bDataEnd = true;
  }
  // TXPKTRDY together with DATAEND marks the last IN packet, after which In moves on to the status
  // OUT.
  if ((value & kCsr0TxPktRdy) != 0) {
    e.bTxPktRdy = true;
    if ((value & kCsr0DataEnd) != 0) e.bDataEnd = true;
  }
  if ((value & kCsr0FlushFifo) != 0) {
    e.tx.clear();
    e.bTxPktRdy = false;
  }
}

// A SETUP that arrives mid-transfer, or before the previous one was serviced, sets SETUPEND. bIn
// comes from bit 7 of bmRequestType and bNoData from wLength (bytes 6-7) being zero, and the first
// data packet after it is DATA1.
UsbHandshake UsbController::Setup(uint8_t address, const std::array<uint8_t, 8>& packet) {
  if (!Addressed(address) || m_testMode != 0) return UsbHandshake::NoResponse;
  Ep0& e = m_ep0;
  if (e.phase != Ep0Phase::Idle || e.bRxPktRdy) e.bSetupEnd = true;
  e.bSendStall = false;
  e.bTxPktRdy = false;
  e.bDataEnd = false;
  e.tx.clear();
  e.rx.assign(packet.begin(), packet.end());
  e.bRxPktRdy = true;
  e.bIn = (packet[0] & 0x80u) != 0;
  e.bNoData = packet[6] == 0 && packet[7] == 0;
  e.bToggle = true;
  e.phase = Ep0Phase::Setup;
  TxEvent(0);
  return UsbHandshake::Ack;
}

// ---- endpoints 1-4 ----------------------------------------------------------------------------

uint32_t UsbController::TxSlots(uint32_t ep) const { return DoubleBuffered(m_ep[ep].txFifoSz) ? 2 : 1; }
// Returns 0 for an endpoint number out of range.
uint32_t UsbController::RxBytesQueued(uint32_t ep) const {
  if (ep >= kEndpoints) return 0;
  uint32_t bytes = 0;
  for (const std::vector<uint8_t>& packet : m_ep[ep].rxFifo) bytes += static_cast<uint32_t>(packet.size());
  return bytes;
}

uint32_t UsbController::RxSlots(uint32_t ep) const { return DoubleBuffered(m_ep[ep].rxFifoSz) ? 2 : 1; }

uint16_t UsbController::ReadTxCsr(uint32_t ep) const {
  const Endpoint& e = m_ep[ep];
  uint16_t v = e.txCsr & kTxKept;
  // TXPKTRDY reads as set only when every slot is taken. A double-buffered endpoint with one
  // packet queued reads 0, so the CPU can load the second packet; FIFONOTEMPTY shows any queued
  // packet.
  if (e.txQueue.size() >= TxSlots(ep)) v |= kTxPktRdy;
  if (!e.txQueue.empty()) v |= kTxFifoNotEmpty;
  if (e.txUnderrun) v |= kTxUnderrun;
  if (e.txSentStall) v |= kTxSentStall;
  return v;
}

void UsbController::WriteTxCsr(uint32_t ep, uint16_t value) {
  Endpoint& e = m_ep[ep];
  e.txCsr = value & kTxKept;
  if ((value & kTxUnderrun) == 0) e.txUnderrun = false;
  if ((value & kTxSentStall) == 0) e.txSentStall = false;
  if ((value & kTxClrDataTog) != 0) e.txToggle = false;
  // FLUSHFIFO drops the oldest queued packet, or the partly loaded one when none is queued.
  if ((value & kTxFlushFifo) != 0) {
    if (!e.txQueue.empty()) {
      e.txQueue.pop_front();
    } else {
      e.txLoading.clear();
    }
  }
  // A packet is queued only if a slot is free and it fits TXMAXP's 11-bit size. An oversize packet
  // is faulted and thrown away.
  if ((value & kTxPktRdy) != 0) {
    if (e.txQueue.size() >= TxSlots(ep)) {
      Fault("endpoint %u: TXPKTRDY set while its FIFO is full", ep);
    } else if (e.txLoading.size() > (e.txMaxP & 0x7FFu)) {
      Fault("endpoint %u: a packet of %u bytes handed over", ep, static_cast<uint32_t>(e.txLoading.size()));
      e.txLoading.clear();
    } else {
      // The moved-from vector is left in an unspecified state, so it is cleared before loading
      // starts again.
      e.txQueue.push_back(std::move(e.txLoading));
      e.txLoading.clear();
    }
  }
}

uint16_t UsbController::ReadRxCsr(uint32_t ep) const {
  const Endpoint& e = m_ep[ep];
  // RXPKTRDY shows any queued packet, and FIFOFULL shows every slot taken.
  uint16_t v = e.rxCsr & kRxKept;
  if (!e.rxFifo.empty()) v |= kRxPktRdy;
  if (e.rxFifo.size() >= RxSlots(ep)) v |= kRxFifoFull;
  if (e.rxOverrun) v |= kRxOverrun;
  if (e.rxSentStall) v |= kRxSentStall;
  return v;
}

void UsbController::WriteRxCsr(uint32_t ep, uint16_t value) {
  Endpoint& e = m_ep[ep];
  e.rxCsr = value & kRxKept;
  if ((value & kRxOverrun) == 0) e.rxOverrun = false;
  if ((value & kRxSentStall) == 0) e.rxSentStall = false;
  if ((value & kRxClrDataTog) != 0) e.rxToggle = false;
  // A write removes at most one packet. Writing RXPKTRDY as 1, or leaving DMA enabled, keeps the
  // queue, and PumpRx then runs in case DMA was just enabled.
  if ((value & kRxFlushFifo) != 0 && !e.rxFifo.empty()) {
    e.rxFifo.pop_front();
    e.rxReading.clear();
  } else if ((value & kRxPktRdy) == 0 && !e.rxFifo.empty() && (e.rxCsr & kRxDmaReqEnab) == 0) {
    // The CPU has unloaded the packet it read through the FIFO register.
    e.rxFifo.pop_front();
    e.rxReading.clear();
  }
  PumpRx(ep);
}

void UsbController::PumpRx(uint32_t ep) {
  Endpoint& e = m_ep[ep];
  while (!e.rxFifo.empty() && (e.rxCsr & kRxDmaReqEnab) != 0) {
    UsbCppiDma::RxMode mode;
    // MODE holds a 2-bit field for each endpoint from 1, four bits apart from bit 16; endpoint 2
    // reads bits 20-21.
    const uint32_t field = (m_mode >> (16 + 4 * (ep - 1))) & 3u;
    mode.bGenericRndis = field == kModeGenericRndis;
    mode.rndisSize = m_genRndisSz[ep - 1];
    mode.maxPacket = e.rxMaxP & 0x7FFu;
    // A packet the DMA does not take stays at the head, to be retried on the next push.
    if (m_dma.Receive(ep, e.rxFifo.front(), mode) != UsbCppiDma::RxResult::Taken) return;
    e.rxFifo.pop_front();
  }
}

// ---- the bus --------------------------------------------------------------------------------------

void UsbController::SetVbus(bool bPresent) {
  // Only real changes act. Losing VBUS with the module on abandons any control transfer and raises
  // a disconnect event; in either case the link is re-evaluated.
  if (bPresent == m_bVbus) return;
  m_bVbus = bPresent;
  if (!bPresent && ModuleOn()) {
    m_ep0 = Ep0{};
    BusEvent(kUsbIntDisconnect);
  }
  CheckLink();
}

UsbSpeed UsbController::BusReset(bool bHostHighSpeed) {
  // A reset while the pull-up is off goes unseen and reports full speed. Otherwise queues, toggles
  // and status bits are cleared, but FIFO sizes, FIFO addresses and MAXP settings are kept.
  if (!PullUp()) return UsbSpeed::Full;
  m_faddr = 0;
  m_ep0 = Ep0{};
  for (Endpoint& e : m_ep) {
    e.txCsr = 0;
    e.rxCsr = 0;
    e.txQueue.clear();
    e.txLoading.clear();
    e.rxFifo.clear();
    e.rxReading.clear();
    e.txToggle = false;
    e.rxToggle = false;
    e.txUnderrun = false;
    e.txSentStall = false;
    e.rxSentStall = false;
    e.rxOverrun = false;
  }
  // High speed needs both the host's request and POWER's HSENABLE.
  m_bHighSpeed = bHostHighSpeed && (m_power & kPowerHsEnable) != 0;
  BusEvent(kUsbIntReset);
  return m_bHighSpeed ? UsbSpeed::High : UsbSpeed::Full;
}

// A pending SENDSTALL answers the next endpoint 0 token with STALL once, sets SENTSTALL and
// returns to the idle phase.
bool UsbController::Ep0TakeStall() {
  Ep0& e = m_ep0;
  if (!e.bSendStall) return false;
  e.bSendStall = false;
  e.bSentStall = true;
  e.phase = Ep0Phase::Idle;
  TxEvent(0);
  return true;
}

UsbHandshake UsbController::Out(uint8_t address, uint8_t endpoint, bool toggle, const uint8_t* data,
                                uint32_t length) {
  // Tokens for another address, during test mode, or for an endpoint out of range get no response
  // at all.
  if (!Addressed(address) || m_testMode != 0 || endpoint >= kEndpoints) return UsbHandshake::NoResponse;
  if (endpoint == 0) {
    if (Ep0TakeStall()) return UsbHandshake::Stall;
    Ep0& e = m_ep0;
    switch (e.phase) {
      // The status stage must carry no data; an OUT with data there is stalled.
      case Ep0Phase::StatusOut:
        if (length != 0) return UsbHandshake::Stall;
        e.phase = Ep0Phase::Idle;
        e.bDataEnd = false;
        TxEvent(0);
        return UsbHandshake::Ack;
      case Ep0Phase::DataIn:
        // The host ended the data stage before the function did.
        e.phase = Ep0Phase::Idle;
        e.tx.clear();
        e.bTxPktRdy = false;
        e.bSetupEnd = true;
        TxEvent(0);
        return UsbHandshake::Ack;
      case Ep0Phase::DataOut:
        // An OUT data packet is NAKed until the CPU has serviced the previous one.
        if (e.bRxPktRdy) return UsbHandshake::Nak;
        e.rx.assign(data, data + length);
        e.bRxPktRdy = true;
        TxEvent(0);
        return UsbHandshake::Ack;
      default:
        // In the Setup, Idle or StatusIn phase, an OUT is NAKed.
        return UsbHandshake::Nak;
    }
  }
  Endpoint& e = m_ep[endpoint];
  if ((e.rxCsr & kRxSendStall) != 0) {
    e.rxSentStall = true;
    RxEvent(endpoint);
    return UsbHandshake::Stall;
  }
  // An oversize packet is faulted and left unanswered before the FIFO-full and toggle checks run.
  if (length > (e.rxMaxP & 0x7FFu)) {
    Fault("endpoint %u: an OUT packet of %u bytes exceeds RXMAXP", endpoint, length);
    return UsbHandshake::NoResponse;
  }
  // With every slot full the host gets a NAK and sends the packet again later.
  if (e.rxFifo.size() >= RxSlots(endpoint)) return UsbHandshake::Nak;
  if (toggle != e.rxToggle) {
    ++e.rxDuplicates;  // the host resent a packet it had seen no handshake for
    return UsbHandshake::Ack;
  }
  // An accepted packet flips the expected toggle, is queued whole and raises an RX event; it goes
  // to the DMA at once if the DMA is enabled.
  e.rxToggle = !e.rxToggle;
  e.rxFifo.emplace_back(data, data + length);
  RxEvent(endpoint);
  PumpRx(endpoint);
  return UsbHandshake::Ack;
}

UsbHandshake UsbController::In(uint8_t address, uint8_t endpoint, bool* pToggle, std::vector<uint8_t>* pData) {
  // Cleared first, so every answer that carries no data hands back no bytes.
  pData->clear();
  if (!Addressed(address) || m_testMode != 0 || endpoint >= kEndpoints) return UsbHandshake::NoResponse;
  if (endpoint == 0) {
    if (Ep0TakeStall()) return UsbHandshake::Stall;
    Ep0& e = m_ep0;
    switch (e.phase) {
      case Ep0Phase::DataIn:
        // The host is NAKed until the CPU has loaded a packet and set TXPKTRDY.
        if (!e.bTxPktRdy) return UsbHandshake::Nak;
        *pData = std::move(e.tx);
        e.tx.clear();
        e.bTxPktRdy = false;
        *pToggle = e.bToggle;  // DATA1 first after the SETUP, then alternating
        e.bToggle = !e.bToggle;
        // The last packet (DATAEND) moves on to the status OUT without an event; earlier packets
        // raise one so the CPU loads the next.
        if (e.bDataEnd) {
          e.phase = Ep0Phase::StatusOut;
        } else {
          TxEvent(0);
        }
        return UsbHandshake::Ack;
      case Ep0Phase::StatusIn:
        // The status IN is NAKed until the CPU writes DATAEND; it then goes out as a zero-length
        // DATA1 packet.
        if (!e.bDataEnd) return UsbHandshake::Nak;
        e.phase = Ep0Phase::Idle;
        e.bDataEnd = false;
        *pToggle = true;
        TxEvent(0);
        return UsbHandshake::Ack;
      default:
        return UsbHandshake::Nak;
    }
  }
  Endpoint& e = m_ep[endpoint];
  if ((e.txCsr & kTxSendStall) != 0) {
    e.txSentStall = true;
    TxEvent(endpoint);
    return UsbHandshake::Stall;
  }
  // An empty queue NAKs the host and sets UNDERRUN.
  if (e.txQueue.empty()) {
    e.txUnderrun = true;
    return UsbHandshake::Nak;
  }
  *pData = std::move(e.txQueue.front());
  e.txQueue.pop_front();
  *pToggle = e.txToggle;
  e.txToggle = !e.txToggle;  // the host acknowledges every data packet it receives
  // Each packet sent raises a TX event, which tells the CPU that a slot is free.
  TxEvent(endpoint);
  return UsbHandshake::Ack;
}

}  // namespace sim
