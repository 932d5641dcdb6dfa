#include "view/input/own_windows_filter.h"

namespace vqr::view {

bool OwnWindowsFilter::IsOwn(const platform::WindowInfo& window) {
  if (window.process_id == own_process_) return true;
  // The process is often named on the top-level window only.
  const auto top = windows_.TopLevelOf(window.id);
  return top && top->process_id == own_process_;
}

bool OwnWindowsFilter::IsPointHidden(platform::Point p) {
  const auto window = windows_.WindowAtPoint(p.x, p.y);
  return window && IsOwn(*window);
}

bool OwnWindowsFilter::IsForegroundHidden() {
  const auto window = windows_.FocusedWindow();
  return window && IsOwn(*window);
}

}  // namespace vqr::view
