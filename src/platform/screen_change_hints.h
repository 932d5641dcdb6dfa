// Areas of the desktop that the display system reports as redrawn: beside the capture's own
// sampling, or instead of it where the display reports every change.
#pragma once

#include <chrono>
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

  // True when every change of the screen is reported here, so that a capture needs no sampling of
  // its own to find changes. False for hints that cover only some changes.
  virtual bool ReportsEveryChange() const { return false; }

  // Where every change is reported: sleeps until a report may have come, Interrupt was called
  // (also before this call, since the last wait), or `timeout` passed. The default returns at
  // once.
  virtual void WaitForChanges(std::chrono::milliseconds timeout) { (void)timeout; }
  // Ends the current or next WaitForChanges early. Any thread.
  virtual void Interrupt() {}
};

}  // namespace vqr::platform
