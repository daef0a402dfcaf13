// The self-diagnosis started through the host library against a printer-sim
// process whose operator answers every prompt of the run: the library's
// result read is refused while the printer reports the run's state, and
// once the printer is ready again it returns the first 47 bytes of a
// passing run's record.
//
// The printer runs in virtual time, as fast as this machine allows (a
// whole run paced would take minutes). The run's state lasts some 200 s of
// the printer's time, several seconds of wall time at any speed this
// machine reaches; the library's request follows the status read that saw
// the state at once.
//
// The test runs on the replaceable clock, held still while the printer
// answers, so no library time-out can run out while the printer is merely
// slow.
#include <gtest/gtest.h>
#include <signal.h>
#include <win32_ext.h>
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "bom7300upgrade.h"
#include "host_result_codes.h"
#include "tests/e2e/held_library_session.h"
#include "tests/e2e/printer_sim_bus.h"

namespace {

constexpr const char* kRunOkLine = "[lcd] |AutoDiag OK!    |";
// A passing run: byte 0 the verdict, 5-23 the device tests (11, the paper
// guide, is not tested on "Engine Version" 5), 24-41 each paper sensor's
// high, low and mean.
constexpr uint32_t kVerdict = 0;
constexpr uint32_t kFirstDeviceTest = 5;
constexpr uint32_t kLastDeviceTest = 23;
constexpr uint32_t kPaperGuideTest = 11;
constexpr uint32_t kFirstSensorLevels = 24;
constexpr uint32_t kLastSensorLevels = 41;
constexpr uint32_t kLevelGap = 29;

class LibraryDiagnosis : public e2e::PrinterSimBusTest {
 protected:
  void SetUp() override {
    e2e::PrinterSimBusTest::SetUp();
    ASSERT_TRUE(W32X_UseVirtualClock(nullptr));
  }
  void TearDown() override {
    kt_close();
    EXPECT_TRUE(W32X_UseRealClock());
  }
};

// `line` in the printer's log after `earlier`'s first place after the last
// boot.
bool LoggedAfter(const e2e::ChildProcess& printer, const std::string& earlier, const std::string& line) {
  const std::string log = printer.Log();
  const size_t boot = log.rfind("[board] boot ");
  if (boot == std::string::npos) return false;
  const size_t at = log.find(earlier, boot);
  return at != std::string::npos && log.find(line, at + earlier.size()) != std::string::npos;
}

TEST_F(LibraryDiagnosis, RefusedDuringTheRunThenTheRecordOfAPassingRun) {
  auto printer = StartPrinter("p", "DIAG0001", {"--virtual", "--operator"});
  ASSERT_TRUE(WaitForPorts({PortOf("p")})) << printer->Log();
  ASSERT_TRUE(e2e::WaitForLineSinceLastBoot(*printer)) << printer->Log();
  std::unique_ptr<e2e::ClockHold> hold;
  ASSERT_NO_FATAL_FAILURE(e2e::OpenHeldLibrarySession("DIAG0001", &hold));
  uint16_t err = 0xFFFF;

  // The device and action bytes go as 0 whatever the caller gives.
  ASSERT_EQ(kt_setDiagnostic(1, 7, 9, &err), 1) << err;
  ASSERT_EQ(err, RESULT_OK);
  ASSERT_TRUE(e2e::PollUntil(
      [&err] {
        kt_status(&err);
        return err == RESULT_PAPER_LOADING;
      },
      e2e::kNoticeLimitMs))
      << err << "\n"
      << printer->Log();
  uint8_t record[100];
  std::fill(std::begin(record), std::end(record), 0xA5);
  uint32_t length = sizeof record;
  EXPECT_EQ(kt_getDiagnostic(record, &length, &err), 0);
  EXPECT_EQ(err, RESULT_DIAGNOSIS_FAILED);
  EXPECT_EQ(length, uint32_t{KT_DIAGNOSIS_COPY_MAX});
  for (uint32_t i = 0; i < KT_DIAGNOSIS_COPY_MAX; ++i) ASSERT_EQ(record[i], 0) << "a refused read gives zeros: " << i;

  ASSERT_TRUE(e2e::PollUntil([&] { return LoggedAfter(*printer, kRunOkLine, e2e::kReadyLcdLine); },
                             e2e::kBootLimitMs))
      << printer->Log();
  ASSERT_TRUE(e2e::PollUntil([] { return kt_status(nullptr) == 1; }, e2e::kNoticeLimitMs)) << printer->Log();
  length = sizeof record;
  ASSERT_EQ(kt_getDiagnostic(record, &length, &err), 1) << err;
  EXPECT_EQ(err, RESULT_OK);
  ASSERT_EQ(length, uint32_t{KT_DIAGNOSIS_COPY_MAX});
  EXPECT_EQ(record[kVerdict], 1);
  for (uint32_t i = kFirstDeviceTest; i <= kLastDeviceTest; ++i) {
    EXPECT_EQ(record[i], i == kPaperGuideTest ? 0 : 1) << i;
  }
  for (uint32_t i = kFirstSensorLevels; i <= kLastSensorLevels; i += 3) {
    const uint8_t high = record[i], low = record[i + 1], mean = record[i + 2];
    EXPECT_GE(high, low + kLevelGap) << i;
    EXPECT_EQ(mean, (high + low) / 2) << i;
  }
  EXPECT_EQ(record[KT_DIAGNOSIS_COPY_MAX], 0xA5) << "nothing past the copied bytes";
  hold.reset();
  EXPECT_EQ(printer->Stop(SIGTERM), 0) << printer->Log();
}

}  // namespace
