// The self-diagnosis stepper ramp, period by period as the printer
// documents it: 75 pulse periods (25 MHz ticks) falling from 50000 to 6250.
#include "firmware/hostif/diagnosis_ramp.h"

#include <gtest/gtest.h>

namespace {

constexpr uint16_t kDocumented[75] = {
    50000, 49995, 49956, 49854, 49655, 49333, 48862, 48225, 47409, 46410, 45232, 43888, 42396, 40782, 39074,
    37301, 35494, 33681, 31885, 30130, 28430, 26800, 25249, 23782, 22402, 21110, 19906, 18786, 17747, 16786,
    15897, 15077, 14321, 13624, 12983, 12391, 11847, 11346, 10885, 10461, 10071, 9711,  9381,  9077,  8797,
    8540,  8304,  8087,  7888,  7706,  7540,  7388,  7249,  7123,  7008,  6905,  6812,  6728,  6653,  6586,
    6528,  6476,  6432,  6393,  6361,  6333,  6311,  6293,  6279,  6268,  6261,  6255,  6252,  6251,  6250,
};

TEST(DiagnosisRamp, EveryPeriodAsDocumented) {
  ASSERT_EQ(kDiagStepperRamp.size(), 75u);
  for (uint32_t i = 0; i < 75; ++i) EXPECT_EQ(kDiagStepperRamp[i], kDocumented[i]) << "entry " << i;
}

}  // namespace
