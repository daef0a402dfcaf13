// What the paper sequences share: the lengths and line positions of the
// paper path, the LCD texts, and the small steps several of them take in
// the same way (the roll measured by the roll encoder, the media
// configuration told that paper is loaded, the carousel sent home).
#pragma once

#include <cstdint>

#include "firmware/control/error_table.h"

class CAnalogSensor;

namespace paperseq {

// ---- line positions ----
constexpr uint32_t kHeadLine = 0x10000;      // the head reference
constexpr uint32_t kPositionLine = 67133;    // the "Position" sensor
constexpr uint32_t kCutterLine = 69663;      // the cutter
constexpr uint32_t kEjectLines = 1157;       // cutter to the exit
constexpr uint32_t kOutLine = kCutterLine + kEjectLines;
constexpr int32_t kShortOfPosition = -100;   // parked short of "Position"

// ---- feed limits (lines) ----
constexpr uint32_t kMargin = 120;
constexpr uint32_t kBackPastTop = 8351 + kMargin;                   // back past a top sensor
constexpr uint32_t kBackPastPaperEmpty = 2291 + kMargin + 1200;      // back past "PaperEmpty"
constexpr uint32_t kToPosition = 1597 + kMargin;                     // to "Position"

// ---- part positions and requests ----
constexpr uint32_t kPinchUp = 1;
constexpr uint32_t kPinchDown = 10;      // main and feed pinch, on the current side
constexpr uint32_t kLoadPinchUp = 1, kLoadPinchDown = 2;
constexpr uint32_t kEjectUp = 1, kEjectFeedDown = 2, kEjectCutDown = 3;
constexpr uint32_t kLoadBarUp = 1, kLoadBarDown = 2;
constexpr uint32_t kCutLeft = 1;
constexpr uint32_t kForward = 0, kBackward = 1;
constexpr uint32_t kNoPaper = 0, kPaper = 1;
constexpr uint32_t kHalt = 1;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// ---- error indexes ----
constexpr uint32_t kErrLowerJam04 = 0x1504;
constexpr uint32_t kErrLowerJam22 = 0x1516;
constexpr uint32_t kErrLowerJam32 = 0x1520;
constexpr uint32_t kErrLowerJam33 = 0x1521;
constexpr uint32_t kErrLowerJam34 = 0x1522;
constexpr uint32_t kErrTakeOutPaper = erridx::kTakeOutPaper;
constexpr uint32_t kErrPaperEmpty = erridx::kPaperEmpty;
constexpr uint32_t kErrLoadPaperRollback = erridx::kLoadPaperRollback;
constexpr uint32_t kErrReadyLoading = erridx::kReadyLoading;

// ---- "RollBack Flag" ----
constexpr int32_t kRollBackNone = 0;
constexpr int32_t kRollBackNoPaper = 1;
constexpr int32_t kRollBackPaperEnd = 3;

// ---- LCD lines ----
constexpr const char* kTextLoading = "Paper Loading   ";
constexpr const char* kTextReloading = "Paper Reloading ";
constexpr const char* kTextHalfback = "Paper Halfback  ";
constexpr const char* kTextRollback = "Paper Rollback  ";
constexpr const char* kTextRollbackAsk = "RollBack OK ?   ";
constexpr const char* kTextPrecut = "Paper Precut    ";
constexpr const char* kTextHighCheck = "Sensor HighCheck";

void ShowLine(const char* pszText);

// The A/D state of a sensor (0 when the read fails).
uint32_t SensorState(CAnalogSensor* pSensor);
// The current unit's top sensor.
uint32_t TopState();
bool PaperEndPending();

// The unit whose path "Printpath Flag" names made current: L for path 3,
// else R.
void SelectUnitByPrintpath();
void SetRollBackFlag(int32_t lValue);

// The paper is loaded: load mode 2, the print sizes of the stored ribbons
// selected and the media information sent.
void AnnounceLoadedPaper();

// The carousel back home after a roll-back: turned to neutral when
// "Rotation Flag" says it was turned, else initialised.
int32_t ReturnCarousel(uint32_t ulMask);

// The roll measured while the main stepper feeds along g_Ramp27: the
// main-stepper steps while "RollEnc" advances 36 counts, counted from the
// moment it has advanced 3. Either wait longer than 12000 steps is over
// budget; with bWatchPaperEmpty, "PaperEmpty" reading no paper ends the
// feed as a paper end. The main stepper is halted on every way out.
enum RollMeasureOutcome : uint32_t {
  ROLL_MEASURED = 0,
  ROLL_PAPER_EMPTY = 1,
  ROLL_OVER_BUDGET = 2,
  ROLL_ABORTED = 3,
};
constexpr uint32_t kRollMeasureBudget = 3000 * 4;
constexpr uint32_t kRollMeasureLead = 3;
constexpr uint32_t kRollMeasureCounts = 36;
// g_ulLoadFeedLength := the measured steps; *pulOffset := the steps fed
// since the start (only when measured).
RollMeasureOutcome MeasureRollWhileFeeding(bool bWatchPaperEmpty, uint32_t* pulOffset, uint32_t ulMask);

// After a load or reload: the ribbon stopped, the roll's diameter from the
// measurement (the full roll after a roll end), the remaining percent
// recomputed and published (item 31), the feed-matched ramps rebuilt.
void SetRollFromMeasurement(bool bRollEnd, uint32_t ulMask);

// Publishes the paper remaining percent (item 31, notified).
void PublishPaperRemain();
// After a cut of ulLines: the "Cut" counter counted, the length taken off
// the roll, items 64 (cuts) and 31 (remaining percent) published.
void CountCut(uint32_t ulLines);

}  // namespace paperseq
