// Keeps an X display's screen saver (and its power saving) from starting while this object lives:
// the X screen-saver extension's suspension, which the server ends by itself when the connection
// closes. Made and destroyed on one thread; does nothing when the display or the extension is
// missing.
#pragma once

#include <memory>
#include <string>

namespace vqr::platform {

class X11Connection;

class ScreenSaverSuspendX11 {
 public:
  // `display` empty: the DISPLAY environment variable.
  explicit ScreenSaverSuspendX11(const std::string& display);
  ~ScreenSaverSuspendX11();
  ScreenSaverSuspendX11(const ScreenSaverSuspendX11&) = delete;
  ScreenSaverSuspendX11& operator=(const ScreenSaverSuspendX11&) = delete;

  // Whether the suspension is in force.
  bool suspended() const { return suspended_; }

 private:
  std::unique_ptr<X11Connection> connection_;
  bool suspended_ = false;
};

}  // namespace vqr::platform
