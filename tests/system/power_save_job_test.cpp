// Jobs and the printer's idle power save: a job the host sets up and sends
// while the printer saves power (its LCD and sensor LEDs off after its
// idle minutes), or whose image data is still coming when power save
// begins, wakes the printer and prints; a job whose image data stops
// coming before its end leaves the queue, and the log names it, so it does
// not vanish unseen.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/control/host_status_table.h"
#include "firmware/control/power_save.h"
#include "protocol/codes.h"
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "sim/mechanism/cut_sheets.h"
#include "tests/support/host_job.h"
#include "tests/support/host_print.h"
#include "tests/support/test_images.h"

namespace {

using testsupport::Ms;

// A one-sided picture of print size 7 on unit L.
constexpr uint32_t kWidth = 2464;
constexpr uint32_t kLines = 1208;
// The idle minutes the tests set: power save one minute after the timer
// is armed.
constexpr uint32_t kIdleMinutes = 1;
constexpr sim::Nanos kIdleTime = Ms(60000);
// The bulk receive gives up when no data has come for 30000 ms.
constexpr sim::Nanos kDataStall = Ms(30000);
// A print of one sheet, from the job's last byte to both pieces ejected.
constexpr sim::Nanos kPrintLimit = Ms(300000);

uint32_t PowerSaveState() {
  uint32_t ulState = 0;
  g_PowerSave.GetState(&ulState);
  return ulState;
}

class PowerSaveJob : public testsupport::HostPrintTest {
 protected:
  // The host-ready printer, its idle time set to kIdleMinutes and counted
  // from now, as the power-save time menu and a handled event do.
  void BootIdleCounting() {
    BootShared(testsupport::kHostReadyPrinterBoot);
    ASSERT_TRUE(Host().WaitForConfigured(Ms(10000))) << Host().Hub().FailureReason();
    ASSERT_TRUE(testsupport::WaitForReadyStatus(*m_machine));
    InApp([] {
      g_PowerSave.SetMinutes(kIdleMinutes);
      g_PowerSave.ArmTimer();
    });
  }
  uint8_t SetUpAndPrintCommand(const testsupport::TestImage& picture) {
    const auto [code, ucId] = hostjobs::SetUpJob(Host(), hostjobs::OnUnit(hostjobs::JobSetup(17), UNIT_L));
    EXPECT_EQ(code, 0) << "the set-up";
    EXPECT_EQ(hostiftest::ErrorCodeOf(hostjobs::Send(Host(), hostjobs::PictureRequest(picture))), 0)
        << "the print command";
    return ucId;
  }
  void SendBytes(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    const std::vector<uint8_t> part(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(to));
    EXPECT_EQ(Host().BulkOut(part, Ms(60000)).outcome, sim::UsbOutcome::Done);
  }
  protocol::PrinterIdStatusReply IdStatus(uint8_t ucId) {
    const hostiftest::Reply r = hostjobs::Send(Host(), protocol::GetPrinterIdStatusRequest{ucId});
    EXPECT_EQ(hostiftest::ErrorCodeOf(r), 0);
    protocol::PrinterIdStatusReply status{};
    protocol::DecodeReply(r.data.data(), r.data.size(), &status);
    return status;
  }
};

// When power save begins, as the job's host sees it.
enum class Arrival {
  SetUpInPowerSave,     // the job is set up and sent while the printer saves power
  PowerSaveDuringData,  // power save begins between two pieces of the image data
};
struct ArrivalCase {
  const char* name;
  Arrival arrival;
};
constexpr ArrivalCase kArrivals[] = {
    {"set up and sent in power save", Arrival::SetUpInPowerSave},
    {"power save during the image data", Arrival::PowerSaveDuringData},
};

TEST_F(PowerSaveJob, AJobThatComesWhileThePrinterSavesPowerWakesItAndPrints) {
  ASSERT_NO_FATAL_FAILURE(BootIdleCounting());
  const testsupport::TestImage picture = testsupport::ColourBars(kWidth, kLines);
  const sim::CutSheets& sheets = *m_machine->GetBoard().FindDevice<sim::CutSheets>();
  for (const ArrivalCase& c : kArrivals) {
    SCOPED_TRACE(c.name);
    // Each print ends in ready state A, whose entry counts the idle time anew.
    uint8_t ucId = 0;
    const size_t half = picture.bytes.size() / 2;
    if (c.arrival == Arrival::SetUpInPowerSave) {
      ASSERT_EQ(m_machine->RunUntil([] { return PowerSaveState() == POWER_SAVE_ON; }, kIdleTime + Ms(10000)),
                sim::RunResult::ConditionMet);
      ucId = SetUpAndPrintCommand(picture);
      SendBytes(picture.bytes, 0, picture.bytes.size());
    } else {
      // The first half 10 s before the idle time ends, the rest 10 s after.
      m_machine->RunFor(kIdleTime - Ms(10000));
      ASSERT_EQ(PowerSaveState(), POWER_SAVE_NORMAL);
      ucId = SetUpAndPrintCommand(picture);
      SendBytes(picture.bytes, 0, half);
      m_machine->RunFor(Ms(20000));
      ASSERT_EQ(PowerSaveState(), POWER_SAVE_ON) << "power save begins while the data is on its way";
      SendBytes(picture.bytes, half, picture.bytes.size());
    }
    ASSERT_NE(ucId, 0);
    const size_t before = sheets.Ejected().size();
    const sim::RunResult run = m_machine->RunUntil(
        [&] {
          const uint32_t ulState = GetStatusItem(SI_PRINTER_STATE);
          const bool bPrinting =
              ulState >= protocol::PRINTER_STATE_PRINTING && ulState <= protocol::PRINTER_STATE_PRINT_6E;
          return sheets.Ejected().size() >= before + 2 && !bPrinting;
        },
        kPrintLimit);
    EXPECT_EQ(run, sim::RunResult::ConditionMet) << sim::ToString(run);
    const protocol::PrinterIdStatusReply status = IdStatus(ucId);
    EXPECT_EQ(status.jobId, ucId);
    EXPECT_EQ(status.copies, 1) << "the job is still known to the printer";
    EXPECT_EQ(status.copiesPrinted, 1);
    EXPECT_EQ(sheets.Ejected().size(), before + 2) << "the lead strip and the sheet";
    EXPECT_EQ(PowerSaveState(), POWER_SAVE_NORMAL);
  }
}

// A host that stops in the middle of an image (a process starved of the
// CPU, a cable pulled): 30 s after the last piece the printer gives up the
// receive and cancels the job; the log names the job, and a new job is
// set up at once.
TEST_F(PowerSaveJob, AJobWhoseImageDataStopsIsCancelledAndTheLogSaysSo) {
  ASSERT_NO_FATAL_FAILURE(BootIdleCounting());
  const testsupport::TestImage picture = testsupport::ColourBars(kWidth, kLines);
  const uint8_t ucId = SetUpAndPrintCommand(picture);
  ASSERT_NE(ucId, 0);
  SendBytes(picture.bytes, 0, picture.bytes.size() / 2);
  const std::string line = "[usb_comm] job " + std::to_string(ucId) + ": image data incomplete, cancelled";
  EXPECT_EQ(m_machine->RunUntil([&] { return m_machine->Logged(line); }, kDataStall + Ms(5000)),
            sim::RunResult::ConditionMet)
      << "the cancelled job named in the log";
  const protocol::PrinterIdStatusReply status = IdStatus(ucId);
  EXPECT_EQ(status.copies, 0) << "the job has left the queue";
  EXPECT_FALSE(m_machine->Logged("[usb_comm] job " + std::to_string(ucId) + ": no image for 60000 ms, cancelled"));
  const auto [code, ucNext] = hostjobs::SetUpJob(Host(), hostjobs::OnUnit(hostjobs::JobSetup(17), UNIT_L));
  EXPECT_EQ(code, 0) << "the printer takes a new job";
  EXPECT_NE(ucNext, 0);
}

}  // namespace
