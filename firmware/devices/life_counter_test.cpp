// The counter screen of the service menus: its reset question clears the
// counter in its main and head cells on a second Enter only; any other key
// brings the counter back unchanged.
#include "firmware/devices/life_counter.h"

#include "firmware/control/panel_test_rig.h"
#include "firmware/devices/eeprom_cells.h"
#include "firmware/devices/life_counters.h"

#include <vector>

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

// Add counts on from the value, wrapping at 32 bits, and writes the sum
// through: the main cell low byte first, and the head cell where the
// counter has one.
class LifeCounters : public PanelTest {};

TEST_F(LifeCounters, AddCountsOnAndWritesTheSumToItsCells) {
  InApp([] {
    struct Case {
      CLifeCounter* pCounter;
      CEepromCell* pMainCell;
      uint32_t ulStart;
      uint32_t ulAdded;
      uint32_t ulSum;
      uint8_t aucMain[4];
    };
    const Case kCases[] = {
        {&g_CounterHeadPrintsL, &g_Cell318, 4321, 79, 4400, {0x30, 0x11, 0x00, 0x00}},
        {&g_CounterHeadPrintsL, &g_Cell318, 0xFFFFFFFFu, 2, 1, {0x01, 0x00, 0x00, 0x00}},
        {&g_CounterTotal, &g_Cell302, 0x00FFFFFFu, 1, 0x01000000u, {0x00, 0x00, 0x00, 0x01}},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.ulStart << " + " << c.ulAdded);
      ASSERT_EQ(c.pCounter->Write(c.ulStart), 0);
      EXPECT_EQ(c.pCounter->Add(c.ulAdded), 0);
      uint32_t ulValue = 0;
      c.pCounter->GetValue(&ulValue);
      EXPECT_EQ(ulValue, c.ulSum);
      alignas(4) uint8_t aucMain[4] = {0xEE, 0xEE, 0xEE, 0xEE};
      EXPECT_EQ(c.pMainCell->Read(aucMain), 0);
      EXPECT_EQ(std::vector<uint8_t>(aucMain, aucMain + 4), std::vector<uint8_t>(c.aucMain, c.aucMain + 4));
    }
    EXPECT_EQ(g_CounterHeadPrintsL.CompareHeadCell(), 0) << "the head cell follows the main cell";
  });
}

}  // namespace
}  // namespace paneltest
