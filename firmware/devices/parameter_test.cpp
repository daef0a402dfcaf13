// Settings: width classes, limits, digits, EEPROM round trips and the cell
// width guard.
#include "firmware/devices/parameter.h"

#include "firmware/control/panel_test_rig.h"
#include "firmware/devices/eeprom_cell.h"
#include "firmware/devices/eeprom_cells.h"
#include "firmware/hal/global.h"

namespace paneltest {
namespace {

// One ClassifyWidth case: the inclusive limits and the storage class expected for them.
struct WidthCase {
  int32_t min;
  int32_t max;
  ParamWidth width;
};

// The checked classes are as follows: ranges inside -128..127 are S8, ranges inside 0..255 are U8,
// other ranges inside -32768..32767 are S16, ranges inside 0..65535 are U16, and everything else
// is 32. A range fitting both S16 and U16, such as 0..1023, gets S16.
TEST(Parameter, WidthClassesAndDigits) {
  for (const WidthCase& c : {WidthCase{-32, 32, PARAM_WIDTH_S8}, WidthCase{0, 255, PARAM_WIDTH_U8},
                             WidthCase{0, 1023, PARAM_WIDTH_S16}, WidthCase{0, 256, PARAM_WIDTH_S16},
                             WidthCase{0, 40000, PARAM_WIDTH_U16}, WidthCase{0, 100000, PARAM_WIDTH_32},
                             WidthCase{-40000, 0, PARAM_WIDTH_32},
                             // The edges of each class.
                             WidthCase{0, 127, PARAM_WIDTH_S8}, WidthCase{-128, 0, PARAM_WIDTH_S8},
                             WidthCase{0, 128, PARAM_WIDTH_U8}, WidthCase{-129, 0, PARAM_WIDTH_S16},
                             WidthCase{-1, 255, PARAM_WIDTH_S16}, WidthCase{-32768, 32767, PARAM_WIDTH_S16},
                             WidthCase{0, 32768, PARAM_WIDTH_U16}, WidthCase{0, 65535, PARAM_WIDTH_U16},
                             WidthCase{0, 65536, PARAM_WIDTH_32}, WidthCase{-32769, 0, PARAM_WIDTH_32}}) {
    EXPECT_EQ(CParameter::ClassifyWidth(c.min, c.max), c.width) << c.min << ".." << c.max;
  }
  struct DigitCase {
    int32_t value;
    int32_t count;
  };
  // The digit count includes the minus sign: -5 counts 2 and INT32_MIN counts 10.
  for (const DigitCase& c : {DigitCase{0, 1}, DigitCase{-5, 2}, DigitCase{100, 3}, DigitCase{12345678, 8},
                             DigitCase{-999999999, 10}, DigitCase{999999999, 9},
                             DigitCase{1000000000, 9}, DigitCase{INT32_MAX, 9}, DigitCase{-1000000000, 10},
                             DigitCase{INT32_MIN, 10}}) {
    int32_t lCount = 0;
    CParameter::CountDigits(c.value, &lCount);
    EXPECT_EQ(lCount, c.count) << c.value;
  }
}

TEST(Parameter, ARamSettingStartsAtItsDefaultAndRefusesValuesOutsideItsLimits) {
  // This setting has no EEPROM cells and a default of 5. Values outside 0..240 return -1 and are
  // not taken, and the head-cell calls fail (-2 and -1) because no head cells were given.
  CParameter param("Time[Min]       ", 0, 240, nullptr, nullptr, nullptr, 5);
  int32_t lValue = 0;
  param.GetValue(&lValue);
  EXPECT_EQ(lValue, 5);
  EXPECT_EQ(param.SetValue(241), -1);
  EXPECT_EQ(param.SetValue(-1), -1);
  EXPECT_EQ(param.SetValue(240), 0);
  param.GetValue(&lValue);
  EXPECT_EQ(lValue, 240);
  EXPECT_EQ(RestoreDefault(&param), 0);
  param.GetValue(&lValue);
  EXPECT_EQ(lValue, 5);
  EXPECT_EQ(param.VerifyHeadCell(0), -2);
  EXPECT_EQ(param.CopyHeadCellToMain(), -1);
}

TEST_F(PanelTest, SettingsRoundTripThroughTheirEepromCells) {
  InApp(
      [] {
        // The zero bytes serve as every cell's default contents.
        static const uint8_t kZero[4] = {};
        // Cells beyond the machine's map would clash with nothing: use
        // free bytes near the end of the main EEPROM's upper half.
        static CEepromCell s_cellByte(500, 1, kZero, 16, 0);
        static CEepromCell s_cellWord(502, 2, kZero, 16, 0);
        static CEepromCell s_cellLong(504, 4, kZero, 16, 0);

        CParameter sgn("Signed          ", -32, 32, &s_cellByte, nullptr, nullptr, 0);
        EXPECT_EQ(sgn.SetValue(-32), 0);
        uint8_t ucStored = 0;
        s_cellByte.Read(&ucStored);
        // -32 is stored as the two's-complement byte 0xE0, since -32..32 is the S8 class.
        EXPECT_EQ(ucStored, 0xE0);
        // A fresh setting on the same cell reads back -32, so construction loads the value held in
        // the cell.
        CParameter sgnAgain("Signed          ", -32, 32, &s_cellByte, nullptr, nullptr, 0);
        int32_t lValue = 0;
        sgnAgain.GetValue(&lValue);
        EXPECT_EQ(lValue, -32);

        // 0..128 is the unsigned byte class: 128 comes back as 128, not -128.
        CParameter top("Byte Top        ", 0, 128, &s_cellByte, nullptr, nullptr, 0);
        EXPECT_EQ(top.SetValue(128), 0);
        CParameter topAgain("Byte Top        ", 0, 128, &s_cellByte, nullptr, nullptr, 0);
        topAgain.GetValue(&lValue);
        EXPECT_EQ(lValue, 128);

        // A range wider than the one-byte cell ("TProtectL Lv", 0..256): the
        // setting refuses what the cell cannot hold instead of storing 0.
        CParameter level("TProtectL Lv    ", 0, 256, &s_cellByte, nullptr, nullptr, 0);
        EXPECT_EQ(level.SetValue(255), 0);
        EXPECT_EQ(level.SetValue(256), -1);
        level.GetValue(&lValue);
        EXPECT_EQ(lValue, 255);
        CParameter levelAgain("TProtectL Lv    ", 0, 256, &s_cellByte, nullptr, nullptr, 0);
        levelAgain.GetValue(&lValue);
        EXPECT_EQ(lValue, 255);

        // -100000..100000 is the 32-bit class, stored in the 4-byte cell.
        CParameter wide("Wide            ", -100000, 100000, &s_cellLong, nullptr, nullptr, 0);
        EXPECT_EQ(wide.SetValue(-99999), 0);
        CParameter wideAgain("Wide            ", -100000, 100000, &s_cellLong, nullptr, nullptr, 0);
        wideAgain.GetValue(&lValue);
        EXPECT_EQ(lValue, -99999);

        // 0..40000 is the U16 class: 40000 reads back from the 2-byte cell as 40000, not as a
        // negative value.
        CParameter u16("Unsigned        ", 0, 40000, &s_cellWord, nullptr, nullptr, 0);
        EXPECT_EQ(u16.SetValue(40000), 0);
        CParameter u16Again("Unsigned        ", 0, 40000, &s_cellWord, nullptr, nullptr, 0);
        u16Again.GetValue(&lValue);
        EXPECT_EQ(lValue, 40000);
      },
      Ms(20000));
}

// ---- the editor ---------------------------------------------------------------------------

class Editor : public PanelTest {};

// Inc adds 1 and Menu adds 10: 100 becomes 101, then 111. Enter writes 111 to the main cell and to
// both head cells, Clear leaves the editor, and EditParameter returns 0.
TEST_F(Editor, AHeadSettingEnteredIsSavedInItsMainCellAndBothHeadCellsAndTheStepsWrapAtItsLimits) {
  static const uint8_t kZero[4] = {};
  static CEepromCell s_main(500, 1, kZero, 16, 0);
  // These are statics so the capture-free lambdas passed to Start and InApp can reach them; the
  // setting is given its name, limits, cells and default 100 inside the application.
  static CParameter s_param;
  InApp(
      [] {
        hal::ConstructGlobal(s_param, "Head Level      ", 0, 200, &s_main, &g_HeadCellL64, &g_HeadCellR64, 100);
        EXPECT_EQ(s_param.SetValue(100), 0);
      },
      Ms(20000));
  int32_t lEditor = 9;
  Start([&] { lEditor = EditParameter(&s_param); });
  ASSERT_TRUE(RunUntilShown("Head Level   100"));
  TapAndSee(PanelKey::Inc, "Head Level   101");
  TapAndSee(PanelKey::Menu, "Head Level   111");
  Keys().Tap(PanelKey::Enter, Ms(200), Ms(60));
  // After Enter the line goes blank while the cells are written; 1500 ms covers that before the
  // text is checked again.
  RunFor(Ms(1500));  // the cells are written, the line blanked and shown again
  EXPECT_EQ(Lcd().Visible(), "Head Level   111");
  Keys().Tap(PanelKey::Clear, Ms(200), Ms(60));
  ASSERT_TRUE(Finish(Ms(2000)));
  EXPECT_EQ(lEditor, 0);
  InApp([] {
    uint8_t ucMain = 0, ucHeadA = 0, ucHeadB = 0;
    s_main.Read(&ucMain);
    g_HeadCellL64.Read(&ucHeadA);
    g_HeadCellR64.Read(&ucHeadB);
    EXPECT_EQ(ucMain, 111);
    EXPECT_EQ(ucHeadA, 111);
    EXPECT_EQ(ucHeadB, 111);
    EXPECT_EQ(s_param.VerifyHeadCell(0), 0);
    EXPECT_EQ(s_param.VerifyHeadCell(1), 0);
    // SetValueNoSave changes only the live value: the main cell still reads 111 at the end of this
    // test.
    EXPECT_EQ(s_param.SetValueNoSave(197), 0);
  });

  // Menu from three below the maximum stops at the maximum and wraps to the
  // minimum on the next press; Feed from three above the minimum stops at
  // the minimum, and the single steps wrap the same way.
  // Left without Enter, nothing of it is saved.
  Start([] { EditParameter(&s_param); });
  ASSERT_TRUE(RunUntilShown("Head Level   197"));
  // Starting from 197, Menu stops at the maximum of 200, and the next Menu wraps to 0.
  TapAndSee(PanelKey::Menu, "Head Level   200");
  TapAndSee(PanelKey::Menu, "Head Level     0");
  // Feed subtracts 10: from 0 it wraps to 200, then goes to 190, and Menu brings it back to 200.
  TapAndSee(PanelKey::Feed, "Head Level   200");
  TapAndSee(PanelKey::Feed, "Head Level   190");
  TapAndSee(PanelKey::Menu, "Head Level   200");
  TapAndSee(PanelKey::Inc, "Head Level     0");
  TapAndSee(PanelKey::Inc, "Head Level     1");
  TapAndSee(PanelKey::Inc, "Head Level     2");
  TapAndSee(PanelKey::Inc, "Head Level     3");
  // Feed from 3 stops at the minimum of 0, and Dec from 0 wraps to 200.
  TapAndSee(PanelKey::Feed, "Head Level     0");
  TapAndSee(PanelKey::Dec, "Head Level   200");
  Keys().Tap(PanelKey::Clear, Ms(200), Ms(60));
  ASSERT_TRUE(Finish(Ms(2000)));
  InApp([] {
    uint8_t ucMain = 0;
    s_main.Read(&ucMain);
    EXPECT_EQ(ucMain, 111);
  });
}

// A value of ten characters fills the last ten columns; the number text's
// terminating 0 never reaches the LCD.
struct WideCase {
  // Name for the generated test, plus the limits, the starting value and the full 16-column line
  // expected.
  const char* name;
  int32_t min;
  int32_t max;
  int32_t value;
  const char* shown;
};

// The Editor fixture is reused, with one WideCase per instance.
class WideValues : public Editor, public ::testing::WithParamInterface<WideCase> {};

TEST_P(WideValues, EndAtTheLastColumn) {
  const WideCase& c = GetParam();
  static CParameter s_param;
  InApp([&c] {
    // No cells are given, so only the live value takes part; the editor starts on c.value.
    hal::ConstructGlobal(s_param, "Wide            ", c.min, c.max, nullptr, nullptr, nullptr, c.value);
  });
  Start([] { EditParameter(&s_param); });
  // If the line never appears, the visible text is printed between bars so that stray or missing
  // columns can be seen.
  EXPECT_TRUE(RunUntilShown(c.shown)) << "shown: |" << Lcd().Visible() << "|";
  Keys().Tap(PanelKey::Clear, Ms(200), Ms(60));
  EXPECT_TRUE(Finish(Ms(2000)));
}

// The negative and ten-digit values overwrite the label's trailing blanks up to column 6, and -5
// is right-aligned in the last two columns.
INSTANTIATE_TEST_SUITE_P(
    Values, WideValues,
    ::testing::Values(WideCase{"Negative", -999999999, 0, -123456789, "Wide  -123456789"},
                      WideCase{"Short", -999999999, 0, -5, "Wide          -5"},
                      WideCase{"PositiveTenDigits", 0, INT32_MAX, 1234567890, "Wide  1234567890"}),
    [](const ::testing::TestParamInfo<WideCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace paneltest
