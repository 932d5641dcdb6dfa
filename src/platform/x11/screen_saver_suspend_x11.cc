/*
 * Takes the screen-saver extension's suspension on a connection of its own, after checking that
 * the extension is version 1.1 or later, and resets any saver already running. The suspension
 * counts as taken only when a synced round trip raised no protocol error. The destructor lifts it
 * only while the connection still stands.
 */
#include "platform/x11/screen_saver_suspend_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include "platform/x11/x11_connection.h"

namespace vqr::platform {

ScreenSaverSuspendX11::ScreenSaverSuspendX11(const std::string& display)
    : connection_(X11Connection::Open(display)) {
  if (!connection_) return;
  auto lock = connection_->Lock();
  Display* d = connection_->display();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // Suspension came with version 1.1 of the extension.
  if (!XScreenSaverQueryExtension(d, &event_base, &error_base) ||
      !XScreenSaverQueryVersion(d, &major, &minor) || (major == 1 && minor < 1) || major < 1) {
    return;
  }
  XScreenSaverSuspend(d, True);
  // A saver already running ends now.
  XResetScreenSaver(d);
  suspended_ = connection_->SyncAndTakeError() == 0;
}

ScreenSaverSuspendX11::~ScreenSaverSuspendX11() {
  if (!connection_) return;
  {
    auto lock = connection_->Lock();
    if (suspended_ && !connection_->lost()) {
      XScreenSaverSuspend(connection_->display(), False);
      connection_->SyncAndTakeError();
    }
  }
  // Done only after the lock's scope ends, because destroying the connection frees the mutex that
  // lock still holds.
  connection_.reset();
}

}  // namespace vqr::platform
