// The mapped top-level windows of an X display as a test sees them, and the buttons of the viewer
// window's toolbar found in its pixels.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "x_screen.h"

namespace vqr::e2e {

struct TopWindow {
  unsigned long id = 0;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
};

std::vector<TopWindow> TopWindows(_XDisplay* display);
// The first mapped top-level window whose title matches the regular expression `title`, within
// `limit`.
std::optional<TopWindow> WaitForTopWindow(_XDisplay* display, const std::string& title,
                                          std::chrono::milliseconds limit);
// "[title] [title] ..." for failure messages.
std::string TopWindowTitles(_XDisplay* display);

// The viewer's bar rests this far below the top of the viewer window until it is dragged.
inline constexpr int kViewerBarTop = 30;

// The centres of the toolbar buttons of the viewer window `viewer`, from left to right, while its
// bar is open: runs of button pixels along the buttons' middle row, up to the bar's arrow. Empty
// when no open bar shows there.
std::vector<std::pair<int, int>> ViewerToolbarButtons(const Picture& picture,
                                                      const TopWindow& viewer);
// Clicks (through `click`, at root coordinates) the arrow of the viewer's hidden bar and returns
// its buttons once it stopped sliding; empty when that did not happen within `limit`.
std::vector<std::pair<int, int>> OpenViewerToolbar(_XDisplay* display, const TopWindow& viewer,
                                                   const std::function<void(int, int)>& click,
                                                   std::chrono::milliseconds limit);

}  // namespace vqr::e2e
