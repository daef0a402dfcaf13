// The operator bot's table: every prompt is a whole LCD line, given once,
// and every action it names is one the machine accepts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "sim/operator/operator_bot.h"
#include "sim/operator_actions.h"

namespace {

TEST(OperatorBotTable, EveryPromptIsALineOnceAndEveryActionIsAccepted) {
  std::set<std::string> prompts;
  for (size_t i = 0; i < sim::kOperatorPromptCount; ++i) {
    const sim::OperatorPrompt& row = sim::kOperatorPrompts[i];
    SCOPED_TRACE(row.pszPrompt);
    EXPECT_EQ(std::string_view(row.pszPrompt).size(), 16u);
    EXPECT_TRUE(prompts.insert(row.pszPrompt).second);
    EXPECT_GT(row.thinkMs, 0u);
    std::string_view actions = row.pszActions;
    while (!actions.empty()) {
      const size_t end = actions.find_first_of(",|");
      const std::string action(actions.substr(0, end));
      std::string error;
      EXPECT_TRUE(sim::CheckOperatorAction(action, &error)) << action << ": " << error;
      if (end == std::string_view::npos) break;
      actions.remove_prefix(end + 1);
    }
  }
}

}  // namespace
