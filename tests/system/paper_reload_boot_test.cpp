// The start-up of a new printer whose roll is threaded: the pre-ready state
// pulls the paper back (the half-back) and re-threads it (the reload), each
// writing "Paper Reloading " while the host reads the paper-loading state,
// with the ribbon initialisation of both units between the two;
// the reload measures the roll, publishes its remaining percent as item 31,
// tunes the CIS (which leaves the paper at the engine's second reference
// line, the reload position) and sends the media information; the printer
// then ends ready.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/control/engine_variant.h"
#include "firmware/control/event_states.h"
#include "firmware/control/host_status_table.h"
#include "firmware/devices/paper_position.h"
#include "firmware/printengine/media_config.h"
#include "firmware/printengine/roll_diameter.h"
#include "protocol/codes.h"
#include "sim/panel/panel.h"
#include "tests/support/machine_test.h"

namespace {

using testsupport::Ms;

constexpr const char* kReloading = "Paper Reloading ";

class PaperReloadBoot : public testsupport::MachineTest {
 protected:
  sim::LcdController& Lcd() { return *m_machine->GetBoard().FindDevice<sim::LcdController>(); }
};

// The CIS tunings asked for, each passed on to the engine's own: the
// tuning mode, the limit of its feeds to "Top" and the jam it raises.
struct Tuning {
  uint32_t ulMode, ulLimitLines, ulErrorIndex;
  bool operator==(const Tuning&) const = default;
};
std::vector<Tuning> g_tunings;
TuneCisAtLoadHook g_pfnEngineTuning;
int32_t RecordTuning(uint32_t ulMode, uint32_t ulLimitLines, uint32_t ulErrorIndex, uint32_t ulMask) {
  g_tunings.push_back({ulMode, ulLimitLines, ulErrorIndex});
  return g_pfnEngineTuning(ulMode, ulLimitLines, ulErrorIndex, ulMask);
}

TEST_F(PaperReloadBoot, HalfBackAndReloadTheThreadedRollThenReady) {
  BootNewPrinter();
  g_tunings.clear();
  m_machine->AtNextPass([] {
    g_pfnEngineTuning = g_pfnTuneCisAtLoad;
    g_pfnTuneCisAtLoad = RecordTuning;
  });
  uint32_t ulLoadingStates = 0;
  while (g_pCurEventMng != &g_EventMngReadyA && m_machine->Now() < testsupport::kSettleToReady) {
    m_machine->RunFor(Ms(5));
    if (GetStatusItem(SI_PRINTER_STATE) == protocol::PRINTER_STATE_PAPER_LOADING && Lcd().Visible() == kReloading) {
      ++ulLoadingStates;
    }
  }
  ASSERT_EQ(g_pCurEventMng, &g_EventMngReadyA) << Lcd().Visible();
  m_machine->RunFor(Ms(500));

  // The half-back's line, then the ribbon initialisation of both units
  // between it and the reload's line, all before the CIS tuning's lines.
  std::vector<std::string> texts;
  bool bHalfBackSeen = false;
  for (const auto& screen : Lcd().Screens()) {
    bHalfBackSeen = bHalfBackSeen || screen.text == kReloading;
    if (screen.text.rfind("Tuning", 0) == 0) {
      break;
    }
    if (bHalfBackSeen) {
      texts.push_back(screen.text);
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{kReloading, "RibbonChecking L", "RibbonChecking R", kReloading}));
  EXPECT_GT(ulLoadingStates, 0u);
  EXPECT_EQ(GetStatusItem(SI_PRINTER_STATE), protocol::PRINTER_STATE_READY);

  uint32_t ulPercent = 0;
  g_RollDiameter.GetRemainPercent(&ulPercent);
  EXPECT_GT(ulPercent, 0u);
  EXPECT_EQ(GetStatusItem(SI_PAPER_REMAIN), ulPercent);
  // Loaded: the print sizes of the 8x10 ribbons are selected.
  EXPECT_NE(g_pPrintSizeTable, nullptr);
  uint32_t ulLine = 0;
  g_PaperPosition.GetCurrentPoint(&ulLine);
  EXPECT_EQ(ulLine, g_ulEngPosRefB);
  // The reload tunes in mode 1 with feeds of at most 4647 lines (4127 +
  // 400 + 120), raising "Upper L Jam 11" (0x150B).
  EXPECT_EQ(g_tunings, (std::vector<Tuning>{{1, 4647, 0x150B}}));
  g_pfnTuneCisAtLoad = g_pfnEngineTuning;
}

}  // namespace
