// The print-job sequence with recording doubles of the sequences it runs:
// the walk over the print order and its dispatch table, jobs and copies
// printed back to back, cancels of each mode arriving while a row prints,
// the runs with nothing to print, and the failures that end a run.
#include <functional>
#include <string>
#include <vector>

#include "firmware/control/app_startup.h"
#include "firmware/control/control_test_rig.h"
#include "firmware/control/engine_variant.h"
#include "firmware/control/event_set.h"
#include "firmware/devices/settings.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/printengine/job_queue_test_support.h"
#include "firmware/printengine/print_job_queue.h"
#include "firmware/printengine/print_job_sequence.h"
#include "firmware/printengine/print_support.h"
#include "firmware/sequences/sequence_words.h"

namespace controltest {
namespace {

using namespace jobtest;

// What the doubles saw, one word per call: "path<row>", "colour<unit>",
// "marksen<unit>", "sp<unit>", "cut", "repeat", "end", "off", "home".
std::vector<std::string> g_calls;
// Runs inside the n-th image print (1 = the first), before it ends.
uint32_t g_ulActAtImage = 0;
std::function<void()> g_act;
uint32_t g_ulImages = 0;
int32_t g_lImageResult = 0;
int32_t g_lEndResult = 0;

int32_t Image(const char* pszName, uint32_t ulUnit) {
  g_calls.push_back(pszName + std::to_string(ulUnit));
  if (++g_ulImages == g_ulActAtImage && g_act) g_act();
  if (g_lImageResult != 0) return g_lImageResult;
  // As a printed image ends: its slot taken, the order on to the next row.
  return g_PrintJobQueue.StartSlotPrint();
}

constexpr PrintJobCalls kDoubles = {
    [](uint32_t ulUnit, uint32_t) { return Image("colour", ulUnit); },
    [](uint32_t ulUnit, uint32_t) { return Image("marksen", ulUnit); },
    [](uint32_t ulUnit, uint32_t) { return Image("sp", ulUnit); },
    [](uint32_t) -> int32_t {
      g_calls.push_back("cut");
      uint32_t ulMore = 0;
      return g_PrintJobQueue.CopyPrinted(&ulMore);
    },
    [](uint32_t ulIndex, uint32_t, uint32_t* pulChanged, uint32_t) -> int32_t {
      g_calls.push_back("path" + std::to_string(ulIndex));
      *pulChanged = 1;
      return 0;
    },
    [](uint32_t) -> int32_t {
      g_calls.push_back("repeat");
      return 0;
    },
    []() -> int32_t {
      g_calls.push_back("off");
      return 0;
    },
    []() -> int32_t {
      g_calls.push_back("home");
      return 0;
    },
};

using Calls = std::vector<std::string>;

// One sheet of one colour image on side index `unit` at order row 0.
Calls OneSheet(uint32_t ulUnit) { return {"path0", "colour" + std::to_string(ulUnit), "path1", "cut"}; }
Calls Join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
const Calls kEndOfJob = {"end", "off"};
const Calls kErrorEnd = {"off", "home"};

class PrintJobSequenceTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_calls.clear();
    g_ulActAtImage = 0;
    g_act = nullptr;
    g_ulImages = 0;
    g_lImageResult = 0;
    g_lEndResult = 0;
    InApp([] {
      LoadMedia(RIBBON_SIZE_8X10, RIBBON_SIZE_8X10);
      g_PrintJobCalls = kDoubles;
      g_pfnEndOfJob = [](uint32_t) {
        g_calls.push_back("end");
        return g_lEndResult;
      };
      g_ucRibbonControlType = 1;
    });
  }
  void TearDown() override {
    g_PrintJobCalls = g_kPrintJobCalls;
    ControlTest::TearDown();
  }
  // Runs the sequence with EV_PRINT_JOB pending, as the ready state does.
  int32_t Run() {
    int32_t lResult = 0;
    InApp([&] {
      g_pCurEventMng->SetEvent(EV_PRINT_JOB);
      lResult = PrintJobSequence();
      EXPECT_FALSE(IsEventPending(EV_PRINT_JOB)) << "cleared at the end of every run";
      for (uint32_t n = 1; n <= ActiveJobs(); ++n) {
        PrintJobRecord* pJob = nullptr;
        g_PrintJobQueue.GetNthActiveJob(n, &pJob);
        EXPECT_EQ(pJob->ucPrinting, 0) << "no printing flag after the run";
      }
    }, Ms(20000));
    return lResult;
  }
};

// Each kind of row clears its own flag and dispatches its sequence with the
// row's side index as the unit; the finish dispatches unit 0. A run over
// an order of every row of a two-sided job with SP pictures, side A first
// and side B first.
TEST_F(PrintJobSequenceTest, EachRowClearsItsFlagAndDispatchesItsSequenceWithTheSideIndex) {
  struct Step {
    uint32_t ulFlagsAfter;
    uint32_t ulDispatch;
    uint32_t ulUnit;
  };
  struct OrderCase {
    uint32_t ulFirstSide;
    std::vector<Step> steps;
  };
  constexpr uint32_t kAll = 31;
  const OrderCase cases[] = {
      {SIDE_A, {{kAll & ~16u, 4, 0}, {kAll & ~20u, 4, 1}, {kAll & ~28u, 2, 0}, {1, 2, 1}, {0, 1, 0}}},
      {SIDE_B, {{kAll & ~4u, 4, 1}, {kAll & ~20u, 4, 0}, {kAll & ~22u, 2, 1}, {1, 2, 0}, {0, 1, 0}}},
  };
  InApp([&] {
    for (const OrderCase& c : cases) {
      EmptyQueue();
      ASSERT_EQ(SetUpHostJob({.ucMask = SLOT_CODES, .ucFirstSide = static_cast<uint8_t>(c.ulFirstSide)}), 0);
      PrintJobRecord* pJob = ReceivingJob();
      uint32_t ulFlags = 0;
      ASSERT_EQ(CollectPrintUnits(&ulFlags), 0);
      EXPECT_EQ(ulFlags, kAll);
      g_PrintJobQueue.BuildPrintOrder(pJob, c.ulFirstSide, UNIT_L, UNIT_R);
      for (uint32_t i = 0; i < c.steps.size(); ++i) {
        g_PrintJobQueue.SetPrintOrderIndex(i);
        g_PrintDispatchBlock = {9, 9};
        uint32_t ulIndex = 99;
        int32_t lEnd = 1;
        ASSERT_EQ(SetupPrintOrderStep(&ulFlags, &ulIndex, &lEnd), 0);
        EXPECT_EQ(lEnd, 0);
        EXPECT_EQ(ulIndex, i);
        EXPECT_EQ(ulFlags, c.steps[i].ulFlagsAfter) << "side " << c.ulFirstSide << " row " << i;
        EXPECT_EQ(g_PrintDispatchBlock.ulFlag, c.steps[i].ulDispatch) << "row " << i;
        EXPECT_EQ(g_PrintDispatchBlock.ulUnit, c.steps[i].ulUnit) << "row " << i;
      }
      uint32_t ulIndex = 7;
      int32_t lEnd = 0;
      ASSERT_EQ(SetupPrintOrderStep(&ulFlags, &ulIndex, &lEnd), 0);
      EXPECT_EQ(lEnd, -1) << "no flag left: the sheet is complete";
      EXPECT_EQ(ulIndex, 0u);
    }
    EmptyQueue();
    uint32_t ulFlags = 5;
    EXPECT_EQ(CollectPrintUnits(&ulFlags), -1) << "no current job";
    EXPECT_EQ(ulFlags, 5u) << "flags untouched";
  });
}

// The dispatcher: the ribbon control picks the colour sequence, the second
// print in a row on one unit first re-positions the paper, and the first
// failure stops it.
TEST_F(PrintJobSequenceTest, TheDispatcherPicksTheColourSequenceAndRepositionsARepeat) {
  struct DispatchCase {
    const char* name;
    uint8_t ucControlType;
    uint32_t ulRepeatCount;
    uint32_t ulFlag;
    Calls calls;
    uint32_t ulRepeatState;
  };
  const DispatchCase cases[] = {
      {"colour-sensor ribbon", 1, 0, PRINT_DISPATCH_COLOR, {"colour1"}, 0},
      {"mark-sensor ribbon", 0, 0, PRINT_DISPATCH_COLOR, {"marksen1"}, 0},
      {"a repeat on one unit", 1, 2, PRINT_DISPATCH_COLOR, {"repeat", "colour1"}, 1},
      {"single pass", 1, 2, PRINT_DISPATCH_SP, {"sp1"}, 0},
      {"finish", 1, 0, PRINT_DISPATCH_FINISH, {"cut"}, 0},
  };
  InApp([&] {
    ASSERT_NE(MakeInternalJob(9, 1), nullptr);  // copies for every finish
    for (const DispatchCase& c : cases) {
      g_calls.clear();
      g_ucRibbonControlType = c.ucControlType;
      g_ulUnitRepeatCount = c.ulRepeatCount;
      g_ulRepeatState = 0;
      g_PrintJobQueue.SetPrintOrderIndex(0);
      EXPECT_EQ(PrintDispatch({1, c.ulFlag}, 3), 0) << c.name;
      EXPECT_EQ(g_calls, c.calls) << c.name;
      EXPECT_EQ(g_ulRepeatState, c.ulRepeatState) << c.name;
    }
    g_calls.clear();
    g_lImageResult = -7;
    EXPECT_EQ(PrintDispatch({0, PRINT_DISPATCH_COLOR | PRINT_DISPATCH_FINISH}, 3), -7);
    EXPECT_EQ(g_calls, Calls({"colour0"})) << "no finish after a failed image";
  });
}

// Every sheet at hand prints, job after job and copy after copy, and the
// run then parks the paper and switches the mechanism off.
TEST_F(PrintJobSequenceTest, EveryCopyOfEveryCompleteJobPrintsThenTheJobEnds) {
  InApp([] {
    ASSERT_NE(MakeInternalJob(2, 1), nullptr);
    ASSERT_NE(MakeInternalJob(1, 1), nullptr);
    g_ParamRollBackFlag.SetValueNoSave(0);
    g_ParamCisSW.SetValueNoSave(0);
    g_ParamTrackPointA.SetValueNoSave(500);
    g_ParamTrackPointB.SetValueNoSave(7);
  });
  EXPECT_EQ(Run(), 0);
  // Side mode 1 prints side B's colour image: side index 1. The third
  // print in a row on one unit first re-positions the paper.
  const Calls third = {"path0", "repeat", "colour1", "path1", "cut"};
  EXPECT_EQ(g_calls, Join({OneSheet(1), OneSheet(1), third, kEndOfJob}));
  InApp([] {
    EXPECT_EQ(ActiveJobs(), 0u);
    EXPECT_EQ(SettingValue(g_ParamRollBackFlag), 0) << "back to 0 after a run without error";
    EXPECT_EQ(SettingValue(g_ParamTrackPointA), 80) << "without the CIS";
    EXPECT_EQ(SettingValue(g_ParamTrackPointB), 80);
    EXPECT_EQ(g_ulPathChanged, 0u);
  });
}

// Cancels arriving while a row prints, and the runs with nothing to print.
TEST_F(PrintJobSequenceTest, CancelsAndRunsWithNothingToPrintEndTheJobAsTheirModeSays) {
  enum class Make { None, ThreeCopies, TwoSides, TwoSidesReceiving, HostLastSpMissing, NothingReceived };
  struct CancelCase {
    const char* name;
    Make make;
    int32_t lCancelMode;  // -1: no cancel; else sent during the first image
    Calls calls;
    uint32_t ulJobsLeft;
  };
  const CancelCase cases[] = {
      {"mode 0 during copy 1 of 3: the sheet ends, the job retires",
       Make::ThreeCopies, 0, Join({OneSheet(1), kEndOfJob}), 0},
      {"mode 1 during the first of two colour images: the finish next",
       Make::TwoSides, 1, {"path0", "colour1", "path2", "cut", "end", "off"}, 0},
      {"mode 2 on a job still receiving: its complete image, then the finish",
       Make::TwoSidesReceiving, 2, {"path0", "colour0", "path2", "cut", "end", "off"}, 0},
      {"mode 2 with complete images behind the missing one: they print, the missing one not",
       Make::HostLastSpMissing, 2,
       {"path0", "colour1", "path1", "colour0", "path2", "sp1", "path4", "cut", "end", "off"}, 0},
      {"no job", Make::None, -1, kEndOfJob, 0},
      {"a job with no image received: it keeps its place", Make::NothingReceived, -1, kEndOfJob, 1},
  };
  for (const CancelCase& c : cases) {
    g_calls.clear();
    g_ulImages = 0;
    InApp([&] {
      EmptyQueue();
      PrintJobRecord* pJob = nullptr;
      switch (c.make) {
        case Make::None: break;
        case Make::ThreeCopies: pJob = MakeInternalJob(3, 1); break;
        case Make::TwoSides: pJob = MakeInternalJob(1, 0); break;
        case Make::TwoSidesReceiving:
          pJob = MakeInternalJob(1, 0, &g_PrintSize8x10, false);
          ReceiveImage(0, IMAGE_INTERNAL, &g_PrintSize8x10);
          break;
        case Make::HostLastSpMissing:
          // Images in slot order: colour B, SP B, colour A; SP A not sent.
          // The order prints colour B, colour A, SP B, SP A.
          ASSERT_EQ(SetUpHostJob({.ucMask = SLOT_CODES}), 0);
          pJob = ReceivingJob();
          ReceiveImage(0, IMAGE_HOST, &g_PrintSize8x10);
          ReceiveImage(1, IMAGE_HOST, &g_PrintSize8x10);
          ReceiveImage(0, IMAGE_HOST, &g_PrintSize8x10);
          break;
        case Make::NothingReceived: pJob = MakeInternalJob(1, 1, &g_PrintSize8x10, false); break;
      }
      g_ulActAtImage = 1;
      const uint8_t ucId = pJob != nullptr ? static_cast<uint8_t>(pJob->ulJobId) : 0;
      const int32_t lMode = c.lCancelMode;
      g_act = [ucId, lMode] {
        if (lMode >= 0) {
          EXPECT_EQ(g_PrintJobQueue.CancelJob(ucId, static_cast<uint8_t>(lMode)), 0);
        }
      };
    });
    EXPECT_EQ(Run(), 0) << c.name;
    EXPECT_EQ(g_calls, c.calls) << c.name;
    InApp([&] { EXPECT_EQ(ActiveJobs(), c.ulJobsLeft) << c.name; });
  }
}

// Failures: an image that fails ends the run through the error path, with
// the job kept for the next run and the roll-back flag left set; a paper
// end after a row ends it the same way without a failure; a ribbon-empty
// error stops the run at the next sheet through the end of job; a failing
// end of job is the run's result.
TEST_F(PrintJobSequenceTest, FailuresEndTheRunThroughTheErrorPathOrAtTheNextSheet) {
  InApp([] {
    ASSERT_NE(MakeInternalJob(2, 1), nullptr);
    g_ParamRollBackFlag.SetValueNoSave(0);
    g_ulRibbonCheckPending = 2;
    g_ulUnitsPrinted = 0;
  });
  g_lImageResult = -1;
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(g_calls, Join({{"path0", "colour1"}, kErrorEnd}));
  InApp([] {
    EXPECT_EQ(SettingValue(g_ParamRollBackFlag), 1) << "stays set after a failed run";
    EXPECT_EQ(g_ulUnitsPrinted, 2u) << "the unit whose ribbon check is pending";
    PrintJobRecord* pJob = nullptr;
    g_PrintJobQueue.GetJob(PRINT_JOB_LIST_ACTIVE, &pJob);
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(pJob->usCopiesLeft, 2) << "the job keeps its copies";
    EXPECT_EQ(pJob->slotColorB.usSlotState, SLOT_RECEIVED) << "its slot re-armed";
  });

  g_calls.clear();
  g_lImageResult = 0;
  g_ulImages = 0;
  g_ulActAtImage = 1;
  g_act = [] { g_pCurEventMng->SetEvent(EV_PAPER_END); };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(g_calls, Join({{"path0", "colour1"}, kErrorEnd})) << "a paper end after the row";

  g_calls.clear();
  g_ulImages = 0;
  g_act = [] {
    g_pCurEventMng->ClearEvent(EV_PAPER_END);
    g_ErrorMng.SetError(seqerr::kRibbonEmptyR);
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(g_calls, Join({OneSheet(1), kEndOfJob})) << "the ribbon's end stops the run after the sheet";

  g_calls.clear();
  g_lEndResult = -3;
  InApp([] { EmptyQueue(); });
  EXPECT_EQ(Run(), -3);
  EXPECT_EQ(g_calls, Calls({"end", "off", "off", "home"})) << "a failed end of job takes the error path";
}

}  // namespace
}  // namespace controltest
