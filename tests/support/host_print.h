// A new sample printer reached through the in-process host port, with 8x10
// ribbons in both units and the media information sent, ready for a job
// that the test sends as the host would.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "firmware/hostif/usb_command_test_support.h"
#include "firmware/printengine/job_queue_test_support.h"
#include "firmware/printengine/media_config.h"
#include "sim/usb/usb_host_port.h"
#include "tests/support/machine_test.h"
#include "tests/support/print_jobs.h"

namespace testsupport {

// Runs until the host reads a ready printer: past the start-up and past the
// ribbon initialisation and paper reload that follow every power-on (the
// main loop runs them, so a step run there waits for them too).
inline bool WaitForReadyStatus(sim::Machine& m, sim::Nanos limit = kSettleToReady) {
  return m.RunUntil(
             [] {
               return GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_READY &&
                      g_ReplyStatus.ucPrinterState == protocol::PRINTER_STATE_READY;
             },
             limit) == sim::RunResult::ConditionMet;
}

// A new printer with the machine's default options, run until the host
// has configured it and reads it ready; a step that fails says so in
// *pError, and the boot then serves no other test.
inline const SharedMachineBoot kHostReadyPrinterBoot{
    "host-ready-printer", [](std::string* pError) {
      std::unique_ptr<sim::Machine> pMachine = NewSamplePrinter({}, {}, pError);
      if (!pMachine->UsbHost().WaitForConfigured(Ms(10000))) {
        *pError += "the host port was not configured: " + pMachine->UsbHost().Hub().FailureReason();
      } else if (!WaitForReadyStatus(*pMachine)) {
        *pError += "the host never read a ready printer";
      }
      return pMachine;
    }};

class HostPrintTest : public MachineTest {
 protected:
  sim::UsbHostPort& Host() { return m_machine->UsbHost(); }
  void InApp(std::function<void()> step, sim::Nanos limit = Ms(2000)) {
    ASSERT_TRUE(m_machine->RunStep(std::move(step), limit));
  }
  // Boots, waits for the host's configuration and a settled status, and
  // loads the media; the main loop holds printing, so a job the test sends
  // waits for the test to print it. Call through ASSERT_NO_FATAL_FAILURE.
  void BootWithHostAndMedia() {
    BootShared(kHostReadyPrinterBoot);
    ASSERT_TRUE(Host().WaitForConfigured(Ms(10000))) << Host().Hub().FailureReason();
    ASSERT_TRUE(WaitForReadyStatus(*m_machine));
    InApp([] {
      hostjobs::HoldPrinting();
      jobtest::LoadMedia(RIBBON_SIZE_8X10, RIBBON_SIZE_8X10);
      g_MediaConfig.SendMediaInfo();
    });
  }
};

}  // namespace testsupport
