// The X11 implementation of the display bundle.
#include "platform/x11/x11_display.h"

#include "platform/x11/app_windows_x11.h"
#include "platform/x11/input_injector_x11.h"
#include "platform/x11/window_system_x11.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_screen.h"

namespace vqr::platform {

OpenDisplay MakeX11DisplayOpener(std::string name) {
  // The lambda keeps its own copy of the name and opens fresh connections on each call. What it
  // fills depends on use.
  return [name = std::move(name)](DisplayUse use, DisplayBundle* out) {
    // Capture takes everything from one OpenX11Screen. app_windows may be null and does not decide
    // success.
    if (use == DisplayUse::kCapture) {
      X11Screen screen;
      if (!OpenX11Screen(name, &screen)) return false;
      out->source = std::move(screen.source);
      out->windows = std::move(screen.windows);
      out->lock_state = std::move(screen.lock_state);
      out->change_hints = std::move(screen.change_hints);
      out->pointer = std::move(screen.pointer);
      out->app_windows = AppWindowsX11::Open(name);
      return true;
    }
    if (use == DisplayUse::kWindows) {
      out->app_windows = AppWindowsX11::Open(name);
      return out->app_windows != nullptr;
    }
    // Any other use is input. The injector is shared as both input and keyboard, and the call
    // fails unless both it and the window system open.
    std::shared_ptr<InputInjectorX11> input = InputInjectorX11::Open(name);
    std::unique_ptr<WindowSystem> windows = WindowSystemX11::Open(name);
    if (!input || !windows) return false;
    out->input = input;
    out->keyboard = std::move(input);
    out->windows = std::move(windows);
    out->app_windows = AppWindowsX11::Open(name);
    return true;
  };
}

// The test connection is closed again at once.
bool X11DisplayReachable(const std::string& name) { return X11Connection::Open(name) != nullptr; }

void ReclaimX11ErrorHandling() { X11Connection::InstallErrorHandlers(); }

}  // namespace vqr::platform
