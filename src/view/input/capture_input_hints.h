// The hints of remote input, given to the real capture.
#pragma once

#include "screen/capture.h"
#include "view/input/capture_hints.h"

namespace vqr::view {

class CaptureInputHints final : public CaptureHints {
 public:
  // `capture` must outlive this object.
  explicit CaptureInputHints(screen::Capture& capture) : capture_(capture) {}

  bool Running() override;
  platform::Point Origin() override;
  void MarkWindowAtPoint(platform::Point p) override;
  bool PointChanged(platform::Point p) override;
  void WakeCapture() override;
  void MarkCaretArea() override;

 private:
  screen::Capture& capture_;
};

}  // namespace vqr::view
