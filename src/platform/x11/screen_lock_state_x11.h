// Whether an X11 desktop is locked, read from the screen-saver extension: screen lockers run as
// (or together with) the screen saver, so an active saver means the user's desktop is not shown.
// Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "platform/screen_lock_state.h"
#include "platform/x11/x11_connection.h"

namespace vqr::platform {

class ScreenLockStateX11 : public ScreenLockState {
 public:
  // nullptr when the display cannot be opened. A server without the extension is never locked.
  static std::unique_ptr<ScreenLockStateX11> Open(const std::string& display);
  bool IsLocked() override;

 private:
  ScreenLockStateX11(std::unique_ptr<X11Connection> connection, bool has_extension);
  std::unique_ptr<X11Connection> connection_;
  const bool has_extension_;
};

}  // namespace vqr::platform
