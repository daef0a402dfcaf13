// The cover tests on a booted printer, the operator's hands played by the
// board's actions: the prompts in order, the result bytes, and a Clear at a
// device giving that device 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/control/panel_test_rig.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequences/auto_diagnosis.h"

namespace paneltest {
namespace {

// A prompt the operator answers, and what he does then.
struct Answer {
  // The exact sixteen-character line that RunUntilShown waits for.
  const char* prompt;
  // The rig action, such as "open=front" to move a sensor or "tap=clear" to press Clear.
  const char* action;
};

struct CoverCase {
  const char* name;
  // Passed to DiagCoverTest. A value of 7 checks the fall-back to row 0.
  uint32_t test;
  std::vector<Answer> answers;
  // The expected return: 0 when all moves pass, 1 when Clear ends the test.
  int32_t result;
  // Bytes expected to be 0 belong to devices that DiagCoverTest never wrote, because Clear came
  // before them.
  std::vector<std::pair<uint32_t, uint8_t>> bytes;  // record byte, value
};

// Lists start at the first prompt that needs a hand. First-state prompts such as "Upper L Close"
// are already met on a booted printer and pass without an answer.
const std::vector<CoverCase> kCases = {
    {"front cover: open, close, open", 0,
     {{"Front       Open", "open=front"}, {"Front      Close", "close=front"}, {"Front       Open", "open=front"}},
     0, {{5, 1}}},
    {"a number past 5 runs the front cover test", 7,
     {{"Front       Open", "open=front"}, {"Front      Close", "close=front"}, {"Front       Open", "open=front"}},
     0, {{5, 1}}},
    {"Clear at the front cover's second state", 0,
     {{"Front       Open", "open=front"}, {"Front      Close", "tap=clear"}}, 1, {{5, 2}}},
    {"upper and side cover L", 1,
     {{"Upper L     Open", "open=upper-l"},
      {"Side L      Open", "open=side-l"},
      {"Side L     Close", "close=side-l"},
      {"Upper L    Close", "close=upper-l"}},
     0, {{6, 1}, {7, 1}}},
    {"Clear at the side cover L", 1, {{"Upper L     Open", "open=upper-l"}, {"Side L      Open", "tap=clear"}}, 1,
     {{6, 0}, {7, 2}}},
    {"exit tray, then upper and side cover L nested in it", 2,
     {{"ExitTray  Remove", "open=tray"},
      {"Upper L     Open", "open=upper-l"},
      {"Side L      Open", "open=side-l"},
      {"Side L     Close", "close=side-l"},
      {"Upper L    Close", "close=upper-l"},
      {"ExitTray     Set", "close=tray"}},
     0, {{12, 1}, {6, 1}, {7, 1}}},
    {"upper and side cover R", 3,
     {{"Upper R     Open", "open=upper-r"},
      {"Side R      Open", "open=side-r"},
      {"Side R     Close", "close=side-r"},
      {"Upper R    Close", "close=upper-r"}},
     0, {{8, 1}, {9, 1}}},
    {"paper cover", 5, {{"P-Cover     Open", "open=paper"}, {"P-Cover    Close", "close=paper"}}, 0, {{10, 1}}},
    {"paper guide", 4, {{"P-Guide     Open", "open=guide"}, {"P-Guide    Close", "close=guide"}}, 0, {{11, 1}}},
    // Clear at the first prompt of each other device.
    {"Clear at the upper cover L", 1, {{"Upper L     Open", "tap=clear"}}, 1, {{6, 2}, {7, 0}}},
    {"Clear at the exit tray", 2, {{"ExitTray  Remove", "tap=clear"}}, 1, {{12, 2}, {6, 0}, {7, 0}}},
    {"Clear at the upper cover R", 3, {{"Upper R     Open", "tap=clear"}}, 1, {{8, 2}, {9, 0}}},
    {"Clear at the side cover R", 3, {{"Upper R     Open", "open=upper-r"}, {"Side R      Open", "tap=clear"}}, 1,
     {{8, 0}, {9, 2}}},
    {"Clear at the paper guide", 4, {{"P-Guide     Open", "tap=clear"}}, 1, {{11, 2}}},
    {"Clear at the paper cover", 5, {{"P-Cover     Open", "tap=clear"}}, 1, {{10, 2}}},
};

// Each CoverCase runs as its own instance on a fresh panel rig.
class CoverTests : public PanelTest, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(CoverTests, FollowTheOperator) {
  const CoverCase& c = GetParam();
  // These are static so that the capture-less lambda given to Start can reach them.
  static uint32_t s_ulTest;
  static int32_t s_lResult;
  s_ulTest = c.test;
  // 99 is never returned by DiagCoverTest, so it shows whether the sequence finished.
  s_lResult = 99;
  Start([] { s_lResult = DiagCoverTest(s_ulTest, SEQ_CHECK_HOST); });
  for (const Answer& answer : c.answers) {
    // On a timeout, the message shows the panel's visible text next to the awaited prompt.
    ASSERT_TRUE(RunUntilShown(answer.prompt, Ms(5000))) << answer.prompt << ", shown: " << Lcd().Visible();
    std::string error;
    ASSERT_TRUE(m_machine->Act(answer.action, &error)) << error;
    // Lets the sequence see the sensor change before the next prompt is awaited.
    RunFor(Ms(300));
  }
  // Waits for the started sequence to end before its result and bytes are read.
  ASSERT_TRUE(Finish(Ms(5000)));
  EXPECT_EQ(s_lResult, c.result);
  for (const auto& [ulByte, ucValue] : c.bytes) EXPECT_EQ(g_ucDiagResults[ulByte], ucValue) << "byte " << ulByte;
}

INSTANTIATE_TEST_SUITE_P(Cases, CoverTests, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace paneltest
