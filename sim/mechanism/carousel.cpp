/*
 * Simulates the carousel's turning axis in virtual time: the motor's count rate and the stops, the
 * encoder counts and the unit-position sensor all come from one position in counts. Each change of
 * drive, lock, block, slip or speed goes through Apply. Apply credits the travel made so far at
 * the old rate (Settle), then reschedules the clock event for the next whole count. When that
 * event fires, Count moves the position one step and reports it through the three sinks. Each
 * engine variant's layout is derived at compile time from its turn-count table.
 */
#include "sim/mechanism/carousel.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace sim {

namespace {

constexpr Nanos kNsPerSecond = 1000 * kNsPerMs;
// One count at full speed.
constexpr Nanos kCountTime = kNsPerSecond / Carousel::kFullSpeed;

using P = CarouselPosition;

// The design counts, "Engine Version" 1 (EM2) and the others (EM3).
constexpr CarouselTurn kTurnsEm2[] = {{P::Neutral, P::Right, 376}, {P::Right, P::Neutral, 630},
                                      {P::Neutral, P::Left, 736},  {P::Left, P::Neutral, 270},
                                      {P::Left, P::Right, 1350},   {P::Right, P::Left, 1710}};
constexpr CarouselTurn kTurnsEm3[] = {{P::Neutral, P::Right, 676}, {P::Right, P::Neutral, 330},
                                      {P::Neutral, P::Left, 436},  {P::Left, P::Neutral, 570},
                                      {P::Left, P::Right, 1650},   {P::Right, P::Left, 1410}};

// The far stop lies this far beyond position 2's window.
constexpr int32_t kFarStopBeyond = 200;

// A turn from 3 leaves 3's window one count below it and ends the 3→1
// count further: neutral's rest. A turn from neutral to 2 leaves neutral's
// window one count below it and ends the 1→2 count further: 2's rest.
// The turns' places in a variant's table (1→3, 3→1, 1→2, ...).
constexpr size_t kRightToNeutral = 1;
constexpr size_t kNeutralToLeft = 2;
// Worked for EM2: the far stop is -800-200 = -1000, the rest is 974-1-630 = 343 (inside neutral
// 0..760) and the load rest is 0-1-736 = -737 (inside left). For EM3 they are -1200, 119 and -437.
constexpr CarouselLayout Layout(CountWindow neutral, CountWindow left, CountWindow right, int32_t endStop,
                                std::span<const CarouselTurn> turns) {
  return {neutral,
          left,
          right,
          left.from - kFarStopBeyond,
          endStop,
          right.from - 1 - static_cast<int32_t>(turns[kRightToNeutral].counts),
          neutral.from - 1 - static_cast<int32_t>(turns[kNeutralToLeft].counts)};
}

// Laid out from the turn counts (carousel_test.cpp walks every turn).
constexpr CarouselLayout kLayoutEm2 = Layout({0, 760}, {-800, -214}, {974, 1200}, 1200, kTurnsEm2);
constexpr CarouselLayout kLayoutEm3 = Layout({0, 240}, {-1000, -390}, {450, 1300}, 1300, kTurnsEm3);
static_assert(kLayoutEm2.neutral.Holds(kLayoutEm2.rest) && kLayoutEm3.neutral.Holds(kLayoutEm3.rest));
static_assert(kLayoutEm2.left.Holds(kLayoutEm2.loadRest) && kLayoutEm3.left.Holds(kLayoutEm3.loadRest));
static_assert(kLayoutEm2.right.Holds(kLayoutEm2.endStop) && kLayoutEm3.right.Holds(kLayoutEm3.endStop));

}  // namespace

const CountWindow& CarouselLayout::Window(CarouselPosition position) const {
  switch (position) {
    case P::Left: return left;
    case P::Right: return right;
    default: return neutral;
  }
}

CarouselPosition CarouselLayout::At(int32_t p) const {
  if (neutral.Holds(p)) return P::Neutral;
  if (left.Holds(p)) return P::Left;
  if (right.Holds(p)) return P::Right;
  return P::None;
}

const CarouselLayout& CarouselLayoutOf(EngineVariant variant) {
  return variant == EngineVariant::EM2 ? kLayoutEm2 : kLayoutEm3;
}

std::span<const CarouselTurn> CarouselTurnsOf(EngineVariant variant) {
  if (variant == EngineVariant::EM2) return kTurnsEm2;
  return kTurnsEm3;
}

Carousel::Carousel(SimClock& clock, EngineVariant variant, CountSink counts, SensorSink sensors, MoveSink moves)
    : m_clock(clock),
      m_layout(CarouselLayoutOf(variant)),
      m_counts(std::move(counts)),
      m_sensors(std::move(sensors)),
      m_moves(std::move(moves)),
      m_position(m_layout.rest),
      m_since(clock.Now()) {
  m_sensors(kUnitPosi, UnitPosi());
  m_sensors(kTurnEncSlot, false);
}

Carousel::~Carousel() {
  if (m_event != 0) m_clock.Cancel(m_event);
}

bool Carousel::AgainstStop(int direction) const {
  // Forward travel stops at the end stop unless that stop is switched off as missing. Backward
  // travel always stops at the far stop, and direction 0 is never against a stop.
  if (direction > 0) return !m_bEndStopMissing && m_position >= m_layout.endStop;
  return direction < 0 && m_position <= m_layout.farStop;
}

bool Carousel::MotorTurning() const {
  if (m_num == 0 || m_bBlocked) return false;
  // A slipping coupling lets the motor turn whatever holds the carousel.
  return m_bSlipping || (!m_bLocked && !AgainstStop(Direction()));
}

unsigned __int128 Carousel::SpeedNum() const {
  // The speed as a fraction of full speed is |num|/den × percent/100. It is held as 128-bit
  // numerator and denominator so that elapsed nanoseconds times the speed cannot overflow.
  return static_cast<unsigned __int128>(m_num < 0 ? -m_num : m_num) * m_speedPercent;
}

unsigned __int128 Carousel::SpeedDen() const { return static_cast<unsigned __int128>(m_den) * 100u; }

void Carousel::Settle() {
  const Nanos now = m_clock.Now();
  if (MotorTurning()) {
    const auto travel = static_cast<unsigned __int128>(now - m_since) * SpeedNum() / SpeedDen();
    // Capped at one whole count, so a late settle can never yield more than the single count the
    // pending event delivers.
    m_progress = static_cast<Nanos>(std::min<unsigned __int128>(m_progress + travel, kCountTime));
  }
  m_since = now;
}

void Carousel::ScheduleNext() {
  if (m_event != 0) m_clock.Cancel(m_event);
  m_event = 0;
  if (!MotorTurning()) return;
  const auto speed = SpeedNum();
  const auto left = static_cast<unsigned __int128>(kCountTime - m_progress) * SpeedDen();
  // Rounded up, so the event never fires before the count is complete. Example: at half speed
  // (1/2, 100%) the speed is 100/200, so dt is twice the remaining count time.
  const auto dt = static_cast<Nanos>((left + speed - 1) / speed);
  m_event = m_clock.ScheduleIn(dt, [this] {
    m_event = 0;
    Settle();
    m_progress = 0;
    Count();
    ScheduleNext();
  });
}

void Carousel::Count() {
  ++m_motorCounts;
  m_counts(kTurnEncChannel);
  // The encoder slot toggles on each count, so the sensor reads true on odd counts.
  m_sensors(kTurnEncSlot, (m_motorCounts & 1u) != 0);
  // While the coupling slips, the motor still counts but the carousel does not move.
  if (m_bSlipping) return;
  const bool bWasOn = UnitPosi();
  m_position += Direction();
  m_counts(kFaultChkChannel);
  const bool bOn = UnitPosi();
  if (bOn != bWasOn) m_sensors(kUnitPosi, bOn);
  // A move is reported on each sensor edge, and also on the count that brings the motor to a stop,
  // such as reaching an end stop.
  if (bOn != bWasOn || !MotorTurning()) m_moves(m_position);
}

template <typename Fn>
void Carousel::Apply(Fn change) {
  // Travel up to now is credited at the old rate before the change takes effect.
  Settle();
  const bool bWasMoving = Moving();
  const int directionBefore = Direction();
  change();
  // A motor that stops or reverses starts its next count afresh.
  if (!MotorTurning() || Direction() != directionBefore) m_progress = 0;
  ScheduleNext();
  if (bWasMoving || Moving()) m_moves(m_position);
}

void Carousel::Place(int32_t position) {
  Apply([&] {
    // The position is clamped between the two stops, whichever order they lie in. The sensor is
    // refreshed afterwards because Apply reports moves only when the carousel is moving.
    m_position = std::max(std::min(position, std::max(m_layout.farStop, m_layout.endStop)),
                          std::min(m_layout.farStop, m_layout.endStop));
  });
  m_sensors(kUnitPosi, UnitPosi());
}

void Carousel::Drive(int64_t num, int64_t den) {
  // A den of zero or less is treated as 1. The clamp then limits the command to full speed, so
  // Drive(3, 2) becomes 2/2.
  if (den <= 0) den = 1;
  // No faster than full speed.
  num = std::clamp(num, -den, den);
  // The ratios are compared by cross-multiplying. The zero test keeps a command that starts or
  // stops the motor from being taken as unchanged.
  if (num * m_den == m_num * den && (num == 0) == (m_num == 0)) return;
  Apply([&] {
    m_num = num;
    m_den = den;
  });
}

void Carousel::SetLocked(bool bLocked) {
  if (bLocked == m_bLocked) return;
  Apply([&] { m_bLocked = bLocked; });
}

void Carousel::SetBlocked(bool bBlocked) {
  Apply([&] { m_bBlocked = bBlocked; });
}

void Carousel::SetSlipping(bool bSlipping) {
  Apply([&] { m_bSlipping = bSlipping; });
}

void Carousel::SetSpeedPercent(uint32_t percent) {
  // A percent of 0 becomes 1, because the speed is a divisor in ScheduleNext.
  Apply([&] { m_speedPercent = percent == 0 ? 1 : percent; });
}

void Carousel::SetEndStopMissing(bool bMissing) {
  Apply([&] { m_bEndStopMissing = bMissing; });
}

}  // namespace sim
