// The roll-encoder check on the steppers of a booted printer, the roll
// encoder's counter scripted on the FPGA: when the roll counts as standing.
#include "firmware/mechanism/roll_encoder_checks.h"

#include "firmware/devices/machine_actuators.h"
#include "firmware/devices/panel_ports.h"
#include "firmware/devices/ramps.h"
#include "firmware/devices/stepper_test_rig.h"
#include "sim/mechanism/paper_web_mechanism.h"

namespace steppertest {
namespace {

constexpr uint32_t kRollEncChannel = 5;

class RollEncoderCheck : public StepperTest {
 protected:
  void SetUp() override {
    StepperTest::SetUp();
    InApp([] { g_Ramp20.SetupByRate(1000, 4000, 20); });
    // Only the scripted counts: the roll's own encoder stands.
    m_machine->GetBoard().FindDevice<sim::PaperWebMechanism>()->SetFault(sim::WebFault::RollEncJammed, true);
  }
  // One count every 5 ms from `first` on until `until`, the time of the
  // last one kept.
  void CountEvery5Ms(sim::Nanos first, sim::Nanos until) {
    m_machine->GetBoard().Clock().ScheduleIn(first - m_machine->Now(), [this, until] {
      Fpga().CountPulses(kRollEncChannel, 1);
      m_lastCount = m_machine->Now();
      if (m_machine->Now() + Ms(5) <= until) CountEvery5Ms(m_machine->Now() + Ms(5), until);
    });
  }
  // Looks every 20 us for the sub stepper's deceleration, which the check
  // asks for once it has decided.
  void WatchForTheDecision() {
    m_machine->GetBoard().Clock().ScheduleIn(Ms(1) / 50, [this] {
      const int32_t lState = StateOf(g_StpmtrSub);
      if (m_subStarted == 0 && (lState == STPMTR_ACCELERATING || lState == STPMTR_TOP_SPEED)) {
        m_subStarted = m_machine->Now();
      }
      if (m_decided == 0 && lState == STPMTR_DECELERATING) m_decided = m_machine->Now();
      if (m_decided == 0) WatchForTheDecision();
    });
  }
  sim::Nanos m_lastCount = 0;
  sim::Nanos m_decided = 0;
  sim::Nanos m_subStarted = 0;  // the check's first step starts the sub stepper
};

// The roll stands once its count has not changed for more than 100 ms,
// timed from the first poll that saw no change: the decision comes more
// than 100 ms and at most 101 ms (the millisecond tick) after the last
// count. Two runs half a tick apart in their phase, so that one of them
// has its last count well inside a tick.
TEST_F(RollEncoderCheck, TheRollStandsAfterMoreThan100MsWithoutACount) {
  for (const sim::Nanos phase : {sim::Nanos{0}, Ms(1) / 2}) {
    SCOPED_TRACE(phase);
    m_decided = 0;
    const sim::Nanos first = m_machine->Now() + Ms(5) + phase;
    CountEvery5Ms(first, first + Ms(300));
    WatchForTheDecision();
    static uint32_t s_ulRollEnd;
    static int32_t s_lResult;
    s_ulRollEnd = 9;
    InApp([] { s_lResult = RollEncoderFeedCheck(&s_ulRollEnd, ROLL_CHECK_NO_CIS, nullptr, nullptr, nullptr, 0); },
          Ms(5000));
    EXPECT_EQ(s_lResult, 0);
    EXPECT_EQ(s_ulRollEnd, 0u);
    ASSERT_NE(m_decided, 0u);
    EXPECT_GT(m_decided - m_lastCount, Ms(100));
    EXPECT_LE(m_decided - m_lastCount, Ms(101) + Ms(1) / 25) << m_decided - m_lastCount;
  }
}

// A roll that never stands: more than 10000 ms (on the millisecond tick)
// after the check began, it takes the roll for detached (roll end 1). Two
// runs half a tick apart in their phase, as above; the decision is seen a
// little after the tick (the tick's interrupt and the check's passes).
TEST_F(RollEncoderCheck, ARollThatKeepsTurningEndsAfter10000Ms) {
  for (const sim::Nanos phase : {sim::Nanos{0}, Ms(1) / 2}) {
    SCOPED_TRACE(phase);
    RunFor(phase);
    m_decided = 0;
    m_subStarted = 0;
    const sim::Nanos started = m_machine->Now();
    CountEvery5Ms(started + Ms(5), started + Ms(12000));
    WatchForTheDecision();
    static uint32_t s_ulRollEnd;
    static int32_t s_lResult;
    s_ulRollEnd = 9;
    InApp([] { s_lResult = RollEncoderFeedCheck(&s_ulRollEnd, ROLL_CHECK_NO_CIS, nullptr, nullptr, nullptr, 0); },
          Ms(15000));
    RunFor(Ms(100));  // the counts of this run end
    EXPECT_EQ(s_lResult, 0);
    EXPECT_EQ(s_ulRollEnd, 1u);
    ASSERT_NE(m_subStarted, 0u);
    ASSERT_NE(m_decided, 0u);
    EXPECT_GT(m_decided - m_subStarted, Ms(10000));
    EXPECT_LE(m_decided - m_subStarted, Ms(10001) + Ms(1) / 5) << m_decided - m_subStarted;
  }
}

}  // namespace
}  // namespace steppertest
