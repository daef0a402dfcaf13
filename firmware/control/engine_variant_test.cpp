// The engine variant chosen by "Engine Version": version 1 is the EM2
// mechanism, every other version EM3; from version 5 on the three engine
// mode words are 2, below it they keep what they held.
#include "firmware/control/engine_variant.h"

#include "firmware/control/app_startup.h"
#include "firmware/control/control_test_rig.h"
#include "firmware/devices/settings.h"
#include "firmware/mechanism/feed_pinch.h"
#include "firmware/mechanism/main_pinch.h"
#include "firmware/sequences/mechanism_init.h"

namespace controltest {
namespace {

// Version 1 gives the EM2 set and versions 2 to 5 the EM3 set. The colour-ribbon word follows the
// ribbon control type only under EM3: version 1 with type 1 still gives 0.
TEST_F(ControlTest, EachEngineVersionSelectsItsColumnOfTheVariantTable) {
  struct Row {
    int32_t lVersion;
    uint8_t ucRibbonControlType;
    bool bEm2;
    uint32_t ulCisErrIndex;
    uint32_t ulMainPinchPos;
    uint32_t ulPosRefA;
    uint32_t ulPosRefB;
    uint32_t ulColorRibbon;
    uint32_t ulLineOffset;
    uint32_t ulMode;  // each of the three mode words; 7 is what they held
  };
  // Rows for version 5 with both ribbon types show the mode words set to 2 either way. Rows below
  // 5 show the 7 preset before each call left alone.
  const Row rows[] = {
      {1, 1, true, 0xFFFF, 1, 65364, 66594, 0, 413, 7},
      {2, 1, false, 0x11A, 11, 65336, 65383, 1, 410, 7},
      {3, 0, false, 0x11A, 11, 65336, 65383, 0, 410, 7},
      {4, 1, false, 0x11A, 11, 65336, 65383, 1, 410, 7},
      {5, 1, false, 0x11A, 11, 65336, 65383, 1, 410, 2},
      {5, 0, false, 0x11A, 11, 65336, 65383, 0, 410, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "Engine Version " << r.lVersion << ", ribbon control type "
                                    << int{r.ucRibbonControlType});
    InApp([&r] {
      g_ParamEngineVersion.SetValueNoSave(r.lVersion);
      g_ucRibbonControlType = r.ucRibbonControlType;
      // The mode words are preset to 7 for every row, so a value left untouched is told apart from
      // one written as 2.
      g_ulEngModeA = g_ulEngModeB = g_ulEngModeC = 7;
      SelectEngineVariant();
      EXPECT_EQ(g_pfnInitMecha, r.bEm2 ? &InitMechaEM2 : &InitMechaEM3);
      EXPECT_EQ(g_pfnInitMainPinch, r.bEm2 ? &InitMainPinchEM2 : &InitMainPinchEM3);
      EXPECT_EQ(static_cast<void*>(g_pProllFeed),
                r.bEm2 ? static_cast<void*>(&g_ProllFeedEM2) : static_cast<void*>(&g_ProllFeedEM3));
      EXPECT_EQ(static_cast<void*>(g_pProllMain),
                r.bEm2 ? static_cast<void*>(&g_ProllMainEM2) : static_cast<void*>(&g_ProllMainEM3));
      EXPECT_EQ(g_ulEngCisErrIndex, r.ulCisErrIndex);
      EXPECT_EQ(g_ulEngMainPinchPos, r.ulMainPinchPos);
      EXPECT_EQ(g_ulEngPosRefA, r.ulPosRefA);
      EXPECT_EQ(g_ulEngPosRefB, r.ulPosRefB);
      EXPECT_EQ(g_ulEngColorRibbon, r.ulColorRibbon);
      EXPECT_EQ(g_ulEngLineOffset, r.ulLineOffset);
      EXPECT_EQ(g_ulEngModeA, r.ulMode);
      EXPECT_EQ(g_ulEngModeB, r.ulMode);
      EXPECT_EQ(g_ulEngModeC, r.ulMode);
    });
  }
  // The last row leaves ribbon control type 0. This puts back type 1, the type the start-up sets,
  // with version 5, and selects again.
  InApp([] {
    g_ucRibbonControlType = 1;
    g_ParamEngineVersion.SetValueNoSave(5);
    SelectEngineVariant();
  });
}

}  // namespace
}  // namespace controltest
