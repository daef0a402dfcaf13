// The operator bot: a person at the printer who answers the panel's prompts
// of the auto-diagnosis and the auto-load check. It watches every complete
// screen of the LCD line and, for a prompt of its table, runs that row's
// operator actions (sim/operator_actions.h) after the row's think time in
// virtual time; a row's answer in several groups ("A,B|C") waits the think
// time again before each group. A test or `printer-sim --operator` turns it
// on; per-prompt overrides press Clear or do nothing instead.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/clock.h"

namespace sim {

class Machine;

struct OperatorPrompt {
  const char* pszPrompt;  // the 16 characters of the LCD line
  const char* pszActions;  // operator actions, groups separated by '|'; "" none
  uint32_t thinkMs;
};
// Every prompt the bot knows, with the answer a careful operator gives.
extern const OperatorPrompt kOperatorPrompts[];
extern const size_t kOperatorPromptCount;

class OperatorBot {
 public:
  enum class Answer { Table, Clear, Nothing };
  static constexpr Nanos kPoll = 10 * kNsPerMs;
  static constexpr uint32_t kClearThinkMs = 1000;

  explicit OperatorBot(Machine& machine);
  ~OperatorBot();
  OperatorBot(const OperatorBot&) = delete;
  OperatorBot& operator=(const OperatorBot&) = delete;

  // From now on the prompt is answered this way (Clear after
  // kClearThinkMs, or not at all).
  void Override(std::string_view prompt, Answer answer) { m_overrides[std::string(prompt)] = {answer, {}}; }
  // From now on the prompt is answered with these actions (as a table
  // row's) in place of the table's.
  void Override(std::string_view prompt, std::string actions) {
    m_overrides[std::string(prompt)] = {Answer::Table, std::move(actions)};
  }
  // The prompts the bot has seen and answered, in order, as shown.
  const std::vector<std::string>& Prompts() const { return m_prompts; }
  // Actions the table named that the machine refused (a fault of the
  // table).
  const std::vector<std::string>& Errors() const { return m_errors; }

 private:
  void SchedulePoll();
  void Poll();
  void Respond(const OperatorPrompt& row);
  // The answer's groups from `index` on, `think` apart.
  void RunGroups(const std::string& prompt, std::vector<std::string> groups, size_t index, Nanos think);

  Machine& m_machine;
  // The clock's events outlive the bot: they do nothing once it is gone.
  std::shared_ptr<bool> m_alive;
  size_t m_screens = 0;
  std::string m_last;
  struct Overriding {
    Answer answer;
    std::string actions;  // empty: the table's
  };
  std::map<std::string, Overriding> m_overrides;
  std::map<std::string, bool> m_pending;
  std::vector<std::string> m_prompts;
  std::vector<std::string> m_errors;
};

}  // namespace sim
