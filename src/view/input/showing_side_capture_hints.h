// The hints of remote input, given to whichever capture the showing side runs at the moment.
#pragma once

#include "screen/sharing/showing_side.h"
#include "view/input/capture_hints.h"

namespace vqr::view {

class ShowingSideCaptureHints final : public CaptureHints {
 public:
  // `side` must outlive this object.
  explicit ShowingSideCaptureHints(screen::sharing::ShowingSide& side) : side_(side) {}

  // False while no capture runs; the other calls then do nothing (Origin gives (0, 0)).
  bool Running() override;
  platform::Point Origin() override;
  void MarkWindowAtPoint(platform::Point p) override;
  bool PointChanged(platform::Point p) override;
  void WakeCapture() override;
  void MarkCaretArea() override;

 private:
  screen::sharing::ShowingSide& side_;
};

}  // namespace vqr::view
