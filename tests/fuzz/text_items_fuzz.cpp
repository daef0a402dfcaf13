// Text-item bytes into the firmware's text overlay: a printer board (the
// real firmware, its application replaced by a loop that runs test steps)
// boots once per process. An input is a plane's width and length (as a
// host's print command may give them) and the twelve 28-byte items of an
// image slot, as the host's laminate strings leave them.
// Properties: the overlay writes nothing outside the plane (bytes before
// it, after it and the track-correction buffers keep their values), and
// inside it changes only bits 3 and 4 of a pixel.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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
constexpr PhysAddr kFrom = kPlane - kGuard;
constexpr size_t kSpanMax = kGuard + kWidthMax * kLengthMax + kAfter;
// The plane is compared and written back in stretches of this many bytes.
constexpr size_t kStretch = 4096;

sim::Machine* g_machine = nullptr;

sim::Machine& Printer() { return *(g_machine = &fuzz::StepPrinter()); }

// The bytes around and in the plane before each input (made once: the
// per-input cost goes to the firmware, not to the harness).
const std::vector<uint8_t>& Pattern() {
  static const std::vector<uint8_t> s_bytes = [] {
    std::vector<uint8_t> bytes(kSpanMax);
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

uint8_t* Host(PhysAddr ulAddr, size_t n) { return static_cast<uint8_t*>(PhysToHost(ulAddr, static_cast<uint32_t>(n))); }

// ---- The bytes outside the plane: read-only host pages ----
//
// The board's RAM is host memory in whole pages. The guard before the
// plane, the track-correction buffers and every whole page from the end of
// the input's plane to the end of the largest plane's after-bytes are kept
// read-only while the overlay draws: a write there, by any path, stops the
// run at the write (this handler names the property, the sanitizer's or
// the system's report shows where). That holds more than a comparison
// afterwards did (a write of the byte already there stops it too) and
// costs at most one system call per input, where a comparison read 2 MB;
// only the bytes from the plane's end to the next page boundary are
// compared.

struct KeptRange {
  const uint8_t* pFirst;
  const uint8_t* pEnd;
  const char* pWhat;  // the property a write there breaks
};
// The guard, the track-correction buffers, the pages after the plane.
KeptRange g_aKept[3];

void Say(const char* pText) {
  size_t n = 0;
  while (pText[n] != '\0') ++n;
  if (write(STDERR_FILENO, pText, n) < 0) return;
}

struct sigaction g_previousFault;

// A write into a kept range: the property's line, then the fault again to
// the handler before (the sanitizer's report, or the process ends).
void OnFault(int, siginfo_t* pInfo, void*) {
  const auto* pAt = static_cast<const uint8_t*>(pInfo->si_addr);
  for (const KeptRange& range : g_aKept) {
    if (pAt >= range.pFirst && pAt < range.pEnd) {
      Say("==fuzz== ERROR: property failed: ");
      Say(range.pWhat);
      Say("\n");
      break;
    }
  }
  sigaction(SIGSEGV, &g_previousFault, nullptr);
}

size_t PageBytes() {
  static const size_t s_bytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return s_bytes;
}
uint8_t* PageUp(uint8_t* p) {
  const uintptr_t page = PageBytes();
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1));
}

void Protect(uint8_t* pFirst, uint8_t* pEnd, int prot) {
  if (pFirst >= pEnd) return;
  fuzz::Require(mprotect(pFirst, static_cast<size_t>(pEnd - pFirst), prot) == 0, "the host pages take their protection");
}

uint8_t* SpanEnd() { return Host(kFrom, kSpanMax) + kSpanMax; }

// Where the pages kept read-only after the plane begin now.
uint8_t* g_pAfterKept = nullptr;

// The board's memory around and in the plane as the pattern gives it, the
// guard and the track-correction buffers read-only from now on. Once.
void Prepare() {
  uint8_t* pSpan = Host(kFrom, kSpanMax);
  uint8_t* pTrack = Host(TRACK_LINE_BUFFER_BASE, kGuard);
  std::memcpy(pSpan, Pattern().data(), kSpanMax);
  std::memcpy(pTrack, TrackPattern().data(), kGuard);
  fuzz::Require(PageUp(pSpan) == pSpan && PageUp(pTrack) == pTrack && kGuard % PageBytes() == 0 &&
                    PageBytes() % kStretch == 0,
                "the kept ranges are whole host pages");
  g_aKept[0] = {pSpan, pSpan + kGuard, "nothing before the plane changes"};
  g_aKept[1] = {pTrack, pTrack + kGuard, "the track-correction buffers keep their bytes"};
  g_aKept[2] = {SpanEnd(), SpanEnd(), "nothing after the plane changes"};
  Protect(pSpan, pSpan + kGuard, PROT_READ);
  Protect(pTrack, pTrack + kGuard, PROT_READ);
  g_pAfterKept = SpanEnd();
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  fuzz::Require(sigaction(SIGSEGV, &action, &g_previousFault) == 0, "the fault handler is set");
}

// The pages after a plane of `plane` bytes read-only, the plane's own
// writable: only the pages between the last input's boundary and this
// one's change.
void KeepAfter(size_t plane) {
  uint8_t* pBoundary = PageUp(Host(kPlane, plane) + plane);
  if (pBoundary < g_pAfterKept) Protect(pBoundary, g_pAfterKept, PROT_READ);
  if (pBoundary > g_pAfterKept) Protect(g_pAfterKept, pBoundary, PROT_READ | PROT_WRITE);
  g_pAfterKept = pBoundary;
  g_aKept[2].pFirst = pBoundary;
}

// ---- The plane ----

// The stretches of the last input's plane (their offsets in it) that the
// overlay changed: everything else of the span holds the pattern.
std::vector<size_t> g_changed;

// Whether the n bytes differ in other bits than 3 and 4, eight at a time
// (only in the stretches that differ at all: the overlay draws on a small
// part of a plane), and which stretches differ.
FUZZ_UNTRACED bool OnlyOverlayBitsChanged(const uint8_t* pucAfter, const uint8_t* pucBefore, size_t n) {
  constexpr uint64_t kOthers = ~0x1818181818181818ull;
  for (size_t from = 0; from < n; from += kStretch) {
    const size_t to = std::min(n, from + kStretch);
    if (std::memcmp(pucAfter + from, pucBefore + from, to - from) == 0) continue;
    g_changed.push_back(from);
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

// The stretches the last input changed, as the pattern gives them again
// (a stretch is a page or less from a page boundary, so a plane's last one
// ends before the first kept page).
FUZZ_UNTRACED void RestorePattern() {
  uint8_t* pPlane = Host(kPlane, kSpanMax - kGuard);
  const uint8_t* pPattern = Pattern().data() + kGuard;
  for (const size_t from : g_changed) std::memcpy(pPlane + from, pPattern + from, kStretch);
  g_changed.clear();
}

// The properties, after the overlay drew on `plane` bytes: the bytes up to
// the first kept page after it, and the plane itself.
FUZZ_UNTRACED void CheckAfter(size_t plane) {
  const uint8_t* pPlane = Host(kPlane, plane);
  const uint8_t* pPattern = Pattern().data() + kGuard;
  fuzz::Require(std::memcmp(pPlane + plane, pPattern + plane, static_cast<size_t>(g_pAfterKept - (pPlane + plane))) == 0,
                "nothing after the plane changes");
  fuzz::Require(OnlyOverlayBitsChanged(pPlane, pPattern, plane), "only bits 3 and 4 of a pixel change");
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
  if (g_pAfterKept == nullptr) Prepare();
  RestorePattern();
  KeepAfter(plane);
  const bool bEnded = Printer().RunStep([&slot] { g_TextOverlay.DrawItems(&slot, kPlane); }, kStepLimit);
  fuzz::Require(bEnded, "a step ends");
  fuzz::Require(g_machine->UnexpectedFaults().empty(), "the board sees no fault");
  CheckAfter(plane);
  return 0;
}
