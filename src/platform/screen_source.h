// Reading the pixels of the local desktop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/screen_types.h"

namespace vqr::platform {

// Pixels are 32-bit values 0x00RRGGBB (in memory: blue, green, red, 0), the layout of a 32-bit
// bottom-up bitmap row. Implementations are thread-safe.
class ScreenSource {
 public:
  enum class GrabResult {
    kOk,
    kRetry,   // failed without a reason; trying again soon may work
    kFailed,  // failed for a reason that a retry will not cure
  };

  virtual ~ScreenSource() = default;

  // The whole desktop; width and height 0 when the display cannot be reached.
  virtual ScreenGeometry Geometry() = 0;

  // Copies the `width` x `height` area whose top-left corner is at (`x`, `y`) in screen coordinates
  // into `dest` as 32-bit pixels, top row first, `dest_stride` bytes from one row to the next. The
  // area must lie inside `Geometry()`. `dest` is left untouched unless the result is kOk.
  virtual GrabResult Grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dest,
                          size_t dest_stride) = 0;

  // Reads the pixel at each point (screen coordinates) into the same place of `out`; a point that
  // cannot be read (outside the desktop, display gone) gets std::nullopt. `out` has the size of
  // `points`.
  virtual void ReadPixels(std::span<const Point> points,
                          std::span<std::optional<uint32_t>> out) = 0;

  // Gives the connection to the desktop back and takes a new one, after reads started to fail.
  // Returns false when no new connection could be made.
  virtual bool Reopen() = 0;
};

}  // namespace vqr::platform
