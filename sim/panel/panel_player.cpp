/*
 * Plays parsed panel commands on the board's keys at virtual time. Play appends commands to a
 * deque and, unless a clock event is already pending, calls Next. Next plays commands until one
 * needs time (tap, release, wait, wait-lcd) and schedules a clock event whose callback calls Next
 * again; m_bBusy marks that pending event. Press and Act lines go straight on to the next command.
 * Lines posted from another thread wait in a mutex-guarded inbox, which a repeating clock event
 * drains every kInboxPeriod, so they reach the queue on the clock's thread. After a timed-out
 * wait-lcd or an end line, Play drops anything new.
 */
#include "sim/panel/panel_player.h"

#include <utility>

#include "sim/board.h"
#include "sim/panel/panel.h"

namespace sim {

PanelPlayer::PanelPlayer(Board& board, PanelKeys& keys, LcdController& lcd)
    : m_board(board), m_keys(keys), m_lcd(lcd) {}

// Both callbacks capture `this`, so they must not run after the player is gone.
PanelPlayer::~PanelPlayer() {
  m_board.Clock().Cancel(m_event);
  m_board.Clock().Cancel(m_inboxEvent);
}

void PanelPlayer::Play(std::vector<PanelCommand> commands) {
  // A failure or an end is final: later scripts and posted lines are dropped without a message.
  if (!m_failure.empty() || m_bEnded) return;
  for (PanelCommand& command : commands) m_queue.push_back(std::move(command));
  // While busy, the pending event's callback calls Next, which then reaches the appended commands.
  if (!m_bBusy) Next();
}

void PanelInbox::Post(PanelCommand command) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_commands.push_back(std::move(command));
}

std::vector<PanelCommand> PanelInbox::Take() {
  std::vector<PanelCommand> taken;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Swapping under the lock hands over everything posted so far and leaves the inbox empty for
  // further posts.
  taken.swap(m_commands);
  return taken;
}

void PanelPlayer::OpenInbox(std::shared_ptr<PanelInbox> inbox) {
  m_inbox = std::move(inbox);
  // A nonzero id means the polling chain already runs, so a second call only replaces the inbox.
  if (m_inboxEvent == 0) ScheduleInbox();
}

void PanelPlayer::ScheduleInbox() {
  // Each run reschedules itself after draining, so the inbox is polled for as long as the player
  // lives.
  m_inboxEvent = m_board.Clock().ScheduleIn(kInboxPeriod, [this] {
    m_inboxEvent = 0;
    DrainInbox();
    ScheduleInbox();
  });
}

void PanelPlayer::DrainInbox() {
  std::vector<PanelCommand> posted = m_inbox->Take();
  if (!posted.empty()) Play(std::move(posted));
}

void PanelPlayer::Console(const std::string& text) {
  m_board.ConsoleLine("[panel] " + std::to_string(m_board.Clock().Now() / kNsPerMs) + " ms " + text);
}

void PanelPlayer::Apply(uint32_t keys, bool bPress) {
  // Bits 0 to 5 each stand for one PanelKey; higher bits are ignored, e.g. keys 0b101 acts on
  // PanelKey(0) and PanelKey(2).
  for (uint32_t k = 0; k < 6; ++k) {
    if ((keys & (1u << k)) == 0) continue;
    if (bPress) {
      m_keys.Press(PanelKey(k));
    } else {
      m_keys.Release(PanelKey(k));
    }
  }
}

void PanelPlayer::ContinueIn(Nanos delay) {
  m_bBusy = true;
  m_event = m_board.Clock().ScheduleIn(delay, [this] {
    m_event = 0;
    m_bBusy = false;
    Next();
  });
}

// Plays commands until one has to wait for time or the LCD.
void PanelPlayer::Next() {
  while (!m_queue.empty()) {
    PanelCommand command = std::move(m_queue.front());
    m_queue.pop_front();
    switch (command.kind) {
      case PanelCommand::Kind::Tap: {
        Console(DescribePanelCommand(command));
        Apply(command.keys, true);
        // Copied because `command` is gone by the time the release fires.
        const uint32_t keys = command.keys;
        m_bBusy = true;
        // A default tap thus takes 200 ms held plus 100 ms gap before the next line plays.
        m_event = m_board.Clock().ScheduleIn(command.duration, [this, keys] {
          Apply(keys, false);
          ContinueIn(kPanelKeyGap);
        });
        return;
      }
      case PanelCommand::Kind::Press:
        Console(DescribePanelCommand(command));
        // No wait: the next command plays at the same instant, so "press inc" then "tap dec" taps
        // dec while inc is held.
        Apply(command.keys, true);
        break;
      case PanelCommand::Kind::Release:
        Console(DescribePanelCommand(command));
        if (command.keys == 0) {
          m_keys.ReleaseAll();
        } else {
          Apply(command.keys, false);
        }
        ContinueIn(kPanelKeyGap);
        return;
      case PanelCommand::Kind::Wait:
        ContinueIn(command.duration);
        return;
      case PanelCommand::Kind::WaitLcd:
        m_waiting = std::move(command);
        m_waitUntil = m_board.Clock().Now() + m_waiting.duration;
        m_bBusy = true;
        PollLcd();
        return;
      case PanelCommand::Kind::Act: {
        const std::string now = std::to_string(m_board.Clock().Now() / kNsPerMs) + " ms ";
        m_board.ConsoleLine("[act] " + now + command.text);
        // Kept when no actor is set; the actor may overwrite it. A failed action is only reported
        // and the loop goes on.
        std::string error = "no one at the printer to do it";
        if (!m_actor || !m_actor(command.text, &error)) m_board.ConsoleLine("[act] " + now + error);
        break;
      }
      case PanelCommand::Kind::End:
        Console("end");
        m_bEnded = true;
        m_queue.clear();
        return;
    }
  }
}

// A complete screen (all 16 characters written) shown after the screen the
// previous wait matched; the one on the LCD now counts when it is one.
void PanelPlayer::PollLcd() {
  const std::vector<LcdController::Screen>& screens = m_lcd.Screens();
  // Starts past the screen an earlier wait matched, so one screen cannot satisfy two waits; the
  // match is a substring, e.g. "Diag" matches "Diagnostics".
  for (size_t i = m_screenMark; i < screens.size(); ++i) {
    if (screens[i].text.find(m_waiting.text) != std::string::npos) {
      m_screenMark = i + 1;
      m_bBusy = false;
      Next();
      return;
    }
  }
  // Checked after the scan, so a match found on the deadline's poll still counts.
  if (m_board.Clock().Now() >= m_waitUntil) {
    m_failure = "line " + std::to_string(m_waiting.line) + ": wait-lcd \"" + m_waiting.text + "\": not shown within " +
                std::to_string(m_waiting.duration / kNsPerMs) + " ms (the LCD shows \"" + m_lcd.Visible() + "\")";
    Console(m_failure);
    // With the queue empty and m_bBusy false, Idle() is true and Play refuses further commands.
    m_queue.clear();
    m_bBusy = false;
    return;
  }
  m_event = m_board.Clock().ScheduleIn(kLcdPollPeriod, [this] {
    m_event = 0;
    PollLcd();
  });
}

}  // namespace sim
