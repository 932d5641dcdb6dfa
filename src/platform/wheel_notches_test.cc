/*
 * Checks WheelNotches against a table of deltas: a part of a notch rounds away from zero to one,
 * whole notches truncate (239 gives 1), and the cap of 10 holds both ways, including the int32_t
 * extremes, whose magnitude needs widening.
 */
#include "platform/wheel_notches.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vqr::platform {
namespace {

TEST(WheelNotchesTest, WholeNotchesPartsCountAsOneAndTheCapHoldsBothWays) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t delta;
    int32_t notches;
  };
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {-1, -1},
      {119, 1},
      {120, 1},
      {-120, -1},
      {239, 1},
      {240, 2},
      {-360, -3},
      {120 * 10, 10},
      {120 * 10 + 119, 10},
      {120 * 11, 10},
      {-120 * 11, -10},
      {kMax, 10},
      {kMin, -10},
      {kMin + 1, -10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WheelNotches(c.delta), c.notches) << "delta " << c.delta;
  }
}

}  // namespace
}  // namespace vqr::platform
