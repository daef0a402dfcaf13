// A host that polls a printing job without pause: from the set-up to the
// ejected sheet, every 250 ms of printer time, it asks for the job status
// of the head job and the printer-ID status of its job, as bom7300-print
// and the main job's print do. Every request is answered in its time: never
// "the application did not answer in time", which the host library reads as
// a USB error; the printer-ID status always answers result 0 (after the
// job's retirement with the job's last values), the job status result 0
// while the job heads the queue and result 1 only once the queue is empty.
// Once the job is done and the printer ready, its printer-ID status tells
// the job no longer printing, every copy printed.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "firmware/control/host_status_table.h"
#include "protocol/codes.h"
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "sim/mechanism/cut_sheets.h"
#include "tests/support/host_job.h"
#include "tests/support/host_print.h"
#include "tests/support/print_jobs.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;

constexpr uint32_t kWidth = 2464;
constexpr uint32_t kLines = 3024;  // the 8x10 media's full size
constexpr sim::Nanos kPollEvery = Ms(250);
constexpr sim::Nanos kPrintLimit = Ms(600000);

class PrintStatusPolls : public testsupport::HostPrintTest {};

TEST_F(PrintStatusPolls, EveryPollOfAWholePrintIsAnsweredInItsTime) {
  BootNewPrinter();
  ASSERT_TRUE(Host().WaitForConfigured(Ms(10000))) << Host().Hub().FailureReason();
  ASSERT_TRUE(hostjobs::RunUntilPrinterState(*m_machine, protocol::PRINTER_STATE_READY, Ms(300000)));
  // One-sided, on the unit the printer gives it, as bom7300-print sends it.
  const uint8_t ucId =
      hostjobs::SendPictureJob(*m_machine, hostjobs::JobSetup(17), {testsupport::ColourBars(kWidth, kLines)});
  ASSERT_NE(ucId, 0);
  const sim::CutSheets& sheets = *m_machine->GetBoard().FindDevice<sim::CutSheets>();
  // The answers seen, by request and error code, with the printer state
  // of the first of each.
  std::map<std::string, uint32_t> seen;
  std::map<std::string, uint32_t> firstState;
  const auto note = [&](const std::string& key) {
    if (seen[key]++ == 0) firstState[key] = GetStatusItem(SI_PRINTER_STATE);
  };
  bool bQueueEmptied = false;
  const sim::Nanos end = m_machine->Now() + kPrintLimit;
  while (m_machine->Now() < end) {
    // The printing states, 0x80 added on unit R.
    const uint32_t ulState = GetStatusItem(SI_PRINTER_STATE) & 0x7Fu;
    const bool bPrinting = ulState >= protocol::PRINTER_STATE_PRINTING && ulState <= protocol::PRINTER_STATE_PRINT_6E;
    if (sheets.Ejected().size() >= 2 && !bPrinting) break;
    const hostiftest::Reply job = hostiftest::Command(Host(), protocol::CMD_GET_JOB_STATUS, {0});
    const int jobCode = hostiftest::ErrorCodeOf(job);
    note("job status " + std::to_string(jobCode));
    if (jobCode == protocol::REPLY_ERR_BAD_PARAMETER) bQueueEmptied = true;
    if (jobCode == 0) {
      EXPECT_FALSE(bQueueEmptied) << "a job heads the queue again";
    }
    const hostiftest::Reply id = hostjobs::Send(Host(), protocol::GetPrinterIdStatusRequest{ucId});
    note("printer-ID status " + std::to_string(hostiftest::ErrorCodeOf(id)));
    m_machine->RunFor(kPollEvery);
  }
  ASSERT_GE(sheets.Ejected().size(), 2u) << "the sheet is out";
  // The job done and the printer idle: its printer-ID status tells a job
  // no longer printing with its one copy printed. Job id, then copies left,
  // copies printed, copies and the print phase, u16 each, low byte first.
  ASSERT_TRUE(hostjobs::RunUntilPrinterState(*m_machine, protocol::PRINTER_STATE_READY, Ms(60000)));
  const hostiftest::Reply done = hostjobs::Send(Host(), protocol::GetPrinterIdStatusRequest{ucId});
  ASSERT_EQ(hostiftest::ErrorCodeOf(done), 0);
  EXPECT_EQ(done.data, (std::vector<uint8_t>{ucId, 0, 0, 1, 0, 1, 0, 0, 0}));
  std::string answers;
  for (const auto& [key, count] : seen) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: %u (first in state 0x%02X)\n", key.c_str(), count, firstState[key]);
    answers += text;
  }
  EXPECT_EQ(seen.count("job status " + std::to_string(protocol::REPLY_ERR_TIMEOUT)), 0u) << answers;
  EXPECT_EQ(seen.count("printer-ID status " + std::to_string(protocol::REPLY_ERR_TIMEOUT)), 0u) << answers;
  EXPECT_GT(seen["job status 0"], 0u) << answers;
  EXPECT_GT(seen["printer-ID status 0"], 0u) << answers;
  for (const auto& [key, count] : seen) {
    EXPECT_TRUE(key == "job status 0" || key == "job status 1" || key == "printer-ID status 0") << answers;
  }
}

}  // namespace
