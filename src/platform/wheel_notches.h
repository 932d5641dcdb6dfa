// How many whole wheel notches a wheel delta turns, for injectors that can only click the wheel.
#pragma once

#include <cstdint>

namespace vqr::platform {

// The most notches one wheel event turns. Deltas come from the network and may be anything; a
// fast spin of a real wheel gives a few notches per event.
inline constexpr int32_t kMaxWheelNotches = 10;
inline constexpr int32_t kWheelNotchDelta = 120;

// `delta` in 1/120 of a notch, positive away from the user -> signed whole notches: a part of a
// notch counts as one, at most kMaxWheelNotches either way, 0 for 0. Defined for every int32_t.
int32_t WheelNotches(int32_t delta);

}  // namespace vqr::platform
