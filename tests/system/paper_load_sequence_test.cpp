// The load's feed to the top sensor on a printer whose paper is already
// threaded: paper at the top sensor when the stage starts is a jam, and
// nothing moves.
#include <gtest/gtest.h>

#include "firmware/control/error_manager.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/sensor_feeds.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/paper_loading.h"
#include "tests/support/paper_web.h"

namespace {

using namespace webtest;

constexpr uint32_t kMask = SEQ_CHECK_COVERS;

class PaperLoadStage : public WebPrinter {
 protected:
  void SetUp() override { BootWeb(sim::EngineVariant::EM3); }
};

TEST_F(PaperLoadStage, PaperAlreadyAtTheTopSensorIsJam03AndNothingMoves) {
  ASSERT_EQ(Run([] { return FeedToSensor(&g_AdTopL, kForward, 1, 200, g_ulCurErrUpperJam13, 1, 0, kMask); }), 0);
  ASSERT_EQ(SensorNow(g_AdTopL), 1u);
  const double front = Web().Front();
  const double onRoll = Web().PaperOnRollMm();
  EXPECT_EQ(Run([] { return PaperLoadSequence(PAPER_LOAD_NORMAL, kMask); }), -1);
  EXPECT_TRUE(IsErrorRaised(g_ulCurErrUpperJam03));
  EXPECT_EQ(Web().Front(), front);
  EXPECT_EQ(Web().PaperOnRollMm(), onRoll);
}

}  // namespace
