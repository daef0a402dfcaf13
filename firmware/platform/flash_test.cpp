// The flash driver's end of a failed operation: a part that reports its own
// time limit exceeded (DQ5) while still toggling ends the operation at once,
// long before the driver's 10-second guard.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "firmware/hal/kernel.h"
#include "firmware/platform/flash.h"
#include "firmware/platform/time_base.h"
#include "sim/board.h"
#include "sim/memory/nor_flash.h"
#include "tests/support/machine_test.h"

namespace {

using testsupport::Ms;

struct FlashFailCase {
  const char* name;
  bool bErase;
  // The part gives up at its own limit (200 us per word, 3.5 s per erase):
  // the call must be over within this many milliseconds, well before one
  // 10-second guard (or four, for the erase's four attempts).
  uint32_t ulMaxMs;
  uint32_t ulMinMs;
};

struct FlashFailResult {
  int32_t lResult = 0;
  uint32_t ulElapsedMs = 0;
};
FlashFailResult s_result;

class FlashFail : public testsupport::MachineTest, public ::testing::WithParamInterface<FlashFailCase> {};

TEST_P(FlashFail, ThePartsOwnTimeLimitEndsTheOperationAtOnce) {
  const FlashFailCase& c = GetParam();
  static bool s_bErase;
  s_bErase = c.bErase;
  sim::MachineOptions options;
  options.appEntry = [] {
    const uint32_t ulT0 = GetSystemTimeMs();
    if (s_bErase) {
      s_result.lResult = FlashEraseSector(0x60030000u);
    } else {
      static const uint8_t aucData[2] = {0x34, 0x12};
      s_result.lResult = FlashProgram(0x60030000u, IoctlPointerWord(aucData), 2, 1);
    }
    s_result.ulElapsedMs = GetSystemTimeMs() - ulT0;
    syslog(LOG_NOTICE, "[test] done");
    for (;;) CpuRelax();
  };
  sim::Machine& m = Boot(std::move(options));
  sim::NorFlash* pFlash = m.GetBoard().FindDevice<sim::NorFlash>();
  ASSERT_NE(pFlash, nullptr);
  if (c.bErase) {
    const uint16_t usZero = 0x0000;
    pFlash->LoadImage(0x30000, &usZero, 2);
    pFlash->SetEraseFailBits(0x30000, 0x0001);
  } else {
    pFlash->SetProgramFailBits(0x30000, 0x0001);
  }
  ASSERT_EQ(m.RunUntil([&] { return m.Logged("[test] done"); }, Ms(60000)), sim::RunResult::ConditionMet);
  EXPECT_EQ(s_result.lResult, -1);
  EXPECT_LE(s_result.ulElapsedMs, c.ulMaxMs);
  EXPECT_GE(s_result.ulElapsedMs, c.ulMinMs);
}

INSTANTIATE_TEST_SUITE_P(Operations, FlashFail,
                         ::testing::Values(FlashFailCase{"ProgramWord", false, 50, 0},
                                           // Four attempts of 3.5 s each.
                                           FlashFailCase{"EraseSector", true, 4 * 3500 + 500, 4 * 3500}),
                         [](const ::testing::TestParamInfo<FlashFailCase>& p) { return std::string(p.param.name); });

// A part that never ends an operation: the driver gives up when more than
// 10000 ms have passed since the command batch, at the first poll after.
// The top word of the flash is inside its range, and an odd address erases
// the sector that holds it; the byte after the flash, or the one before it,
// is refused before any command reaches the part.
class FlashEdges : public testsupport::AppBodyTest {};

TEST_F(FlashEdges, TheGuardEndsAfter10000MsAndTheLastWordIsInTheFlash) {
  RunInApp(
      [] {
        sim::NorFlash& flash = *sim::Board::Current().FindDevice<sim::NorFlash>();
        flash.SetStuckBusy(true);
        const uint32_t ulT0 = GetSystemTimeMs();
        EXPECT_EQ(FlashProgramWordOnce(0x60000000u, 0x30000u, 0x1234), -1);
        const uint32_t ulElapsed = GetSystemTimeMs() - ulT0;
        EXPECT_GE(ulElapsed, 10001u);
        EXPECT_LE(ulElapsed, 10003u);
        flash.SetStuckBusy(false);

        static const uint8_t aucZero[2] = {0, 0};
        ASSERT_EQ(FlashProgram(0x607FFFFCu, IoctlPointerWord(aucZero), 2, 1), 0);
        EXPECT_EQ(FlashEraseSector(0x607FFFFFu), 0) << "the last address of the flash";
        EXPECT_EQ(FlashReadWord(0x607FFFFCu), 0xFFFF) << "its sector erased";
        static const uint8_t aucWord[2] = {0x34, 0x12};
        EXPECT_EQ(FlashProgram(0x607FFFFEu, IoctlPointerWord(aucWord), 2, 1), 0) << "the last word";
        EXPECT_EQ(FlashReadWord(0x607FFFFEu), 0x1234);

        const uint64_t ullOperations = flash.OperationCount();
        for (const PhysAddr ulOutside : {0x60800000u, 0x5FFFFFFFu}) {
          EXPECT_EQ(FlashEraseSector(ulOutside), -1) << std::hex << ulOutside;
        }
        EXPECT_EQ(flash.OperationCount(), ullOperations) << "no erase started";
        EXPECT_EQ(FlashReadWord(0x607FFFFEu), 0x1234) << "the top sector kept";
      },
      Ms(30000));
  EXPECT_FALSE(m_machine->Logged("Ioctl: WriteBatch refused\n")) << "no command sent for an address outside the flash";
}

}  // namespace
