/*
 * Passes the remote-input hints on to whichever capture the showing side holds when each call is
 * made, by running a lambda through WithCapture. Queries start from a default result, so false or
 * a default point comes back when the callback is not run.
 */
#include "view/input/showing_side_capture_hints.h"

#include "view/input/capture_input_hints.h"

namespace vqr::view {

bool ShowingSideCaptureHints::Running() {
  bool running = false;
  side_.WithCapture([&](screen::Capture& c) { running = CaptureInputHints(c).Running(); });
  return running;
}

// Origin is read only while the hints report running; otherwise the default-constructed point is
// returned.
platform::Point ShowingSideCaptureHints::Origin() {
  platform::Point origin;
  side_.WithCapture([&](screen::Capture& c) {
    CaptureInputHints hints(c);
    if (hints.Running()) origin = hints.Origin();
  });
  return origin;
}

void ShowingSideCaptureHints::MarkWindowAtPoint(platform::Point p) {
  side_.WithCapture([&](screen::Capture& c) { c.MarkWindowAtPoint(p); });
}

bool ShowingSideCaptureHints::PointChanged(platform::Point p) {
  bool changed = false;
  side_.WithCapture([&](screen::Capture& c) { changed = c.PointChanged(p.x, p.y); });
  return changed;
}

void ShowingSideCaptureHints::WakeCapture() {
  side_.WithCapture([](screen::Capture& c) { c.WakeCapture(); });
}

void ShowingSideCaptureHints::MarkCaretArea() {
  side_.WithCapture([](screen::Capture& c) { c.MarkCaretArea(); });
}

}  // namespace vqr::view
