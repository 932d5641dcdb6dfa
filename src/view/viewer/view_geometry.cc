/*
 * Maps between the viewer's client pixels and the remote screen's pixels and keeps the scroll
 * position legal. Each change of remote or client size re-runs ScrollTo, so the position stays
 * within 0 to remote minus client. Scroll-mode conversions add or subtract that position;
 * zoom-mode ones scale against ZoomRect, the client shrunk by one pixel per side. Unclamped is the
 * shared client-to-remote step behind ClientToRemote, which rejects points off the picture, and
 * ClientToRemoteClamped, which pulls them to the nearest edge pixel.
 */
#include "view/viewer/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace vqr::view {

// Re-clamps the current position against the new size: a 1000 x 700 remote under an 800 x 600
// client pulls 480, 424 back to 200, 100.
void ViewGeometry::SetRemoteSize(Size remote) {
  remote_ = remote;
  ScrollTo(scroll_.x, scroll_.y);
}

void ViewGeometry::SetClientSize(Size client) {
  client_ = client;
  ScrollTo(scroll_.x, scroll_.y);
}

// Kept at 0 or more so std::clamp's upper bound never falls below its lower bound when the client
// is larger.
int32_t ViewGeometry::max_scroll_x() const { return std::max(0, remote_.width - client_.width); }
int32_t ViewGeometry::max_scroll_y() const { return std::max(0, remote_.height - client_.height); }

bool ViewGeometry::ScrollTo(int32_t x, int32_t y) {
  const platform::Point next{std::clamp(x, 0, max_scroll_x()), std::clamp(y, 0, max_scroll_y())};
  // Compared after clamping, so a request past the limit while already at it reports no change.
  const bool changed = next != scroll_;
  scroll_ = next;
  return changed;
}

bool ViewGeometry::AutoScroll(platform::Point pointer) {
  if (mode_ != ViewMode::kScroll) return false;
  // Zones are in hundredths of a pixel: 13 % of 800 is 10400, so on the right x = 697 (69700 >
  // 69600) scrolls and 696 does not; int64 keeps the products from overflowing.
  const int64_t zone_x = int64_t{client_.width} * kAutoScrollZonePercent;
  const int64_t zone_y = int64_t{client_.height} * kAutoScrollZonePercent;
  // Compared in hundredths so that 13 % needs no rounding.
  const int64_t px = int64_t{pointer.x} * 100;
  const int64_t py = int64_t{pointer.y} * 100;
  int32_t dx = 0;
  int32_t dy = 0;
  if (px < zone_x) {
    dx = -kAutoScrollStep;
  } else if (px > int64_t{client_.width} * 100 - zone_x) {
    dx = kAutoScrollStep;
  }
  if (py < zone_y) {
    dy = -kAutoScrollStep;
  } else if (py > int64_t{client_.height} * 100 - zone_y) {
    dy = kAutoScrollStep;
  }
  // ScrollBy clamps, so at the edge the step changes nothing and returns false.
  if (dx == 0 && dy == 0) return false;
  return ScrollBy(dx, dy);
}

platform::Rect ViewGeometry::ZoomRect() const {
  return {1, 1, client_.width - 2, client_.height - 2};
}

Size ViewGeometry::ZoomSize() const {
  const platform::Rect r = ZoomRect();
  // Bounds are inclusive, hence the + 1: 798 - 1 + 1 = 798; a client under 2 pixels gives 0
  // instead of a negative size.
  return {std::max(0, r.right - r.left + 1), std::max(0, r.bottom - r.top + 1)};
}

std::optional<platform::Point> ViewGeometry::Unclamped(int32_t x, int32_t y) const {
  if (mode_ == ViewMode::kScroll) return platform::Point{x + scroll_.x, y + scroll_.y};
  if (mode_ != ViewMode::kZoom) return std::nullopt;
  const platform::Rect z = ZoomRect();
  const Size zs = ZoomSize();
  // A zero zoom size would divide by zero, so no mapping is given.
  if (zs.width <= 0 || zs.height <= 0) return std::nullopt;
  // Offset from the rectangle's corner, scaled by remote over zoom size and rounded half away from
  // zero: client x 401 on 1280 over 798 gives 400 * 1280 / 798 = 641.6, so 642.
  return platform::Point{
      static_cast<int32_t>(std::lround(static_cast<double>(x - z.left) * remote_.width / zs.width)),
      static_cast<int32_t>(
          std::lround(static_cast<double>(y - z.top) * remote_.height / zs.height))};
}

platform::Point ViewGeometry::ClientToRemote(int32_t x, int32_t y) const {
  const std::optional<platform::Point> p = Unclamped(x, y);
  // A mapped point is kept only within 0 to size - 1; zoom client x 799 maps to 1280, one past the
  // last column.
  if (!p || p->x < 0 || p->y < 0 || p->x >= remote_.width || p->y >= remote_.height) {
    return {-1, -1};
  }
  return *p;
}

platform::Point ViewGeometry::ClientToRemoteClamped(int32_t x, int32_t y) const {
  const std::optional<platform::Point> p = Unclamped(x, y);
  // A non-positive remote size would give the clamp an upper bound below 0, so that case returns
  // (-1, -1) first.
  if (!p || remote_.width <= 0 || remote_.height <= 0) return {-1, -1};
  return {std::clamp(p->x, 0, remote_.width - 1), std::clamp(p->y, 0, remote_.height - 1)};
}

platform::Rect ViewGeometry::VisibleArea() const {
  if (mode_ != ViewMode::kScroll) return {};
  return {scroll_.x, scroll_.y, scroll_.x + client_.width, scroll_.y + client_.height};
}

platform::Rect ViewGeometry::RemoteToClient(const platform::Rect& a) const {
  // Shifts by the scroll position, then cuts to 0 ... client size: (50, 30, 150, 60) with scroll
  // (100, 40) becomes (0, 0, 50, 20).
  platform::Rect r{std::max(0, a.left - scroll_.x), std::max(0, a.top - scroll_.y),
                   std::min(client_.width, a.right - scroll_.x),
                   std::min(client_.height, a.bottom - scroll_.y)};
  // An area wholly outside the view leaves an inverted or zero-width rectangle, returned as all
  // zero.
  if (r.left >= r.right || r.top >= r.bottom) return {};
  return r;
}

Size ViewGeometry::MaxWindowSize(Size frame_extra) const {
  // The minimum wins over the remote size, so a 320 x 200 remote still allows 600 x 400.
  return {std::max(kMinWindow.width, remote_.width + frame_extra.width),
          std::max(kMinWindow.height, remote_.height + frame_extra.height)};
}

}  // namespace vqr::view

namespace vqr::view {

platform::Point ViewGeometry::RemotePointToClient(platform::Point remote) const {
  // Scroll mode only shifts; any other mode scales into the zoom rectangle.
  if (mode_ == ViewMode::kScroll) return {remote.x - scroll_.x, remote.y - scroll_.y};
  const platform::Rect z = ZoomRect();
  auto scale = [](int32_t start, int32_t end, int32_t v, int32_t total) {
    // With no remote size to scale against, the point maps to the rectangle's start.
    if (total <= 0) return start;
    const int64_t span = int64_t{end} - start + 1;
    // Rounded to the nearest, halves away from zero.
    const int64_t num = int64_t{v} * span;
    // Integer rounding of num / total: half of total, with num's sign, is added before the
    // truncating division. x 300 with span 598 and total 1024: (358800 + 1024) / 2048 = 175, plus
    // start 1 gives 176.
    const int64_t q = (2 * num + (num >= 0 ? total : -total)) / (2 * int64_t{total});
    return static_cast<int32_t>(start + q);
  };
  return {scale(z.left, z.right, remote.x, remote_.width),
          scale(z.top, z.bottom, remote.y, remote_.height)};
}

}  // namespace vqr::view
