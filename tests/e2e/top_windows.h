// The mapped top-level windows of an X display as a test sees them, and the buttons of a row of
// push buttons found in its pixels.
#pragma once

#include <chrono>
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

// The centres of the push buttons in a row along the top of `window` (from left to right): the
// buttons' top edges are the darkest line of the row's first pixels, interrupted between buttons.
std::vector<std::pair<int, int>> ButtonRow(const Picture& picture, const TopWindow& window);

}  // namespace vqr::e2e
