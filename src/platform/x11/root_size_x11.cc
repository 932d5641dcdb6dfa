#include "platform/x11/root_size_x11.h"

#include <X11/Xlib.h>

#include "platform/x11/x11_connection.h"

namespace vqr::platform {

RootSizeX11::RootSizeX11(const std::string& display) : connection_(X11Connection::Open(display)) {}

RootSizeX11::~RootSizeX11() = default;

std::optional<std::pair<int, int>> RootSizeX11::Current() {
  if (!connection_ || connection_->lost()) return std::nullopt;
  auto lock = connection_->Lock();
  Window root = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(connection_->display(), connection_->root(), &root, &x, &y, &width, &height,
                    &border, &depth)) {
    X11Connection::TakeError();
    return std::nullopt;
  }
  return std::make_pair(static_cast<int>(width), static_cast<int>(height));
}

}  // namespace vqr::platform
