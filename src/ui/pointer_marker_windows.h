// The pointer markers' windows on this screen: each a borderless, always-on-top window of 90 x 40
// pixels that lets every click through, shaped like an arrow with the participant's name under
// it and filled with the marker's colour. A move adds the old and the new rectangle to the
// capture's dirty list (through `dirty`) and shows the marker; 4 s after its last move it hides
// itself (its rectangle is added again).
//
// Made and called on any thread: everything is posted to the Qt thread, nothing waits. The
// windows live on the Qt thread; they are destroyed when replaced and with this object.
#pragma once

#include <QImage>
#include <QRegion>
#include <functional>
#include <memory>
#include <string>

#include "platform/screen_types.h"
#include "view/input/pointer_marker_board.h"

namespace vqr::ui {

inline constexpr int kMarkerWidth = 90;
inline constexpr int kMarkerHeight = 40;
inline constexpr int kMarkerHideMs = 4000;

// The marker's picture: an arrow with its point at the top left and `name` written at (5, 28),
// black on white.
QImage MarkerPicture(const std::string& name_cp1252);
// The window's shape: the picture's pixels that differ from its background. The background is
// read at the bottom-right corner, since the arrow's point takes the top-left one.
QRegion MarkerRegion(const QImage& picture);

class PointerMarkerWindows final : public view::MarkerWindows {
 public:
  // `dirty` is called on the Qt thread with desktop rectangles (right and bottom exclusive).
  explicit PointerMarkerWindows(std::function<void(const platform::Rect&)> dirty);
  ~PointerMarkerWindows() override;

  void ReplaceMarkers(std::vector<view::MarkerSpec> markers) override;
  void MoveMarker(int32_t id, platform::Point p) override;

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the posted calls
};

}  // namespace vqr::ui
