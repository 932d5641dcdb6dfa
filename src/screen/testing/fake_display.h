// For tests: a ShowingSideDeps::open_screen that hands out in-memory desktops of one size, and
// keeps a pointer to the last one opened so that a test can paint into it. Link vqr_platform_fake.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/fake/fake_screen.h"
#include "platform/x11/x11_screen.h"

namespace vqr::screen::sharing {

class FakeDisplay {
 public:
  FakeDisplay(int32_t width, int32_t height) : width_(width), height_(height) {}

  // While false, opening fails as it does without a display.
  void set_available(bool available) { available_ = available; }

  std::function<bool(platform::X11Screen*)> Opener() {
    return [this](platform::X11Screen* out) {
      if (!available_) return false;
      auto screen = std::make_unique<platform::FakeScreen>(width_, height_);
      last_.store(screen.get());
      out->source = std::move(screen);
      out->windows = std::make_unique<platform::FakeWindowSystem>();
      ++opened_;
      return true;
    };
  }

  // The desktop opened last; valid while its capture runs.
  platform::FakeScreen* last() { return last_.load(); }
  int opened() const { return opened_.load(); }

 private:
  const int32_t width_;
  const int32_t height_;
  std::atomic<bool> available_{true};
  std::atomic<platform::FakeScreen*> last_{nullptr};
  std::atomic<int> opened_{0};
};

}  // namespace vqr::screen::sharing
