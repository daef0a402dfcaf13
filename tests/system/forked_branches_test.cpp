// Forked copies of one booted printer (testsupport::ForkedBoots::RunBranches,
// sim::Machine::ContinueAsForkedCopy): what a copy programs into its flash,
// which the board keeps mapped from the state directory, reaches the copy's
// own directory alone; the printer it was forked from and the other copies
// keep their flash as it was.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/platform/flash.h"
#include "sim/memory/nor_flash.h"
#include "tests/support/forked_boots.h"

namespace {

using testsupport::Ms;

constexpr size_t kCopies = 3;
constexpr sim::Nanos kToMainLoop =
    testsupport::kStartUp + testsupport::kFirstBootFormat + testsupport::kEepromBackup + Ms(8000);

// Each copy's word: the last words of the flash, erased in the sample
// printer's image.
uint32_t OffsetOf(size_t copy) { return sim::NorFlash::kBytes - 2u * static_cast<uint32_t>(copy + 1); }

uint16_t WordAt(const std::vector<uint8_t>& flash, uint32_t offset) {
  return static_cast<uint16_t>(flash.at(offset) | flash.at(offset + 1) << 8);
}

TEST(ForkedBranches, EachCopyProgramsItsOwnFlashOnly) {
  testsupport::ForkedBoots sample;
  sample.ProvisionSamplePrinter();
  std::vector<testsupport::ForkedBoots> copies(kCopies);
  const std::vector<int> codes = sample.RunBranches(
      copies,
      // The trunk: a new printer's start-up to its main loop.
      [](sim::Machine& m) { return m.RunStep([] {}, kToMainLoop) ? 0 : 1; },
      [](size_t i, sim::Machine& m) {
        int32_t lResult = -1;
        const bool bRan = m.RunStep([&] { lResult = FlashProgramWordOnce(sim::NorFlash::kBase, OffsetOf(i), 0); }, Ms(2000));
        return bRan && lResult == 0 ? 0 : 2;
      });
  ASSERT_EQ(codes, std::vector<int>(kCopies, 0));

  const std::vector<uint8_t> original = sample.ReadBytes("flash.bin");
  ASSERT_EQ(original.size(), sim::NorFlash::kBytes);
  for (size_t i = 0; i < kCopies; ++i) EXPECT_EQ(WordAt(original, OffsetOf(i)), 0xFFFFu) << "the sample printer's word " << i;
  for (size_t i = 0; i < kCopies; ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t> flash = copies[i].ReadBytes("flash.bin");
    ASSERT_EQ(flash.size(), sim::NorFlash::kBytes);
    for (size_t j = 0; j < kCopies; ++j) EXPECT_EQ(WordAt(flash, OffsetOf(j)), i == j ? 0u : 0xFFFFu) << "word " << j;
  }
}

}  // namespace
