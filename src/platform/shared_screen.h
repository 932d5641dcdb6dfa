// The screen source and change hints of a backend whose screen is one object shared by both (a
// thread of its own keeps the newest picture in memory), and the reading of such a picture.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/screen_change_hints.h"
#include "platform/screen_source.h"

namespace vqr::platform {

// `Screen` has the methods of ScreenSource (not virtual) and TakeChangedAreas.
template <class Screen>
class SharedScreenSource : public ScreenSource {
 public:
  explicit SharedScreenSource(std::shared_ptr<Screen> screen) : screen_(std::move(screen)) {}
  ScreenGeometry Geometry() override { return screen_->Geometry(); }
  GrabResult Grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dest,
                  size_t dest_stride) override {
    return screen_->Grab(x, y, width, height, dest, dest_stride);
  }
  void ReadPixels(std::span<const Point> points, std::span<std::optional<uint32_t>> out) override {
    screen_->ReadPixels(points, out);
  }
  bool Reopen() override { return screen_->Reopen(); }

 private:
  std::shared_ptr<Screen> screen_;
};

template <class Screen>
class SharedScreenHints : public ScreenChangeHints {
 public:
  explicit SharedScreenHints(std::shared_ptr<Screen> screen) : screen_(std::move(screen)) {}
  void TakeChangedAreas(std::vector<Rect>* out) override { screen_->TakeChangedAreas(out); }

 private:
  std::shared_ptr<Screen> screen_;
};

// A picture of 32-bit pixels in memory whose row y begins at row(y); `width` 0: none yet.
template <class RowOf>
ScreenSource::GrabResult GrabFromPicture(int32_t width, int32_t height, const RowOf& row, int32_t x,
                                         int32_t y, int32_t w, int32_t h, uint8_t* dest,
                                         size_t dest_stride) {
  if (width == 0) return ScreenSource::GrabResult::kRetry;
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > width - w || y > height - h) {
    return ScreenSource::GrabResult::kFailed;
  }
  for (int32_t r = 0; r < h; ++r) {
    std::memcpy(dest + r * dest_stride, row(y + r) + 4 * static_cast<size_t>(x),
                4 * static_cast<size_t>(w));
  }
  return ScreenSource::GrabResult::kOk;
}

template <class RowOf>
void ReadPicturePixels(int32_t width, int32_t height, const RowOf& row,
                       std::span<const Point> points, std::span<std::optional<uint32_t>> out) {
  for (size_t i = 0; i < points.size() && i < out.size(); ++i) {
    const Point p = points[i];
    if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) {
      out[i] = std::nullopt;
      continue;
    }
    uint32_t v;
    std::memcpy(&v, row(p.y) + 4 * static_cast<size_t>(p.x), 4);
    out[i] = v & 0xFFFFFF;
  }
}

}  // namespace vqr::platform
