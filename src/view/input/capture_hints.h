// What remote input tells the showing side's capture, so it finds the effect of an injected event
// without waiting for its probe. Coordinates are screen coordinates.
#pragma once

#include <cstdint>

#include "platform/screen_types.h"

namespace vqr::view {

// Implementations are thread-safe.
class CaptureHints {
 public:
  virtual ~CaptureHints() = default;
  // Whether the capture runs; input is taken only then.
  virtual bool Running() = 0;
  // The screen position of the captured area's top-left corner.
  virtual platform::Point Origin() = 0;
  virtual void MarkWindowAtPoint(platform::Point p) = 0;
  // Whether the screen pixel at `p` differs from the captured picture; takes the grab lock.
  virtual bool PointChanged(platform::Point p) = 0;
  virtual void WakeCapture() = 0;
  // Marks the area around the keyboard focus and wakes the capture.
  virtual void MarkCaretArea() = 0;
};

}  // namespace vqr::view
