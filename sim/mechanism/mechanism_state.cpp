/*
 * Saves and restores the mechanism's physical state as a fixed-length little-endian file. The file
 * is an 8-byte header (magic, version, body length), a body (engine variant, axis positions,
 * carousel, paper web placement, two ribbons), and a 32-bit FNV-1a checksum over everything before
 * it. EncodeMechanismState writes the fields through Writer in layout order. DecodeMechanismState
 * checks length, magic, version, layout and checksum before reading fields back with Reader in the
 * same order, and assigns *pState only if every check passes. Capture and Peek gather the state
 * from the board's devices, the ribbons either brought up to date or as last seen. PlaceMechanism
 * and ApplyRibbonState put a decoded state back.
 */
#include "sim/mechanism/mechanism_state.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "sim/board.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/mechanism/paper_web_mechanism.h"
#include "sim/mechanism/ribbon_mechanism.h"
#include "sim/mechanism/ribbon_transport.h"

namespace sim {

namespace {

constexpr uint8_t kMagic[4] = {'M', 'E', 'C', 'H'};
// Magic 4 bytes, version U16, body length U16.
constexpr size_t kHeaderBytes = 8;
// Type, flags and a zero U16, then four 8-byte reals: 36 bytes.
constexpr size_t kRibbonBytes = 4 + 4 * 8;
constexpr size_t kWebReals = 5;
// Variant, axis count and pad (4 bytes), 4 per axis, the carousel, web flags, path and pad (4),
// five reals (40) and two ribbons (72): 124 + 4 per axis.
constexpr size_t kBodyBytes = 4 + 4 * Index(Axis::Count) + 4 + 4 + kWebReals * 8 + 2 * kRibbonBytes;
constexpr uint8_t kWebRoll = 1, kWebAttached = 2, kWebInPath = 4;
constexpr uint8_t kRibbonNone = 1;
// Header, body and the trailing 4-byte checksum.
constexpr size_t kFileBytes = kHeaderBytes + kBodyBytes + 4;
// A generous bound on any length or coordinate of the mechanism.
constexpr double kLimit = 1.0e7;

// Whether every one of a row of reads succeeded; the reads of a braced list
// run in order, and all of them, as the file's layout needs.
bool AllRead(std::initializer_list<bool> reads) {
  // Returns at the first failure, but every read already ran when the list was built, so the
  // reader has moved past all the fields either way.
  for (const bool bRead : reads) {
    if (!bRead) return false;
  }
  return true;
}

class Writer {
 public:
  void U8(uint8_t v) { m_bytes.push_back(v); }
  // Low byte first throughout, so the file is little-endian whatever the host's byte order.
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  // Stores the double's bit pattern, low 32 bits first, so a value reads back bit for bit.
  void Real(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    U32(static_cast<uint32_t>(bits));
    U32(static_cast<uint32_t>(bits >> 32));
  }
  // Handed out by reference so Encode can checksum these bytes and then append to the same buffer.
  std::vector<uint8_t>& Bytes() { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

// Does no bounds checking of its own; DecodeMechanismState has already matched the size to
// kFileBytes, so every read lands in the buffer.
class Reader {
 public:
  explicit Reader(const uint8_t* p) : m_p(p) {}
  uint8_t U8() { return m_p[m_at++]; }
  uint16_t U16() {
    // The low byte is read in its own statement, because two calls inside one expression have no
    // fixed order.
    const uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | (static_cast<uint32_t>(U16()) << 16);
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // A real within +-kLimit; false (and 0) for anything else, NaN included.
  bool Real(double* pValue) {
    const uint64_t lo = U32();
    const uint64_t bits = lo | (static_cast<uint64_t>(U32()) << 32);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    *pValue = std::isfinite(v) && std::fabs(v) <= kLimit ? v : 0.0;
    return std::isfinite(v) && std::fabs(v) <= kLimit;
  }
  size_t At() const { return m_at; }

 private:
  const uint8_t* m_p;
  size_t m_at = 0;
};

// Returns false always, so callers can write return Fail(...); the error text is set only when
// asked for.
bool Fail(std::string* pError, const char* pszWhy) {
  if (pError != nullptr) *pError = pszWhy;
  return false;
}

}  // namespace

// 32-bit FNV-1a: an XOR with each byte, then a multiply by the FNV prime. An empty input gives the
// offset basis.
uint32_t MechanismStateChecksum(const uint8_t* pData, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    h ^= pData[i];
    h *= 16777619u;
  }
  return h;
}

std::vector<uint8_t> EncodeMechanismState(const MechanismState& state) {
  Writer w;
  for (uint8_t c : kMagic) w.U8(c);
  w.U16(kMechanismStateVersion);
  w.U16(static_cast<uint16_t>(kBodyBytes));
  // 0 is EM2 and 1 is every other variant; Decode rejects any byte above 1.
  w.U8(state.variant == EngineVariant::EM2 ? 0 : 1);
  // A state written with a different Axis::Count fails to decode as another layout.
  w.U8(static_cast<uint8_t>(Index(Axis::Count)));
  w.U16(0);
  for (int32_t position : state.axes) w.I32(position);
  w.I32(state.carousel);
  const PaperWeb::Placement& web = state.web;
  w.U8(static_cast<uint8_t>((state.bRoll ? kWebRoll : 0u) | (web.bAttached ? kWebAttached : 0u) |
                            (web.bWeb ? kWebInPath : 0u)));
  w.U8(web.path == WebPath::L ? 0 : 1);
  w.U16(0);
  // The same five reals in the same order that Decode reads them.
  for (double v : {web.front, web.tail, web.slackMm, web.onRollMm, web.edgeDeg}) w.Real(v);
  for (const MechanismState::Ribbon& r : state.ribbons) {
    w.U8(static_cast<uint8_t>(r.type));
    w.U8(r.bNone ? kRibbonNone : 0u);
    w.U16(0);
    for (double v : {r.supplyMm, r.takeUpMm, r.slackMm, r.headLine}) w.Real(v);
  }
  std::vector<uint8_t>& bytes = w.Bytes();
  // Covers every byte written so far, header included, before the checksum itself is appended.
  w.U32(MechanismStateChecksum(bytes.data(), bytes.size()));
  return std::move(bytes);
}

bool DecodeMechanismState(const uint8_t* pData, size_t size, MechanismState* pState, std::string* pError) {
  // Checked first, so every later read of a fixed offset stays inside the buffer.
  if (size != kFileBytes) return Fail(pError, "not the length of a mechanism state");
  if (std::memcmp(pData, kMagic, sizeof kMagic) != 0) return Fail(pError, "not a mechanism state (magic)");
  Reader r(pData + sizeof kMagic);
  if (r.U16() != kMechanismStateVersion) return Fail(pError, "a mechanism state of another version");
  if (r.U16() != kBodyBytes) return Fail(pError, "a mechanism state of another layout");
  // A second reader at the last 4 bytes, so the checksum can be verified before any field is
  // parsed.
  Reader sum(pData + kFileBytes - 4);
  if (sum.U32() != MechanismStateChecksum(pData, kFileBytes - 4)) return Fail(pError, "a damaged mechanism state (checksum)");
  // Filled locally; on any failure the caller's state is left untouched.
  MechanismState s;
  const uint8_t variant = r.U8();
  if (variant > 1) return Fail(pError, "an unknown engine variant");
  s.variant = variant == 0 ? EngineVariant::EM2 : EngineVariant::EM3;
  if (r.U8() != Index(Axis::Count) || r.U16() != 0) return Fail(pError, "a mechanism state of another layout");
  for (int32_t& position : s.axes) position = r.I32();
  s.carousel = r.I32();
  const uint8_t flags = r.U8();
  const uint8_t path = r.U8();
  constexpr uint8_t kWebFlags = kWebRoll | kWebAttached | kWebInPath;
  // Rejects unknown flag bits, a path above 1 and a nonzero pad.
  if ((flags & ~kWebFlags) != 0 || path > 1 || r.U16() != 0) return Fail(pError, "bad paper web flags");
  PaperWeb::Placement& web = s.web;
  s.bRoll = (flags & kWebRoll) != 0;
  web.bAttached = (flags & kWebAttached) != 0;
  web.bWeb = (flags & kWebInPath) != 0;
  web.path = path == 0 ? WebPath::L : WebPath::R;
  bool bReals = AllRead({r.Real(&web.front), r.Real(&web.tail), r.Real(&web.slackMm), r.Real(&web.onRollMm),
                         r.Real(&web.edgeDeg)});
  // The angle must lie in [0, 360) and the lengths must not be negative; front and tail need only
  // be within kLimit.
  if (!bReals || web.slackMm < 0 || web.onRollMm < 0 || web.edgeDeg < 0 || web.edgeDeg >= 360.0) {
    return Fail(pError, "a paper web no roll can have");
  }
  for (MechanismState::Ribbon& ribbon : s.ribbons) {
    const uint8_t type = r.U8();
    const uint8_t ribbonFlags = r.U8();
    if (type >= Index(RibbonType::Count) || r.U16() != 0) return Fail(pError, "an unknown ribbon type");
    if ((ribbonFlags & ~kRibbonNone) != 0) return Fail(pError, "bad ribbon flags");
    ribbon.type = static_cast<RibbonType>(type);
    ribbon.bNone = (ribbonFlags & kRibbonNone) != 0;
    bReals = AllRead({r.Real(&ribbon.supplyMm), r.Real(&ribbon.takeUpMm), r.Real(&ribbon.slackMm), r.Real(&ribbon.headLine)});
    // headLine is bounded only by kLimit.
    if (!bReals || ribbon.supplyMm < 0 || ribbon.takeUpMm < 0 || ribbon.slackMm < 0) {
      return Fail(pError, "a ribbon no roll can have");
    }
  }
  *pState = s;
  return true;
}

namespace {

// The ribbons brought up to date first, or as they last were.
bool TakeMechanismState(Board& board, bool bUpToDate, MechanismState* pState) {
  DcMechanism* pDc = board.FindDevice<DcMechanism>();
  // Without the DC mechanism this returns false and writes nothing. A missing web or ribbon device
  // leaves those fields at MechanismState's defaults.
  if (pDc == nullptr) return false;
  MechanismState s;
  s.variant = pDc->Variant();
  for (uint32_t i = 0; i < Index(Axis::Count); ++i) s.axes[i] = pDc->Position(static_cast<Axis>(i));
  s.carousel = pDc->GetCarousel().Position();
  if (PaperWebMechanism* pWeb = board.FindDevice<PaperWebMechanism>()) {
    s.bRoll = pWeb->Web().HasPaper();
    s.web = pWeb->Web().GetPlacement();
  }
  if (RibbonMechanism* pRibbons = board.FindDevice<RibbonMechanism>()) {
    for (PrintUnit unit : {PrintUnit::L, PrintUnit::R}) {
      // Chooses the live model or the one kept from its last update, and the matching head line
      // below.
      const RibbonTransport& model = bUpToDate ? pRibbons->Unit(unit) : pRibbons->LastUnit(unit);
      MechanismState::Ribbon& r = s.ribbons[static_cast<uint32_t>(unit)];
      r.type = model.Type();
      r.supplyMm = model.SupplyLength();
      r.takeUpMm = model.TakeUpLength();
      r.slackMm = model.Slack();
      r.headLine = bUpToDate ? pRibbons->HeadLine(unit) : pRibbons->LastHeadLine(unit);
      r.bNone = model.Fault(RibbonFault::NoRibbon);
    }
  }
  *pState = s;
  return true;
}

}  // namespace

bool CaptureMechanismState(Board& board, MechanismState* pState) { return TakeMechanismState(board, true, pState); }

bool PeekMechanismState(Board& board, MechanismState* pState) { return TakeMechanismState(board, false, pState); }

void ApplyRibbonState(const MechanismState& state, const std::array<bool, 2>& loaded,
                      std::array<RibbonLoad, 2>* pLoads, std::array<bool, 2>* pNoRibbon) {
  for (uint32_t u = 0; u < 2; ++u) {
    RibbonLoad& load = (*pLoads)[u];
    const MechanismState::Ribbon& r = state.ribbons[u];
    if (!loaded[u]) {
      load.type = r.type;
      (*pNoRibbon)[u] = r.bNone;
    }
    if (load.type != r.type) continue;  // another ribbon went in
    load.supplyMm = r.supplyMm;
    load.takeUpMm = r.takeUpMm;
    load.slackMm = r.slackMm;
  }
}

bool PlaceMechanism(Board& board, const MechanismState& state, bool bKeepRoll, std::string* pError) {
  DcMechanism* pDc = board.FindDevice<DcMechanism>();
  // Without the DC mechanism there is nothing to place, and this counts as success.
  if (pDc == nullptr) return true;
  // Checked before anything is moved, so a mismatch changes nothing.
  if (pDc->Variant() != state.variant) return Fail(pError, "the mechanism state of another engine variant");
  for (uint32_t i = 0; i < Index(Axis::Count); ++i) pDc->PlaceAxis(static_cast<Axis>(i), state.axes[i]);
  pDc->GetCarousel().Place(state.carousel);
  PaperWebMechanism* pWeb = board.FindDevice<PaperWebMechanism>();
  // The roll and web are placed only when bKeepRoll asks for them.
  if (pWeb != nullptr && bKeepRoll) pWeb->Place(state.bRoll, state.web);
  if (RibbonMechanism* pRibbons = board.FindDevice<RibbonMechanism>()) {
    for (PrintUnit unit : {PrintUnit::L, PrintUnit::R}) {
      const MechanismState::Ribbon& r = state.ribbons[static_cast<uint32_t>(unit)];
      // The tape is placed only when the ribbon now loaded is of the saved type.
      if (pRibbons->Unit(unit).Type() == r.type) pRibbons->PlaceTapeAt(unit, r.headLine);
    }
  }
  return true;
}

void PlaceNewMechanism(Board& board) {
  DcMechanism* pDc = board.FindDevice<DcMechanism>();
  if (pDc == nullptr) return;
  Carousel& carousel = pDc->GetCarousel();
  // Only the carousel moves, to the layout's loading rest position; the axes stay where they are.
  carousel.Place(carousel.Layout().loadRest);
}

}  // namespace sim
