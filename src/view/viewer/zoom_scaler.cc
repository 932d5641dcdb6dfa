/*
 * Implements the zoom scaling. For each destination row and column, TapAt picks two neighbouring
 * source pixels and a weight, and ScaleBilinear blends the four pixels around each point channel
 * by channel. ZoomedChangedArea maps a changed source rectangle to the destination area that
 * should then be passed to ScaleBilinear.
 */
#include "view/viewer/zoom_scaler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vqr::view {
namespace {

constexpr double kZoomDarkening = 0.99;
constexpr int32_t kZoomWiden = 3;

// Where one destination column (row) reads its two source columns (rows) and how much of the
// second it takes.
struct Tap {
  int32_t first = 0;
  int32_t second = 0;
  double weight = 0;
};

// Clamping both taps to the last index covers positions at or past the edge: for a source 4 wide
// scaled to 2, column 1 reads position 4, which gives taps 3 and 3 with weight 0.
Tap TapAt(double position, int32_t source_size) {
  const double whole = std::floor(position);
  Tap t;
  t.first = std::min(static_cast<int32_t>(whole), source_size - 1);
  t.second = std::min(t.first + 1, source_size - 1);
  t.weight = position - whole;
  return t;
}

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

}  // namespace

void ScaleBilinear(ConstPixelPlane src, PixelPlane dst, const platform::Rect& area) {
  if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return;
  const int32_t left = std::max(0, area.left);
  const int32_t top = std::max(0, area.top);
  const int32_t right = std::min(dst.width, area.right);
  const int32_t bottom = std::min(dst.height, area.bottom);
  // An empty area, or one wholly outside the destination, writes nothing.
  if (left >= right || top >= bottom) return;

  // The column taps are the same on every row, so they are computed once for the area.
  std::vector<Tap> columns(static_cast<size_t>(right - left));
  for (int32_t j = left; j < right; ++j) {
    columns[j - left] = TapAt(static_cast<double>(j + 1) * src.width / dst.width, src.width);
  }
  for (int32_t i = top; i < bottom; ++i) {
    const Tap row = TapAt(static_cast<double>(i) * src.height / dst.height, src.height);
    const uint32_t* upper = src.pixels + static_cast<size_t>(row.first) * src.stride;
    const uint32_t* lower = src.pixels + static_cast<size_t>(row.second) * src.stride;
    uint32_t* out = dst.pixels + static_cast<size_t>(i) * dst.stride;
    const double fy = row.weight;
    for (int32_t j = left; j < right; ++j) {
      const Tap& col = columns[j - left];
      const double fx = col.weight;
      const double w00 = (1 - fx) * (1 - fy);
      const double w10 = fx * (1 - fy);
      const double w01 = (1 - fx) * fy;
      const double w11 = fx * fy;
      const uint32_t p00 = upper[col.first];
      const uint32_t p10 = upper[col.second];
      const uint32_t p01 = lower[col.first];
      const uint32_t p11 = lower[col.second];
      uint32_t value = 0;
      // Shifts 0, 8 and 16 are blue, green and red; the top byte of each output pixel stays zero.
      for (int shift = 0; shift <= 16; shift += 8) {
        const double v = Channel(p00, shift) * w00 + Channel(p10, shift) * w10 +
                         Channel(p01, shift) * w01 + Channel(p11, shift) * w11;
        const auto c = static_cast<uint32_t>(std::lround(v * kZoomDarkening));
        // The cap keeps a channel from spilling into the next one.
        value |= std::min<uint32_t>(c, 255) << shift;
      }
      out[j] = value;
    }
  }
}

platform::Rect ZoomedChangedArea(const platform::Rect& changed, Size source, Size destination) {
  if (changed.left >= changed.right || changed.top >= changed.bottom) return {};
  if (source.width <= 0 || source.height <= 0) return {};
  auto scale = [](int32_t v, int32_t to, int32_t from) {
    return static_cast<int32_t>(int64_t{v} * to / from);
  };
  // For example, 200 in a 640-wide source scaled to 300 wide is 93 after truncation, widened to
  // 90.
  platform::Rect r{scale(changed.left, destination.width, source.width) - kZoomWiden,
                   scale(changed.top, destination.height, source.height) - kZoomWiden,
                   scale(changed.right, destination.width, source.width) + kZoomWiden,
                   scale(changed.bottom, destination.height, source.height) + kZoomWiden};
  r.left = std::clamp(r.left, 0, destination.width);
  r.top = std::clamp(r.top, 0, destination.height);
  r.right = std::clamp(r.right, 0, destination.width);
  r.bottom = std::clamp(r.bottom, 0, destination.height);
  // Returns all zero when clamping leaves nothing, as with a zero-sized destination.
  if (r.left >= r.right || r.top >= r.bottom) return {};
  return r;
}

}  // namespace vqr::view
