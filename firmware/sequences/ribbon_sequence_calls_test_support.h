// Tests of the ribbon initialisation and checks: the table of the
// operations they call, restored to the real ones after each test, and a
// record of the calls a test's doubles saw.
#pragma once

#include <string>
#include <vector>

#include "firmware/control/panel_test_rig.h"
#include "firmware/sequences/ribbon_sequence_calls.h"

namespace ribbonseqtest {

// "Name unit" entries in call order, written by the doubles.
inline std::vector<std::string> g_calls;
inline void Record(const char* pszName, uint32_t ulUnit) { g_calls.push_back(std::string(pszName) + (ulUnit == 0 ? " L" : " R")); }

class RibbonSequenceTest : public paneltest::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    g_calls.clear();
  }
  void TearDown() override {
    InApp([] { g_RibbonSequenceCalls = g_kRibbonSequenceCalls; });
    PanelTest::TearDown();
  }
};

}  // namespace ribbonseqtest
