// The size of an X display's screen as it is now (its root window), asked afresh at each call so
// that a change of the screen's size (RandR) shows at once. Made, used and destroyed on one
// thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vqr::platform {

class X11Connection;

class RootSizeX11 {
 public:
  // `display` empty: the DISPLAY environment variable.
  explicit RootSizeX11(const std::string& display);
  ~RootSizeX11();
  RootSizeX11(const RootSizeX11&) = delete;
  RootSizeX11& operator=(const RootSizeX11&) = delete;

  // Width and height in pixels; none without the display.
  std::optional<std::pair<int, int>> Current();

 private:
  std::unique_ptr<X11Connection> connection_;
};

}  // namespace vqr::platform
