#include "platform/x11/x11_screen.h"

#include <functional>

#include "platform/x11/pointer_source_x11.h"
#include "platform/x11/screen_change_hints_x11.h"
#include "platform/x11/screen_lock_state_x11.h"
#include "platform/x11/screen_source_x11.h"
#include "platform/x11/window_system_x11.h"

namespace vqr::platform {

bool OpenX11Screen(const std::string& display, X11Screen* out) {
  X11Screen screen;
  screen.source = ScreenSourceX11::Open(display);
  screen.windows = WindowSystemX11::Open(display);
  if (!screen.source || !screen.windows) return false;
  auto lock_state = ScreenLockStateX11::Open(display);
  // A change of the saver wakes a capture that sleeps until the screen changes. The lock state
  // outlives the change reports (members go in reverse order).
  std::function<int()> lock_news;
  if (lock_state) lock_news = [l = lock_state.get()] { return l->change_descriptor(); };
  screen.change_hints = ScreenChangeHintsX11::Open(display, std::move(lock_news));
  screen.lock_state = std::move(lock_state);
  screen.pointer = PointerSourceX11::Open(display);
  *out = std::move(screen);
  return true;
}

}  // namespace vqr::platform
