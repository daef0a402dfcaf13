// The heads' thermal model: the NTC curve (25 C reads 500, hotter reads
// lower, its inverse), cooling toward the ambient temperature, warming by
// strobe time, a head that stays hot, and the humidity channel.
#include "sim/mechanism/head_thermal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sim {
namespace {

TEST(HeadThermal, TheNtcCurveReadsHotterLowerAndInvertsItself) {
  EXPECT_EQ(HeadThermal::NtcReading(25.0), 500);
  uint16_t previous = 1024;
  for (double c = -10.0; c <= 90.0; c += 5.0) {
    const uint16_t raw = HeadThermal::NtcReading(c);
    EXPECT_LT(raw, previous) << c;
    previous = raw;
    EXPECT_NEAR(HeadThermal::NtcCelsius(raw), c, 0.6) << c;
  }
}

TEST(HeadThermal, HeadsCoolTowardTheRoomWarmWithStrobesAndCanStayHot) {
  SimClock clock;
  HeadThermal thermal(clock, HeadClimate{20.0, 40.0, {false, true}});
  EXPECT_DOUBLE_EQ(thermal.HeadC(0), 20.0);
  thermal.SetHeadC(0, 60.0);
  thermal.SetHeadC(1, 60.0);
  clock.AdvanceTo(60 * 1000 * kNsPerMs);
  EXPECT_NEAR(thermal.HeadC(0), 20.0 + 40.0 * std::exp(-1.0), 1e-9);
  EXPECT_DOUBLE_EQ(thermal.HeadC(1), 60.0) << "stays hot";
  // Two seconds of strobe time.
  const double before = thermal.HeadC(0);
  thermal.AddStrobeTime(0, 2000 * kNsPerMs);
  EXPECT_NEAR(thermal.HeadC(0), before + 2.0 * HeadThermal::kKelvinPerStrobeS, 1e-9);
  thermal.SetStuckHot(1, false);
  clock.AdvanceTo(120 * 1000 * kNsPerMs);
  EXPECT_NEAR(thermal.HeadC(1), 20.0 + 40.0 * std::exp(-1.0), 1e-9) << "cools from when it was released";

  struct Channel {
    uint32_t channel;
    uint16_t level;
  };
  thermal.SetAmbientC(25.0);
  const Channel channels[] = {{HeadThermal::kChannelAmbient, 500}, {HeadThermal::kChannelHumidity, 409}};
  for (const Channel& c : channels) {
    uint16_t level = 0;
    ASSERT_TRUE(thermal.Analog(c.channel, &level));
    EXPECT_EQ(level, c.level) << c.channel;
  }
  uint16_t level = 0;
  EXPECT_FALSE(thermal.Analog(19, &level));
  ASSERT_TRUE(thermal.Analog(HeadThermal::kChannelHeadR, &level));
  EXPECT_EQ(level, HeadThermal::NtcReading(thermal.HeadC(1)));
}


// A head's reading as a conversion reads it, against the curve worked out
// afresh from the head's temperature now.
void ExpectReadsItsCurve(const HeadThermal& thermal, uint32_t head, const char* pszWhen) {
  uint16_t level = 0;
  ASSERT_TRUE(thermal.Analog(head == 0 ? HeadThermal::kChannelHeadL : HeadThermal::kChannelHeadR, &level));
  EXPECT_EQ(level, HeadThermal::NtcReading(thermal.HeadC(head))) << pszWhen;
}

TEST(HeadThermal, EveryConversionReadsTheCurveOfTheHeadsTemperatureThenThroughEveryChange) {
  struct Case {
    const char* pszName;
    double headC;
    double ambientC;
    // What changes the head half-way through.
    void (*change)(HeadThermal& thermal);
  };
  const Case kCases[] = {
      {"cooling, then strobed", 70.0, 20.0, [](HeadThermal& t) { t.AddStrobeTime(0, 300 * kNsPerMs); }},
      {"cooling, then set colder than the room", 45.0, 25.0, [](HeadThermal& t) { t.SetHeadC(0, 5.0); }},
      {"warming toward the room, then the room cools", 0.0, 30.0, [](HeadThermal& t) { t.SetAmbientC(10.0); }},
      {"cooling, then stuck hot", 90.0, 25.0, [](HeadThermal& t) { t.SetStuckHot(0, true); }},
      {"at the room, then the room warms", 25.0, 25.0, [](HeadThermal& t) { t.SetAmbientC(35.0); }},
  };
  // Conversions a little under 1 ms apart for 300 s, the change after 150 s.
  constexpr Nanos kStep = 997 * kNsPerUs;
  constexpr uint32_t kSteps = 300000;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    SimClock clock;
    HeadThermal thermal(clock, HeadClimate{c.ambientC, 50.0, {}});
    thermal.SetHeadC(0, c.headC);
    uint32_t readings = 0;
    uint16_t last = 0;
    for (uint32_t i = 1; i <= kSteps && !::testing::Test::HasFailure(); ++i) {
      clock.AdvanceTo(i * kStep);
      if (i == kSteps / 2) {
        ExpectReadsItsCurve(thermal, 0, "just before the change");
        c.change(thermal);
        ExpectReadsItsCurve(thermal, 0, "just after the change");
      }
      ExpectReadsItsCurve(thermal, 0, "");
      uint16_t level = 0;
      thermal.Analog(HeadThermal::kChannelHeadL, &level);
      readings += level != last ? 1 : 0;
      last = level;
    }
    EXPECT_GT(readings, 1u) << "the sweep saw the reading change";
  }
}

TEST(HeadThermal, AConversionAtTheEdgeOfACountReadsTheCurveOnEitherSide) {
  // The millisecond before each of a cooling head's first five new counts,
  // in steps of a microsecond.
  SimClock clock;
  HeadThermal thermal(clock, HeadClimate{20.0, 50.0, {}});
  thermal.SetHeadC(1, 60.0);
  uint32_t edges = 0;
  uint16_t last = HeadThermal::NtcReading(thermal.HeadC(1));
  for (Nanos t = kNsPerMs; t < 20 * 1000 * kNsPerMs && edges < 5; t += kNsPerMs) {
    clock.AdvanceTo(t);
    ExpectReadsItsCurve(thermal, 1, "");
    const uint16_t now = HeadThermal::NtcReading(thermal.HeadC(1));
    if (now == last) continue;
    last = now;
    ++edges;
    // A clock does not go back: a new model replays the millisecond.
    SimClock replayClock;
    HeadThermal replay(replayClock, HeadClimate{20.0, 50.0, {}});
    replay.SetHeadC(1, 60.0);
    for (Nanos u = t - kNsPerMs; u <= t; u += 1000) {
      replayClock.AdvanceTo(u);
      ExpectReadsItsCurve(replay, 1, "at the edge");
    }
  }
  EXPECT_EQ(edges, 5u);
}
}  // namespace
}  // namespace sim
