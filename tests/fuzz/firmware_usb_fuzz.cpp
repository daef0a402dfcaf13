// Host bytes into the firmware: a whole printer (sim::Machine with the real
// firmware) boots once per process, and each input is a run of USB
// transfers a host program could make through the cable: control requests
// of any shape (with their OUT data stage), bulk OUT bytes, command packets
// with a well-formed header, bulk IN reads, and a read left pending while a
// command goes out. After each input the printer must still be on the bus,
// answer a good request, and the board must have seen no fault.
//
// A bulk transfer ends when it is done, at its time-out, or as soon as
// the printer has stopped taking or giving its data: the USB task has
// stayed idle, with every request taken by the application and no packet
// moved on the bus, through a whole pass that began after the last
// movement, and the bus has stayed still for two of the host's NAK
// retries after it (a packet the pass made room for goes in at the next
// retry). A read need not wait for the pass when the printer plainly has
// nothing to send until the host sends it more (see NothingToSend): the
// first NAK of its token ends it. The transfer is then cancelled, as a host
// driver cancels a timed-out one: the printer saw the same tokens go
// unanswered, and the virtual time an idle printer's main loop spins
// through (most of what such a transfer cost) is not spent.
//
// FUZZ_USB_HIGH_SPEED picks the bus speed (one program per speed).
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <memory>
#include <string>
#include <vector>

#include "firmware/hostif/shmem_usb.h"
#include "firmware/hostif/usb_app_messages.h"
#include "firmware/hostif/usb_comm.h"
#include "firmware/hostif/usb_command_layer.h"
#include "firmware/platform/sftprn.h"
#include "firmware/platform/usb_bulk_out.h"
#include "firmware/platform/usb_controller.h"
#include "firmware/platform/usb_registers.h"
#include "protocol/codes.h"
#include "protocol/headers.h"
#include "protocol/tone_curve.h"
#include "sim/machine.h"
#include "sim/usb/usb_controller.h"
#include "sim/usb/usb_host_port.h"
#include "sim/usb/usb_root_hub.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using sim::UsbOutcome;
using sim::UsbSetupPacket;

constexpr sim::Nanos kTransferTimeout = 20 * sim::kNsPerMs;
constexpr sim::Nanos kBootLimit = 10000 * sim::kNsPerMs;
constexpr sim::Nanos kStartUpRest = 8000 * sim::kNsPerMs;
constexpr sim::Nanos kSettle = 200 * sim::kNsPerMs;
// Control data a request may carry in this harness (wLength is cut to it).
constexpr uint16_t kControlDataMax = 1024;
constexpr size_t kBulkOutMax = 8192;
constexpr size_t kOperationsMax = 16;
// Reads that take what a command left to send after its input ended: its
// response, and a tone curve's pieces (one read each) after it.
constexpr size_t kLeftResponsesMax = 1 + protocol::ToneCurvePieceCount(0xFFFFu);
constexpr uint32_t kLeftResponseRead = 4096;

constexpr uint8_t kReqGetStatus = 0;
constexpr uint8_t kReqClearFeature = 1;
constexpr uint8_t kReqSetFeature = 3;
constexpr uint8_t kReqSetConfiguration = 9;
constexpr uint16_t kFeatureTestMode = 2;

sim::Machine* g_machine = nullptr;

sim::Machine& Printer() {
  if (g_machine == nullptr) {
    sim::MachineOptions options;
    options.bUsbHighSpeed = FUZZ_USB_HIGH_SPEED != 0;
    // A new printer's flash and EEPROMs, so that its application comes up
    // and serves the commands the USB task forwards.
    static std::string s_stateDir = fuzz::TempRoot() + "/bom7300-fuzz-XXXXXX";
    fuzz::Require(mkdtemp(s_stateDir.data()) != nullptr, "a state directory for the printer");
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(s_stateDir, error);
    });
    options.stateDir = s_stateDir;
    g_machine = new sim::Machine(std::move(options));  // lives as long as the process
    fuzz::Require(g_machine->UsbHost().WaitForConfigured(kBootLimit), "the printer enumerates at power-on");
    // The application's start-up ends and its main loop serves the
    // forwarded commands, so inputs reach their handlers.
    g_machine->RunFor(kStartUpRest);
  }
  return *g_machine;
}

// Every request the USB task queued for the application has gone into the
// application's mailbox, and it has taken it; no answer waits for the USB
// task.
bool RequestsTaken() {
  return g_PendingAppRequest.ulCount == 0 && !ShMemIsFull(g_ShMemUsbToApp.ausWord[SHMEM_WORD_STATE]) &&
         !ShMemIsFull(g_ShMemUsbToUsb.ausWord[SHMEM_WORD_STATE]);
}

// A genuine SET_FEATURE(TEST_MODE) sends the printer into a test mode until
// power-off, as the standard asks; the fuzzer may not end the session so.
bool IsTestModeRequest(const UsbSetupPacket& s) {
  return (s.bmRequestType & 0x7Fu) == 0 && s.bRequest == kReqSetFeature && s.wValue == kFeatureTestMode;
}

void ControlRequest(sim::UsbHostPort& host, fuzz::Input& in) {
  UsbSetupPacket s;
  s.bmRequestType = in.Byte();
  s.bRequest = in.Byte();
  s.wValue = in.U16();
  s.wIndex = in.U16();
  s.wLength = static_cast<uint16_t>(in.U16() % (kControlDataMax + 1));
  if (IsTestModeRequest(s)) return;
  const bool bIn = (s.bmRequestType & 0x80u) != 0;
  std::vector<uint8_t> out = bIn ? std::vector<uint8_t>{} : in.Bytes(s.wLength);
  host.Control(s, std::move(out), kTransferTimeout);
}

// A bulk transfer submitted to the hub, not yet waited for.
struct Transfer {
  sim::UsbRootHub::TransferId id = 0;
  bool bIn = false;
  std::shared_ptr<bool> pbDone = std::make_shared<bool>(false);
};

sim::UsbCompletion CompletionOf(const Transfer& t) {
  return [pbDone = t.pbDone, &board = g_machine->GetBoard()](const sim::UsbTransferResult&) {
    *pbDone = true;
    board.GetCpu().RequestPause();  // back to the harness at once
  };
}

Transfer StartRead(uint32_t maxLength) {
  Transfer t;
  t.bIn = true;
  t.id = g_machine->UsbHost().Hub().SubmitBulkIn(maxLength, kTransferTimeout, CompletionOf(t));
  return t;
}

Transfer StartWrite(std::vector<uint8_t> data, bool bZeroLengthPacket = false) {
  Transfer t;
  t.id = g_machine->UsbHost().Hub().SubmitBulkOut(std::move(data), kTransferTimeout, CompletionOf(t), bZeroLengthPacket);
  return t;
}

const sim::UsbHubStats& HubStats() { return g_machine->UsbHost().Hub().Stats(); }

uint64_t BusPackets() { return HubStats().inPackets + HubStats().outPackets; }

sim::UsbController& Controller() {
  static sim::UsbController* const s_pController = g_machine->GetBoard().FindDevice<sim::UsbController>();
  return *s_pController;
}

constexpr uint32_t kBulkOutChannel = USB_EP_BULK_OUT - 1;  // the receive DMA channel of endpoint 2

// What the host has sent that the driver has not taken yet: in the FIFO,
// in the DMA channel, in completed pieces.
uint64_t UnreadOutBytes() {
  sim::UsbController& usb = Controller();
  return uint64_t{usb.RxBytesQueued(USB_EP_BULK_OUT)} + usb.Dma().HeldBytes(kBulkOutChannel) +
         usb.Dma().CompletedBytes(USB_RX_COMPLETION_QUEUE);
}

// A data receive runs that cannot end before the host sends more: what the
// printer holds of it unread is less than it still expects.
bool ReceiveWantsMore() {
  const UsbRxState& rx = UsbGetRxState();
  return rx.ulRunning != 0 && UnreadOutBytes() < rx.ulRemaining;
}

// The printer can put nothing on bulk IN before the host sends it more,
// in its next pass or any after it: the USB task sleeps between two passes
// with no command in hand (it writes only the reply of a command it took;
// answers of the application that come meanwhile are dropped), no reply
// packet waits in the IN FIFO, and no command can come out of what the
// printer already holds: no command waits or is half gathered, and the
// driver holds no OUT bytes, or a data receive wants more than it holds
// (all of them go to the data, and the command buffer is armed empty after
// it).
bool NothingToSend() {
  if (!g_machine->GetBoard().GetKernel().IsDelayed(USB_TASK) || g_ucUsbCmdState != USB_CMD_IDLE) return false;
  const UsbRxState& rx = UsbGetRxState();
  sim::UsbController& usb = Controller();
  if (rx.ulCommandWaiting != 0 || rx.ulGathered != 0 || usb.TxPacketsQueued(USB_EP_BULK_IN) != 0) return false;
  if (rx.ulRunning != 0) return ReceiveWantsMore();
  return usb.RxPacketsQueued(USB_EP_BULK_OUT) == 0 && usb.Dma().HeldDescriptor(kBulkOutChannel) == 0 &&
         usb.Dma().QueueLength(USB_RX_COMPLETION_QUEUE) == 0;
}

// Looks at the printer while a transfer runs and tells when it has stopped
// moving the transfer's data (see the top of the file): every NAK retry, and
// for a read also right after its first token.
class StillWatch {
 public:
  explicit StillWatch(const Transfer& t)
      : m_t(t), m_packets(BusPackets()), m_inNaks(HubStats().inNaks), m_ulLastBusyPass(GetUsbPollCount()) {
    Arm(m_t.bIn ? 0 : kNakRetry);
  }
  ~StillWatch() { Clock().Cancel(m_event); }
  StillWatch(const StillWatch&) = delete;
  StillWatch& operator=(const StillWatch&) = delete;

  bool Ended() const { return m_bStill || *m_t.pbDone; }

 private:
  static sim::SimClock& Clock() { return g_machine->GetBoard().Clock(); }

  void Arm(sim::Nanos delay) {
    m_event = Clock().ScheduleIn(delay, [this] {
      if (Look()) {
        m_bStill = true;
        g_machine->GetBoard().GetCpu().RequestPause();  // back to the harness at once
        return;
      }
      Arm(kNakRetry);
    });
  }

  bool Look() {
    if (*m_t.pbDone) return false;
    const uint64_t packets = BusPackets();
    const sim::Nanos now = g_machine->Now();
    const bool bMoved = packets != m_packets;
    if (bMoved) m_inNaks = HubStats().inNaks;
    if (g_ucUsbCmdState != USB_CMD_IDLE || !RequestsTaken() || bMoved) {
      m_ulLastBusyPass = GetUsbPollCount();
      m_packets = packets;
    }
    // A read the printer NAKed since the bus last moved, with nothing to send.
    if (m_t.bIn && !bMoved && HubStats().inNaks != m_inNaks && NothingToSend()) return true;
    // The USB task sleeps between two passes, and has run one since it was
    // last seen busy (a pass in progress is not over yet).
    const bool bPassDone = g_machine->GetBoard().GetKernel().IsDelayed(USB_TASK) &&
                           GetUsbPollCount() != m_ulLastBusyPass;
    if (!bPassDone) {
      m_stillSince = kNotStill;
      return false;
    }
    if (m_stillSince == kNotStill) m_stillSince = now;
    return now - m_stillSince >= kStillFor;
  }

  static constexpr sim::Nanos kNakRetry =
      FUZZ_USB_HIGH_SPEED != 0 ? sim::UsbRootHub::kNakRetry : sim::UsbRootHub::kNakRetryFull;
  static constexpr sim::Nanos kStillFor = 2 * kNakRetry;
  static constexpr sim::Nanos kNotStill = sim::SimClock::kNever;

  const Transfer& m_t;
  uint64_t m_packets;
  uint64_t m_inNaks;
  uint32_t m_ulLastBusyPass;
  sim::Nanos m_stillSince = kNotStill;
  bool m_bStill = false;
  sim::SimClock::EventId m_event = 0;
};

// Runs the printer until the transfer has ended or the printer has stopped
// moving its data, then cancels what is left.
void Finish(const Transfer& t) {
  {
    const StillWatch watch(t);
    g_machine->RunUntil([&watch] { return watch.Ended(); }, kTransferTimeout + sim::UsbHostPort::kRunMargin);
  }
  if (!*t.pbDone) g_machine->UsbHost().Hub().CancelTransfer(t.id);
}

Transfer StartBulkOut(fuzz::Input& in) {
  const size_t length = in.U16() % (kBulkOutMax + 1);
  const bool bZeroLengthPacket = (in.Byte() & 1u) != 0;
  return StartWrite(in.Bytes(length), bZeroLengthPacket);
}

void BulkOut(sim::UsbHostPort&, fuzz::Input& in) { Finish(StartBulkOut(in)); }

// A printer reset and an immediate update without the no-reset flag end
// the main loop and restart the board, which ends the session: the reset
// becomes a deferred tone-curve reset and the update keeps the printer
// running, so their parsers and handlers stay in reach.
void KeepRunning(uint16_t code, std::vector<uint8_t>& payload) {
  if (code == protocol::CMD_RESET && !payload.empty() && payload[0] == protocol::RESET_KIND_PRINTER) {
    payload[0] = protocol::RESET_KIND_TONE_CURVE;
  }
  if (code == protocol::CMD_UPDATE && payload.size() > 2) payload[2] |= 1;
}

// A command packet whose header counts its payload, so the input reaches
// the command decoders rather than the framing checks.
void CommandPacket(sim::UsbHostPort&, fuzz::Input& in) {
  const uint16_t code = in.U16();
  std::vector<uint8_t> payload = in.Bytes(in.Byte());
  KeepRunning(code, payload);
  std::vector<uint8_t> packet(protocol::COMMAND_PACKET_MAX);
  const int32_t length = protocol::EncodeCommandPacket(code, payload.data(), static_cast<uint16_t>(payload.size()),
                                                       packet.data(), packet.size());
  if (length < 0) return;
  packet.resize(static_cast<size_t>(length));
  Finish(StartWrite(std::move(packet)));
}

void BulkIn(sim::UsbHostPort&, fuzz::Input& in) { Finish(StartRead(in.U16())); }

// A read pending while bytes go out, as a host's reader thread does.
void ReadWhileWriting(sim::UsbHostPort&, fuzz::Input& in) {
  const Transfer read = StartRead(in.U16());
  Finish(StartBulkOut(in));
  Finish(read);
}

using Operation = void (*)(sim::UsbHostPort&, fuzz::Input&);
constexpr Operation kOperations[] = {ControlRequest, BulkOut, CommandPacket, BulkIn, ReadWhileWriting};

// The host reads what the printer still has to send: a response or the
// tone-curve pieces of a command whose input ended before its read. Left
// unread, the USB task stays in its write until the write gives up (nearly
// 10 s of the board's time), and the commands of every input in that time
// wait behind it, each input spending its whole settling time and its
// transfers' time-outs.
bool ResponseWaits() { return g_ucUsbCmdState == USB_CMD_RESPOND || g_ucUsbCmdState == USB_CMD_SEND_PIECES; }

void ReadLeftResponses() {
  for (size_t n = 0; n < kLeftResponsesMax && ResponseWaits(); ++n) Finish(StartRead(kLeftResponseRead));
}

// The application holds its requests back while it waits for the data of
// a print or update it accepted, and the data cannot end within a settling
// time without more bytes from the host: the receive wants more than the
// printer holds, and is far from being abandoned for want of progress.
bool WaitsForHostData() {
  UsbCommState* pState = nullptr;
  usb_comm_get_state(&pState);
  if (pState->ulDataPhase == DATA_PHASE_NONE || GetBulkRxKind() == BULK_RX_NONE || !ReceiveWantsMore()) return false;
  constexpr uint32_t kSettleMs = static_cast<uint32_t>(kSettle / sim::kNsPerMs);
  const uint32_t ulStillMs = g_machine->GetBoard().GetKernel().Ticks() - UsbGetRxState().ulLastProgress;
  return ulStillMs < USB_RX_ABANDON_MS - 2 * kSettleMs;
}

// The application takes what the last input left queued, so that this
// input's commands are forwarded rather than refused as busy (at most
// kSettle: an application busy longer refuses them, as a printer does),
// and the host reads the responses its late answers make. An application
// that waits for the host's data takes nothing before this input sends it.
bool SettleEnds() { return RequestsTaken() || WaitsForHostData(); }

void Settle(sim::Machine& m) {
  const sim::Nanos until = m.Now() + kSettle;
  ReadLeftResponses();
  while (!SettleEnds() && m.Now() < until) {
    // A response the reads could not take does not end the wait again.
    const bool bResponseWaited = ResponseWaits();
    const sim::RunResult result = m.RunUntil(
        [bResponseWaited] { return SettleEnds() || (!bResponseWaited && ResponseWaits()); }, until - m.Now());
    if (result != sim::RunResult::ConditionMet && result != sim::RunResult::TimeLimit) return;
    ReadLeftResponses();
  }
}

// The printer is on the bus, answers a standard request on endpoint 0, and
// its bulk endpoints and configuration are back as a host driver would
// leave them for the next input.
void CheckAndRestore(sim::Machine& m) {
  sim::UsbHostPort& host = m.UsbHost();
  fuzz::Require(m.GetBoard().State() == sim::RunState::Paused, "the board still runs");
  fuzz::Require(m.UnexpectedFaults().empty(), "the board saw no fault");
  fuzz::Require(host.Hub().State() == sim::UsbPortState::Configured, "the printer stays on the bus");
  const sim::UsbTransferResult status = host.Control(UsbSetupPacket{0x80, kReqGetStatus, 0, 0, 2}, {}, kTransferTimeout);
  fuzz::Require(status.outcome == UsbOutcome::Done && status.data.size() == 2,
                "the printer answers GET_STATUS after the input");
  host.Control(UsbSetupPacket{0x00, kReqSetConfiguration, 1, 0, 0}, {}, kTransferTimeout);
  host.Control(UsbSetupPacket{0x02, kReqClearFeature, 0, 0x02, 0}, {}, kTransferTimeout);
  host.Control(UsbSetupPacket{0x02, kReqClearFeature, 0, 0x81, 0}, {}, kTransferTimeout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::Machine& m = Printer();
  Settle(m);
  fuzz::Input in(data, size);
  for (size_t n = 0; n < kOperationsMax && !in.Empty(); ++n) {
    kOperations[in.Byte() % std::size(kOperations)](m.UsbHost(), in);
  }
  ReadLeftResponses();
  CheckAndRestore(m);
  return 0;
}
