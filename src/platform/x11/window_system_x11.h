// The windows of an X11 screen: the innermost mapped window at a point, its top-level ancestor
// (a child of the root window; under a window manager, the frame), the focused window and the
// stacking list of top-level windows. Thread-safe: every call takes the connection's lock.
#pragma once

#include <memory>
#include <string>

#include "platform/window_system.h"
#include "platform/x11/x11_connection.h"

namespace vqr::platform {

class WindowSystemX11 : public WindowSystem {
 public:
  // nullptr when the display cannot be opened.
  static std::unique_ptr<WindowSystemX11> Open(const std::string& display);

  std::optional<WindowInfo> WindowAtPoint(int32_t x, int32_t y) override;
  std::optional<WindowInfo> TopLevelOf(uint64_t window) override;
  std::optional<WindowInfo> FocusedWindow() override;
  std::vector<WindowInfo> TopLevelWindows() override;

 private:
  explicit WindowSystemX11(std::unique_ptr<X11Connection> connection);
  std::optional<WindowInfo> DescribeLocked(unsigned long window);
  unsigned long TopLevelLocked(unsigned long window);

  std::unique_ptr<X11Connection> connection_;
  unsigned long pid_atom_ = 0;
  unsigned long name_atom_ = 0;
  unsigned long utf8_atom_ = 0;
};

}  // namespace vqr::platform
