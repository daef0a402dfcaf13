// Text-item bytes into the firmware's text overlay: a printer board (the
// real firmware, its application replaced by a loop that runs test steps)
// boots once per process. An input is a plane's width and length (as a
// host's print command may give them) and the twelve 28-byte items of an
// image slot, as the host's laminate strings leave them.
// Properties: the overlay writes nothing outside the plane (bytes before
// it, after it and the track-correction buffers keep their values), and
// inside it changes only bits 3 and 4 of a pixel.
#include <algorithm>
#include <cstring>
#include <vector>

#include "firmware/hal/hw.h"
#include "firmware/printengine/print_geometry.h"
#include "firmware/printengine/print_job_record.h"
#include "firmware/printengine/text_overlay.h"
#include "sim/machine.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_step_printer.h"

namespace {

constexpr sim::Nanos kStepLimit = 600000 * sim::kNsPerMs;
constexpr PhysAddr kPlane = 0xC5A00000u;
constexpr uint32_t kWidthMax = 2560;
constexpr uint32_t kLengthMax = 1024;
constexpr uint32_t kGuard = 0x10000;
// After the plane: as far as a cell of a y near 65535 could reach.
constexpr uint32_t kAfter = 0x200000;

sim::Machine* g_machine = nullptr;

sim::Machine& Printer() { return *(g_machine = &fuzz::StepPrinter()); }

// The bytes around and in the plane before each input (made once: the
// per-input cost goes to the firmware, not to the harness).
const std::vector<uint8_t>& Pattern() {
  static const std::vector<uint8_t> s_bytes = [] {
    std::vector<uint8_t> bytes(kGuard + kWidthMax * kLengthMax + kAfter);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 251);
    return bytes;
  }();
  return s_bytes;
}
const std::vector<uint8_t>& TrackPattern() {
  static const std::vector<uint8_t> s_bytes = [] {
    std::vector<uint8_t> bytes(kGuard);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 0x5A);
    return bytes;
  }();
  return s_bytes;
}

// Whether the n bytes differ in other bits than 3 and 4, eight at a time
// (only in the stretches that differ at all: the overlay draws on a small
// part of a plane).
FUZZ_UNTRACED bool OnlyOverlayBitsChanged(const uint8_t* pucAfter, const uint8_t* pucBefore, size_t n) {
  constexpr size_t kStretch = 4096;
  constexpr uint64_t kOthers = ~0x1818181818181818ull;
  for (size_t from = 0; from < n; from += kStretch) {
    const size_t to = std::min(n, from + kStretch);
    if (std::memcmp(pucAfter + from, pucBefore + from, to - from) == 0) continue;
    size_t i = from;
    for (; i + 8 <= to; i += 8) {
      uint64_t a = 0, b = 0;
      std::memcpy(&a, pucAfter + i, 8);
      std::memcpy(&b, pucBefore + i, 8);
      if (((a ^ b) & kOthers) != 0) return false;
    }
    for (; i < to; ++i) {
      if (((pucAfter[i] ^ pucBefore[i]) & ~0x18u) != 0) return false;
    }
  }
  return true;
}

uint8_t* Host(PhysAddr ulAddr, size_t n) { return static_cast<uint8_t*>(PhysToHost(ulAddr, static_cast<uint32_t>(n))); }

constexpr PhysAddr kFrom = kPlane - kGuard;
constexpr size_t kSpanMax = kGuard + kWidthMax * kLengthMax + kAfter;

// The plane of the last input, which it may have changed: the checks that
// passed found everything else as the pattern left it.
size_t g_lastPlane = kSpanMax;  // the first input finds the board's memory as it is

// The bytes around and in the plane as the pattern gives them again.
FUZZ_UNTRACED void RestorePattern() {
  if (g_lastPlane == kSpanMax) {
    std::memcpy(Host(kFrom, kSpanMax), Pattern().data(), kSpanMax);
    std::memcpy(Host(TRACK_LINE_BUFFER_BASE, kGuard), TrackPattern().data(), kGuard);
  } else {
    std::memcpy(Host(kPlane, g_lastPlane), Pattern().data() + kGuard, g_lastPlane);
  }
}

// The properties, after the overlay drew on `plane` bytes.
FUZZ_UNTRACED void CheckAfter(size_t plane) {
  const std::vector<uint8_t>& before = Pattern();
  const uint8_t* after = Host(kFrom, kGuard + plane + kAfter);
  fuzz::Require(std::memcmp(after, before.data(), kGuard) == 0, "nothing before the plane changes");
  fuzz::Require(std::memcmp(after + kGuard + plane, before.data() + kGuard + plane, kAfter) == 0,
                "nothing after the plane changes");
  fuzz::Require(OnlyOverlayBitsChanged(after + kGuard, before.data() + kGuard, plane),
                "only bits 3 and 4 of a pixel change");
  fuzz::Require(std::memcmp(Host(TRACK_LINE_BUFFER_BASE, kGuard), TrackPattern().data(), kGuard) == 0,
                "the track-correction buffers keep their bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Printer();
  fuzz::Input in(data, size);
  const uint32_t ulWidth = in.U16() % (kWidthMax + 1);
  const uint32_t ulLength = in.U16() % (kLengthMax + 1);
  ImageSlot slot{};
  slot.printParams.ulPrintWidth = ulWidth;
  slot.printParams.ulPrintLength = ulLength;
  slot.pParams = &slot.printParams;
  const std::vector<uint8_t> items = in.Bytes(sizeof slot.aucTextItems);
  if (!items.empty()) std::memcpy(slot.aucTextItems, items.data(), items.size());

  const size_t plane = static_cast<size_t>(ulWidth) * ulLength;
  RestorePattern();
  // Whatever the overlay changes lies in this plane once the checks pass;
  // until then the next input restores everything.
  g_lastPlane = kSpanMax;
  const bool bEnded = Printer().RunStep([&slot] { g_TextOverlay.DrawItems(&slot, kPlane); }, kStepLimit);
  fuzz::Require(bEnded, "a step ends");
  fuzz::Require(g_machine->UnexpectedFaults().empty(), "the board sees no fault");
  CheckAfter(plane);
  g_lastPlane = plane;
  return 0;
}
