#include "platform/wheel_notches.h"

#include <algorithm>

namespace vqr::platform {

int32_t WheelNotches(int32_t delta) {
  if (delta == 0) return 0;
  // Widened first: the magnitude of INT32_MIN does not fit an int32_t.
  const int64_t magnitude = delta < 0 ? -static_cast<int64_t>(delta) : delta;
  const int64_t notches = std::clamp<int64_t>(magnitude / kWheelNotchDelta, 1, kMaxWheelNotches);
  return static_cast<int32_t>(delta < 0 ? -notches : notches);
}

}  // namespace vqr::platform
