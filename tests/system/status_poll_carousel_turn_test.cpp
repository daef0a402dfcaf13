// Why a job-status poll fails now and then in a good print: a one-sided job
// on unit R changes the paper path, and the change turns the paper-roll
// carousel from one side to the other. The rotation lock's release and the
// turn serve no host command, and together they take longer than the 3 s
// the printer waits for its application's answer to CMD_GET_JOB_STATUS: a
// job status asked for as the turn starts is answered "the application did
// not answer in time" (errorCode 3, the host's USB error 2600), in printer
// state 0x6F. The printer-ID status, whose wait is 10 s, sent at the same
// moment is answered; so is every job status once the turn has ended, and
// the job prints. bom7300-print therefore polls again quietly.
#include <gtest/gtest.h>

#include <cstdint>

#include "firmware/control/host_status_table.h"
#include "protocol/codes.h"
#include "protocol/requests.h"
#include "sim/mechanism/carousel.h"
#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/dc_mechanism.h"
#include "tests/support/host_job.h"
#include "tests/support/host_print.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;

constexpr uint32_t kWidth = 2464;
constexpr uint32_t kLines = 3024;  // the 8x10 media's full size
constexpr uint8_t kOneSidedColourJob = 17;

class StatusPollCarouselTurn : public testsupport::HostPrintTest {
 protected:
  const sim::Carousel& Carousel() { return m_machine->GetBoard().FindDevice<sim::DcMechanism>()->GetCarousel(); }
  // Runs until the carousel turns; false when it does not within the limit.
  bool RunUntilTheCarouselTurns(sim::Nanos limit) {
    return m_machine->RunUntil([this] { return Carousel().Moving(); }, limit) == sim::RunResult::ConditionMet;
  }
};

TEST_F(StatusPollCarouselTurn, AJobStatusAskedForAsTheCarouselTurnsRunsOutOfItsWait) {
  BootNewPrinter();
  ASSERT_TRUE(Host().WaitForConfigured(Ms(10000))) << Host().Hub().FailureReason();
  ASSERT_TRUE(hostjobs::RunUntilPrinterState(*m_machine, protocol::PRINTER_STATE_READY, Ms(300000)));
  const uint8_t ucId = hostjobs::SendPictureJob(*m_machine, hostjobs::JobSetup(kOneSidedColourJob),
                                                {testsupport::ColourBars(kWidth, kLines)});
  ASSERT_NE(ucId, 0);
  ASSERT_TRUE(RunUntilTheCarouselTurns(Ms(120000))) << "the path change turns the carousel";
  EXPECT_EQ(GetStatusItem(SI_PRINTER_STATE), protocol::PRINTER_STATE_CHANGING_PATH);

  // The job status's 3 s wait runs out while the carousel still turns.
  const sim::Nanos turning = m_machine->Now();
  const hostiftest::Reply job = hostiftest::Command(Host(), protocol::CMD_GET_JOB_STATUS, {0});
  EXPECT_EQ(hostiftest::ErrorCodeOf(job), protocol::REPLY_ERR_TIMEOUT);
  EXPECT_EQ(job.header.printerState, protocol::PRINTER_STATE_CHANGING_PATH);
  EXPECT_GE(m_machine->Now() - turning, Ms(3000));
  EXPECT_TRUE(Carousel().Moving()) << "the wait ran out while the carousel still turned";

  // The printer-ID status, sent then, waits 10 s: it is answered once the
  // turn has ended.
  const hostiftest::Reply id = hostjobs::Send(Host(), protocol::GetPrinterIdStatusRequest{ucId});
  EXPECT_EQ(hostiftest::ErrorCodeOf(id), 0);
  EXPECT_FALSE(Carousel().Moving());
  EXPECT_GT(m_machine->Now() - turning, Ms(5000)) << "a turn from one side to the other";

  // The same job status again: answered, and the job prints.
  EXPECT_EQ(hostiftest::ErrorCodeOf(hostiftest::Command(Host(), protocol::CMD_GET_JOB_STATUS, {0})), 0);
  const sim::CutSheets& sheets = *m_machine->GetBoard().FindDevice<sim::CutSheets>();
  ASSERT_EQ(m_machine->RunUntil([&] { return sheets.Ejected().size() >= 2; }, Ms(600000)),
            sim::RunResult::ConditionMet);
}

}  // namespace
