// The kernel and the CPU on a configuration of test tasks and handlers.
#include "sim/kernel.h"

#include <gtest/gtest.h>

#include <string>

#include "firmware/hal/board.h"
#include "firmware/hal/hw.h"
#include "firmware/hal/kernel.h"
#include "sim/board.h"
#include "sim/costs.h"

namespace sim {
namespace {

std::string g_trace;

void Append(const char* text) { g_trace += text; }

RunState RunBoard(const KernelConfiguration& config, Nanos limit) {
  BoardConfig bc;
  bc.kernel = &config;
  Board board(bc);
  board.PowerOn();
  const RunState state = board.Run(limit);
  EXPECT_TRUE(board.Faults().empty()) << board.Faults().front();
  return state;
}

// ---- semaphores: waiters leave by priority (TA_TPRI) or arrival (TA_TFIFO) ----

void SemWaiter(VP_INT exinf) {
  wai_sem(1);
  g_trace += static_cast<char>('0' + exinf);
}

void SemController(VP_INT) {
  // The waiters arrive in the order 2, 3, 4 with the priorities 8, 6, 7.
  for (ID id = 2; id <= 4; ++id) {
    act_tsk(id);
    dly_tsk(1);
  }
  for (int i = 0; i < 3; ++i) {
    sig_sem(1);
    dly_tsk(1);  // the released waiter runs and records itself
  }
  kernel_exit();
}

struct SemCase {
  ATR attribute;
  const char* releaseOrder;
};

class SemaphoreOrder : public ::testing::TestWithParam<SemCase> {};

TEST_P(SemaphoreOrder, ReleasesWaitersInTheAttributesOrder) {
  static const TaskConfig tasks[] = {
      {1, "CTL", TA_ACT, 1, SemController, 5, 8192},
      {2, "W2", 0, 2, SemWaiter, 8, 8192},
      {3, "W3", 0, 3, SemWaiter, 6, 8192},
      {4, "W4", 0, 4, SemWaiter, 7, 8192},
  };
  const SemaphoreConfig sems[] = {{1, GetParam().attribute, 0, 1}};
  static const InterruptConfig ints[] = {{0x00020015u, timer_handler}};
  const KernelConfiguration config{tasks, 4, sems, 1, ints, 1, nullptr, 0};
  g_trace.clear();
  EXPECT_EQ(RunBoard(config, 100 * kNsPerMs), RunState::Ended);
  EXPECT_EQ(g_trace, GetParam().releaseOrder);
}

INSTANTIATE_TEST_SUITE_P(Attributes, SemaphoreOrder,
                         ::testing::Values(SemCase{TA_TPRI, "342"}, SemCase{TA_TFIFO, "234"}));

// ---- dly_tsk keeps its promise of at least n ms, counted in serviced ticks ----

void DelayTask(VP_INT) {
  SYSTIM before = 0;
  SYSTIM after = 0;
  BoardStartUsCounter();
  dly_tsk(1);  // now at the start of a tick
  get_tim(&before);
  const uint32_t usBefore = BoardReadUsCounter();
  dly_tsk(2);
  get_tim(&after);
  const uint32_t elapsedUs = BoardReadUsCounter() - usBefore;
  g_trace = std::to_string(after - before) + (elapsedUs >= 2000 ? " >=2ms" : " <2ms");
  kernel_exit();
}

TEST(Kernel, DelayWakesOnTheTickAfterTheNthAndNeverEarly) {
  static const TaskConfig tasks[] = {{1, "T", TA_ACT, 1, DelayTask, 5, 8192}};
  static const InterruptConfig ints[] = {{0x00020015u, timer_handler}};
  const KernelConfiguration config{tasks, 1, nullptr, 0, ints, 1, nullptr, 0};
  g_trace.clear();
  BoardConfig bc;
  bc.kernel = &config;
  Board board(bc);
  board.PowerOn();
  EXPECT_EQ(board.Run(100 * kNsPerMs), RunState::Ended);
  EXPECT_EQ(g_trace, "3 >=2ms");
}

// ---- interrupts: channel order, nesting only of a higher channel ----

int g_handler5Runs = 0;

void Handler3() { Append("3"); }
void Handler4() { Append("4"); }
void Handler5() {
  if (++g_handler5Runs > 1) {
    Append("5");
    return;
  }
  Append("5<");
  Board::Current().RaiseInterrupt(30);  // channel 3: nests at the next switch point
  CpuRelax();
  Board::Current().RaiseInterrupt(50);  // its own channel: waits until this handler returns
  CpuRelax();
  Append(">");
}

void InterruptTask(VP_INT) {
  Board::Current().GetCpu().InjectAtSwitchPoint(50, 1);
  Board::Current().GetCpu().InjectAtSwitchPoint(40, 1);
  CpuRelax();  // both fall due here: channel 4 first
  Append("|");
  CpuRelax();
  kernel_exit();
}

TEST(Kernel, InterruptsTakeChannelOrderAndOnlyAHigherChannelNests) {
  static const TaskConfig tasks[] = {{1, "T", TA_ACT, 1, InterruptTask, 5, 8192}};
  static const InterruptConfig ints[] = {
      {0x00020015u, timer_handler}, {0x0003001Eu, Handler3}, {0x00040028u, Handler4}, {0x00050032u, Handler5}};
  const KernelConfiguration config{tasks, 1, nullptr, 0, ints, 4, nullptr, 0};
  g_trace.clear();
  EXPECT_EQ(RunBoard(config, 10 * kNsPerMs), RunState::Ended);
  EXPECT_EQ(g_trace, "45<3>5|");
}

// ---- a spin on a clock lets time jump to the next event ----

uint32_t g_spinTurns = 0;

void SpinTask(VP_INT) {
  SYSTIM now = 0;
  do {
    get_tim(&now);
    ++g_spinTurns;
  } while (now < 100);
  kernel_exit();
}

TEST(Kernel, SpinningOnTheSystemTimeJumpsFromTickToTick) {
  static const TaskConfig tasks[] = {{1, "T", TA_ACT, 1, SpinTask, 5, 8192}};
  static const InterruptConfig ints[] = {{0x00020015u, timer_handler}};
  const KernelConfiguration config{tasks, 1, nullptr, 0, ints, 1, nullptr, 0};
  BoardConfig bc;
  bc.kernel = &config;
  Board board(bc);
  board.PowerOn();
  EXPECT_EQ(board.Run(1000 * kNsPerMs), RunState::Ended);
  EXPECT_EQ(board.GetKernel().Ticks(), 100u);
  // A few reads a tick (the spin skips ahead by what it has spun, up to the
  // next tick), not one read per 60 ns.
  EXPECT_LE(g_spinTurns, 2000u);
  EXPECT_LT(board.Clock().Now(), 101 * kNsPerMs);
}

// ---- a spin on a counter skips ahead no further than the counter's next step ----

struct CounterWaitCase {
  uint32_t waitUs;
};
CounterWaitCase g_counterWait;
Nanos g_counterWaitStart = 0;
Nanos g_counterWaitEnd = 0;

void CounterWaitTask(VP_INT) {
  BoardStartUsCounter();
  const uint32_t ulStart = BoardReadUsCounter();
  g_counterWaitStart = Board::Current().Clock().Now();
  while (BoardReadUsCounter() - ulStart < g_counterWait.waitUs) {
  }
  g_counterWaitEnd = Board::Current().Clock().Now();
  kernel_exit();
}

class SpinOnACounter : public ::testing::TestWithParam<CounterWaitCase> {};

TEST_P(SpinOnACounter, EndsAtTheStepItWaitsFor) {
  static const TaskConfig tasks[] = {{1, "T", TA_ACT, 1, CounterWaitTask, 5, 8192}};
  static const InterruptConfig ints[] = {{0x00020015u, timer_handler}};
  const KernelConfiguration config{tasks, 1, nullptr, 0, ints, 1, nullptr, 0};
  g_counterWait = GetParam();
  EXPECT_EQ(RunBoard(config, 100 * kNsPerMs), RunState::Ended);
  // The loop reads the counter within a microsecond of its mark (and the
  // few ticks inside the wait), not up to twice the time it waited.
  const Nanos waited = g_counterWaitEnd - g_counterWaitStart;
  EXPECT_GE(waited, (g_counterWait.waitUs - 1) * kNsPerUs);
  EXPECT_LE(waited, (g_counterWait.waitUs + 2) * kNsPerUs);
}

INSTANTIATE_TEST_SUITE_P(Waits, SpinOnACounter,
                         ::testing::Values(CounterWaitCase{5}, CounterWaitCase{37}, CounterWaitCase{300},
                                           CounterWaitCase{2500}));

// ---- a loop that samples sensor words skips a bounded quantum per sample ----

// Two sensor words of a device model: a cover word that never changes, and
// a window word high for 1.25 ms (the cutter's carriage crossing its centre
// sensor at full duty), its edges at scheduled events.
class SensorWords final : public BusDevice {
 public:
  static constexpr PhysAddr kBase = 0x66000000u;
  static constexpr uint32_t kCover = 0x00, kWindow = 0x02;
  explicit SensorWords(bool bSampled) {
    SetPolledSpan(1, 0);  // no read is an event-only poll
    SetReadSampled(kCover / 2, bSampled);
    SetReadSampled(kWindow / 2, bSampled);
  }
  uint32_t Read(uint32_t offset, uint32_t) override { return offset == kWindow && m_bInWindow ? 1u : 0u; }
  void Write(uint32_t, uint32_t, uint32_t) override {}
  uint32_t BusWidth() const override { return 2; }
  bool m_bInWindow = false;
};

uint32_t g_sensorPasses = 0;
uint32_t g_windowSeen = 0;

// A pass of a step loop: an abort check's seven stable reads (five samples
// of a cover word, each followed by a reading of the system time), the
// window's sensor read once, and a semaphore pair (kernel calls).
void SensorPassTask(VP_INT) {
  SYSTIM now = 0;
  do {
    for (int sensor = 0; sensor < 7; ++sensor) {
      for (int sample = 0; sample < 5; ++sample) {
        (void)HwRead16(SensorWords::kBase + SensorWords::kCover);
        get_tim(&now);
      }
    }
    if (HwRead16(SensorWords::kBase + SensorWords::kWindow) != 0) ++g_windowSeen;
    ++g_sensorPasses;
    sig_sem(1);
    wai_sem(1);
  } while (now < 20);
  kernel_exit();
}

struct SensorPassCase {
  const char* name;
  bool bSampled;
  uint32_t minPasses, maxPasses;  // in 20 ms
  uint32_t minWindowSeen;
};

class SampledSensorPass : public ::testing::TestWithParam<SensorPassCase> {};

TEST_P(SampledSensorPass, SkipsAheadYetReadsAShortWindowManyTimes) {
  const SensorPassCase& c = GetParam();
  static const TaskConfig tasks[] = {{1, "T", TA_ACT, 1, SensorPassTask, 5, 8192}};
  const SemaphoreConfig sems[] = {{1, TA_TFIFO, 1, 1}};
  static const InterruptConfig ints[] = {{0x00020015u, timer_handler}};
  const KernelConfiguration config{tasks, 1, sems, 1, ints, 1, nullptr, 0};
  g_sensorPasses = 0;
  g_windowSeen = 0;
  BoardConfig bc;
  bc.kernel = &config;
  Board board(bc);
  SensorWords words(c.bSampled);
  board.GetBus().MapDevice(SensorWords::kBase, SensorWords::kBase + 0xFF, RegionKind::Fpga, &words, "sensor words");
  board.Clock().Schedule(5 * kNsPerMs, [&words] { words.m_bInWindow = true; });
  board.Clock().Schedule(5 * kNsPerMs + 1250 * kNsPerUs, [&words] { words.m_bInWindow = false; });
  board.PowerOn();
  EXPECT_EQ(board.Run(100 * kNsPerMs), RunState::Ended);
  EXPECT_TRUE(board.Faults().empty());
  EXPECT_GE(g_sensorPasses, c.minPasses);
  EXPECT_LE(g_sensorPasses, c.maxPasses);
  EXPECT_GE(g_windowSeen, c.minWindowSeen);
}

// Unskipped a pass lasts about 9.5 us (35 FPGA reads of 150 ns, 35 clock
// readings of 60 ns, two kernel calls of 1 us). Sampled, each repeat of a
// sample may skip a few microseconds, never a whole tick: a pass lasts
// tens of microseconds, not a millisecond, so the 1.25 ms window is still
// read at least five times.
INSTANTIATE_TEST_SUITE_P(Reads, SampledSensorPass,
                         ::testing::Values(SensorPassCase{"PlainReads", false, 1500, 2500, 100},
                                           SensorPassCase{"SampledReads", true, 80, 666, 5}),
                         [](const ::testing::TestParamInfo<SensorPassCase>& c) { return c.param.name; });

// ---- a spin that knows its counter cannot get there sooner lets time pass ----

struct RelaxSeen {
  Nanos start = 0, end = 0;
  Nanos eventAt[2] = {};
  Nanos handlerAt = 0;
  Nanos wokeAt = 0;
  uint32_t ticksAtEnd = 0;
};
RelaxSeen g_relax;

void RelaxHandler() { g_relax.handlerAt = Board::Current().Clock().Now(); }

// Higher priority: asleep when the relaxing task starts its wait.
void RelaxWakerTask(VP_INT) {
  dly_tsk(1);
  g_relax.wokeAt = Board::Current().Clock().Now();
}

void RelaxTask(VP_INT) {
  Board& board = Board::Current();
  SimClock& clock = board.Clock();
  g_relax.start = clock.Now();
  clock.Schedule(g_relax.start + 3 * kNsPerUs, [&clock] { g_relax.eventAt[0] = clock.Now(); });
  clock.Schedule(g_relax.start + 7 * kNsPerUs, [&board, &clock] {
    g_relax.eventAt[1] = clock.Now();
    board.RaiseInterrupt(40);
  });
  CpuRelaxUs(3000);
  g_relax.end = clock.Now();
  g_relax.ticksAtEnd = board.GetKernel().Ticks();
  kernel_exit();
}

TEST(Kernel, ARelaxOfNMicrosecondsRunsEveryEventOnItsWayAtItsTime) {
  static const TaskConfig tasks[] = {{1, "T", TA_ACT, 1, RelaxTask, 5, 8192},
                                     {2, "H", TA_ACT, 2, RelaxWakerTask, 3, 8192}};
  static const InterruptConfig ints[] = {{0x00020015u, timer_handler}, {0x00040028u, RelaxHandler}};
  const KernelConfiguration config{tasks, 2, nullptr, 0, ints, 2, nullptr, 0};
  g_relax = RelaxSeen{};
  EXPECT_EQ(RunBoard(config, 100 * kNsPerMs), RunState::Ended);
  const Nanos start = g_relax.start;
  // Scheduled events run at their own times, not at the end of the wait.
  EXPECT_EQ(g_relax.eventAt[0], start + 3 * kNsPerUs);
  EXPECT_EQ(g_relax.eventAt[1], start + 7 * kNsPerUs);
  // The interrupt raised there is taken at once (after its entry cost).
  EXPECT_EQ(g_relax.handlerAt, start + 7 * kNsPerUs + cost::kInterruptEntry);
  // The higher-priority task woken by the second tick runs at that tick,
  // inside the wait.
  EXPECT_GE(g_relax.wokeAt, 2 * kNsPerMs);
  EXPECT_LT(g_relax.wokeAt, 2 * kNsPerMs + 10 * kNsPerUs);
  EXPECT_LT(g_relax.wokeAt, g_relax.end);
  // Three ticks serviced; the wait lasts its 3 ms plus the interrupts and
  // the other task taken inside it, and no more.
  EXPECT_EQ(g_relax.ticksAtEnd, 3u);
  EXPECT_GE(g_relax.end - start, 3 * kNsPerMs);
  EXPECT_LE(g_relax.end - start, 3 * kNsPerMs + 20 * kNsPerUs);
}

// ---- a task made ready in a handler runs at the switch point that took it ----

uint32_t g_lowTurns = 0;
uint32_t g_turnsSeenByHigh = ~0u;

void ReleaseHandler() { isig_sem(1); }

void HighWaiterTask(VP_INT) {
  wai_sem(1);
  g_turnsSeenByHigh = g_lowTurns;
  kernel_exit();
}

void LowSpinnerTask(VP_INT) {
  Board::Current().GetCpu().InjectAtSwitchPoint(40, 3);
  for (int i = 0; i < 10; ++i) {
    CpuRelax();
    ++g_lowTurns;
  }
  kernel_exit();
}

TEST(Kernel, ATaskReleasedByAHandlerPreemptsAtTheSwitchPointThatTookIt) {
  static const TaskConfig tasks[] = {{1, "H", TA_ACT, 1, HighWaiterTask, 2, 8192},
                                     {2, "L", TA_ACT, 2, LowSpinnerTask, 5, 8192}};
  const SemaphoreConfig sems[] = {{1, TA_TFIFO, 0, 1}};
  static const InterruptConfig ints[] = {{0x00020015u, timer_handler}, {0x00040028u, ReleaseHandler}};
  const KernelConfiguration config{tasks, 2, sems, 1, ints, 2, nullptr, 0};
  g_lowTurns = 0;
  g_turnsSeenByHigh = ~0u;
  EXPECT_EQ(RunBoard(config, 100 * kNsPerMs), RunState::Ended);
  // The interrupt falls due at the third relax; the waiter runs before the
  // spinner counts that turn.
  EXPECT_EQ(g_turnsSeenByHigh, 2u);
}

// ---- a pause asked by a clock event ends the run at the next switch point ----

void EndlessSpinTask(VP_INT) {
  for (;;) CpuRelax();
}

// A powered board whose one task spins for ever, the tick running.
class SpinningBoard {
 public:
  SpinningBoard() : m_board(Config()) { m_board.PowerOn(); }
  Board& Get() { return m_board; }

 private:
  static BoardConfig Config() {
    static const TaskConfig tasks[] = {{1, "T", TA_ACT, 1, EndlessSpinTask, 5, 8192}};
    static const InterruptConfig ints[] = {{0x00020015u, timer_handler}};
    static const KernelConfiguration config{tasks, 1, nullptr, 0, ints, 1, nullptr, 0};
    BoardConfig bc;
    bc.kernel = &config;
    return bc;
  }
  Board m_board;
};

TEST(Kernel, APauseAskedByAnEventEndsTheRunThereAndTheNextRunGoesOn) {
  SpinningBoard spinning;
  Board& board = spinning.Get();
  const Nanos pauseAt = 1500 * kNsPerUs;
  board.Clock().Schedule(pauseAt, [&board] { board.GetCpu().RequestPause(); });
  EXPECT_EQ(board.Run(1000 * kNsPerMs), RunState::Paused);
  EXPECT_GE(board.Clock().Now(), pauseAt);
  EXPECT_LE(board.Clock().Now(), pauseAt + cost::kRelax);
  // The pause is spent: the next run ends at its own limit.
  EXPECT_EQ(board.Run(3 * kNsPerMs), RunState::Paused);
  EXPECT_GE(board.Clock().Now(), 3 * kNsPerMs);
  EXPECT_LE(board.Clock().Now(), 3 * kNsPerMs + kNsPerUs);
  EXPECT_TRUE(board.Faults().empty());
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// ---- an interrupt raised while masked is taken where the mask is lifted ----

uint32_t g_maskedHandlerRuns = 0;
Nanos g_maskedHandlerAt = 0;
uint32_t g_runsWhileMasked = ~0u;
uint32_t g_runsAfterEnable = ~0u;
Nanos g_enabledAt = 0;

void CountingHandler() {
  ++g_maskedHandlerRuns;
  g_maskedHandlerAt = Board::Current().Clock().Now();
}

void MaskingTask(VP_INT) {
  DisableIrq();
  Board::Current().GetCpu().InjectAtSwitchPoint(40, 1);
  for (int i = 0; i < 5; ++i) CpuRelax();
  g_runsWhileMasked = g_maskedHandlerRuns;
  g_enabledAt = Board::Current().Clock().Now();
  EnableIrq();
  g_runsAfterEnable = g_maskedHandlerRuns;
  // Later switch points find nothing more to deliver.
  for (int i = 0; i < 5; ++i) CpuRelax();
  kernel_exit();
}

TEST(Kernel, AnInterruptRaisedWhileMaskedIsTakenOnceAtTheSwitchPointThatUnmasks) {
  static const TaskConfig tasks[] = {{1, "M", TA_ACT, 1, MaskingTask, 5, 8192}};
  static const InterruptConfig ints[] = {{0x00020015u, timer_handler}, {0x00040028u, CountingHandler}};
  const KernelConfiguration config{tasks, 1, nullptr, 0, ints, 2, nullptr, 0};
  g_maskedHandlerRuns = 0;
  g_runsWhileMasked = ~0u;
  g_runsAfterEnable = ~0u;
  EXPECT_EQ(RunBoard(config, 100 * kNsPerMs), RunState::Ended);
  EXPECT_EQ(g_runsWhileMasked, 0u);
  EXPECT_EQ(g_runsAfterEnable, 1u);
  EXPECT_EQ(g_maskedHandlerRuns, 1u);
  // Taken at the end of the unmasking access, after its entry cost.
  EXPECT_EQ(g_maskedHandlerAt, g_enabledAt + cost::kIrqMask + cost::kInterruptEntry);
}

// ---- a stop asked from outside the CPU ends an endless spin within a tick ----

TEST(Kernel, AStopAskedFromOutsideEndsAnEndlessSpinWithinATick) {
  SpinningBoard spinning;
  Board& board = spinning.Get();
  // The flag a signal handler or the stall detector sets, set here at a
  // known virtual time.
  const Nanos stopAt = 1500 * kNsPerUs;
  board.Clock().Schedule(stopAt, [&board] { board.RequestStop(); });
  EXPECT_EQ(board.Run(1000 * kNsPerMs), RunState::Paused);
  EXPECT_GE(board.Clock().Now(), stopAt);
  EXPECT_LE(board.Clock().Now(), stopAt + cost::kTickPeriod);
  EXPECT_TRUE(board.Faults().empty());
}

}  // namespace
}  // namespace sim
