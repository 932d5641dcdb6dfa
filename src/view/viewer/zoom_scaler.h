// The zoom mode's scaling: a destination pixel (j, i) of a W' x H' picture takes its value from the
// W x H source by bilinear interpolation at source position ((j + 1) * W / W', i * H / H'); the
// neighbours beyond the last row or column are taken from that row or column, and each of the blue,
// green and red channels is interpolated, multiplied by 0.99 and rounded. The slight darkening
// tells a zoomed picture from the real one at a glance.
//
// Pictures are 32-bit pixels 0x00RRGGBB (top row first) with a stride in pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/screen_types.h"
#include "view/viewer/view_geometry.h"

namespace vqr::view {

struct ConstPixelPlane {
  const uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  size_t stride = 0;
};

struct PixelPlane {
  uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  size_t stride = 0;  // in pixels
  operator ConstPixelPlane() const { return {pixels, width, height, stride}; }
};

// Computes the destination pixels inside `area` (destination coordinates, right and bottom
// exclusive, cut to the destination) from the whole source.
void ScaleBilinear(ConstPixelPlane source, PixelPlane destination, const platform::Rect& area);

// The destination area to recompute after `remote_changed` (source coordinates, exclusive) changed:
// scaled to the destination, widened by 3 pixels on each side, clamped to the destination. Empty
// (all zero) for an empty change.
platform::Rect ZoomedChangedArea(const platform::Rect& remote_changed, Size source,
                                 Size destination);

}  // namespace vqr::view
