#include "sim/cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/board.h"
#include "sim/costs.h"
#include "sim/kernel.h"

namespace sim {

namespace {
constexpr size_t kFiberStackBytes = 1024 * 1024;
}  // namespace

Cpu::Cpu(Board& board)
    : m_board(board),
      m_clock(board.Clock()),
      m_intc(board.Intc()),
      m_kernel(board.GetKernel()),
      m_stopRequested(board.StopFlag()),
      m_idle(kFiberStackBytes, [this] { IdleLoop(); }) {}

Cpu::~Cpu() {
  for (Fiber* f : m_taskFibers) delete f;
}

Fiber& Cpu::TaskFiber(int taskIndex, std::function<void()> body) {
  if (taskIndex >= static_cast<int>(m_taskFibers.size())) m_taskFibers.resize(static_cast<size_t>(taskIndex) + 1, nullptr);
  Fiber*& f = m_taskFibers[static_cast<size_t>(taskIndex)];
  if (f == nullptr) f = new Fiber(kFiberStackBytes, std::move(body));
  return *f;
}

void Cpu::RunInjections(Access kind, uintptr_t key) {
  for (size_t i = 0; i < m_injections.size();) {
    Injection& inj = m_injections[i];
    const bool due = inj.bAtAddress ? (key == inj.addr && (kind == Access::Hw || kind == Access::Block ||
                                                           kind == Access::SharedRead || kind == Access::SharedWrite))
                                    : (--inj.countdown == 0);
    if (due) {
      m_board.RaiseInterrupt(inj.event);
      m_injections.erase(m_injections.begin() + static_cast<std::ptrdiff_t>(i));
      m_bInjections = !m_injections.empty();
    } else {
      ++i;
    }
  }
}

void Cpu::Attend() {
  if (m_irqMasked) return;  // unmasking works the attention out again
  if (m_intc.AnyPending()) {
    DeliverInterrupts();
    if (m_irqMasked) return;
  }
  if (m_bSwitchable && m_clock.Now() >= m_yieldAt) {
    YieldIfDue();
    return;
  }
  NoteAttention();
}

void Cpu::YieldIfDue() {
  if (m_pauseRequested || m_clock.Now() >= m_until || m_halted || m_stopRequested.load(std::memory_order_relaxed) ||
      m_kernel.ShouldPreempt()) {
    YieldToScheduler();
    return;
  }
  NoteYieldAt();
}

void Cpu::EndPoll(Nanos cost) {
  if (m_pollCount == 0) {
    // The first polling read since an access of another kind (as most
    // are: a sensor's stable read reads the system time after each read of
    // its input word): the window, the spin and the round start with it,
    // and the read costs its time. The same as NotePollAndCheckSpin
    // finds, without the work of a repeat.
    m_bSpinning = false;
    m_roundChangesAt = m_curChangesAt;
    m_roundQuantum = m_curQuantum;
    m_polls[0] = TagOf(m_curKind, m_curKey);
    m_pollCount = 1;
    m_curChangesAt = SimClock::kNever;
    m_curQuantum = SimClock::kNever;
    m_clock.Advance(cost);
    return;
  }
  const PollTag tag = TagOf(m_curKind, m_curKey);
  if (m_pollCount == 1 && m_polls[0] != tag) {
    // The second polling read, not a repeat of the first (a stable read's
    // reading of the system time after its sample): it joins the window and
    // the round, as NotePollAndCheckSpin would add it, and costs its time.
    m_roundChangesAt = std::min(m_roundChangesAt, m_curChangesAt);
    m_roundQuantum = std::min(m_roundQuantum, m_curQuantum);
    m_polls[1] = tag;
    m_pollCount = 2;
    m_curChangesAt = SimClock::kNever;
    m_curQuantum = SimClock::kNever;
    m_clock.Advance(cost);
    return;
  }
  EndLaterPoll(cost);
}

void Cpu::EndLaterPoll(Nanos cost) {
  const bool bRepeat = NotePollAndCheckSpin(TagOf(m_curKind, m_curKey));
  // The read's own bounds are in the round now. Time moves last, so the
  // pace check is the function's last call.
  m_curChangesAt = SimClock::kNever;
  m_curQuantum = SimClock::kNever;
  if (!bRepeat || !SkipAheadInSpin()) m_clock.Advance(cost);
}

bool Cpu::SkipAheadInSpin() {
  // The CPU is in a loop that only polls: nothing it reads can change
  // before the next scheduled event. Skip ahead, but by no more than the
  // loop has already spun (at least kMinSpinStep), so a loop that waits
  // for a deadline overshoots it by at most the time it waited; and never
  // past the moment a value the loop reads changes by itself (a counter's
  // next step), so a loop on a counter ends at the step it waits for. A
  // round that samples a sensor's input word skips at most its quantum.
  SimClock& clock = m_board.Clock();
  const Nanos now = clock.Now();
  if (!m_bSpinning) {
    m_bSpinning = true;
    m_spinStart = now;
  }
  const Nanos spun = now - m_spinStart;
  Nanos step = spun > kMinSpinStep ? spun : kMinSpinStep;
  if (m_spinQuantum < step) step = m_spinQuantum;
  Nanos target = now + step;
  const Nanos next = clock.NextWhen();
  if (next < target) target = next;
  if (m_spinLimit < target) target = m_spinLimit;
  if (m_until > now && target > m_until) target = m_until;
  if (next != SimClock::kNever && target > now) {
    if (m_accountDepth != 0 && m_accountDepth <= kAccountedNesting) {
      m_figures[m_accountEvents[m_accountDepth - 1]].waitNs += target - now;
    }
    clock.AdvanceTo(target);
    return true;
  }
  return false;
}

bool Cpu::NotePollAndCheckSpin(PollTag tag) {
  // The window holds a read: EndPoll starts it with the first one.
  for (size_t i = 0; i < m_pollCount; ++i) {
    if (m_polls[i] == tag) {
      // The loop came round: it may skip no further than any of the
      // round's values stays as read. The next round starts from this read.
      m_spinLimit = std::min(m_roundChangesAt, m_curChangesAt);
      m_roundChangesAt = m_curChangesAt;
      m_spinQuantum = std::min(m_roundQuantum, m_curQuantum);
      m_roundQuantum = m_curQuantum;
      m_polls[0] = tag;
      m_pollCount = 1;
      return true;
    }
  }
  m_roundChangesAt = std::min(m_roundChangesAt, m_curChangesAt);
  m_roundQuantum = std::min(m_roundQuantum, m_curQuantum);
  if (m_pollCount == kPollWindow) {
    // The oldest read leaves the window (a plain loop: no library call).
    for (size_t i = 1; i < kPollWindow; ++i) m_polls[i - 1] = m_polls[i];
    --m_pollCount;
  }
  m_polls[m_pollCount++] = tag;
  return false;
}

void Cpu::BusyWaitUntil(Nanos target, uintptr_t counterKey) {
  SimClock& clock = m_clock;
  while (clock.Now() < target) {
    Begin(Access::Clock, counterKey);
    // Begin ran the events due, so the next one and the target lie ahead:
    // time moves (and is paced) here, and the switch point ends as End(0)
    // would after it.
    const Nanos next = clock.NextWhen();
    clock.AdvanceTo(next < target ? next : target);
    SetAccessKind(Access::None);  // the wait itself decides how far time goes
    EndMoved();
    if (m_halted) return;
  }
}

void Cpu::NoteMaskChange(bool bMasked) {
  const Nanos now = m_clock.Now();
  if (bMasked) {
    m_bMaskTimed = true;
    m_maskedSince = now;
    m_maskedEvent = CurrentAccountEvent();
    return;
  }
  // The mask held from reset until the first dispatch is no stretch.
  if (!m_bMaskTimed) return;
  m_bMaskTimed = false;
  const Nanos length = now - m_maskedSince;
  if (m_maskedEvent >= 0) {
    InterruptFigures& f = m_figures[static_cast<uint32_t>(m_maskedEvent)];
    f.maskedNs += length;
    if (length > f.maxMaskedNs) f.maxMaskedNs = length;
  }
  if (length > m_longestMasked.length) m_longestMasked = MaskedStretch{length, m_maskedSince, m_maskedEvent};
}

void Cpu::EnterHandlerAccount(uint32_t event) {
  const Nanos now = m_clock.Now();
  // The preempted handler's own time stops here.
  if (m_accountDepth != 0 && m_accountDepth <= kAccountedNesting) {
    m_accountOwn[m_accountDepth - 1] += now - m_accountSince;
  }
  if (m_accountDepth < kAccountedNesting) {
    m_accountEvents[m_accountDepth] = event < kAccountedEvents ? event : kAccountedEvents - 1;
    m_accountOwn[m_accountDepth] = 0;
  }
  ++m_accountDepth;
  m_accountSince = now;
}

void Cpu::LeaveHandlerAccount() {
  const Nanos now = m_clock.Now();
  --m_accountDepth;
  if (m_accountDepth < kAccountedNesting) {
    const Nanos own = m_accountOwn[m_accountDepth] + (now - m_accountSince);
    InterruptFigures& f = m_figures[m_accountEvents[m_accountDepth]];
    ++f.entries;
    f.handlerNs += own;
    if (own > f.maxHandlerNs) f.maxHandlerNs = own;
  }
  m_accountSince = now;
}

void Cpu::ResetAccounting() {
  m_figures = {};
  m_longestMasked = MaskedStretch{};
  // An open stretch counts from now.
  if (m_bMaskTimed) m_maskedSince = m_clock.Now();
}

void Cpu::DeliverInterrupts() {
  // A stop asked from outside is seen here (each tick at least): the next
  // switch point where the task may give way looks at it.
  if (m_stopRequested.load(std::memory_order_relaxed)) m_yieldAt = 0;
  Kernel& kernel = m_board.GetKernel();
  InterruptController& intc = m_board.Intc();
  while (!m_irqMasked && intc.AnyPending()) {
    const int event = intc.NextDeliverable(m_activeChannel);
    if (event < 0) break;
    const auto ev = static_cast<uint32_t>(event);
    intc.Clear(ev);
    InterruptHandler handler = kernel.HandlerOf(ev);
    const uint32_t savedChannel = m_activeChannel;
    m_activeChannel = intc.ChannelOf(ev);
    EnterHandlerAccount(ev);
    m_board.Clock().Advance(cost::kInterruptEntry);
    if (handler != nullptr) {
      InHandlerContext(handler);
    } else {
      m_board.ReportFault("interrupt event " + std::to_string(ev) + " has no handler");
    }
    LeaveHandlerAccount();
    m_activeChannel = savedChannel;
  }
  NoteAttention();
}

void Cpu::InjectAtSwitchPoint(uint32_t event, uint32_t k) {
  m_injections.push_back(Injection{event, k == 0 ? 1 : k, false, 0});
  m_bInjections = true;
}

void Cpu::InjectAtAccess(uint32_t event, PhysAddr addr) {
  m_injections.push_back(Injection{event, 0, true, addr});
  m_bInjections = true;
}

bool Cpu::WantsPause() const {
  return m_pauseRequested || m_board.Clock().Now() >= m_until || m_board.StopRequested();
}

RunState Cpu::Run(Nanos until) {
  m_until = until;
  NoteYieldAt();
  for (;;) {
    if (m_halted) return *m_halted;
    if (WantsPause()) {
      m_pauseRequested = false;
      NoteYieldAt();
      return RunState::Paused;
    }
    Fiber* next = m_board.GetKernel().SelectNext();
    m_running = next != nullptr ? next : &m_idle;
    m_bTaskRunning = next != nullptr;
    NoteSwitchable();
    ForgetPolls();
    SetIrqMasked(false);  // every context is entered with interrupts enabled
    Fiber::Switch(m_scheduler, *m_running);
    m_running = nullptr;
    m_bTaskRunning = false;
    NoteSwitchable();
  }
}

void Cpu::YieldToScheduler() {
  if (m_running == nullptr) return;
  Fiber::Switch(*m_running, m_scheduler);
}

void Cpu::ExitContext() {
  Fiber* self = m_running;
  if (self == nullptr) {
    std::fputs("virtual board: a context ended outside the CPU\n", stderr);
    std::abort();
  }
  Fiber::Switch(*self, m_scheduler, true);
  std::abort();  // an ended context is never resumed
}

void Cpu::Halt(RunState state) {
  if (!m_halted) m_halted = state;
  NoteYieldAt();
  ExitContext();
}

void Cpu::IdleLoop() {
  SimClock& clock = m_board.Clock();
  Kernel& kernel = m_board.GetKernel();
  for (;;) {
    ForgetPolls();
    const auto next = clock.NextEventTime();
    if (!next) {
      m_board.ReportFault("the CPU is idle and nothing is scheduled");
      Halt(RunState::Fault);
    }
    clock.AdvanceTo(*next < m_until ? *next : (m_until > clock.Now() ? m_until : *next));
    clock.RunDue();
    SetIrqMasked(false);  // the kernel idles with interrupts enabled
    DeliverInterrupts();
    if (kernel.AnyReady() || WantsPause() || m_halted) YieldToScheduler();
  }
}

}  // namespace sim
