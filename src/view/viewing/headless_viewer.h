// The viewer of a program without windows: starting and closing the viewer start and end the
// frame buffer's intake, and nothing is drawn. A windowed viewer replaces it and attaches its
// repaint sink to the same ScreenViewing.
#pragma once

#include "app/subsystems.h"
#include "view/viewing/screen_viewing.h"

namespace vqr::view::viewing {

class HeadlessViewer final : public app::ViewerWindow {
 public:
  // `screens` must outlive this object.
  explicit HeadlessViewer(ScreenViewing& screens) : screens_(screens) {}

  bool StartViewer() override {
    screens_.SetStarted(true);
    return true;
  }
  void CloseViewer() override { screens_.SetStarted(false); }

 private:
  ScreenViewing& screens_;
};

}  // namespace vqr::view::viewing
