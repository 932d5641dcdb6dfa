// For tests: an OpenDisplay that hands out in-memory desktops of one size (a FakeScreen with a
// FakeWindowSystem for capture, a FakeInput for input), and keeps pointers to the parts opened
// last so that a test can paint into the screen or read what was injected.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/display.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/fake_screen.h"

namespace vqr::platform {

class FakeDisplay {
 public:
  FakeDisplay(int32_t width, int32_t height) : width_(width), height_(height) {}

  // While false, opening fails as it does without a display.
  void set_available(bool available) { available_ = available; }
  // Paints every screen opened from now on before the capture sees it; may be empty.
  void set_paint(std::function<void(FakeScreen&)> paint) { paint_ = std::move(paint); }

  OpenDisplay Opener() {
    return [this](DisplayUse use, DisplayBundle* out) {
      if (!available_) return false;
      if (use == DisplayUse::kInput) {
        auto input = std::make_shared<FakeInput>();
        {
          std::lock_guard lock(mu_);
          last_input_ = input;
        }
        out->input = input;
        out->keyboard = std::move(input);
        out->windows = std::make_unique<FakeWindowSystem>();
        return true;
      }
      auto screen = std::make_unique<FakeScreen>(width_, height_);
      if (paint_) paint_(*screen);
      last_.store(screen.get());
      out->source = std::move(screen);
      out->windows = std::make_unique<FakeWindowSystem>();
      ++opened_;
      return true;
    };
  }

  // The desktop opened last; valid while its capture runs.
  FakeScreen* last() { return last_.load(); }
  // The input opened last; null before.
  std::shared_ptr<FakeInput> last_input() {
    std::lock_guard lock(mu_);
    return last_input_;
  }
  int opened() const { return opened_.load(); }

 private:
  const int32_t width_;
  const int32_t height_;
  std::atomic<bool> available_{true};
  std::function<void(FakeScreen&)> paint_;
  std::atomic<FakeScreen*> last_{nullptr};
  std::mutex mu_;  // guards last_input_
  std::shared_ptr<FakeInput> last_input_;
  std::atomic<int> opened_{0};
};

}  // namespace vqr::platform
