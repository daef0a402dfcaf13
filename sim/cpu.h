// The one simulated CPU. Exactly one firmware context runs at a time: a
// task's fiber, or the idle context when no task is ready. Every kernel call,
// bus access, shared-word access, clock read, spin turn and interrupt-mask
// change is a switch point, where the board, in this order:
//   1. brings the device models up to now (due clock events run),
//   2. performs the access,
//   3. adds the access's cost to virtual time (or, for a spin that read the
//      same clock or word again, jumps ahead: never past the next scheduled
//      event, nor past the moment a value it read changes by itself),
//   4. delivers due interrupts if they are unmasked,
//   5. switches task if a higher-priority task is ready, interrupts are
//      unmasked, the CPU is not in interrupt context and dispatch is enabled.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/fiber.h"
#include "sim/intc.h"
#include "sim/kernel.h"

namespace sim {

class Board;

enum class Access : uint8_t {
  None,
  Kernel,
  Hw,
  SharedRead,
  SharedWrite,
  Clock,
  Relax,
  IrqMask,
  Block,
  PolledRead,  // a device read that changes only at the device's events
};

// The kinds of access a loop that only polls is made of.
constexpr bool IsSpinKind(Access kind) {
  constexpr auto bit = [](Access k) { return 1u << static_cast<uint32_t>(k); };
  return (bit(kind) & (bit(Access::Clock) | bit(Access::Relax) | bit(Access::SharedRead) | bit(Access::PolledRead))) !=
         0;
}

// Why the CPU gave control back to whoever runs it.
enum class RunState : uint8_t {
  Paused,  // a stop condition or time limit was reached; Run can go on
  Ended,   // the kernel shut down (kernel_exit)
  Reset,   // the watchdog restarted the board
  Fault,   // the board found a fault it cannot go on from
};

class Cpu {
 public:
  explicit Cpu(Board& board);
  ~Cpu();

  // ---- switch points ----
  void Begin(Access kind, uintptr_t key) {
    m_curKind = kind;
    m_bCurPoll = IsSpinKind(kind);  // a constant where kind is one
    m_curKey = key;
    if (m_bInjections) RunInjections(kind, key);
    m_clock.RunDue();
  }
  // Inline in every access: most switch points find nothing due, no
  // interrupt pending and no reason to switch, and see it in two time
  // comparisons (the clock's next event or pace check, and m_attentionAt).
  [[gnu::always_inline]] void End(Nanos cost) {
    m_switchPoints.store(m_switchPoints.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (m_bCurPoll) {
      EndPoll(cost);
      m_clock.RunDue();
    } else {
      m_pollCount = 0;  // ForgetPolls: the rest is cleared with the next poll
      m_clock.AdvanceAndRunDue(cost);
    }
    if (m_clock.Now() >= m_attentionAt) [[unlikely]] Attend();
  }
  // End(0) of a switch point of no polling kind that moved time itself
  // (SimClock::Advance, which paced it): the events now due run.
  [[gnu::always_inline]] void EndMoved() {
    m_switchPoints.store(m_switchPoints.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    m_pollCount = 0;
    m_clock.RunDue();
    if (m_clock.Now() >= m_attentionAt) [[unlikely]] Attend();
  }
  // The kernel changed a task's state or priority, or the running task:
  // the next switch point works out again whether the task must give way.
  void NoteScheduleChanged() {
    m_yieldAt = 0;
    if (m_bSwitchable && !m_irqMasked) m_attentionAt = 0;
  }
  // An interrupt became pending (Board::RaiseInterrupt): the next switch
  // point with interrupts unmasked delivers it.
  void NoteInterruptRaised() {
    if (!m_irqMasked) m_attentionAt = 0;
  }
  // Re-classifies the access of the switch point in progress.
  void SetAccessKind(Access kind) {
    m_curKind = kind;
    m_bCurPoll = IsSpinKind(kind);
  }
  // The value the polling read in progress returned changes by itself at
  // `at` at the latest (a free-running counter's next step): a spin that
  // reads it never skips past that moment.
  void NoteReadChangesAt(Nanos at) {
    if (at < m_curChangesAt) m_curChangesAt = at;
  }
  // The device read in progress is a sampled poll (BusDevice::ReadIsSampled):
  // it polls, and a spin whose round holds it skips at most
  // kSampledPollQuantum at each repeat, so a loop that reads a sensor once
  // a pass still reads it many times inside the sensor's shortest window.
  void NoteSampledRead() {
    SetAccessKind(Access::PolledRead);
    m_curQuantum = kSampledPollQuantum;
  }
  // The most a repeat of a spin that reads a sensor's input word may skip:
  // about ten times a sample's own cost (an FPGA read and a clock reading),
  // so a pass of the print sequences' abort check (seven stable reads of
  // five samples each, about 35 repeats) lasts about 85 us instead of 16,
  // and a sensor read once a pass is still read about 14 times while the
  // cutter's carriage crosses its centre window (1.25 ms at full duty).
  static constexpr Nanos kSampledPollQuantum = 2000;

  // A busy wait on a free-running counter until `target`: time passes to
  // each scheduled event on the way, interrupts are taken as they fall due.
  void BusyWaitUntil(Nanos target, uintptr_t counterKey);

  // ---- interrupt mask and context ----
  bool IrqMasked() const { return m_irqMasked; }
  void SetIrqMasked(bool bMasked) {
    if (bMasked == m_irqMasked) return;
    NoteMaskChange(bMasked);
    m_irqMasked = bMasked;
    NoteAttention();
  }
  bool InHandler() const { return m_handlerDepth > 0; }
  // Runs an interrupt or exception handler in non-task context; returning
  // restores the interrupted context's mask.
  template <class F>
  void InHandlerContext(F&& handler) {
    const bool bSavedMask = m_irqMasked;
    ++m_handlerDepth;
    NoteSwitchable();
    ForgetPolls();
    handler();
    --m_handlerDepth;
    NoteSwitchable();
    SetIrqMasked(bSavedMask);
    // What the handler did lies between the interrupted context's accesses.
    ForgetPolls();
  }

  // ---- accounting of virtual time, per interrupt event ----
  // Time in a handler leaves out the handlers that preempted it; a masked
  // stretch counts for the handler it began in (none: task level); the
  // wait is the time a handler's polling loops skipped ahead to the next
  // event (as a wait for the DSP's echo does).
  struct InterruptFigures {
    uint64_t entries = 0;
    Nanos handlerNs = 0;
    Nanos maxHandlerNs = 0;  // the longest single entry
    Nanos maskedNs = 0;
    Nanos maxMaskedNs = 0;  // the longest masked stretch
    Nanos waitNs = 0;
  };
  struct MaskedStretch {
    Nanos length = 0;
    Nanos start = 0;
    int32_t event = -1;  // the handler it began in; -1 task level
  };
  static constexpr uint32_t kAccountedEvents = 128;
  const InterruptFigures& Figures(uint32_t event) const {
    static const InterruptFigures kNone{};
    return event < kAccountedEvents ? m_figures[event] : kNone;
  }
  // The longest stretch with interrupts masked since power-on (or the last
  // reset of the figures), in any context.
  const MaskedStretch& LongestMasked() const { return m_longestMasked; }
  void ResetAccounting();

  // ---- test hooks: make an event's interrupt due on purpose ----
  void InjectAtSwitchPoint(uint32_t event, uint32_t k);
  void InjectAtAccess(uint32_t event, PhysAddr addr);

  // ---- execution ----
  // Runs the CPU until `until` (virtual time) or until a stop is asked.
  RunState Run(Nanos until);
  // Asks the CPU to give control back at its next opportunity.
  void RequestPause() {
    m_pauseRequested = true;
    NoteYieldAt();
  }
  // Gives the CPU from the running task back to the scheduler; the task
  // resumes when it is chosen again.
  void YieldToScheduler();
  // Ends the running context for good (ext_tsk): it is restarted from the
  // top if it runs again.
  [[noreturn]] void ExitContext();
  // Stops the CPU for good from any context.
  [[noreturn]] void Halt(RunState state);

  // The fiber of a task, created on first use.
  Fiber& TaskFiber(int taskIndex, std::function<void()> body);
  bool IsIdleContext() const { return m_running == &m_idle; }
  bool Halted() const { return m_halted.has_value(); }

  // Read by the stall detector from its own thread.
  uint64_t SwitchPoints() const { return m_switchPoints.load(std::memory_order_relaxed); }

 private:
  // The end of a polling read: time jumps ahead when the loop came round.
  void EndPoll(Nanos cost);
  // EndPoll after other polling reads: the window may hold a repeat.
  [[gnu::noinline]] void EndLaterPoll(Nanos cost);
  void RunInjections(Access kind, uintptr_t key);
  void NoteMaskChange(bool bMasked);
  void EnterHandlerAccount(uint32_t event);
  void LeaveHandlerAccount();
  void DeliverInterrupts();
  void IdleLoop();
  bool WantsPause() const;

  struct Injection {
    uint32_t event;
    uint32_t countdown;  // switch points left; 0 with bAtAddress
    bool bAtAddress;
    PhysAddr addr;
  };

  // What every switch point looks at, together at the start of the object.
  Board& m_board;
  SimClock& m_clock;
  InterruptController& m_intc;
  Kernel& m_kernel;
  const std::atomic<bool>& m_stopRequested;
  std::atomic<uint64_t> m_switchPoints{0};
  Nanos m_until = 0;
  // Before this time a task need not give the CPU back: the run's end, or
  // 0 while a pause is asked, the CPU halted or the kernel's choice of task
  // is not known to stand (the switch point then works it out).
  Nanos m_yieldAt = 0;
  void NoteYieldAt() {
    m_yieldAt = m_pauseRequested || m_halted || !m_kernel.PreemptionRuledOut() ? 0 : m_until;
    NoteAttention();
  }
  // From this time on a switch point must look further (Attend): never
  // while interrupts are masked, else 0 while an interrupt is pending, else
  // m_yieldAt where a task may be switched away from, else never. Worked
  // out again whenever any of these changes.
  Nanos m_attentionAt = SimClock::kNever;
  void NoteAttention() {
    m_attentionAt = m_irqMasked              ? SimClock::kNever
                    : m_intc.AnyPending()    ? 0
                    : m_bSwitchable          ? m_yieldAt
                                             : SimClock::kNever;
  }
  // The end of a switch point that found m_attentionAt come: delivers due
  // interrupts if unmasked, then gives way if due.
  [[gnu::noinline]] void Attend();
  // Gives the CPU to the scheduler when the run ends, a pause or stop is
  // asked, the CPU halted or a task of higher priority is ready.
  void YieldIfDue();
  // A task may be switched away from here: a task runs, outside handlers.
  bool m_bSwitchable = false;
  void NoteSwitchable() {
    m_bSwitchable = m_bTaskRunning && m_handlerDepth == 0;
    NoteAttention();
  }
  Access m_curKind = Access::None;
  bool m_bCurPoll = false;  // IsSpinKind(m_curKind)
  bool m_irqMasked = true;  // as after reset, until the kernel dispatches
  bool m_bTaskRunning = false;  // m_running is a task's fiber
  bool m_pauseRequested = false;
  std::optional<RunState> m_halted;
  uint32_t m_handlerDepth = 0;
  uintptr_t m_curKey = 0;
  bool m_bInjections = false;  // m_injections is not empty
  std::vector<Injection> m_injections;
  uint32_t m_activeChannel = 0xFFFFFFFFu;

  // The polling reads (clock, polled device register, shared word, spin
  // turn) since the last access of any other kind: when one repeats, the CPU
  // is in a loop that only polls, and nothing it reads can change before
  // the next scheduled event.
  // A polling read's kind and key in one word, compared at once: keys are
  // addresses on the bus, host addresses of shared words (below 2^56 in
  // any user address space) or small numbers.
  using PollTag = uint64_t;
  static PollTag TagOf(Access kind, uintptr_t key) {
    return (PollTag{static_cast<uint8_t>(kind)} << 56) ^ static_cast<PollTag>(key);
  }
  static constexpr size_t kPollWindow = 6;
  size_t m_pollCount = 0;
  // Notes a polling read after the window's first; true when it repeats
  // one of the window's.
  bool NotePollAndCheckSpin(PollTag tag);
  // Time jumps ahead in a spin; false when it could not (nothing scheduled).
  bool SkipAheadInSpin();
  // The window is empty: the loop's spin and round start afresh with the
  // next polling read (EndPoll starts them there).
  void ForgetPolls() { m_pollCount = 0; }
  // A spin skips ahead by the time it has spun so far, at least this.
  static constexpr Nanos kMinSpinStep = 1000;
  bool m_bSpinning = false;
  Nanos m_spinStart = 0;
  // When a value read by the switch point in progress changes by itself
  // (only a polling read notes one, and its end clears it);
  // the earliest such moment among the reads of the loop's current round,
  // and the limit of the skip the last repeat allows.
  Nanos m_curChangesAt = SimClock::kNever;
  Nanos m_roundChangesAt = SimClock::kNever;
  Nanos m_spinLimit = SimClock::kNever;
  // The same for the bound of a skip per repeat (NoteSampledRead): the read
  // in progress's, the round's so far and the one the last repeat allows.
  Nanos m_curQuantum = SimClock::kNever;
  Nanos m_roundQuantum = SimClock::kNever;
  Nanos m_spinQuantum = SimClock::kNever;
  std::array<PollTag, kPollWindow> m_polls{};

  Fiber m_scheduler;
  Fiber m_idle;
  std::vector<Fiber*> m_taskFibers;
  Fiber* m_running = nullptr;

  // Accounting: the handlers in progress (innermost last), each one's own
  // time so far, and the open masked stretch.
  static constexpr uint32_t kAccountedNesting = 8;
  std::array<InterruptFigures, kAccountedEvents> m_figures{};
  std::array<uint32_t, kAccountedNesting> m_accountEvents{};
  std::array<Nanos, kAccountedNesting> m_accountOwn{};
  uint32_t m_accountDepth = 0;
  Nanos m_accountSince = 0;
  bool m_bMaskTimed = false;
  Nanos m_maskedSince = 0;
  int32_t m_maskedEvent = -1;
  MaskedStretch m_longestMasked;
  int32_t CurrentAccountEvent() const {
    return m_accountDepth == 0 || m_accountDepth > kAccountedNesting
               ? -1
               : static_cast<int32_t>(m_accountEvents[m_accountDepth - 1]);
  }
};

}  // namespace sim
