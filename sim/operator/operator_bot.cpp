/*
 * Watches the LCD's list of completed screens on the board clock and answers each newly shown
 * prompt found in kOperatorPrompts. It runs the prompt's actions through Machine::Act, one '|'
 * group per think time. Polling starts in the constructor and reschedules itself every kPoll.
 * m_screens marks the next unread screen, and m_last drops a line equal to the one before it.
 * m_pending keeps a prompt from being answered again while its groups are still queued, and the
 * shared m_alive flag turns every queued event into a no-op once the bot is destroyed.
 */
#include "sim/operator/operator_bot.h"

#include <memory>

#include "sim/machine.h"
#include "sim/panel/panel.h"

namespace sim {

namespace {

constexpr uint32_t kThink = 1500;    // a cover, a ribbon, the paper
constexpr uint32_t kKeyThink = 500;  // a key asked for (the key test waits 3 s)
// Both upper units opened, the ribbons in, then each closed in turn.
constexpr const char* kSetRibbons = "open=upper-l,open=upper-r,ribbon-in=l,ribbon-in=r|close=upper-l|close=upper-r";

}  // namespace

// clang-format off
const OperatorPrompt kOperatorPrompts[] = {
    // Media out, then in again.
    {"Take Out Paper  ", "paper-wind-back|tap=enter", kThink},
    {"Take Out Ribbon ", "open=upper-l,open=upper-r,ribbon-out=l,ribbon-out=r|tap=enter", kThink},
    {"Close Upper L   ", "close=upper-l", kThink},
    {"Close Upper R   ", "close=upper-r", kThink},
    {"Set Ribbon      ", kSetRibbons, kThink},
    {"Set 8x10 Ribbon ", kSetRibbons, kThink},
    {"Set 8x12 Ribbon ", kSetRibbons, kThink},
    {"Set Paper       ", "", kThink},
    {"Close P-Cover   ", "close=paper", kThink},
    {"Close Front     ", "close=front", kThink},
    {"Press Button    ", "tap=enter", kThink},
    // The key test.
    {"Press + Key     ", "tap=inc", kKeyThink},
    {"Press - Key     ", "tap=dec", kKeyThink},
    {"Press Menu Key  ", "tap=menu", kKeyThink},
    {"Press Enter Key ", "tap=enter", kKeyThink},
    {"Press AdvanceKey", "tap=advance", kKeyThink},
    {"Press Clear Key ", "tap=clear", kKeyThink},
    // The covers and the exit tray, each to the state asked for.
    {"Front       Open", "open=front", kThink},
    {"Front      Close", "close=front", kThink},
    {"Upper L     Open", "open=upper-l", kThink},
    {"Upper L    Close", "close=upper-l", kThink},
    {"Side L      Open", "open=side-l", kThink},
    {"Side L     Close", "close=side-l", kThink},
    {"Upper R     Open", "open=upper-r", kThink},
    {"Upper R    Close", "close=upper-r", kThink},
    {"Side R      Open", "open=side-r", kThink},
    {"Side R     Close", "close=side-r", kThink},
    {"ExitTray  Remove", "open=tray", kThink},
    {"ExitTray     Set", "close=tray", kThink},
    {"P-Guide     Open", "open=guide", kThink},
    {"P-Guide    Close", "close=guide", kThink},
    {"P-Cover     Open", "open=paper", kThink},
    {"P-Cover    Close", "close=paper", kThink},
    // The auto-load check.
    {"RollBack OK ?   ", "tap=enter", kThink},
};
// clang-format on
const size_t kOperatorPromptCount = sizeof(kOperatorPrompts) / sizeof(kOperatorPrompts[0]);

namespace {

// Splits at each '|': "A,B|C" gives {"A,B", "C"}, "A|" gives {"A"}, and an empty string gives no
// groups, so a row such as "Set Paper       " schedules nothing.
std::vector<std::string> SplitGroups(std::string_view actions) {
  std::vector<std::string> groups;
  while (!actions.empty()) {
    const size_t bar = actions.find('|');
    groups.emplace_back(actions.substr(0, bar));
    if (bar == std::string_view::npos) break;
    actions.remove_prefix(bar + 1);
  }
  return groups;
}

// Compares the whole line, trailing blanks included, with each row in table order; any other text
// returns null and goes unanswered.
const OperatorPrompt* FindPrompt(std::string_view line) {
  for (size_t i = 0; i < kOperatorPromptCount; ++i) {
    if (line == kOperatorPrompts[i].pszPrompt) return &kOperatorPrompts[i];
  }
  return nullptr;
}

}  // namespace

OperatorBot::OperatorBot(Machine& machine) : m_machine(machine), m_alive(std::make_shared<bool>(true)) {
  SchedulePoll();
}

// Queued events hold their own copies of the flag, so they can still read it after the bot is
// gone, and they then find false.
OperatorBot::~OperatorBot() { *m_alive = false; }

void OperatorBot::SchedulePoll() {
  std::shared_ptr<bool> alive = m_alive;
  // Each event polls and then queues the next, so a single chain runs every kPoll until the flag
  // is cleared.
  m_machine.GetBoard().Clock().ScheduleIn(kPoll, [this, alive] {
    if (!*alive) return;
    Poll();
    SchedulePoll();
  });
}

void OperatorBot::Poll() {
  const LcdController* pLcd = m_machine.GetBoard().FindDevice<LcdController>();
  // Without an LCD device nothing is read and m_screens stays where it is.
  if (pLcd == nullptr) return;
  const std::vector<LcdController::Screen>& screens = pLcd->Screens();
  for (; m_screens < screens.size(); ++m_screens) {
    const std::string& line = screens[m_screens].text;
    // A prompt shown twice with no other line between is answered once; shown again after another
    // line, it is answered anew unless its earlier answer is still pending.
    if (line == m_last) continue;
    m_last = line;
    const OperatorPrompt* pRow = FindPrompt(line);
    if (pRow != nullptr && !m_pending[line]) Respond(*pRow);
  }
}

void OperatorBot::Respond(const OperatorPrompt& row) {
  const std::string prompt = row.pszPrompt;
  // Recorded before the override is looked at, so a prompt answered with Nothing still appears in
  // Prompts().
  m_prompts.push_back(prompt);
  const auto it = m_overrides.find(prompt);
  const Answer answer = it == m_overrides.end() ? Answer::Table : it->second.answer;
  if (answer == Answer::Nothing) return;
  if (answer == Answer::Clear) {
    RunGroups(prompt, {"tap=clear"}, 0, kClearThinkMs * kNsPerMs);
    return;
  }
  // An override that gives no actions of its own falls back to the row's actions.
  const bool bOwn = it != m_overrides.end() && !it->second.actions.empty();
  std::vector<std::string> groups = SplitGroups(bOwn ? std::string_view(it->second.actions) : row.pszActions);
  if (groups.empty()) return;
  RunGroups(prompt, std::move(groups), 0, row.thinkMs * kNsPerMs);
}

void OperatorBot::RunGroups(const std::string& prompt, std::vector<std::string> groups, size_t index, Nanos think) {
  m_pending[prompt] = true;
  std::shared_ptr<bool> alive = m_alive;
  // The groups move into a shared vector, so every copy of the closure carries the same list.
  auto work = std::make_shared<std::vector<std::string>>(std::move(groups));
  m_machine.GetBoard().Clock().ScheduleIn(think, [this, alive, prompt, work, index, think] {
    if (!*alive) return;
    std::string error;
    // A refused action is logged with its prompt and the chain goes on; with a think time of 1500
    // ms, "A|B|C" runs A, B and C at 1.5, 3.0 and 4.5 s after the prompt.
    if (!m_machine.Act((*work)[index], &error)) m_errors.push_back(prompt + ": " + error);
    if (index + 1 < work->size()) {
      RunGroups(prompt, std::move(*work), index + 1, think);
    } else {
      // Cleared only after the last group, so from here on the same prompt can be answered again.
      m_pending[prompt] = false;
    }
  });
}

}  // namespace sim
