// Areas of the desktop that the display system reports as redrawn, used as extra hints beside the
// capture's own sampling.
#pragma once

#include <vector>

#include "platform/screen_types.h"

namespace vqr::platform {

// Implementations are thread-safe.
class ScreenChangeHints {
 public:
  virtual ~ScreenChangeHints() = default;

  // Appends the areas (screen coordinates, right and bottom exclusive) redrawn since the last call
  // and forgets them. Never blocks.
  virtual void TakeChangedAreas(std::vector<Rect>* out) = 0;
};

}  // namespace vqr::platform
