// The mechanism's home runs on the virtual board: which head the home run
// and the return home raise first, and the wait for the 24 V supply.
#include <gtest/gtest.h>

#include <string>

#include "firmware/control/panel_test_rig.h"
#include "firmware/devices/machine_ports.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/simple_positioners.h"
#include "firmware/mechanism/unit_moves.h"
#include "firmware/platform/us_timer.h"
#include "firmware/sequences/event_actions.h"
#include "firmware/sequences/mechanism_init.h"
#include "sim/mechanism/dc_mechanism.h"

namespace paneltest {
namespace {

class MechanismHomeRun : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    InApp([] { g_PortMotorEnable.Set(); });
  }
  sim::DcMechanism& Dc() { return *m_machine->GetBoard().FindDevice<sim::DcMechanism>(); }
  // The head motor driven first from `since` on ("" when neither); a drive
  // shorter than a millisecond (a stop's register writes passing through
  // it) does not count.
  std::string FirstHeadDriven(sim::Nanos since) {
    const auto& events = Dc().Trace().Events();
    for (size_t i = 0; i < events.size(); ++i) {
      const sim::MechanismEvent& e = events[i];
      if (e.at < since || e.kind != sim::MechanismEventKind::Motor || !sim::Turns(e.drive)) continue;
      if (e.name != "DcMotorHeadL" && e.name != "DcMotorHeadR") continue;
      sim::Nanos until = m_machine->Now();
      for (size_t j = i + 1; j < events.size(); ++j) {
        if (events[j].name == e.name) {
          until = events[j].at;
          break;
        }
      }
      if (until - e.at >= Ms(1)) return std::string(e.name);
    }
    return "";
  }
};

void LowerBothHeads() {
  CHeadLift* const pSaved = g_pCurHeadLift;
  for (CHeadLift* pHead : {&g_HeadLiftL, &g_HeadLiftR}) {
    g_pCurHeadLift = pHead;
    MoveHeadUnit(2, 0);
  }
  g_pCurHeadLift = pSaved;
}

// The home run raises head R, then head L; the return home after a failed
// sequence raises head L, then head R.
TEST_F(MechanismHomeRun, TheHomeRunRaisesHeadRFirstAndTheReturnHomeHeadLFirst) {
  struct Case {
    const char* what;
    int32_t (*run)();
    const char* first;
  };
  const Case cases[] = {{"home run", InitMechaEM3, "DcMotorHeadR"}, {"return home", RestoreMechaHome, "DcMotorHeadL"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static int32_t (*s_run)();
    s_run = c.run;
    InApp(LowerBothHeads, Ms(10000));
    const sim::Nanos since = m_machine->Now();
    InApp([] { s_run(); }, Ms(120000));
    EXPECT_EQ(FirstHeadDriven(since), c.first);
  }
}

// "24Vol" counts as up only above 414: a reading of 415 ends the wait at
// once, one of 414 waits the whole 2000 ms.
TEST_F(MechanismHomeRun, TheSupplyIsUpOnlyAbove414) {
  struct Case {
    uint16_t level;
    uint32_t minUs;
    uint32_t maxUs;
  };
  for (const Case& c : {Case{415, 0, 1000}, Case{414, 2000000, 2001000}}) {
    SCOPED_TRACE(c.level);
    Dc().SetSupplyOnLevel(c.level);
    RunFor(Ms(50));  // the converter's average settles on the new level
    static uint32_t s_ulReading, s_ulWaitedUs;
    InApp(
        [] {
          const uint32_t ulStart = g_UsTimer.NowUs();
          s_ulReading = Wait24VSupply();
          s_ulWaitedUs = g_UsTimer.Elapsed(ulStart, g_UsTimer.NowUs());
        },
        Ms(5000));
    EXPECT_EQ(s_ulReading, c.level);
    EXPECT_GE(s_ulWaitedUs, c.minUs);
    EXPECT_LT(s_ulWaitedUs, c.maxUs);
  }
}

}  // namespace
}  // namespace paneltest
