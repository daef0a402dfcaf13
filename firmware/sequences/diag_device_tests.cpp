// The auto-diagnosis's tests of the machine's parts: the covers and the
// exit tray moved by the operator, the head lifts, the thermistors and the
// humidity sensor, the ribbon supply motors and the fans (which the
// operator watches), and the paper sensors' high pass on the second path.
#include "firmware/control/engine_variant.h"
#include "firmware/control/lcd.h"
#include "firmware/devices/chop_motor.h"
#include "firmware/devices/fan.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/unit_moves.h"
#include "firmware/sequences/auto_diagnosis.h"
#include "firmware/sequences/diag_steps.h"
#include "firmware/sequences/paper_sensor_levels.h"
#include "firmware/sequences/paper_sequence_support.h"
#include "firmware/sequences/path_change.h"

using namespace diagsteps;
using paperseq::ShowLine;

namespace {

// ---- covers ----
struct CoverState {
  // The sensor level that WaitSensorState waits for. The same level means "open" for one device
  // and "close" for another (Front 0 is Open, Upper L 0 is Close), so prompts follow the table,
  // not the level.
  uint32_t ulLevel;
  // Sixteen characters, one full panel line.
  const char* pszPrompt;
};
// One moving part: the sensor that is watched, the g_ucDiagResults index it writes (1 when all its
// moves pass, 2 when its wait fails), and the two states it is driven through.
struct CoverDevice {
  CDigitalSensor* pSensor;
  uint32_t ulRecordByte;
  CoverState first;
  CoverState second;
};
// The largest row (test 2) has three devices. This bounds devices[] and, times three, aMoves.
constexpr uint32_t kMaxCoverDevices = 3;
struct CoverTestRow {
  // Only the first ulDevices entries of devices are read; the rest stay zero.
  uint32_t ulDevices;
  CoverDevice devices[kMaxCoverDevices];
};

const CoverDevice kFront = {&g_SensorFrontCover, DIAG_COVER_FRONT, {0, "Front       Open"}, {1, "Front      Close"}};
const CoverDevice kUpperL = {&g_SensorUpperCoverL, DIAG_COVER_UPPER_L, {0, "Upper L    Close"}, {1, "Upper L     Open"}};
const CoverDevice kSideL = {&g_SensorSideCoverL, DIAG_COVER_SIDE_L, {0, "Side L     Close"}, {1, "Side L      Open"}};
const CoverDevice kExitTray = {&g_SensorExitTray1, DIAG_EXIT_TRAY, {1, "ExitTray     Set"}, {0, "ExitTray  Remove"}};
const CoverDevice kUpperR = {&g_SensorUpperCoverR, DIAG_COVER_UPPER_R, {0, "Upper R    Close"}, {1, "Upper R     Open"}};
const CoverDevice kSideR = {&g_SensorSideCoverR, DIAG_COVER_SIDE_R, {0, "Side R     Close"}, {1, "Side R      Open"}};
const CoverDevice kGuide = {&g_SensorPaperGuide, DIAG_PAPER_GUIDE, {1, "P-Guide    Close"}, {0, "P-Guide     Open"}};
const CoverDevice kPaperCover = {&g_SensorPaperCover, DIAG_COVER_PAPER, {0, "P-Cover    Close"}, {1, "P-Cover     Open"}};

// Devices in nesting order: the second moves only while the first is in
// its second state, the third only while the second is.
const CoverTestRow kCoverTests[] = {
    {1, {kFront}},                     // 0
    {2, {kUpperL, kSideL}},            // 1
    {3, {kExitTray, kUpperL, kSideL}},  // 2
    {2, {kUpperR, kSideR}},            // 3
    {1, {kGuide}},                     // 4
    {1, {kPaperCover}},                // 5
};
constexpr uint32_t kCoverTestCount = sizeof(kCoverTests) / sizeof(kCoverTests[0]);
// The pause after the last move, before the pass bytes are written.
constexpr uint32_t kCoverSettleMs = 1000;

// One step of a cover test: an index into the row's devices, and whether the second state is
// wanted.
struct CoverMove {
  uint32_t ulDevice;
  bool bSecond;
};
// Each device to its first and second state in turn, the innermost back to
// its first state at once, then the others back outwards.
uint32_t CoverMoves(uint32_t ulDevices, CoverMove* pMoves) {
  // The result is three moves per device. For two devices: 0 first, 0 second, 1 first, 1 second, 1
  // first, 0 first, which is 6 moves. The caller's array must therefore hold 3 × ulDevices
  // entries.
  uint32_t n = 0;
  for (uint32_t i = 0; i < ulDevices; ++i) {
    pMoves[n++] = {i, false};
    pMoves[n++] = {i, true};
  }
  // Counting down with i-- > 0 runs from ulDevices - 1 to 0 without the unsigned index wrapping.
  for (uint32_t i = ulDevices; i-- > 0;) pMoves[n++] = {i, false};
  return n;
}

// ---- panel columns of the watched tests ----
struct StateText {
  const char* pszText;
  uint32_t ulColumn;
  uint32_t ulLength;
};
// The two parts of each head pair span columns 10 to 15, and the two parts of each output pair
// span columns 12 to 15. Switching state therefore rewrites the same span, moving the colon and
// replacing the word.
void Show(const StateText (&texts)[2]) {
  for (const StateText& t : texts) g_Lcd.WriteText(t.pszText, t.ulColumn, t.ulLength);
}
const StateText kHeadUp[2] = {{"   : ", 10, 4}, {"UP   ", 14, 2}};
const StateText kHeadDown[2] = {{" :  ", 10, 2}, {"DOWN ", 12, 4}};
const StateText kOutputOn[2] = {{" :  ", 12, 2}, {"ON   ", 14, 2}};
const StateText kOutputOff[2] = {{":   ", 12, 1}, {"OFF  ", 13, 3}};

// Request codes passed to MoveHeadUnit.
constexpr uint32_t kHeadUpRequest = 1, kHeadDownRequest = 2;
constexpr uint32_t kHeadPauseMs = 200;
// Three down-and-up cycles after the first up, seven moves in all.
constexpr uint32_t kHeadCycles = 3;
// Four reads, each taken after a 200 ms wait.
constexpr uint32_t kThermistorReads = 4;
constexpr uint32_t kThermistorGapMs = 200;

// The high pass's feed to the top sensor: the path to "Position" and a
// margin.
constexpr uint32_t kTuneFeedLimit = 1597 + 120;
// Passed as the first argument of g_pfnTuneCisAtLoad.
constexpr uint32_t kTuneAtHighCheck = 1;
// Passed as the first argument of ChangePathSequence.
constexpr uint32_t kPathTurn = 1;

// A watched output switched on, then off, each for ulMs; off on every way
// out.
template <typename On, typename Off>
int32_t WatchOutput(uint32_t ulMs, uint32_t ulMask, On on, Off off) {
  Show(kOutputOn);
  on();
  int32_t lResult = SeqWaitMs(ulMs, ulMask);
  Show(kOutputOff);
  off();
  if (lResult == 0) lResult = SeqWaitMs(ulMs, ulMask);
  return lResult;
}

// The panel text changes before the move. The 200 ms pause follows only a successful move, and a
// failed move's result is returned as it is.
int32_t MoveHead(uint32_t ulRequest, const StateText (&texts)[2], uint32_t ulMask) {
  Show(texts);
  const int32_t lResult = MoveHeadUnit(ulRequest, ulMask);
  return lResult != 0 ? lResult : SeqWaitMs(kHeadPauseMs, ulMask);
}

}  // namespace

// An out-of-range ulTest falls back to row 0. RunTest calls the lambda once per step, and ulMove
// (captured by reference) keeps the move index across those calls.
int32_t DiagCoverTest(uint32_t ulTest, uint32_t ulMask) {
  enum : uint32_t { STEP_MOVE = 100, STEP_SETTLE = 200, STEP_RECORD = 210 };
  const CoverTestRow& test = kCoverTests[ulTest < kCoverTestCount ? ulTest : 0];
  // Sized for the largest row, which needs 3 × 3 moves.
  CoverMove aMoves[kMaxCoverDevices * 3] = {};
  const uint32_t ulMoves = CoverMoves(test.ulDevices, aMoves);
  uint32_t ulMove = 0;
  return RunTest(STEP_MOVE, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case STEP_MOVE: {
        const CoverMove& move = aMoves[ulMove];
        const CoverDevice& device = test.devices[move.ulDevice];
        const CoverState& state = move.bSecond ? device.second : device.first;
        ShowLine(state.pszPrompt);
        // A failed wait marks only this device with 2. The devices not yet reached get no write.
        s.lResult = WaitSensorState(device.pSensor, state.ulLevel, ulMask);
        if (s.lResult != 0) {
          g_ucDiagResults[device.ulRecordByte] = 2;
          return SEQ_STEP_ERROR;
        }
        // For row 1 there are 6 moves, so the sixth successful wait leads on to the settle step.
        return ++ulMove < ulMoves ? STEP_MOVE : STEP_SETTLE;
      }
      case STEP_SETTLE:
        s.lResult = SeqWaitMs(kCoverSettleMs, ulMask);
        // STEP_RECORD follows whatever the wait returned.
        return STEP_RECORD;
      case STEP_RECORD:
        // Every device of the row gets 1 only here, after all of its moves have passed.
        for (uint32_t i = 0; i < test.ulDevices; ++i) g_ucDiagResults[test.devices[i].ulRecordByte] = 1;
        return SEQ_STEP_END;
      default:
        return UnknownStep(s);
    }
  });
}

// Unit 0 uses lift L and any other value uses lift R. g_pCurHeadLift is switched so that
// MoveHeadUnit drives the chosen lift. It is put back before the single return, so the caller's
// lift is restored on failure too.
int32_t DiagHeadTest(uint32_t ulUnit, uint32_t ulMask) {
  CHeadLift* const pSaved = g_pCurHeadLift;
  g_pCurHeadLift = ulUnit == 0 ? &g_HeadLiftL : &g_HeadLiftR;
  ShowLine(ulUnit == 0 ? "Head L          " : "Head R          ");
  int32_t lResult = MoveHead(kHeadUpRequest, kHeadUp, ulMask);
  // The loop stops at the first failed move.
  for (uint32_t i = 0; i < kHeadCycles && lResult == 0; ++i) {
    lResult = MoveHead(kHeadDownRequest, kHeadDown, ulMask);
    if (lResult == 0) lResult = MoveHead(kHeadUpRequest, kHeadUp, ulMask);
  }
  g_ucDiagResults[ulUnit == 0 ? DIAG_HEAD_LIFT_L : DIAG_HEAD_LIFT_R] = lResult == 0 ? 1 : 2;
  g_pCurHeadLift = pSaved;
  return lResult;
}

// Each read follows a wait, so an abort returns before the result byte is written.
int32_t DiagReadThermistor(CAnalogSensor* pSensor, uint32_t ulByte, uint32_t ulMask) {
  uint32_t ulSum = 0;
  for (uint32_t i = 0; i < kThermistorReads; ++i) {
    const int32_t lResult = SeqWaitMs(kThermistorGapMs, ulMask);
    if (lResult != 0) return lResult;
    uint32_t ulRaw = 0;
    pSensor->Read(&ulRaw);
    ulSum += ulRaw;
  }
  // The byte is a quarter of the mean. For example, reads summing to 2000 give a mean of 500, and
  // 500 / 4 = 125.
  g_ucDiagResults[ulByte] = static_cast<uint8_t>(ulSum / kThermistorReads / 4);
  return 0;
}

int32_t DiagRibbonMotorTest(CChopMotor* pMotor, uint32_t ulMs, uint32_t ulMask) {
  return WatchOutput(ulMs, ulMask, [pMotor] { pMotor->Forward(); }, [pMotor] { pMotor->Stop(); });
}

int32_t DiagFanTest(CFanCrutch* pFan, uint32_t ulMs, uint32_t ulMask) {
  return WatchOutput(ulMs, ulMask, [pFan] { pFan->On(); }, [pFan] { pFan->Off(); });
}

int32_t DiagSensorHighCheck(uint32_t ulMask) {
  // The second argument is 1 when the current unit is 0, and 0 otherwise.
  int32_t lResult = ChangePathSequence(kPathTurn, g_ulCurrentUnit == 0 ? 1 : 0, PATH_CHANGE_DIAGNOSIS, ulMask);
  if (lResult != 0) return lResult;
  ShowLine(paperseq::kTextHighCheck);
  // Any array other than g_aulDiagPaperLow makes MeasurePaperSensorLevels do its high pass. That
  // pass measures only the current unit's sensors and sets their pending bits.
  lResult = MeasurePaperSensorLevels(g_aulDiagPaperHigh, ulMask);
  // With no tuning hook registered, the measurement's result ends the test.
  if (lResult != 0 || g_pfnTuneCisAtLoad == nullptr) return lResult;
  return g_pfnTuneCisAtLoad(kTuneAtHighCheck, kTuneFeedLimit, g_ulCurErrUpperJam05, ulMask);
}
