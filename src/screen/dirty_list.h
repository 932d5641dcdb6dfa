// The list of changed areas of one screen that are not encoded yet, with its own re-entrant lock
// (the record lock). Rectangles are in capture coordinates (0,0 = top-left of the captured area),
// left/top/right/bottom inclusive as stored, aligned to 4 pixels and merged when they overlap.
// Thread-safe: hints from any thread add to it while the capture thread takes it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/screen_types.h"

namespace vqr::screen {

using platform::Rect;

inline constexpr int kDirtyListCapacity = 351;
// From this many rectangles on, a further one turns the list into the whole screen.
inline constexpr int kDirtyListMergeLimit = 64;
// A strip holds about this many pixels at most.
inline constexpr int32_t kStripPixels = 163840;

class DirtyList {
 public:
  // Sets the captured area and empties the list. `origin_*` is where the area's top-left corner
  // lies in screen coordinates.
  void Reset(int32_t width, int32_t height, int32_t origin_x, int32_t origin_y);
  void Clear();

  // Adds `r` given in screen coordinates: moved by minus the origin, clamped to the area, aligned
  // to 4 pixels (left and top down; right and bottom to the next multiple of 4 above), merged with
  // the first rectangle it overlaps (repeatedly), or appended. Empty areas are ignored; a list that
  // already holds 64 rectangles becomes the whole area.
  void AddDirtyRect(const Rect& r);

  // The list becomes exactly the whole area (0, 0, width - 1, height - 1).
  void MarkAllDirty();

  // Cuts every rectangle into full-width horizontal strips of about 163840 pixels, the first
  // rectangle's strips first, and returns them, leaving the list empty.
  std::vector<Rect> TakeStrips();

  // Whether capture point (x, y) lies in a listed rectangle, right and bottom taken as exclusive.
  bool Contains(int32_t x, int32_t y);

  std::vector<Rect> Rects();
  bool empty();

  // The record lock; re-entrant so that a holder may call the methods above.
  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(mu_); }

 private:
  void AddCaptureRectLocked(Rect r);

  std::recursive_mutex mu_;  // the record lock: guards everything below
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t origin_x_ = 0;
  int32_t origin_y_ = 0;
  std::vector<Rect> rects_;
};

}  // namespace vqr::screen
