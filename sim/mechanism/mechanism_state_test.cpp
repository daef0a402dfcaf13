/*
 * Checks the state file three ways. A sample with every field away from its default is encoded,
 * read at fixed byte offsets to prove the little-endian layout, and decoded back field by field.
 * Each of a table of damaged images must be refused with a message naming its reason, and must
 * leave the output untouched. ApplyRibbonState is run over the cases where a unit keeps or
 * replaces its stored ribbon. Damage that has to reach a check past the checksum is resealed
 * first, so the refusal comes from the value and not from the checksum.
 */
#include "sim/mechanism/mechanism_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace sim {
namespace {

// Each field differs from its default, so a dropped or swapped field shows after the round trip.
// Axis i holds 1000 i - 7 (axis 0 is -7, axis 1 is 993), the carousel is negative to carry the
// int32 sign, and only ribbon R has bNone set.
MechanismState Sample() {
  MechanismState s;
  s.variant = EngineVariant::EM2;
  for (uint32_t i = 0; i < s.axes.size(); ++i) s.axes[i] = static_cast<int32_t>(1000 * i) - 7;
  s.carousel = -123456;
  s.bRoll = true;
  // In Placement order: front, tail, detached, path R, slack, paper on the roll, paper in the
  // path, edge angle. A detached web in the path sets flag bits 0 and 2 but not bit 1.
  s.web = {67133.5, 65000.25, false, WebPath::R, 12.5, 123456.75, true, 271.5};
  s.ribbons[0] = {RibbonType::Mark8x10, 1.5, 2.25, 3.0, -410.125};
  s.ribbons[1] = {RibbonType::Color8x12K2, 99999.0, 0.0, 0.0, 1e6, true};
  return s;
}

// Byte offsets of the layout.
constexpr size_t kVersionAt = 4;
constexpr size_t kVariantAt = 8;
constexpr size_t kAxesAt = 12;
// 12 header bytes, 4 for each of the 10 axes that the 176-byte total implies, then 4 for the
// carousel: 56. The reals follow the flags, path and two zero bytes at 60, and the ribbons follow
// the five reals at 100.
constexpr size_t kWebFlagsAt = kAxesAt + 4 * 10 + 4;
constexpr size_t kWebRealsAt = kWebFlagsAt + 4;
constexpr size_t kRibbonAt = kWebRealsAt + 40;
// Type, flags, two zero bytes and four binary64 reals per ribbon.
constexpr size_t kRibbonBytes = 36;

// A change written as this board would write it: the checksum made good.
void Reseal(std::vector<uint8_t>* pBytes) {
  // Hashes all but the trailing four bytes and stores the sum low byte first.
  const uint32_t h = MechanismStateChecksum(pBytes->data(), pBytes->size() - 4);
  for (int i = 0; i < 4; ++i) (*pBytes)[pBytes->size() - 4 + i] = static_cast<uint8_t>(h >> (8 * i));
}
void PutReal(std::vector<uint8_t>* pBytes, size_t at, double v) {
  uint64_t bits = 0;
  // memcpy takes the double's bit pattern without aliasing the types; it is then written low byte
  // first, as the layout stores reals.
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) (*pBytes)[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

TEST(MechanismState, RoundTripsInItsStatedLittleEndianLayout) {
  const MechanismState s = Sample();
  const std::vector<uint8_t> bytes = EncodeMechanismState(s);
  // 12 + 40 + 4 + 4 + 40 + 2 x 36 + 4 = 176.
  ASSERT_EQ(bytes.size(), 176u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MECH");
  EXPECT_EQ(bytes[kVersionAt], 2);
  EXPECT_EQ(bytes[kVersionAt + 1], 0);
  EXPECT_EQ(bytes[kVariantAt], 0) << "EM2";
  // Axis 1 = 993 = 0x3E1, low byte first.
  EXPECT_EQ(bytes[kAxesAt + 4], 0xE1);
  EXPECT_EQ(bytes[kAxesAt + 5], 0x03);
  EXPECT_EQ(bytes[kWebFlagsAt], 1 + 4) << "a roll, the web detached in the path";
  EXPECT_EQ(bytes[kWebFlagsAt + 1], 1) << "path R";
  EXPECT_EQ(bytes[kRibbonAt + 1], 0) << "a ribbon in unit L";
  EXPECT_EQ(bytes[kRibbonAt + kRibbonBytes + 1], 1) << "none in unit R";
  MechanismState back;
  std::string error;
  ASSERT_TRUE(DecodeMechanismState(bytes.data(), bytes.size(), &back, &error)) << error;
  EXPECT_EQ(back.variant, s.variant);
  EXPECT_EQ(back.axes, s.axes);
  EXPECT_EQ(back.carousel, s.carousel);
  EXPECT_EQ(back.bRoll, s.bRoll);
  EXPECT_EQ(back.web.front, s.web.front);
  EXPECT_EQ(back.web.tail, s.web.tail);
  EXPECT_EQ(back.web.bAttached, s.web.bAttached);
  EXPECT_EQ(back.web.path, s.web.path);
  EXPECT_EQ(back.web.slackMm, s.web.slackMm);
  EXPECT_EQ(back.web.onRollMm, s.web.onRollMm);
  EXPECT_EQ(back.web.bWeb, s.web.bWeb);
  EXPECT_EQ(back.web.edgeDeg, s.web.edgeDeg);
  for (size_t u = 0; u < 2; ++u) {
    EXPECT_EQ(back.ribbons[u].type, s.ribbons[u].type);
    EXPECT_EQ(back.ribbons[u].supplyMm, s.ribbons[u].supplyMm);
    EXPECT_EQ(back.ribbons[u].takeUpMm, s.ribbons[u].takeUpMm);
    EXPECT_EQ(back.ribbons[u].slackMm, s.ribbons[u].slackMm);
    EXPECT_EQ(back.ribbons[u].headLine, s.ribbons[u].headLine);
    EXPECT_EQ(back.ribbons[u].bNone, s.ribbons[u].bNone);
  }
}

struct DamageCase {
  const char* pszName;
  std::function<void(std::vector<uint8_t>*)> damage;
  const char* pszMessagePart;
};

TEST(MechanismState, ADamagedOrForeignFileIsRefusedWithItsReason) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Cases not resealed (length, magic, a flipped bit) must fail before or at the checksum. Real
  // offsets count 8 bytes a field: +16 is slack, +32 the edge angle; from a ribbon's start, +4 is
  // supply and +12 take-up.
  const DamageCase cases[] = {
      {"empty", [](auto* b) { b->clear(); }, "length"},
      {"short", [](auto* b) { b->pop_back(); }, "length"},
      {"long", [](auto* b) { b->push_back(0); }, "length"},
      {"magic", [](auto* b) { (*b)[0] = 'X'; }, "magic"},
      {"version 1", [](auto* b) { (*b)[kVersionAt] = 1; Reseal(b); }, "version"},
      {"one bit flipped", [](auto* b) { (*b)[kAxesAt + 2] ^= 0x10; }, "checksum"},
      {"variant 2", [](auto* b) { (*b)[kVariantAt] = 2; Reseal(b); }, "engine variant"},
      {"axis count", [](auto* b) { (*b)[kVariantAt + 1] = 9; Reseal(b); }, "layout"},
      {"web flags", [](auto* b) { (*b)[kWebFlagsAt] = 8; Reseal(b); }, "flags"},
      {"path 2", [](auto* b) { (*b)[kWebFlagsAt + 1] = 2; Reseal(b); }, "flags"},
      {"front NaN", [nan](auto* b) { PutReal(b, kWebRealsAt, nan); Reseal(b); }, "paper web"},
      {"front far", [](auto* b) { PutReal(b, kWebRealsAt, 1e300); Reseal(b); }, "paper web"},
      {"slack below 0", [](auto* b) { PutReal(b, kWebRealsAt + 16, -1.0); Reseal(b); }, "paper web"},
      {"front a turn round", [](auto* b) { PutReal(b, kWebRealsAt + 32, 360.0); Reseal(b); }, "paper web"},
      {"front below 0 degrees", [](auto* b) { PutReal(b, kWebRealsAt + 32, -0.5); Reseal(b); }, "paper web"},
      {"ribbon type", [](auto* b) { (*b)[kRibbonAt] = 6; Reseal(b); }, "ribbon type"},
      {"ribbon flags", [](auto* b) { (*b)[kRibbonAt + 1] = 2; Reseal(b); }, "ribbon flags"},
      {"supply infinite", [](auto* b) { PutReal(b, kRibbonAt + 4, INFINITY); Reseal(b); }, "ribbon"},
      {"take-up below 0", [](auto* b) { PutReal(b, kRibbonAt + 12, -0.5); Reseal(b); }, "ribbon"},
  };
  for (const DamageCase& c : cases) {
    std::vector<uint8_t> bytes = EncodeMechanismState(Sample());
    c.damage(&bytes);
    // A sentinel: a refused file must leave the caller's state as it was, not half filled.
    MechanismState untouched;
    untouched.carousel = 77;
    std::string error;
    EXPECT_FALSE(DecodeMechanismState(bytes.data(), bytes.size(), &untouched, &error)) << c.pszName;
    EXPECT_NE(error.find(c.pszMessagePart), std::string::npos) << c.pszName << ": " << error;
    EXPECT_EQ(untouched.carousel, 77) << c.pszName << ": nothing taken from a refused file";
  }
}

TEST(MechanismState, AUnitKeepsItsRibbonWholeUnlessTheOptionsLoadOne) {
  const MechanismState s = Sample();  // L: Mark8x10 in; R: Color8x12K2, none in
  struct Case {
    const char* pszName;
    std::array<bool, 2> loaded;
    std::array<RibbonLoad, 2> loads;
    // Unit L's and R's load after, and whether a ribbon is in.
    RibbonLoad wantL, wantR;
    std::array<bool, 2> wantNoRibbon;
  };
  // The lengths Sample stored, in RibbonLoad's order of type, supply, take-up and slack; the tape
  // coordinate is not compared.
  const RibbonLoad keptL{RibbonType::Mark8x10, 1.5, 2.25, 3.0};
  const RibbonLoad keptR{RibbonType::Color8x12K2, 99999.0, 0.0, 0.0};
  const RibbonLoad new8x10{RibbonType::Color8x10K1};
  // The loads passed in show what ApplyRibbonState replaces. With nothing loaded, both become the
  // kept ribbons and unit R stays empty. A load of the kept type keeps the lengths but puts a
  // ribbon in R. Another type is left as loaded.
  const Case cases[] = {
      {"nothing loaded: both kept whole", {false, false}, {new8x10, new8x10}, keptL, keptR, {false, true}},
      {"the kept type loaded: its lengths kept", {true, true}, {RibbonLoad{RibbonType::Mark8x10}, RibbonLoad{RibbonType::Color8x12K2}},
       keptL, keptR, {false, false}},
      {"another type loaded: a new roll", {true, true}, {new8x10, new8x10}, new8x10, new8x10, {false, false}},
      {"unit L loaded, unit R kept", {true, false}, {new8x10, new8x10}, new8x10, keptR, {false, true}},
  };
  for (const Case& c : cases) {
    std::array<RibbonLoad, 2> loads = c.loads;
    std::array<bool, 2> noRibbon{false, false};
    ApplyRibbonState(s, c.loaded, &loads, &noRibbon);
    for (uint32_t u = 0; u < 2; ++u) {
      const RibbonLoad& want = u == 0 ? c.wantL : c.wantR;
      SCOPED_TRACE(std::string(c.pszName) + (u == 0 ? ", unit L" : ", unit R"));
      EXPECT_EQ(loads[u].type, want.type);
      EXPECT_EQ(loads[u].supplyMm, want.supplyMm);
      EXPECT_EQ(loads[u].takeUpMm, want.takeUpMm);
      EXPECT_EQ(loads[u].slackMm, want.slackMm);
      EXPECT_EQ(noRibbon[u], c.wantNoRibbon[u]);
    }
  }
}

}  // namespace
}  // namespace sim
