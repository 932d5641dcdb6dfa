// Where the viewer shows the remote screen: the remote and client sizes, the view mode, the scroll
// position and the zoom rectangle, and the conversions between client and remote pixels. Plain
// values; the window owns one and uses it on its own thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/screen_types.h"

namespace vqr::view {

enum class ViewMode : int32_t { kScroll = 1, kZoom = 2 };

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

class ViewGeometry {
 public:
  static constexpr int32_t kLineStepX = 16;
  static constexpr int32_t kLineStepY = 10;
  static constexpr int32_t kAutoScrollStep = 10;
  // Share of the client width (height) near an edge where the pointer scrolls, in percent.
  static constexpr int32_t kAutoScrollZonePercent = 13;
  static constexpr Size kMinWindow{600, 400};
  // Remote size before any screen is selected.
  static constexpr Size kDefaultRemote{1024, 768};

  // Both keep the scroll position within its range.
  void SetRemoteSize(Size remote);
  void SetClientSize(Size client);
  void SetMode(ViewMode mode) { mode_ = mode; }

  Size remote() const { return remote_; }
  Size client() const { return client_; }
  ViewMode mode() const { return mode_; }
  platform::Point scroll() const { return scroll_; }
  // 0 when the client is at least as large as the remote screen.
  int32_t max_scroll_x() const;
  int32_t max_scroll_y() const;

  // Sets the scroll position, clamped to 0 ... remote - client. True when it changed.
  bool ScrollTo(int32_t x, int32_t y);
  bool ScrollBy(int32_t dx, int32_t dy) { return ScrollTo(scroll_.x + dx, scroll_.y + dy); }

  // One auto-scroll step for a pointer at `pointer` (client coordinates, over the window): 10
  // pixels towards the edge whose zone the pointer is in, left before right, top before bottom.
  // Scroll mode only. True when the position changed.
  bool AutoScroll(platform::Point pointer);

  // Zoom mode: the client rectangle shrunk by one pixel on each side, inclusive right and bottom
  // (left and top at least 0). The zoomed picture fills it.
  platform::Rect ZoomRect() const;
  Size ZoomSize() const;

  // The remote pixel under client pixel (x, y), or (-1, -1) when there is none.
  platform::Point ClientToRemote(int32_t x, int32_t y) const;
  // The remote pixel nearest to client pixel (x, y), which may lie outside the picture (a button
  // released after a drag out of it); (-1, -1) only when no remote screen is known.
  platform::Point ClientToRemoteClamped(int32_t x, int32_t y) const;

  // What the viewer shows in remote pixels (right and bottom exclusive): in scroll mode the client
  // rectangle moved by the scroll position, in zoom mode all zero.
  platform::Rect VisibleArea() const;

  // Where remote pixel `remote` lies in client pixels: in scroll mode moved by the scroll position,
  // in zoom mode scaled into the zoom rectangle (rounded to the nearest pixel). May lie outside
  // the client area.
  platform::Point RemotePointToClient(platform::Point remote) const;

  // A changed remote area (right and bottom exclusive) in client pixels for scroll mode, cut to
  // the client area; empty (all zero) when nothing of it is visible.
  platform::Rect RemoteToClient(const platform::Rect& remote_area) const;

  // The window size limits: at least 600 x 400, at most the remote size plus the frame's extra.
  static Size MinWindowSize() { return kMinWindow; }
  Size MaxWindowSize(Size frame_extra) const;

 private:
  // The remote position under client pixel (x, y), inside the picture or not; nullopt in a mode
  // without a mapping.
  std::optional<platform::Point> Unclamped(int32_t x, int32_t y) const;

  Size remote_ = kDefaultRemote;
  Size client_{};
  ViewMode mode_ = ViewMode::kScroll;
  platform::Point scroll_{};
};

}  // namespace vqr::view
