#include "platform/x11/screen_lock_state_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace vqr::platform {

std::unique_ptr<ScreenLockStateX11> ScreenLockStateX11::Open(const std::string& display) {
  auto connection = X11Connection::Open(display);
  if (!connection) return nullptr;
  int event_base = 0;
  int error_base = 0;
  bool has_extension;
  {
    auto lock = connection->Lock();
    has_extension = XScreenSaverQueryExtension(connection->display(), &event_base, &error_base);
  }
  return std::unique_ptr<ScreenLockStateX11>(
      new ScreenLockStateX11(std::move(connection), has_extension));
}

ScreenLockStateX11::ScreenLockStateX11(std::unique_ptr<X11Connection> connection,
                                       bool has_extension)
    : connection_(std::move(connection)), has_extension_(has_extension) {}

bool ScreenLockStateX11::IsLocked() {
  if (!has_extension_) return false;
  auto lock = connection_->Lock();
  if (connection_->lost()) return false;
  XScreenSaverInfo info{};
  if (!XScreenSaverQueryInfo(connection_->display(), connection_->root(), &info)) return false;
  return info.state == ScreenSaverOn;
}

}  // namespace vqr::platform
