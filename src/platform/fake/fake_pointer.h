// For tests: a pointer whose position and shape the test sets; counts the pictures and the
// positions asked for. Reports its changes (WaitForChange) when made with `reports_changes`.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/pointer_source.h"

namespace vqr::platform {

class FakePointer : public PointerSource {
 public:
  explicit FakePointer(bool reports_changes = false) : reports_changes_(reports_changes) {}

  void MoveTo(Point p) {
    std::lock_guard lock(mu_);
    position_ = p;
    moved_ = true;
    cv_.notify_all();
  }
  // A new shape (std::nullopt: one that cannot be read); its serial changes.
  void SetShape(std::optional<CursorImage> shape) {
    std::lock_guard lock(mu_);
    shape_ = std::move(shape);
    ++serial_;
    cv_.notify_all();
  }
  int shapes_read() {
    std::lock_guard lock(mu_);
    return shapes_read_;
  }
  int positions_read() {
    std::lock_guard lock(mu_);
    return positions_read_;
  }

  std::optional<Point> Position() override {
    std::lock_guard lock(mu_);
    ++positions_read_;
    moved_ = false;
    return position_;
  }
  uint64_t ShapeSerial() override {
    std::lock_guard lock(mu_);
    reported_serial_ = serial_;
    return serial_;
  }
  bool ReportsChanges() const override { return reports_changes_; }
  void WaitForChange(std::chrono::milliseconds timeout) override {
    if (!reports_changes_) return;
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout,
                 [this] { return moved_ || serial_ != reported_serial_ || interrupted_; });
    interrupted_ = false;
  }
  void Interrupt() override {
    std::lock_guard lock(mu_);
    interrupted_ = true;
    cv_.notify_all();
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
  const bool reports_changes_;
  std::condition_variable cv_;
  bool moved_ = true;
  uint64_t reported_serial_ = 0;
  bool interrupted_ = false;
  int positions_read_ = 0;
};

}  // namespace vqr::platform
