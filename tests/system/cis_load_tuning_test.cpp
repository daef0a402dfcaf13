// The CIS tuning at paper load, both engine variants, from the paper parked
// at "Position" (brought there from the start-up's reload position): the feed back to "Top L", the move that brings blank paper
// under the CIS, the tuning with the LCD line kept, each variant's end
// position and ending, the tuning once per power-on, "Cis SW" off, the
// load-pinch path after a roll end, a roll end found before the tuning,
// and "Top L" stuck on. Then the sensor's gains after the start-up's own
// load.
#include <gtest/gtest.h>

#include <string>

#include "firmware/control/engine_variant.h"
#include "firmware/control/error_manager.h"
#include "firmware/control/event_set.h"
#include "firmware/control/lcd.h"
#include "firmware/devices/paper_position.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/cis_load_tuning.h"
#include "firmware/mechanism/roll_encoder_checks.h"
#include "firmware/mechanism/main_pinch.h"
#include "firmware/mechanism/positioner.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/unit_moves.h"
#include "firmware/printengine/cis.h"
#include "sim/fpga/cis_window.h"
#include "sim/panel/panel.h"
#include "tests/support/machine_test.h"
#include "tests/support/paper_web.h"

namespace {

using paperwebtest::PaperWebPrinter;
using testsupport::Ms;

constexpr uint32_t kMask = SEQ_CHECK_COVERS;
constexpr uint32_t kLimitLines = 5404;
constexpr uint32_t kJam = 0x1529;


struct LoadOutcome {
  int32_t lResult = 9;
  std::string lcdBefore;
  std::string lcdAfter;
  uint32_t ulLine = 0;
  uint32_t ulEventSet = 9;
};

class CisTuningAtLoad : public PaperWebPrinter {
 protected:
  void Boot(sim::EngineVariant variant) {
    BootOnTheWeb(variant);
    // The paper parked at "Position" under the lowered main pinch, where
    // the path preparation brings it from its reload position.
    ASSERT_EQ(FeedToStartPosition(kMask), 0);
    // The start-up's reload tuned the CIS already; the tests' loads start
    // as the first of a power-on.
    InLoop([] {
      g_ulSlackTakeUpCountL = 0;
      g_ulCisTunedAtLoad = 0;
    });
  }
  // The tunings logged since log record `from`, one letter each (O offset,
  // L LED), and the paper edge under the CIS at the last of them.
  std::string Tunings(size_t from, double* pEdge = nullptr, double* pFront = nullptr) {
    std::string s;
    sim::Nanos last = 0;
    const auto& log = m_machine->Log();
    for (size_t i = from; i < log.size(); ++i) {
      const std::string& t = log[i].text;
      const char c = t.rfind("[CIS] Tune Offset = ", 0) == 0 ? 'O' : t.rfind("[CIS] Tune LED = ", 0) == 0 ? 'L' : 0;
      if (c == 0) continue;
      s += c;
      last = log[i].at;
    }
    if (pEdge != nullptr) {
      *pEdge = -9.0;
      for (const auto& e : Mechanism().Trace().Of("CisLine")) {
        if (e.at <= last) *pEdge = e.value;
      }
    }
    // The paper front, in lines, where it stood at the last tuning.
    if (pFront != nullptr) {
      *pFront = -9.0;
      for (const auto& e : Mechanism().Trace().Of("PaperFront")) {
        if (e.at <= last) *pFront = e.value / 1000.0;
      }
    }
    return s;
  }
  LoadOutcome Load() {
    LoadOutcome o;
    m_ulLogMark = m_machine->Log().size();
    m_loadStart = m_machine->Now();
    EXPECT_TRUE(InLoop([&] {
      char acLine[17] = {};
      g_Lcd.ReadText(acLine, 0, 16);
      o.lcdBefore = acLine;
      o.lResult = g_pfnTuneCisAtLoad(1, kLimitLines, kJam, kMask);
      g_Lcd.ReadText(acLine, 0, 16);
      o.lcdAfter = acLine;
      g_PaperPosition.GetCurrentPoint(&o.ulLine);
      o.ulEventSet = IsEventPending(EV_PAPER_END) ? 1 : 0;
    }, Ms(120000)));
    return o;
  }
  // The values a clutch was switched to since the last load started.
  std::string Switched(std::string_view name) {
    std::string s;
    for (const auto& e : Mechanism().Trace().Of(name)) {
      if (e.at >= m_loadStart) s += e.value != 0 ? '1' : '0';
    }
    return s;
  }
  size_t m_ulLogMark = 0;
  sim::Nanos m_loadStart = 0;
  void ExpectTunedLoad(uint32_t ulTuneLine, uint32_t ulEndLine, uint32_t ulSlackRuns, uint32_t ulMainPinch) {
    const LoadOutcome o = Load();
    uint32_t ulPinch = 0;
    g_pProllMain->GetPosition(&ulPinch);
    EXPECT_EQ(ulPinch, ulMainPinch);
    EXPECT_EQ(o.lResult, 0);
    double dEdge = 0.0, dFront = 0.0;
    EXPECT_EQ(Tunings(m_ulLogMark, &dEdge, &dFront), "OL");
    EXPECT_NEAR(dFront, ulTuneLine, 2.0) << "where the paper stood at the tuning";
    EXPECT_TRUE(m_machine->Logged("[CIS] Tune Offset = 60"));
    EXPECT_TRUE(m_machine->Logged("[CIS] Tune LED = 40 (ReadValue = 129)"));
    EXPECT_EQ(dEdge, 85.0) << "blank centred paper under the CIS";
    EXPECT_EQ(o.lcdAfter, o.lcdBefore) << "the tunings' texts are gone";
    EXPECT_EQ(g_ulCisTunedAtLoad, 1u);
    EXPECT_EQ(o.ulLine, ulEndLine);
    EXPECT_NEAR(Web().Front(), ulEndLine, 40.0);
    EXPECT_EQ(Switched("ClutchRibRvsL").substr(0, 2), "10");
    EXPECT_EQ(Switched("ClutchLoad").find('1'), std::string::npos);
    EXPECT_EQ(g_ulSlackTakeUpCountL, ulSlackRuns) << "slack take-ups counted on unit L";
    // A second load moves the paper as before but tunes nothing.
    const LoadOutcome again = Load();
    EXPECT_EQ(again.lResult, 0);
    EXPECT_EQ(Tunings(m_ulLogMark), "");
    EXPECT_EQ(again.ulLine, ulEndLine);
  }
};

TEST_F(CisTuningAtLoad, Em3TunesAtTheEndPositionOnce) {
  Boot(sim::EngineVariant::EM3);
  ASSERT_EQ(g_pfnTuneCisAtLoad, &TuneCisAtLoadEM3);
  ExpectTunedLoad(65383, 65383, 0, PINCH_HALF_L);
}

TEST_F(CisTuningAtLoad, Em2Tunes125LinesBeforeTopThenTakesUpTheSlackAndMovesOn) {
  Boot(sim::EngineVariant::EM2);
  ASSERT_EQ(g_pfnTuneCisAtLoad, &TuneCisAtLoadEM2);
  // The top at line 65536: tuned at 65536 - 125.
  ExpectTunedLoad(65411, 66594, 1, PINCH_UP);
}

TEST_F(CisTuningAtLoad, WithCisSwOffTheCisIsNeverCalled) {
  Boot(sim::EngineVariant::EM3);
  InLoop([] { g_ParamCisSW.SetValueNoSave(0); });
  const LoadOutcome o = Load();
  EXPECT_EQ(o.lResult, 0);
  EXPECT_EQ(Tunings(m_ulLogMark), "");
  EXPECT_EQ(g_ulCisTunedAtLoad, 0u);
  EXPECT_EQ(o.ulLine, 65383u);
  InLoop([] { g_ParamCisSW.SetValueNoSave(1); });
}

TEST_F(CisTuningAtLoad, AfterARollEndTheLoadPinchBringsThePaper) {
  Boot(sim::EngineVariant::EM3);
  InLoop([] { g_ulRollEndDetected = 1; });
  const LoadOutcome o = Load();
  InLoop([] {
    g_ulRollEndDetected = 0;
    g_pCurEventMng->ClearEvent(EV_PAPER_END);
  });
  EXPECT_EQ(o.lResult, 0);
  EXPECT_EQ(Switched("ClutchLoad"), "10");
  EXPECT_EQ(Switched("ClutchRibRvsL").substr(0, 2), "10");
  EXPECT_EQ(Tunings(m_ulLogMark), "OL");
  EXPECT_EQ(o.ulLine, 65383u);
}

TEST_F(CisTuningAtLoad, ARollEndFoundBeforeTheTuningEndsTheLoadAtOnce) {
  Boot(sim::EngineVariant::EM3);
  WebDevice().Detach();
  const LoadOutcome o = Load();
  InLoop([] {
    g_ulRollEndDetected = 0;
    g_pCurEventMng->ClearEvent(EV_PAPER_END);
  });
  EXPECT_EQ(o.lResult, 0);
  EXPECT_EQ(o.ulEventSet, 1u);
  EXPECT_EQ(Tunings(m_ulLogMark), "");
  EXPECT_EQ(g_ulCisTunedAtLoad, 0u);
  EXPECT_EQ(Switched("ClutchRibRvsL"), "1") << "the clutch is left on";
}

TEST_F(CisTuningAtLoad, TopLStuckOnRaisesTheCallersJam) {
  Boot(sim::EngineVariant::EM3);
  Inputs().SetPaperSeen(sim::PhotoSensor::TopL, true);
  const LoadOutcome o = Load();
  EXPECT_EQ(o.lResult, -1);
  EXPECT_TRUE(IsErrorRaised(kJam));
  EXPECT_EQ(Tunings(m_ulLogMark), "");
  EXPECT_EQ(g_ulCisTunedAtLoad, 0u);
}

// Both tunings clear the gain table to take their readings, and the load
// leaves it cleared: block 0 of the calibration image, whose gains the
// start-up loaded, carries the packed EEPROM backup in its bytes 20-149
// (each 0x50-0xCF), the window of the paper-edge search. Loaded again,
// they would bend every edge reading of the prints (a false edge where
// they end, and the side offset out of its limits).
using CisGainsAfterTheLoad = testsupport::MachineTest;

TEST_F(CisGainsAfterTheLoad, StayClearedThoughTheStartUpLoadedTheCalibratedOnes) {
  sim::Machine& m = BootNewPrinter();
  const auto& lcd = *m.GetBoard().FindDevice<sim::LcdController>();
  m.RunUntil([&lcd] { return lcd.Visible() == testsupport::kReadyLine; },
             testsupport::kStartUp + testsupport::kFirstBootFormat + Ms(10000) + testsupport::kRibbonAndPaperAtBoot);
  ASSERT_EQ(lcd.Visible(), testsupport::kReadyLine);
  EXPECT_TRUE(m.Logged("CisCalibData Set")) << "the start-up accepted the image and loaded its gains";
  EXPECT_TRUE(m.Logged("[CIS] Tune LED = 40 (ReadValue = 129)")) << "the boot's load tuned the sensor";
  const sim::CisWindow& cis = *m.GetBoard().FindDevice<sim::CisWindow>();
  for (uint32_t p = 0; p < CIS_PIXELS; ++p) ASSERT_EQ(cis.Gain(p), 0) << "pixel " << p;
}

}  // namespace
