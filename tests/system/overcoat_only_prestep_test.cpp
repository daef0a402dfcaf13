// The step before an overcoat-only sheet on a running printer: the DSP
// copies the 8x12 overcoat image to its destination (every byte keeping
// its lamination pattern, the rest cleared) while the ribbon winds to its
// overcoat panel, the paper returns to the position sensor and the
// roll-encoder check runs; a paper end seen after the check ends the step
// through its error step.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "firmware/control/event_set.h"
#include "firmware/control/engine_variant.h"
#include "firmware/devices/paper_position.h"
#include "firmware/devices/slit.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/ribbon_roll.h"
#include "firmware/mechanism/roll_encoder_checks.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/printengine/dsp_image_job.h"
#include "firmware/printengine/dsp_window.h"
#include "firmware/printengine/print_sequence_support.h"
#include "firmware/printengine/print_size.h"
#include "firmware/printengine/print_support.h"
#include "sim/mechanism/paper_web.h"
#include "tests/support/paper_web.h"

namespace {

using paperwebtest::PaperWebPrinter;
using testsupport::Ms;

constexpr uint32_t kMask = SEQ_CHECK_COVERS;

class OvercoatOnly : public PaperWebPrinter {
 protected:
  // The paper at "Position", where the path preparation brings it from the
  // start-up's reload position.
  void SetUp() override {
    BootOnTheWeb(sim::EngineVariant::EM3);
    ASSERT_EQ(FeedToStartPosition(kMask), 0);
  }
};

struct PreStepRun {
  int32_t lResult = 9;
  uint32_t ulStopBefore = 0, ulStopAfter = 0, ulReduction = 0;
  bool bPaperEnd = false;
};

PreStepRun RunPreStep() {
  PreStepRun r;
  g_PaperPosition.SetCurrentPoint(PAPER_AT_POSITION_SENSOR);
  r.ulStopBefore = g_pRibbonRoll->GetPanelStopLines(3);
  r.ulReduction = g_pRibbonRoll->Type().ulOvercoatStopReduction;
  r.lResult = OvercoatOnlyPreStep(nullptr, kMask);
  r.ulStopAfter = g_pRibbonRoll->GetPanelStopLines(3);
  r.bPaperEnd = IsEventPending(EV_PAPER_END);
  return r;
}

TEST_F(OvercoatOnly, TheDspCopiesTheOvercoatImageWhileTheRibbonWindsAndThePaperReturns) {
  // The destination's 8x12 bytes, every value of bits 1-2 beside other bits.
  constexpr uint32_t kBytes = 2464u * 3624u;
  uint8_t* const pucDestination = m_machine->GetBoard().GetBus().RamPointer(DSP_IMAGE_DESTINATION, kBytes);
  ASSERT_NE(pucDestination, nullptr);
  for (uint32_t i = 0; i < kBytes; ++i) pucDestination[i] = static_cast<uint8_t>(i * 7 + i / 2464);
  PreStepRun r;
  const sim::Nanos from = m_machine->Now();
  ASSERT_TRUE(InLoop([&] { r = RunPreStep(); }, Ms(120000)));
  EXPECT_EQ(r.lResult, 0);
  EXPECT_EQ(r.ulStopAfter, r.ulStopBefore > r.ulReduction ? r.ulStopBefore - r.ulReduction : 0u);
  // The copy of the 8x12 record, complete and ended.
  EXPECT_EQ(g_DspImageJob.usMode, DSP_MODE_IMAGE_COPY);
  EXPECT_EQ(g_DspImageJob.ulDestination, DSP_IMAGE_DESTINATION);
  EXPECT_EQ(g_DspImageJob.ulPrintWidth, g_PrintSize8x12.ulPrintWidth);
  EXPECT_GE(g_DspImageJob.ulLinesDone, g_DspImageJob.ulTotalLines);
  EXPECT_GT(g_DspImageJob.ulTotalLines, 0u);
  EXPECT_EQ(g_bDspBusy, 0u);
  EXPECT_EQ(g_DspImageJob.ulPrintWidth * g_DspImageJob.ulTotalLines, kBytes);
  uint32_t ulNotPattern = 0;
  for (uint32_t i = 0; i < kBytes; ++i) {
    ulNotPattern += pucDestination[i] != (static_cast<uint8_t>(i * 7 + i / 2464) & 0x06) ? 1 : 0;
  }
  EXPECT_EQ(ulNotPattern, 0u) << "bytes that are not their pattern alone";
  // The ribbon wound from its first panel to the overcoat panel (3), as
  // the panels passing the head show it.
  std::vector<int32_t> panels;
  for (const sim::MechanismEvent& e : Mechanism().Trace().Of("RibbonHeadPanelL")) {
    if (e.at >= from) panels.push_back(e.value);
  }
  ASSERT_FALSE(panels.empty()) << "the ribbon wound to its panel";
  EXPECT_EQ(panels.front(), 1);
  EXPECT_EQ(panels.back(), 3);
  EXPECT_NEAR(Web().Front(), sim::PaperWeb::kPosition, 1.0) << "back at the position sensor";
  EXPECT_FALSE(r.bPaperEnd);
}

TEST_F(OvercoatOnly, APaperEndSeenByTheRollCheckEndsThroughTheErrorStep) {
  PreStepRun r;
  ASSERT_TRUE(InLoop([&] {
    // A roll end latched: the check raises the paper end.
    g_ulRollEndArmed = 1;
    g_ulRollEndDetected = 1;
    r = RunPreStep();
    g_ulRollEndDetected = 0;
    g_ulRollEndArmed = 0;
  }, Ms(120000)));
  EXPECT_EQ(r.lResult, -1);
  EXPECT_TRUE(r.bPaperEnd);
  EXPECT_EQ(g_bDspBusy, 0u) << "the copy waited for";
  EXPECT_NEAR(Web().Front(), sim::PaperWeb::kPosition, 1.0);
}

}  // namespace
