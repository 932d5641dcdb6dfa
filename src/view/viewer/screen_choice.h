// The viewer's choice among the shared screens: which replicas get a button in the screen
// selector, whether the selector shows, and which screen is shown after the replicas changed; the
// once-only refresh request of the first paint; the rule for files dropped onto the viewer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vqr::view {

struct ScreenButton {
  int32_t index = 0;
  std::string label;
  bool operator==(const ScreenButton&) const = default;
};

struct ScreenChoice {
  std::vector<ScreenButton> buttons;
  bool show_selector = false;  // two or more buttons
  int32_t shown_screen = -1;   // the screen to show from now on
};

// `present` lists the indices of the replicas that exist (a record of index 0 does not count), in
// table order; `name_of` gives a participant's name, nullopt when the participant list has none;
// during playback every button reads "Playback". The shown screen stays when it is present, else
// the first present screen is chosen (-1 when there is none).
ScreenChoice ChooseScreens(const std::vector<int32_t>& present,
                           const std::function<std::optional<std::string>(int32_t)>& name_of,
                           bool playback, int32_t shown_screen);

// Asks once for a full refresh when the viewer first paints in a session of more than two: a new
// viewer would otherwise wait for the showing sides' next changes.
class FirstPaintRefresh {
 public:
  // True exactly once: on the first paint, and only when more than two take part.
  bool OnPaint(int participants) {
    if (painted_) return false;
    painted_ = true;
    return participants > 2;
  }
  bool painted() const { return painted_; }

 private:
  bool painted_ = false;
};

// Files dropped on the viewer go to the file transfer only outside presentations and with exactly
// two participants.
inline bool AcceptsDroppedFiles(bool presentation, int participants) {
  return !presentation && participants == 2;
}

// The dropped paths, each followed by ";". Paths containing ";" cannot be told apart and are left
// out.
std::string JoinDroppedPaths(const std::vector<std::string>& paths);

}  // namespace vqr::view
