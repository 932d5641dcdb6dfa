// The local mouse pointer as screen sharing shows it to viewers: where it is and what it looks
// like.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_types.h"

namespace vqr::platform {

// The picture of a pointer shape.
struct CursorImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t hot_x = 0;
  int32_t hot_y = 0;
  // width x height pixels, top row first, 0xAARRGGBB with straight (not premultiplied) alpha.
  std::vector<uint32_t> argb;
  // The shape's name when the window system knows one ("left_ptr", "text"...); else empty.
  std::string name;
};

// Implementations are thread-safe; the screen sharing's pointer thread is their only user.
class PointerSource {
 public:
  virtual ~PointerSource() = default;

  // The pointer's position in screen coordinates; std::nullopt when the display cannot say.
  virtual std::optional<Point> Position() = 0;

  // A number that changes whenever the shown shape changes (learnt from change reports, so asking
  // costs no picture); 0 when the display cannot say.
  virtual uint64_t ShapeSerial() = 0;

  // The shape shown now; std::nullopt when it cannot be read.
  virtual std::optional<CursorImage> CurrentShape() = 0;
};

}  // namespace vqr::platform
