// The markers that show on this screen where participants without control point.
#pragma once

#include <cstdint>

namespace vqr::view {

// Called on the message thread; implementations must not block.
class PointerMarkers {
 public:
  virtual ~PointerMarkers() = default;
  // Moves `sender`'s marker to (x, y), screen coordinates; `button` tells whether the record that
  // moved it pressed, released or turned something.
  virtual void MoveMarker(uint8_t sender, int32_t x, int32_t y, bool button) = 0;
};

// Until the marker windows exist: markers go nowhere.
class NoPointerMarkers final : public PointerMarkers {
 public:
  void MoveMarker(uint8_t, int32_t, int32_t, bool) override {}
};

}  // namespace vqr::view
