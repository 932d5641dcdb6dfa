// Where the frame buffer tells the viewer what changed.
#pragma once

#include <cstdint>

#include "platform/screen_types.h"

namespace vqr::view {

class RepaintSink {
 public:
  virtual ~RepaintSink() = default;
  // The replica `index` was updated inside `area` (capture coordinates, right and bottom
  // exclusive). Called after every update message, with an empty area when nothing was decoded.
  // Called on the message thread; the viewer repaints on its own thread under the viewer lock.
  virtual void ScreenUpdated(int32_t index, const platform::Rect& area) = 0;
  // A replica was created (`selected` is its index, to be shown) or removed (`selected` is -1):
  // the screen selector must be rebuilt.
  virtual void ScreensChanged(int32_t selected) = 0;
};

// Asks every other participant for a full refresh of its screen (participant command 9).
class RefreshRequester {
 public:
  virtual ~RefreshRequester() = default;
  virtual void RequestFullRefresh() = 0;
};

// Hears every repaint and refresh request and does nothing with them: for replicas that nobody
// looks at (the recorder's own, benchmarks).
class IgnoringScreenSink final : public RepaintSink, public RefreshRequester {
 public:
  void ScreenUpdated(int32_t, const platform::Rect&) override {}
  void ScreensChanged(int32_t) override {}
  void RequestFullRefresh() override {}
};

}  // namespace vqr::view
