#include "sim/mechanism/head_thermal.h"

#include <cmath>

namespace sim {

namespace {

constexpr double kKelvin = 273.15;
constexpr double kNtcReferenceK = 298.15;
constexpr double kNtcBeta = 3950.0;
constexpr double kFullScale = 1023.0;
// The divider's pull-up against the NTC's resistance at 25 C, chosen so
// that 25 C reads 500 counts.
constexpr double kReadingAt25C = 500.0;
constexpr double kPullUpRatio = (kFullScale - kReadingAt25C) / kReadingAt25C;
constexpr double kCountsPerPercent = kFullScale / 100.0;
// How far inside a whole count's rounding interval a cooling head's counts
// must stay for its reading to be known without working it out. The
// counts a conversion works out from the virtual time (two exp() of at most
// a few units in the last place, a handful of roundings) lie within 1e-11
// of the exact curve, so a margin of 1e-6 counts keeps every one of them
// in the interval; the microsecond taken off the crossing time is spare.
constexpr double kHoldMargin = 1e-6;
constexpr Nanos kHoldSpare = kNsPerUs;
// A reading held for good: till the head's state changes.
constexpr Nanos kHeldForGood = SimClock::kNever;

uint16_t ClampCounts(double counts) {
  if (!(counts >= 0.0)) return 0;
  if (counts >= kFullScale) return static_cast<uint16_t>(kFullScale);
  return static_cast<uint16_t>(std::lround(counts));
}

}  // namespace

HeadThermal::HeadThermal(SimClock& clock, const HeadClimate& climate)
    : m_clock(clock), m_ambientC(climate.ambientC), m_humidityPct(climate.humidityPct), m_stuckHot(climate.stuckHot) {
  m_headC.fill(climate.ambientC);
  m_since.fill(clock.Now());
}

void HeadThermal::Settle(uint32_t head) {
  m_held[head] = HeldReading{};
  const Nanos now = m_clock.Now();
  if (!m_stuckHot[head]) {
    const double seconds = static_cast<double>(now - m_since[head]) / 1e9;
    m_headC[head] = m_ambientC + (m_headC[head] - m_ambientC) * std::exp(-seconds / kCoolingTauS);
  }
  m_since[head] = now;
}

double HeadThermal::HeadC(uint32_t head) const {
  if (m_stuckHot[head & 1u]) return m_headC[head & 1u];
  // A head at the room's temperature stays there (the curve's exp would
  // scale a zero difference).
  if (m_headC[head & 1u] == m_ambientC) return m_ambientC;
  const double seconds = static_cast<double>(m_clock.Now() - m_since[head & 1u]) / 1e9;
  return m_ambientC + (m_headC[head & 1u] - m_ambientC) * std::exp(-seconds / kCoolingTauS);
}

void HeadThermal::SetHeadC(uint32_t head, double celsius) {
  Settle(head & 1u);
  m_headC[head & 1u] = celsius;
}

void HeadThermal::SetStuckHot(uint32_t head, bool bStuck) {
  Settle(head & 1u);
  m_stuckHot[head & 1u] = bStuck;
}

void HeadThermal::SetAmbientC(double celsius) {
  Settle(0);
  Settle(1);
  m_ambientC = celsius;
}

void HeadThermal::AddStrobeTime(uint32_t head, Nanos onTime) {
  Settle(head & 1u);
  m_headC[head & 1u] += kKelvinPerStrobeS * static_cast<double>(onTime) / 1e9;
}

double HeadThermal::NtcCounts(double celsius) {
  const double ratio = std::exp(kNtcBeta * (1.0 / (celsius + kKelvin) - 1.0 / kNtcReferenceK));
  return kFullScale * ratio / (ratio + kPullUpRatio);
}

uint16_t HeadThermal::NtcReading(double celsius) { return ClampCounts(NtcCounts(celsius)); }

double HeadThermal::NtcCelsiusAt(double counts) {
  const double ratio = kPullUpRatio * counts / (kFullScale - counts);
  return 1.0 / (std::log(ratio) / kNtcBeta + 1.0 / kNtcReferenceK) - kKelvin;
}

double HeadThermal::NtcCelsius(uint16_t raw) { return NtcCelsiusAt(raw); }

uint16_t HeadThermal::CachedNtcReading(uint32_t thermistor, double celsius) const {
  // An idle printer reads the same temperatures again and again, each
  // thermistor its own: the reading is a function of the temperature
  // alone, so an equal temperature gives the remembered reading.
  NtcMemo& memo = m_ntc[thermistor];
  if (!memo.bValid || celsius != memo.celsius) memo = NtcMemo{true, celsius, NtcReading(celsius)};
  return memo.reading;
}

uint16_t HeadThermal::HeadReading(uint32_t head) const {
  const Nanos now = m_clock.Now();
  HeldReading& held = m_held[head];
  if (now < held.until) return held.reading;
  const double celsius = HeadC(head);
  const uint16_t reading = CachedNtcReading(head, celsius);
  held = HeldReading{ReadingHoldsUntil(head, celsius, reading), reading};
  return reading;
}

Nanos HeadThermal::ReadingHoldsUntil(uint32_t head, double celsius, uint16_t reading) const {
  const Nanos now = m_clock.Now();
  // A head stuck hot or at the room's temperature keeps its temperature.
  if (m_stuckHot[head] || m_headC[head] == m_ambientC) return kHeldForGood;
  // Left alone, the head's temperature moves from `celsius` toward the
  // room's, so the exact curve's counts move from the ones worked out now
  // toward the room's counts, never turning back. While they stay in the
  // reading's rounding interval (less the margin) every conversion rounds
  // to the same reading.
  if (reading == 0 || reading >= kFullScale) return now;
  const double low = reading - 0.5 + kHoldMargin;
  const double high = reading + 0.5 - kHoldMargin;
  const double counts = NtcCounts(celsius);
  if (!(counts >= low && counts <= high)) return now;
  const double roomCounts = NtcCounts(m_ambientC);
  if (roomCounts >= low && roomCounts <= high) return kHeldForGood;
  // The time the exact curve reaches the interval's edge on the room's side.
  const double edgeC = NtcCelsiusAt(roomCounts > counts ? high : low);
  const double remaining = (edgeC - m_ambientC) / (m_headC[head] - m_ambientC);
  if (!(remaining > 0.0 && remaining < 1.0)) return now;
  const double seconds = -kCoolingTauS * std::log(remaining);
  constexpr double kLongestHoldS = 1e6;
  if (!(seconds < kLongestHoldS)) return now;
  const Nanos edge = m_since[head] + static_cast<Nanos>(seconds * 1e9);
  return edge > now + kHoldSpare ? edge - kHoldSpare : now;
}

bool HeadThermal::Analog(uint32_t channel, uint16_t* pLevel) const {
  switch (channel) {
    case kChannelHeadL: *pLevel = HeadReading(0); return true;
    case kChannelHeadR: *pLevel = HeadReading(1); return true;
    case kChannelAmbient: *pLevel = CachedNtcReading(2, m_ambientC); return true;
    case kChannelHumidity: *pLevel = ClampCounts(m_humidityPct * kCountsPerPercent); return true;
    default: return false;
  }
}

}  // namespace sim
