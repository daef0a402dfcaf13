// One command and its reply over the virtual cable, as the host library
// exchanges them: the command packet out, the reply frame in, each
// transfer bounded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/codes.h"
#include "protocol/headers.h"
#include "protocol/replies.h"
#include "sim/cable/cable_client.h"

namespace e2e {

inline constexpr uint32_t kTransferMs = 5000;

struct Exchange {
  sim::cable::Outcome out = sim::cable::Outcome::Gone;
  sim::cable::Outcome in = sim::cable::Outcome::Gone;
  protocol::ReplyHeader header{};
  std::vector<uint8_t> data;
};

inline Exchange Command(sim::cable::PrinterConnection& printer, uint16_t code, const std::vector<uint8_t>& payload = {}) {
  using sim::cable::Outcome;
  Exchange e;
  uint8_t packet[512];
  const int32_t size = protocol::EncodeCommandPacket(code, payload.data(), static_cast<uint16_t>(payload.size()),
                                                     packet, sizeof packet);
  if (size <= 0) return e;
  e.out = printer.BulkOut(packet, static_cast<size_t>(size), kTransferMs).outcome;
  if (e.out != Outcome::Done) return e;
  const sim::cable::TransferResult reply = printer.BulkIn(4096, kTransferMs);
  e.in = reply.outcome;
  protocol::ReplyFrame frame{};
  if (e.in == Outcome::Done && protocol::DecodeReplyFrame(reply.data.data(), reply.data.size(), &frame) >= 0) {
    e.header = frame.header;
    e.data.assign(frame.data, frame.data + frame.dataLength);
  } else if (e.in == Outcome::Done) {
    e.in = Outcome::Error;  // not a reply
  }
  return e;
}

// The serial number the firmware answers, or "(no answer)".
inline std::string SerialOverCommand(sim::cable::PrinterConnection& printer) {
  const Exchange e = Command(printer, protocol::CMD_GET_SERIAL_NO);
  if (e.out != sim::cable::Outcome::Done || e.in != sim::cable::Outcome::Done || e.header.errorCode != 0) {
    return "(no answer)";
  }
  return std::string(e.data.begin(), e.data.end());
}

}  // namespace e2e
