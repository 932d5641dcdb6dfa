// Everything the capture needs from an X11 display, each part on its own connection.
#pragma once

#include <memory>
#include <string>

#include "platform/pointer_source.h"
#include "platform/screen_change_hints.h"
#include "platform/screen_lock_state.h"
#include "platform/screen_source.h"
#include "platform/window_system.h"

namespace vqr::platform {

struct X11Screen {
  std::unique_ptr<ScreenSource> source;
  std::unique_ptr<WindowSystem> windows;
  std::unique_ptr<ScreenLockState> lock_state;  // null when not available
  // null when the server reports no changes. Its waits also end when `lock_state` learns of a
  // change, so it must go before `lock_state`, as it does when the struct is destroyed.
  std::unique_ptr<ScreenChangeHints> change_hints;
  std::unique_ptr<PointerSource> pointer;  // null without XFIXES
};

// `display` empty: the DISPLAY environment variable. Returns false (leaving `out` empty) when the
// display cannot be opened.
bool OpenX11Screen(const std::string& display, X11Screen* out);

}  // namespace vqr::platform
