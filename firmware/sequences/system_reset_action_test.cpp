// The host's printer reset as an action of the printer states: its answer
// leaves for the USB task before the mechanism is switched off, and the
// action ends the main loop.
#include <gtest/gtest.h>

#include "firmware/control/event_set.h"
#include "firmware/control/event_states.h"
#include "firmware/devices/main_loop_stop.h"
#include "firmware/hostif/shmem_usb.h"
#include "firmware/hostif/usb_command_test_support.h"
#include "firmware/platform/time_base.h"
#include "firmware/sequences/event_actions.h"

namespace {

using testsupport::Ms;

class SystemReset : public hostiftest::UsbCommandTest {
 protected:
  void SetUp() override {
    UsbCommandTest::SetUp();
    BootQuiet();
  }
};

TEST_F(SystemReset, TheAnswerIsPolledOutBeforeTheMechanismStopsAndTheMainLoopEnds) {
  static int32_t s_lResult;
  static uint32_t s_ulStartMs;
  static uint32_t s_ulEndMs;
  static hostiftest::Message s_Answer;
  s_lResult = -1;
  s_Answer = {};
  InApp(
      [] {
        g_ulMainLoopStop = 0;
        g_pCurEventMng = &g_EventMngReadyA;
        g_pCurEventMng->SetEvent(EV_SYSTEM_RESET);
        s_ulStartMs = g_MsTimer.NowMs();
        s_lResult = SystemResetAction();
        s_ulEndMs = g_MsTimer.NowMs();
        s_Answer = hostiftest::TakeMessage();
      },
      Ms(3000));
  EXPECT_EQ(s_lResult, 0);
  // The poll inside the action has already handed the answer to the USB
  // task's box, before the switch-off and the second's wait.
  ASSERT_TRUE(s_Answer.bPresent);
  EXPECT_EQ(s_Answer.usCode, APPMSG_RESET);
  EXPECT_GE(s_ulEndMs - s_ulStartMs, 1000u);
  EXPECT_NE(g_ulMainLoopStop, 0u);
  EXPECT_FALSE(IsEventPending(EV_SYSTEM_RESET));
  g_ulMainLoopStop = 0;
}

}  // namespace
