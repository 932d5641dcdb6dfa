#include "platform/wayland/wayland_display.h"

#include "platform/wayland/input_injector_wlroots.h"
#include "platform/wayland/screen_wlroots.h"

namespace vqr::platform {

OpenDisplay MakeWlrootsDisplayOpener(std::string name) {
  return [name = std::move(name)](DisplayUse use, DisplayBundle* out) {
    if (use == DisplayUse::kCapture) {
      std::shared_ptr<WlrootsScreen> screen = WlrootsScreen::Start(name);
      if (!screen) return false;
      out->source = std::make_unique<ScreenSourceWlroots>(screen);
      out->change_hints = std::make_unique<ScreenChangeHintsWlroots>(screen);
      out->windows = std::make_unique<WindowSystemWayland>();
      out->app_windows = std::make_unique<AppWindowsWayland>();
      return true;
    }
    if (use == DisplayUse::kWindows) {
      out->app_windows = std::make_unique<AppWindowsWayland>();
      return true;
    }
    std::shared_ptr<InputInjectorWlroots> input = InputInjectorWlroots::Open(name);
    if (!input) return false;
    out->input = input;
    out->keyboard = std::move(input);
    out->windows = std::make_unique<WindowSystemWayland>();
    out->app_windows = std::make_unique<AppWindowsWayland>();
    return true;
  };
}

}  // namespace vqr::platform
