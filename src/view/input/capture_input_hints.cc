#include "view/input/capture_input_hints.h"

namespace vqr::view {

bool CaptureInputHints::Running() { return capture_.state() == screen::CaptureState::kRunning; }

platform::Point CaptureInputHints::Origin() {
  // Asked only after Running(): the capture thread sets the record's geometry before it turns the
  // state to running, and the state is atomic. The screen lock is not taken because its holder may
  // be waiting for the message thread's outbound queue.
  const screen::ScreenRecord& record = capture_.record();
  return {record.origin_x, record.origin_y};
}

void CaptureInputHints::MarkWindowAtPoint(platform::Point p) { capture_.MarkWindowAtPoint(p); }

bool CaptureInputHints::PointChanged(platform::Point p) { return capture_.PointChanged(p.x, p.y); }

void CaptureInputHints::WakeCapture() { capture_.WakeCapture(); }

void CaptureInputHints::MarkCaretArea() { capture_.MarkCaretArea(); }

}  // namespace vqr::view
