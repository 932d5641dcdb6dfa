// Plain geometry values shared by the screen interfaces of the platform boundary.
#pragma once

#include <cstdint>

namespace vqr::platform {

// A rectangle in pixels. Whether right and bottom are inclusive is stated where a rectangle is
// used.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The area the desktop covers, in screen coordinates.
struct ScreenGeometry {
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

}  // namespace vqr::platform
