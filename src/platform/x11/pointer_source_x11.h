// The pointer of an X11 display: its position from XQueryPointer, its shape from XFIXES (cursor
// change reports tell the shape's serial number, so no picture is fetched until it changed).
// Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pointer_source.h"
#include "platform/x11/x11_connection.h"

namespace vqr::platform {

class PointerSourceX11 : public PointerSource {
 public:
  // nullptr when the display cannot be opened or lacks the XFIXES extension (version 2 or later).
  static std::unique_ptr<PointerSourceX11> Open(const std::string& display);

  std::optional<Point> Position() override;
  uint64_t ShapeSerial() override;
  std::optional<CursorImage> CurrentShape() override;

 private:
  PointerSourceX11(std::unique_ptr<X11Connection> connection, int event_base);

  std::unique_ptr<X11Connection> connection_;
  const int event_base_;
  uint64_t serial_ = 0;  // guarded by the connection's lock; 0: not known yet
};

}  // namespace vqr::platform
