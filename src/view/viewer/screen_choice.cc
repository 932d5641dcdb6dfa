/*
 * Picks the screen selector's buttons and the screen to show from the present replica indices, and
 * joins dropped file paths into one string with each path followed by ';'.
 */
#include "view/viewer/screen_choice.h"

#include <algorithm>

namespace vqr::view {

ScreenChoice ChooseScreens(const std::vector<int32_t>& present,
                           const std::function<std::optional<std::string>(int32_t)>& name_of,
                           bool playback, int32_t shown_screen) {
  ScreenChoice choice;
  std::vector<int32_t> kept;
  for (int32_t index : present) {
    // Index 0 gets no button and can never become the shown screen.
    if (index == 0) continue;
    kept.push_back(index);
    if (playback) {
      choice.buttons.push_back({index, "Playback"});
    } else if (auto name = name_of(index)) {
      choice.buttons.push_back({index, *name});
    }
  }
  choice.show_selector = choice.buttons.size() >= 2;
  if (std::find(kept.begin(), kept.end(), shown_screen) != kept.end()) {
    choice.shown_screen = shown_screen;
  } else {
    choice.shown_screen = kept.empty() ? -1 : kept.front();
  }
  return choice;
}

std::string JoinDroppedPaths(const std::vector<std::string>& paths) {
  std::string joined;
  for (const std::string& path : paths) {
    // Empty paths and paths containing ';' are skipped; the joined string cannot carry them.
    if (path.empty() || path.find(';') != std::string::npos) continue;
    joined += path;
    joined += ';';
  }
  return joined;
}

}  // namespace vqr::view
