// The viewer of a program without windows: starting and closing the viewer start and end the
// frame buffer's intake, and nothing is drawn. A windowed viewer replaces it and attaches its
// repaint sink to the same ScreenViewing.
#pragma once

#include <functional>

#include "app/subsystems.h"
#include "view/viewing/screen_viewing.h"

namespace vqr::view::viewing {

class HeadlessViewer final : public app::ViewerWindow {
 public:
  // `screens` must outlive this object. `available` says whether viewing makes sense here (on
  // a computer without a display nobody could ever look); empty: always.
  // `on_start` (may be empty) runs each time the viewer has started and takes updates.
  HeadlessViewer(ScreenViewing& screens, std::function<bool()> available,
                 std::function<void()> on_start)
      : screens_(screens), available_(std::move(available)), on_start_(std::move(on_start)) {}

  // False, and nothing starts, when viewing is not available.
  bool StartViewer() override {
    if (available_ && !available_()) return false;
    screens_.SetStarted(true);
    if (on_start_) on_start_();
    return true;
  }
  void CloseViewer() override { screens_.SetStarted(false); }

 private:
  ScreenViewing& screens_;
  const std::function<bool()> available_;
  const std::function<void()> on_start_;
};

}  // namespace vqr::view::viewing
