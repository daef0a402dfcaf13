// The thermistor range check and the ribbon slack counts of the idle
// supervision.
#include "firmware/control/error_manager.h"
#include "firmware/control/head_preheat.h"
#include "firmware/control/idle_supervisor.h"
#include "firmware/devices/sensors.h"
#include "firmware/mechanism/donor_mng.h"

namespace {

constexpr uint32_t kThermHigh = 226;
constexpr uint32_t kThermLow = 30;
constexpr uint32_t kSlackAttemptsAllowed = 2;

struct ThermistorRange {
  CAnalogSensor* pSensor;
  uint32_t ulHighIndex;
  uint32_t ulLowIndex;
};

constexpr ThermistorRange kThermistors[] = {
    {&g_AdHThermL, 0x0401, 0x0402},
    {&g_AdHThermR, 0x0403, 0x0404},
    {&g_AdEnvTherm, 0x0405, 0x0406},
};

struct SlackCount {
  uint32_t* pulCount;
  uint32_t ulUnitBit;
};

constexpr SlackCount kSlackCounts[] = {{&g_ulSlackTakeUpCountL, 1}, {&g_ulSlackTakeUpCountR, 2}};

}  // namespace

int32_t CIdleSupervisor::CheckThermistorRange() {
  for (const ThermistorRange& t : kThermistors) {
    uint32_t ulRaw = 0;
    // A failed sampling gives no reading to judge.
    if (t.pSensor->Read(&ulRaw) != 0) continue;
    const uint32_t ulValue = ulRaw >> 2;
    if (ulValue > kThermHigh) {
      g_PreheatBoth.Reset();
      g_ErrorMng.SetError(t.ulHighIndex);
    } else if (ulValue < kThermLow) {
      g_PreheatBoth.Reset();
      g_ErrorMng.SetError(t.ulLowIndex);
    }
  }
  return 0;
}

// More slack take-ups than allowed without a good sheet or a ribbon check
// between them: the unit's ribbon is checked again, as after its upper unit
// was opened. No cover error is raised for it: the upper unit stayed
// closed, and the panel and the host must not be told it was up.
int32_t CheckSlackTakeUpCounts() {
  for (const SlackCount& s : kSlackCounts) {
    if (*s.pulCount > kSlackAttemptsAllowed) {
      RequestRibbonRecheck(s.ulUnitBit);
      *s.pulCount = 0;
    }
  }
  return 0;
}
