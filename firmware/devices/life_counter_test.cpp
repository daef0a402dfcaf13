// The counter screen of the service menus: its reset question clears the
// counter in its main and head cells on a second Enter only; any other key
// brings the counter back unchanged.
#include "firmware/devices/life_counter.h"

#include "firmware/control/panel_test_rig.h"
#include "firmware/devices/eeprom_cells.h"
#include "firmware/devices/life_counters.h"

namespace paneltest {
namespace {

class CounterScreen : public PanelTest {};

TEST_F(CounterScreen, TheResetQuestionClearsBothCellsOnlyOnASecondEnter) {
  InApp([] { EXPECT_EQ(g_CounterHeadPrintsL.Write(4321), 0); });
  int32_t lLeft = 0;
  Start([&lLeft] { lLeft = g_CounterHeadPrintsL.MenuScreen(LIFE_COUNTER_MODE_DECIMAL); });
  ASSERT_TRUE(RunUntilShown("Head        4321"));
  for (PanelKey declined : {PanelKey::Clear, PanelKey::Menu, PanelKey::Feed}) {
    TapAndSee(PanelKey::Enter, "RESET ?         ");
    TapAndSee(declined, "Head        4321");
  }
  TapAndSee(PanelKey::Enter, "RESET ?         ");
  TapAndSee(PanelKey::Enter, "Head           0");
  Keys().Tap(PanelKey::Clear, Ms(200), Ms(60));
  ASSERT_TRUE(Finish(Ms(2000)));
  EXPECT_EQ(lLeft, 1);
  InApp([] {
    alignas(4) uint8_t aucMain[4] = {1, 1, 1, 1};
    EXPECT_EQ(g_Cell318.Read(aucMain), 0);
    EXPECT_EQ(aucMain[0] | aucMain[1] | aucMain[2] | aucMain[3], 0);
    EXPECT_EQ(g_CounterHeadPrintsL.CompareHeadCell(), 0) << "the head cell holds 0 too";
  });
}

}  // namespace
}  // namespace paneltest
