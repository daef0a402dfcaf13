/*
 * Builds the one live board of the process and drives it through a tick that reschedules itself.
 * The constructor registers the board as the current one, creates its CPU and makes the clock
 * check the outside stop flag. PowerOn starts the kernel and the first tick. Each tick raises the
 * tick event, runs the owner's watches and then checks the stop condition. Faults, data aborts and
 * console lines are kept for later inspection.
 */
#include "sim/board.h"

#include <cstdio>
#include <cstdlib>

#include "sim/costs.h"

namespace sim {

// A second board aborts the process, because the firmware's globals are process singletons.
Board::Board(const BoardConfig& config) : m_config(config), m_kernel(*this) {
  if (s_pCurrent != nullptr) {
    std::fputs("virtual board: one live board at a time\n", stderr);
    std::abort();
  }
  s_pCurrent = this;
  m_cpu = std::make_unique<Cpu>(*this);
  if (m_config.bPaced) m_clock.SetPaced(m_config.pacedFactor);
  // The clock polls the atomic stop flag, so a stop asked from another thread can interrupt it.
  m_clock.SetInterruptCheck([this] { return StopRequested(); });
}

Board::~Board() {
  // The models are cleared while this board is still the current one.
  m_devices.clear();
  s_pCurrent = nullptr;
}

Board& Board::NoBoard() {
  std::fputs("virtual board: firmware code ran with no board\n", stderr);
  std::abort();
}

void Board::PowerOn() {
  m_kernel.Start(*m_config.kernel);
  ScheduleTick();
}

void Board::ScheduleTick() {
  // The order is the interrupt, then the watches, then the stop condition, then the next tick one
  // period on.
  m_clock.ScheduleIn(cost::kTickPeriod, [this] {
    RaiseInterrupt(kEventTick);
    for (const std::function<void()>& watch : m_tickWatches) watch();
    CheckStopCondition();
    ScheduleTick();
  });
}

RunState Board::Run(Nanos until) {
  m_state = m_cpu->Run(until);
  return m_state;
}

void Board::RaiseInterrupt(uint32_t event) {
  // An event with no handler is reported as a fault; it is not raised, and the CPU is not told.
  if (!m_intc.IsAttached(event)) {
    ReportFault("interrupt event " + std::to_string(event) + " raised with no handler attached");
    return;
  }
  m_intc.Raise(event);
  m_cpu->NoteInterruptRaised();
}

void Board::ReportFault(std::string what) {
  char head[64];
  std::snprintf(head, sizeof head, "[board] fault at %llu ns: ", static_cast<unsigned long long>(m_clock.Now()));
  std::fprintf(stderr, "%s%s\n", head, what.c_str());
  m_faults.push_back(std::move(what));
}

void Board::RecordDataAbort(PhysAddr addr, bool bWrite) {
  m_aborts.push_back(DataAbortRecord{addr, bWrite, m_clock.Now(), m_kernel.CurrentTaskName()});
}

void Board::ConsoleLine(std::string_view text) {
  const size_t before = m_console.size();
  m_console.append(text);
  // Every entry ends in a newline; the echo writes the bytes just appended, including that
  // newline.
  if (text.empty() || text.back() != '\n') m_console += '\n';
  if (m_config.bEchoConsole && (!m_config.echoFilter || m_config.echoFilter(text))) {
    std::fwrite(m_console.data() + before, 1, m_console.size() - before, stdout);
    std::fflush(stdout);
  }
}

void Board::OnLogRecord() { CheckStopCondition(); }

void Board::CheckStopCondition() {
  // A stop condition that holds only asks the CPU to pause; it is checked on every tick and every
  // log record.
  if (m_stopCondition && m_stopCondition()) m_cpu->RequestPause();
}

}  // namespace sim
