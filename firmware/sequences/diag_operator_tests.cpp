// The auto-diagnosis's tests that wait for the operator: paper out of the
// path, ribbons out and in, paper set for the load, and the waits for a
// key or a switch sensor they are built from.
#include <initializer_list>

#include "firmware/control/app_startup.h"
#include "firmware/control/engine_variant.h"
#include "firmware/control/keys.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/unit_switch.h"
#include "firmware/mechanism/unit_moves.h"
#include "firmware/sequences/auto_diagnosis.h"
#include "firmware/sequences/diag_steps.h"
#include "firmware/sequences/paper_sequence_support.h"
#include "firmware/sequences/ribbon_sequence_calls.h"
#include "firmware/sequences/ribbon_sequence_helpers.h"

using namespace diagsteps;
using paperseq::ShowLine;

namespace diagsteps {

// Asks the key manager once with an argument of 1; any return other than 1 counts as no key, the
// clear key as the operator's cancel, and every other key as a go-ahead.
OperatorKey PollOperatorKey() {
  uint32_t ulKey = KEY_NONE;
  if (g_KeyMng.WaitKey(1, &ulKey) != 1) return KEY_ANSWER_NONE;
  return ulKey == KEY_CLEAR ? KEY_ANSWER_CLEAR : KEY_ANSWER_OTHER;
}

// A one-step loop that polls until any key arrives: a key other than clear ends it normally, while
// clear stores kCancelled and ends through the error step.
int32_t WaitOperatorKey(uint32_t ulMask) {
  enum : uint32_t { STEP_POLL = 100 };
  return RunTest(STEP_POLL, ulMask, [&](SeqStepState& s) -> uint32_t {
    if (s.ulStep != STEP_POLL) return UnknownStep(s);
    switch (PollOperatorKey()) {
      case KEY_ANSWER_NONE: return STEP_POLL;
      case KEY_ANSWER_CLEAR: s.lResult = kCancelled; return SEQ_STEP_ERROR;
      default: return SEQ_STEP_END;
    }
  });
}

// The level starts at kNoLevel, so that is what the caller gets whenever ReadStable leaves it
// unwritten.
uint32_t ReadSwitch(CDigitalSensor* pSensor) {
  uint32_t ulLevel = kNoLevel;
  pSensor->ReadStable(&ulLevel);
  return ulLevel;
}

}  // namespace diagsteps

namespace {

// One paper sensor of the state word; ulShift is the bit position of its nibble, and pszLabel is
// the 16-character line shown when it is the first sensor that sees paper.
struct PaperStateRow {
  CAnalogSensor* pSensor;
  uint32_t ulShift;
  const char* pszLabel;
};
// Lowest nibble first: the label of the first one set is shown.
const PaperStateRow kPaperStates[] = {
    {&g_AdPosition, 4, "Jam: Posi Sen   "},   {&g_AdTopL, 8, "Jam: Top Sen L  "},
    {&g_AdTopR, 12, "Jam: Top Sen R  "},      {&g_AdPaperPath, 16, "Jam: PathTop Sen"},
    {&g_AdPaperEmpty, 20, "Jam: P-Empty Sen"},
};

constexpr uint32_t kRibbonSettleMs = 1000;
constexpr uint32_t kPaperSettleMs = 2000;
constexpr uint32_t kPressSettleMs = 1000;
// The position passed to MoveMainPinch to raise the main pinch.
constexpr uint32_t kMainPinchUp = 1;
// The unit numbers as SelectUnit takes them.
constexpr uint32_t kUnitL = 0, kUnitR = 1;

// The lines of the paper prompt, compared by address to redraw only a
// change.
constexpr const char* kTextSetPaper = "Set Paper       ";
constexpr const char* kTextClosePaperCover = "Close P-Cover   ";
constexpr const char* kTextCloseFront = "Close Front     ";
constexpr const char* kTextPressButton = "Press Button    ";

// The upper covers opened and closed again, in this order.
struct CoverWait {
  CDigitalSensor* pSensor;
  // The level to wait for: 1 open, 0 closed.
  uint32_t ulLevel;
};
// Both covers are opened, L before R, and then both are closed again in the same order.
const CoverWait kRibbonCoverWaits[] = {
    {&g_SensorUpperCoverL, 1}, {&g_SensorUpperCoverR, 1}, {&g_SensorUpperCoverL, 0}, {&g_SensorUpperCoverR, 0}};

// Any non-zero ribbon control type gets the generic prompt; otherwise only DIAG_RIBBON_PROMPT_8X10
// gives the 8x10 text, and every other value gives 8x12.
const char* RibbonPrompt(uint32_t ulPrompt) {
  if (g_ucRibbonControlType != 0) return "Set Ribbon      ";
  return ulPrompt == DIAG_RIBBON_PROMPT_8X10 ? "Set 8x10 Ribbon " : "Set 8x12 Ribbon ";
}

// The waits run in table order; the first non-zero result is returned at once and the later waits
// are skipped.
int32_t PromptRibbons(uint32_t ulPrompt, uint32_t ulMask) {
  ShowLine(RibbonPrompt(ulPrompt));
  for (const CoverWait& wait : kRibbonCoverWaits) {
    const int32_t lResult = WaitSensorState(wait.pSensor, wait.ulLevel, ulMask);
    if (lResult != 0) return lResult;
  }
  return 0;
}

// Switches the current unit as a side effect, so callers that care must restore it; the unit
// counts as loaded only when the check returns 0.
bool RibbonLoaded(uint32_t ulUnit, uint32_t ulMask) {
  SelectUnit(ulUnit);
  return g_RibbonSequenceCalls.pfnCheckRibbonLoaded(0, ulMask) == 0;
}

// Both units checked after a settling wait: 0 both loaded (their
// ribbon-empty errors cleared), 1 a unit without ribbon, else the wait's
// abort. The unit current before is current again.
int32_t CheckBothRibbons(uint32_t ulMask) {
  // Saved first because RibbonLoaded switches units.
  const uint32_t ulUnit = g_ulCurrentUnit;
  const int32_t lWait = SeqWaitMs(kRibbonSettleMs, ulMask);
  if (lWait != 0) return lWait;
  int32_t lResult = 0;
  // L is checked before R. Each unit's ribbon-empty error is cleared while that unit is current,
  // so when R lacks ribbon, L's error has already been cleared.
  for (uint32_t ulCheck : {kUnitL, kUnitR}) {
    if (!RibbonLoaded(ulCheck, ulMask)) {
      lResult = kCancelled;
      break;
    }
    ribbonseq::ClearRibbonEmpty();
  }
  // Reached on both outcomes of the loop; the early return after the wait happens before any unit
  // is switched.
  SelectUnit(ulUnit);
  return lResult;
}

}  // namespace

// For example, TopL and PaperEmpty seeing paper give 0x100 | 0x100000 = 0x100100 and TopL's label,
// since its row comes first. When nothing is seen, the word is 0 and *ppszLabel is not written.
// The function always returns 0.
int32_t ReadPaperSensorStates(uint32_t* pulWord, const char** ppszLabel) {
  uint32_t ulWord = 0;
  const char* pszLabel = nullptr;
  for (const PaperStateRow& row : kPaperStates) {
    const uint32_t ulState = paperseq::SensorState(row.pSensor);
    ulWord |= ulState << row.ulShift;
    if (ulState != 0 && pszLabel == nullptr) pszLabel = row.pszLabel;
  }
  *pulWord = ulWord;
  if (pszLabel != nullptr) *ppszLabel = pszLabel;
  return 0;
}

// Already at the level means it ends on the first read. Otherwise reads and key polls alternate:
// no key or any key but clear goes back to the read, and clear stores kCancelled.
int32_t WaitSensorState(CDigitalSensor* pSensor, uint32_t ulExpected, uint32_t ulMask) {
  enum : uint32_t { STEP_READ = 100, STEP_KEY = 110 };
  return RunTest(STEP_READ, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case STEP_READ:
        return ReadSwitch(pSensor) == ulExpected ? SEQ_STEP_END : STEP_KEY;
      case STEP_KEY:
        if (PollOperatorKey() != KEY_ANSWER_CLEAR) return STEP_READ;
        s.lResult = kCancelled;
        return SEQ_STEP_ERROR;
      default:
        return UnknownStep(s);
    }
  });
}

// The first read that finds paper shows "Take Out Paper", prepares the pinch and raises it. Every
// later read that still finds paper shows the label of the first sensor seeing paper and waits for
// a key. The sequence ends only when the word reads 0.
int32_t DiagTakeOutPaper(uint32_t ulMask) {
  enum : uint32_t { STEP_READ = 100, STEP_INIT_PINCH = 110, STEP_PINCH_UP = 120, STEP_KEY = 130 };
  bool bPrompted = false;
  const char* pszLabel = "";
  return RunTest(STEP_READ, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case STEP_READ: {
        uint32_t ulWord = 0;
        ReadPaperSensorStates(&ulWord, &pszLabel);
        if (ulWord == 0) return SEQ_STEP_END;
        if (bPrompted) {
          ShowLine(pszLabel);
          return STEP_KEY;
        }
        bPrompted = true;
        ShowLine("Take Out Paper  ");
        return STEP_INIT_PINCH;
      }
      case STEP_INIT_PINCH:
        // With no init function set, this step is skipped and the pinch is still raised.
        if (g_pfnInitMainPinch != nullptr) s.lResult = g_pfnInitMainPinch(1, ulMask);
        return STEP_PINCH_UP;
      case STEP_PINCH_UP:
        s.lResult = MoveMainPinch(kMainPinchUp, ulMask);
        return STEP_KEY;
      case STEP_KEY:
        s.lResult = WaitOperatorKey(ulMask);
        return STEP_READ;
      default:
        return UnknownStep(s);
    }
  });
}

int32_t DiagSetRibbon(uint32_t ulPrompt, uint32_t ulMask) {
  const int32_t lResult = PromptRibbons(ulPrompt, ulMask);
  return lResult != 0 ? lResult : CheckBothRibbons(ulMask);
}

// Prompts only when a unit lacks ribbon (kCancelled); loaded ribbons or an aborted settling wait
// are returned without any prompt.
int32_t DiagEnsureRibbons(uint32_t ulPrompt, uint32_t ulMask) {
  const int32_t lResult = CheckBothRibbons(ulMask);
  return lResult != kCancelled ? lResult : DiagSetRibbon(ulPrompt, ulMask);
}

// Repeats the check after each key until neither unit reports a ribbon, then waits for the L and R
// upper covers to close; the last unit checked stays current.
int32_t DiagTakeOutRibbon(uint32_t ulMask) {
  enum : uint32_t { STEP_CHECK = 100, STEP_KEY = 110, STEP_CLOSE_L = 200, STEP_CLOSE_R = 210 };
  ShowLine("Take Out Ribbon ");
  return RunTest(STEP_CHECK, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case STEP_CHECK:
        ShowLine("Ribbon Checking ");
        // Stops at the first unit that still holds a ribbon, so R is checked only when L is empty.
        for (uint32_t ulUnit : {kUnitL, kUnitR}) {
          if (RibbonLoaded(ulUnit, ulMask)) {
            ShowLine("Take Out Ribbon ");
            return STEP_KEY;
          }
        }
        return STEP_CLOSE_L;
      case STEP_KEY:
        s.lResult = WaitOperatorKey(ulMask);
        return STEP_CHECK;
      case STEP_CLOSE_L:
        ShowLine("Close Upper L   ");
        s.lResult = WaitSensorState(&g_SensorUpperCoverL, 0, ulMask);
        return STEP_CLOSE_R;
      case STEP_CLOSE_R:
        ShowLine("Close Upper R   ");
        s.lResult = WaitSensorState(&g_SensorUpperCoverR, 0, ulMask);
        return SEQ_STEP_END;
      default:
        return UnknownStep(s);
    }
  });
}

// The prompts rank as follows: paper at a sensor, then the paper cover at 1, then a front-cover
// level other than 1, then the press prompt. show() compares addresses, so a prompt is redrawn
// only when it changes.
int32_t DiagSetPaper(uint32_t ulMask) {
  enum : uint32_t { STEP_SETTLE = 100, STEP_LOOK = 110, STEP_PRESSED = 120 };
  const char* pszShown = kTextSetPaper;
  auto show = [&](const char* pszText) {
    if (pszText == pszShown) return;
    pszShown = pszText;
    ShowLine(pszText);
  };
  ShowLine(pszShown);
  return RunTest(STEP_SETTLE, ulMask, [&](SeqStepState& s) -> uint32_t {
    switch (s.ulStep) {
      case STEP_SETTLE:
        s.lResult = SeqWaitMs(kPaperSettleMs, ulMask);
        return STEP_LOOK;
      case STEP_LOOK: {
        uint32_t ulWord = 0;
        const char* pszLabel = pszShown;
        ReadPaperSensorStates(&ulWord, &pszLabel);
        if (ulWord != 0) {
          show(pszLabel);
        } else if (ReadSwitch(&g_SensorPaperCover) == 1) {
          show(kTextClosePaperCover);
        } else if (ReadSwitch(&g_SensorFrontCover) != 1) {
          show(kTextCloseFront);
        } else {
          show(kTextPressButton);
          const OperatorKey eKey = PollOperatorKey();
          // Clear stores kCancelled but, like any other key, still goes through the settling wait.
          if (eKey == KEY_ANSWER_CLEAR) s.lResult = kCancelled;
          if (eKey != KEY_ANSWER_NONE) return STEP_PRESSED;
        }
        return STEP_LOOK;
      }
      case STEP_PRESSED:
        s.lResult = SeqWaitMs(kPressSettleMs, ulMask);
        return SEQ_STEP_END;
      default:
        return UnknownStep(s);
    }
  });
}
