#include "platform/x11/modifier_keys_x11.h"

#include <X11/Xlib.h>

#include "platform/x11/x11_connection.h"

namespace vqr::platform {

bool ModifierKeysX11::ShiftHeld() {
  const std::unique_ptr<X11Connection> connection = X11Connection::Open(display_);
  if (!connection) return false;
  auto lock = connection->Lock();
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned mask = 0;
  // The pointer query carries the server's modifier state; Caps Lock is a different bit.
  if (!XQueryPointer(connection->display(), connection->root(), &root, &child, &root_x, &root_y, &x,
                     &y, &mask)) {
    return false;
  }
  return (mask & ShiftMask) != 0;
}

}  // namespace vqr::platform
