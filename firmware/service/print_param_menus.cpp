// "PrintParam Set  ": the two print-parameter lists (matte relative for
// mark-sensor ribbon control, matte gloss for colour-sensor ribbon control)
// and their four on/off switch menus.
#include "firmware/control/power_save.h"
#include "firmware/devices/settings.h"
#include "firmware/service/menu_records.h"
#include "firmware/service/service_menu_trees.h"
#include "firmware/service/thv_tuning_menus.h"

namespace {

// The power-save minutes take the stored value at once.
int32_t ApplyPowerSaveTime() {
  // Reads the value the editor has just stored and hands it to g_PowerSave; the return of
  // SetMinutes becomes this hook's result. The stored int32_t is cast to uint32_t, so a negative
  // stored value would reach SetMinutes as a very large count.
  int32_t lMinutes = 0;
  g_ParamPowerSaveTime.GetValue(&lMinutes);
  return g_PowerSave.SetMinutes(static_cast<uint32_t>(lMinutes));
}

// ---- the switch menus: item 1 ON (1), item 2 OFF (0) ------------------------------------

ON_OFF_SWITCH_MENU(Preheat, g_ParamPreheatSW, "Preheat     : ON", "Preheat     :OFF", nullptr)
ON_OFF_SWITCH_MENU(TProtectL, g_ParamTProtectLSW, "TProtectL   : ON", "TProtectL   :OFF", nullptr)
ON_OFF_SWITCH_MENU(HeatControl, g_ParamHeatControl, "Heat Control :ON", "Heat Control:OFF", nullptr)
ON_OFF_SWITCH_MENU(HumidCorrect, g_ParamHumidCorrect, "HumidCorrect :ON", "HumidCorrect:OFF", nullptr)

// ---- entries from "THV Setting     " on, common to both lists -------------------------

constexpr MenuEntry kThvSetting{"THV Setting     ", Run(RunThvMenu)};
// Each entry's text is 16 characters, one full panel line. The two switch entries here open the
// HeatControl and HumidCorrect menus made by the ON_OFF_SWITCH_MENU lines above.
constexpr MenuEntry kHeatControlSw{"Heat Control SW ", Open(kHeatControlMenu)};
constexpr MenuEntry kHumidControlSw{"Humid Conrtol SW", Open(kHumidCorrectMenu)};
constexpr MenuEntry kOpLevel{"OP Level        ", Edit(g_ParamOpLevel)};
constexpr MenuEntry kPreheatOffLevel{"Preheat OffLevel", Edit(g_ParamPreheatOff)};
constexpr MenuEntry kPreheatOnLevel{"Preheat OnLevel ", Edit(g_ParamPreheatOn)};
constexpr MenuEntry kPreheatKeepTime{"Preheat KeepTime", Edit(g_ParamPreheatKeep)};
// The per-unit pre-heat's strobe count.
constexpr MenuEntry kPreheatCounter{"Preheat Counter ", Edit(g_ParamPreheatCount1)};
constexpr MenuEntry kPreheatOnOffSw{"Preheat OnOff SW", Open(kPreheatMenu)};
constexpr MenuEntry kTProtectOnLv{"TProtect On Lv  ", Edit(g_ParamTProtectOn)};
constexpr MenuEntry kTProtectOffLv{"TProtect OffLv  ", Edit(g_ParamTProtectOff)};
constexpr MenuEntry kTProtectLLv{"TProtectL Lv    ", Edit(g_ParamTProtectLLv)};
constexpr MenuEntry kTProtectLOnOffSw{"TProtectLOnOffSW", Open(kTProtectLMenu)};
constexpr MenuEntry kHeadSideFanOnLv{"HeadSideFanOn Lv", Edit(g_ParamFanOn)};
constexpr MenuEntry kHeadSideFanOffLv{"HeadSideFanOffLv", Edit(g_ParamFanOff)};
// Only this entry passes a second argument to Edit, so only the power-save minutes take effect at
// once; the other edited parameters are just stored.
constexpr MenuEntry kPowerSaveTime{"Power Save Time ", Edit(g_ParamPowerSaveTime, ApplyPowerSaveTime)};

// Both lists splice in these sixteen entries in the same order, so they behave alike in both
// menus. Because the leading entries differ (five against three), each shared entry's item number
// differs by two between the lists. For example, "THV Setting" is item 6 in one list and item 4 in
// the other. The #undef below keeps the macro private to this file.
#define PRINT_PARAM_COMMON_ENTRIES                                                                        \
  kThvSetting, kHeatControlSw, kHumidControlSw, kOpLevel, kPreheatOffLevel, kPreheatOnLevel,              \
      kPreheatKeepTime, kPreheatCounter, kPreheatOnOffSw, kTProtectOnLv, kTProtectOffLv, kTProtectLLv,    \
      kTProtectLOnOffSw, kHeadSideFanOnLv, kHeadSideFanOffLv, kPowerSaveTime

// 5 own entries + 16 shared = 21 items.
constexpr MenuEntry kPrintParamEntries[] = {
    {"Matte Relative1 ", Edit(g_ParamMatteRel1)},
    {"Matte Relative2 ", Edit(g_ParamMatteRel2)},
    {"Matte Relative3 ", Edit(g_ParamMatteRel3)},
    {"Matte Relative4 ", Edit(g_ParamMatteRel4)},
    {"Matte Adjustment", Edit(g_ParamMatteAdjust)},
    PRINT_PARAM_COMMON_ENTRIES,
};
// 3 own entries + 16 shared = 19 items.
constexpr MenuEntry kPrintParamGlossEntries[] = {
    {"Matte Gloss     ", Edit(g_ParamMatteGloss)},
    {"Matte DeGloss B ", Edit(g_ParamDeGlossBlk)},
    {"Matte DeGloss W ", Edit(g_ParamDeGlossWht)},
    PRINT_PARAM_COMMON_ENTRIES,
};
#undef PRINT_PARAM_COMMON_ENTRIES

// Each record ties an entry array to the function that runs its chosen item. These records name
// the dispatchers before they are defined below, so a declaration of them must already be visible
// from an included header.
constexpr MenuRecord kPrintParamMenu{kPrintParamEntries, RunPrintParamItem};
constexpr MenuRecord kPrintParamGlossMenu{kPrintParamGlossEntries, RunPrintParamItemGloss};

}  // namespace

// These are defined outside the anonymous namespace so other menus can call them. DispatchItem is
// instantiated once per array, so each list dispatches only on its own entries.
void RunPrintParamItem() { DispatchItem<kPrintParamEntries>(); }
void RunPrintParamItemGloss() { DispatchItem<kPrintParamGlossEntries>(); }
void RunPrintParamMenu() { RunMenu(&kPrintParamMenu, 0); }
void RunPrintParamGlossMenu() { RunMenu(&kPrintParamGlossMenu, 0); }
