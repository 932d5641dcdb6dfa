/*
 * Forwards each hint to the capture. Running is true only in the capture's kRunning state, and
 * PointChanged passes the point as separate x and y.
 */
#include "view/input/capture_input_hints.h"

namespace vqr::view {

bool CaptureInputHints::Running() { return capture_.state() == screen::CaptureState::kRunning; }

platform::Point CaptureInputHints::Origin() { return capture_.origin(); }

void CaptureInputHints::MarkWindowAtPoint(platform::Point p) { capture_.MarkWindowAtPoint(p); }

bool CaptureInputHints::PointChanged(platform::Point p) { return capture_.PointChanged(p.x, p.y); }

void CaptureInputHints::WakeCapture() { capture_.WakeCapture(); }

void CaptureInputHints::MarkCaretArea() { capture_.MarkCaretArea(); }

}  // namespace vqr::view
