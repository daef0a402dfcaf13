// Block reads of the NOR flash through the board: each halfword costs one
// flash access of time (120 ns) however the copy is cut, a part that is
// busy answers with its status word, and the bus trace sees every access.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware/hal/hw.h"
#include "firmware/platform/address_windows.h"
#include "firmware/platform/board_test_rig.h"

namespace {

using boardrig::BoardTest;

constexpr uint32_t kSector = 0x30000;  // a 64 KB sector of the flash
constexpr uint32_t kBytes = 64;

struct BlockReadCase {
  const char* name;
  bool bBusy;    // a sector erase runs in the sector while the block is read
  bool bTraced;  // the bus trace is on
};

struct BlockReadResult {
  uint8_t aucBytes[kBytes] = {};
  sim::Nanos elapsed = 0;
};
BlockReadResult s_read;
bool s_bBusy;

class FlashBlockRead : public BoardTest, public ::testing::WithParamInterface<BlockReadCase> {};

TEST_P(FlashBlockRead, EachHalfwordIsOneAccessOfThePartAsItIs) {
  const BlockReadCase& c = GetParam();
  s_bBusy = c.bBusy;
  BootWith([] {
    if (s_bBusy) {
      const PhysAddr ulSector = FLASH_BASE + kSector;
      HwWrite16(FLASH_BASE + 0x0AAA, 0xAA);
      HwWrite16(FLASH_BASE + 0x0554, 0x55);
      HwWrite16(FLASH_BASE + 0x0AAA, 0x80);
      HwWrite16(FLASH_BASE + 0x0AAA, 0xAA);
      HwWrite16(FLASH_BASE + 0x0554, 0x55);
      HwWrite16(ulSector, 0x30);
    }
    // No interrupt between the clock readings: only the copy's own time.
    DisableIrq();
    const sim::Nanos start = sim::Board::Current().Clock().Now();
    HwReadBlock(FLASH_BASE + kSector, s_read.aucBytes, kBytes);
    s_read.elapsed = sim::Board::Current().Clock().Now() - start;
    EnableIrq();
  });
  std::vector<uint8_t> pattern(kBytes);
  for (uint32_t i = 0; i < kBytes; ++i) pattern[i] = static_cast<uint8_t>(0x5A ^ (i * 7));
  Flash().LoadImage(kSector, pattern.data(), kBytes);
  if (c.bTraced) Trace().Start();
  Run();

  EXPECT_EQ(s_read.elapsed, 32 * 120) << "32 halfwords at 120 ns each";
  if (c.bBusy) {
    // Status words: DQ6 toggles from one read to the next, DQ3 (erase
    // running) is set in every one.
    for (uint32_t i = 0; i + 2 < kBytes; i += 2) {
      EXPECT_NE(s_read.aucBytes[i] & 0x40, s_read.aucBytes[i + 2] & 0x40) << "halfword " << i / 2;
      EXPECT_EQ(s_read.aucBytes[i] & 0x08, 0x08) << "halfword " << i / 2;
    }
  } else {
    EXPECT_EQ(std::vector<uint8_t>(s_read.aucBytes, s_read.aucBytes + kBytes), pattern);
  }
  if (c.bTraced) {
    const auto reads = Traced(FLASH_BASE + kSector, FLASH_BASE + kSector + kBytes - 1, sim::BusTrace::Kind::Reads);
    ASSERT_EQ(reads.size(), 32u);
    for (uint32_t i = 0; i < 32; ++i) {
      EXPECT_EQ(reads[i].addr, FLASH_BASE + kSector + 2 * i);
      EXPECT_EQ(reads[i].value, static_cast<uint32_t>(s_read.aucBytes[2 * i] | s_read.aucBytes[2 * i + 1] << 8));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashBlockRead,
                         ::testing::Values(BlockReadCase{"Idle", false, false}, BlockReadCase{"Busy", true, false},
                                           BlockReadCase{"IdleTraced", false, true},
                                           BlockReadCase{"BusyTraced", true, true}),
                         [](const ::testing::TestParamInfo<BlockReadCase>& p) { return std::string(p.param.name); });

}  // namespace
