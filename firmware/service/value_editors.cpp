// The two-part editor of the settings with one decimal, and the density
// menu of the head chosen in "Density         ".
#include "firmware/service/value_editors.h"

#include "firmware/control/keys.h"
#include "firmware/control/menu.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/parameter.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/platform/time_base.h"
#include "firmware/service/density_settings.h"
#include "firmware/service/menu_records.h"
#include "firmware/service/screen_text.h"

// Edits a setting held in two parameters, a major part and a minor part shown after the point, and
// runs the density menu. ChooseDensityHead stores head 1 (left) or 2 (right) in g_usDensityHead
// before it runs the item menu, since RunDensityItem reads it to pick the unit. An item is edited
// as a pair when that unit has a minor parameter, else as one parameter; then the unit's fans run
// while its thermistor voltage is shown.
uint16_t g_usDensityHead;

// Indexed by menu entry, then by unit (0 left, 1 right); a null minor means a single-parameter
// edit.
const DensityItem g_DensityItems[DENSITY_ITEMS] = {
    {{&g_ParamDensityYmcL, &g_ParamDensityYmcR}, {nullptr, nullptr}},
    {{&g_ParamDensityLowL, &g_ParamDensityLowR}, {nullptr, nullptr}},
    {{&g_ParamDensityLmL, &g_ParamDensityLmR}, {&g_ParamDensityLmMinorL, &g_ParamDensityLmMinorR}},
    {{&g_ParamDensityMtL, &g_ParamDensityMtR}, {&g_ParamDensityMtMinorL, &g_ParamDensityMtMinorR}},
    {{&g_ParamDensityMt2L, &g_ParamDensityMt2R}, {&g_ParamDensityMt2MinorL, &g_ParamDensityMt2MinorR}},
    {{&g_ParamDensitySpL, &g_ParamDensitySpR}, {nullptr, nullptr}},
};

namespace {

constexpr uint32_t kValueColumn = 11;

struct PairRange {
  int32_t lMin, lMax, lMinorMin, lMinorMax;
};

// The value steps within min.0 to max.0; from max.0 (or above it, through a
// stored minor) a step up wraps to min.0.
void CoarseUp(const PairRange& r, int32_t& a, int32_t& b) {
  if (a >= r.lMax) {
    a = r.lMin;
    b = r.lMinorMin;
  } else if (a == r.lMax - 1) {
    a = r.lMax;
    b = r.lMinorMin;
  } else {
    ++a;
  }
}
// Lowers the major, keeping the minor; at min it first drops the minor, so min.3 goes to min.0,
// and only then wraps to max.0.
void CoarseDown(const PairRange& r, int32_t& a, int32_t& b) {
  if (a > r.lMin) {
    --a;
  } else if (b > r.lMinorMin) {
    b = r.lMinorMin;
  } else {
    a = r.lMax;
  }
}
// With minor limits 0 and 9, 3.9 carries to 4.0; at or above the major max any step wraps to
// min.0.
void FineUp(const PairRange& r, int32_t& a, int32_t& b) {
  if (a >= r.lMax) {
    a = r.lMin;
    b = r.lMinorMin;
  } else if (b >= r.lMinorMax) {
    b = r.lMinorMin;
    ++a;
  } else {
    ++b;
  }
}
// With minor max 9, 4.0 borrows to 3.9; min.0 wraps to max.0.
void FineDown(const PairRange& r, int32_t& a, int32_t& b) {
  if (b > r.lMinorMin) {
    --b;
  } else if (a > r.lMin) {
    --a;
    b = r.lMinorMax;
  } else {
    a = r.lMax;
  }
}

// The head fan and side fan of each unit, and its head thermistor.
struct DensityUnit {
  CFanCrutch* pHeadFan;
  CFanCrutch* pSideFan;
  CAnalogSensor* pThermistor;
};
const DensityUnit kDensityUnits[2] = {{&g_FanHeadL, &g_FanSideL, &g_AdHThermL},
                                      {&g_FanHeadR, &g_FanSideR, &g_AdHThermR}};

// Head 2 is the right unit; any other value the left.
uint32_t DensityUnitIndex() { return g_usDensityHead == 2 ? 1 : 0; }

void RunDensityItem() {
  // A negative entry leaves without editing or running the fans.
  const int32_t lItem = SelectedEntry(DENSITY_ITEMS);
  if (lItem < 0) return;
  const uint32_t ulUnit = DensityUnitIndex();
  const DensityItem& item = g_DensityItems[lItem];
  if (item.apMinor[ulUnit] != nullptr) {
    EditParamPair(item.apMajor[ulUnit], item.apMinor[ulUnit]);
  } else {
    EditParameter(item.apMajor[ulUnit]);
  }
  // The head cools under the fans while the thermistor is watched.
  const DensityUnit& unit = kDensityUnits[ulUnit];
  // The fans stay on only while ShowVoltage runs.
  unit.pHeadFan->On();
  unit.pSideFan->On();
  unit.pThermistor->ShowVoltage();
  unit.pHeadFan->Off();
  unit.pSideFan->Off();
}

constexpr MenuText kDensityTexts[] = {DENSITY_ITEM_TEXTS};
constexpr MenuRecord kDensityMenu{kDensityTexts, RunDensityItem};

void ChooseDensityHead() {
  const int32_t i = SelectedEntry(2);
  if (i < 0) return;
  g_usDensityHead = static_cast<uint16_t>(i + 1);
  RunMenu(&kDensityMenu, 0);
}

constexpr MenuText kHeadChoiceTexts[] = {"TPH1 Left       ", "TPH2 Right      "};
constexpr MenuRecord kHeadChoiceMenu{kHeadChoiceTexts, ChooseDensityHead};

}  // namespace

// Works on copies, so only KEY_ENTER stores them; KEY_CLEAR returns 0 and keeps what an earlier
// KEY_ENTER stored.
int32_t EditParamPair(CParameter* pMajor, CParameter* pMinor) {
  PairRange range{};
  pMajor->GetMin(&range.lMin);
  pMajor->GetMax(&range.lMax);
  pMinor->GetMin(&range.lMinorMin);
  pMinor->GetMax(&range.lMinorMax);
  int32_t a = 0;
  int32_t b = 0;
  pMajor->GetValue(&a);
  pMinor->GetValue(&b);
  ShowLine(pMajor->GetLabel());
  for (;;) {
    WriteDecimalPairAt(a, b, kValueColumn);
    switch (WaitAnyKey()) {
      case KEY_MENU: CoarseUp(range, a, b); break;
      case KEY_FEED: CoarseDown(range, a, b); break;
      case KEY_INC: FineUp(range, a, b); break;
      case KEY_DEC: FineDown(range, a, b); break;
      case KEY_ENTER:
        // The line then blanks for 200 ms and the label returns, and editing goes on.
        pMajor->SetValue(a);
        pMinor->SetValue(b);
        BlankLine();
        g_MsTimer.WaitMs(200);
        ShowLine(pMajor->GetLabel());
        break;
      case KEY_CLEAR: return 0;
      default: break;
    }
  }
}

void RunDensityMenu() { RunMenu(&kHeadChoiceMenu, 0); }
