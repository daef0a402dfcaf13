// Command packets laid out byte by byte as any host puts them on the cable
// (test code only), without the protocol library: the 4-byte command
// header (command number, command group, payload length, little-endian)
// and the payloads of the print-job commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostwire {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// The header, then the payload.
inline Bytes Packet(uint16_t usCode, const Bytes& payload) {
  Bytes b;
  PutU16(b, usCode);
  PutU16(b, static_cast<uint16_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

constexpr uint16_t kPrint = 0x4001;
constexpr uint16_t kSetLaminateString = 0x4008;
constexpr uint16_t kSetupPrintJob = 0x400B;

// The print command's 18 bytes: 3 unused, image width and height, media
// maximum width and height, x and y offset, print option A (2 glossy, 3
// matte), image type (0: three bytes a dot), print option B; a picture
// filling its media.
inline Bytes PrintPayload(uint16_t usWidth, uint16_t usHeight, uint8_t ucOptionA = 2) {
  Bytes b{0, 0, 0};
  for (uint16_t v : {usWidth, usHeight, usWidth, usHeight, uint16_t{0}, uint16_t{0}}) PutU16(b, v);
  b.insert(b.end(), {ucOptionA, 0, 0});
  return b;
}

// The job set-up's 60 bytes (31 read): one copy, the image mask, the
// finish options (bits 2-3 the unit of side A: 1 L, 2 R), no cut offsets,
// the media's default cuts (255).
inline Bytes SetupPayload(uint8_t ucImageMask, uint8_t ucFinishOptions) {
  Bytes b;
  PutU16(b, 1);
  b.insert(b.end(), {ucImageMask, ucFinishOptions});
  PutU16(b, 0);
  PutU16(b, 0);
  b.push_back(255);
  b.resize(60, 0);
  return b;
}

// A laminate string's 28 bytes: item number (1-12), x, y, the two style
// bytes, the text length, 20 text bytes.
inline Bytes LaminateStringPayload(uint8_t ucItem, uint16_t usX, uint16_t usY, uint8_t ucStyle1, uint8_t ucStyle2,
                                   const std::string& text) {
  Bytes b{ucItem};
  PutU16(b, usX);
  PutU16(b, usY);
  b.insert(b.end(), {ucStyle1, ucStyle2, static_cast<uint8_t>(text.size())});
  b.insert(b.end(), text.begin(), text.end());
  b.resize(28, 0);
  return b;
}

}  // namespace hostwire
