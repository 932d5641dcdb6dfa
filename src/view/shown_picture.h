// The picture a replica shows, converted to 24-bit RGB for snapshots and tests.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/screen_record.h"

namespace vqr::view {

// Top row first, three bytes per pixel: red, green, blue.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
};

// The shown buffer of `r` (the current buffer of its shown depth): 16-bit pixels widen each 5-bit
// value v to v * 8 + v / 4, 8-bit pixels take their palette entry, 4-bit pixels their entry of the
// 15-colour table. Call under the viewer lock. Empty for an empty record.
RgbImage ShownPictureToRgb(const screen::ScreenRecord& r);

}  // namespace vqr::view
