// The local mouse pointer as screen sharing shows it to viewers: where it is and what it looks
// like.
#pragma once

#include <chrono>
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

// Implementations are thread-safe; the screen sharing's pointer thread is their only user (and
// any thread may call Interrupt).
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

  // True when the display reports every move and every change of shape, so that a still pointer
  // needs no asking: WaitForChange then sleeps until one came. False: the caller asks at its own
  // pace.
  virtual bool ReportsChanges() const { return false; }
  // Where changes are reported: sleeps until the pointer may have moved or changed its shape since
  // the last Position or ShapeSerial, Interrupt was called (also before this call, since the last
  // wait), or `timeout` passed. The default returns at once.
  virtual void WaitForChange(std::chrono::milliseconds timeout) { (void)timeout; }
  // Ends the current or next WaitForChange early. Any thread.
  virtual void Interrupt() {}
};

}  // namespace vqr::platform
