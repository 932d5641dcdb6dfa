// The display bundle of a wlroots Wayland compositor. Wayland tells a client nothing about the
// other clients' windows: the window parts know only the whole desktop.
#pragma once

#include <string>

#include "platform/display.h"

namespace vqr::platform {

// `name` empty: $WAYLAND_DISPLAY. kCapture needs the compositor's screen copy, kInput its virtual
// pointer or keyboard.
OpenDisplay MakeWlrootsDisplayOpener(std::string name);

// No windows to tell apart: nothing under a point, no focus, no list; the application list is the
// background alone.
class WindowSystemWayland : public WindowSystem {
 public:
  std::optional<WindowInfo> WindowAtPoint(int32_t, int32_t) override { return std::nullopt; }
  std::optional<WindowInfo> TopLevelOf(uint64_t) override { return std::nullopt; }
  std::optional<WindowInfo> FocusedWindow() override { return std::nullopt; }
  std::vector<WindowInfo> TopLevelWindows() override { return {}; }
};

class AppWindowsWayland : public AppWindows {
 public:
  std::shared_ptr<const AppWindowList> Windows() override { return list_; }
  AppWindowDetails Describe(uint64_t) override { return {}; }
  uint64_t FocusedWindow() override { return 0; }

 private:
  static std::shared_ptr<const AppWindowList> Background() {
    AppWindow background;
    background.kind = WindowKind::kBackground;
    return std::make_shared<const AppWindowList>(AppWindowList{background});
  }
  const std::shared_ptr<const AppWindowList> list_ = Background();
};

}  // namespace vqr::platform
