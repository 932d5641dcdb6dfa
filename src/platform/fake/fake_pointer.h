// For tests: a pointer whose position and shape the test sets; counts the pictures asked for.
#pragma once

#include <mutex>
#include <optional>

#include "platform/pointer_source.h"

namespace vqr::platform {

class FakePointer : public PointerSource {
 public:
  void MoveTo(Point p) {
    std::lock_guard lock(mu_);
    position_ = p;
  }
  // A new shape (std::nullopt: one that cannot be read); its serial changes.
  void SetShape(std::optional<CursorImage> shape) {
    std::lock_guard lock(mu_);
    shape_ = std::move(shape);
    ++serial_;
  }
  int shapes_read() {
    std::lock_guard lock(mu_);
    return shapes_read_;
  }

  std::optional<Point> Position() override {
    std::lock_guard lock(mu_);
    return position_;
  }
  uint64_t ShapeSerial() override {
    std::lock_guard lock(mu_);
    return serial_;
  }
  std::optional<CursorImage> CurrentShape() override {
    std::lock_guard lock(mu_);
    ++shapes_read_;
    return shape_;
  }

 private:
  std::mutex mu_;  // guards everything below
  std::optional<Point> position_ = Point{0, 0};
  std::optional<CursorImage> shape_;
  uint64_t serial_ = 1;
  int shapes_read_ = 0;
};

}  // namespace vqr::platform
