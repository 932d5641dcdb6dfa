/*
 * Keeps the pending changed rectangles of one screen under the record lock. AddDirtyRect subtracts
 * the origin and passes the rectangle on to be clamped, aligned and merged. TakeStrips later cuts
 * the list into strips and empties it. While no positive size has been set by Reset, every added
 * rectangle is dropped.
 */
#include "screen/dirty_list.h"

#include <algorithm>
#include <utility>

namespace vqr::screen {
namespace {

// Right and bottom count as exclusive here, so (4,0,8,4) and (8,0,12,4) only touch and are not
// merged.
bool OverlapExclusive(const Rect& a, const Rect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) &&
         std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

}  // namespace

void DirtyList::Reset(int32_t width, int32_t height, int32_t origin_x, int32_t origin_y) {
  std::lock_guard lock(mu_);
  width_ = width;
  height_ = height;
  origin_x_ = origin_x;
  origin_y_ = origin_y;
  rects_.clear();
}

void DirtyList::Clear() {
  std::lock_guard lock(mu_);
  rects_.clear();
}

void DirtyList::AddDirtyRect(const Rect& r) {
  std::lock_guard lock(mu_);
  AddCaptureRectLocked(
      {r.left - origin_x_, r.top - origin_y_, r.right - origin_x_, r.bottom - origin_y_});
}

void DirtyList::AddCaptureRectLocked(Rect r) {
  if (width_ <= 0 || height_ <= 0) return;
  auto clamp = [this](Rect& q) {
    q.left = std::clamp(q.left, 0, width_ - 1);
    q.right = std::clamp(q.right, 0, width_ - 1);
    q.top = std::clamp(q.top, 0, height_ - 1);
    q.bottom = std::clamp(q.bottom, 0, height_ - 1);
    if (q.right < q.left) std::swap(q.left, q.right);
    if (q.bottom < q.top) std::swap(q.top, q.bottom);
  };
  clamp(r);
  // For example, (5,5,6,6) becomes (4,4,8,8). The right and bottom edges always move past their
  // multiple of 4, and the second clamp then caps them at width - 1 and height - 1.
  r.left = r.left / 4 * 4;
  r.top = r.top / 4 * 4;
  r.right = r.right / 4 * 4 + 4;
  r.bottom = r.bottom / 4 * 4 + 4;
  clamp(r);
  if (r.left == r.right || r.top == r.bottom) return;
  // This check comes before any merge, so once 64 rectangles are held, even an overlapping one
  // makes the whole area dirty. MarkAllDirty locks again, which the recursive mutex allows.
  if (rects_.size() >= kDirtyListMergeLimit) {
    MarkAllDirty();
    return;
  }
  for (size_t i = 0; i < rects_.size(); ++i) {
    if (OverlapExclusive(rects_[i], r)) {
      const Rect other = rects_[i];
      rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
      // The union is aligned again and merged from the start of the list, so one add can absorb
      // several rectangles. Each step removes one rectangle, which ends the recursion.
      AddCaptureRectLocked({std::min(other.left, r.left), std::min(other.top, r.top),
                            std::max(other.right, r.right), std::max(other.bottom, r.bottom)});
      return;
    }
  }
  rects_.push_back(r);
}

void DirtyList::MarkAllDirty() {
  std::lock_guard lock(mu_);
  rects_.clear();
  if (width_ > 0 && height_ > 0) rects_.push_back({0, 0, width_ - 1, height_ - 1});
}

std::vector<Rect> DirtyList::TakeStrips() {
  std::lock_guard lock(mu_);
  std::vector<Rect> strips;
  for (const Rect& r : rects_) {
    const int32_t w = r.right - r.left + 1;
    // Rows per strip are kStripPixels divided by the width, rounded to nearest and at least 1: a
    // width of 1920 gives 164800 / 1920, which is 85.
    const int32_t h = std::max<int32_t>(1, (kStripPixels + w / 2) / w);
    for (int32_t top = r.top; top <= r.bottom; top += h) {
      strips.push_back({r.left, top, r.right, std::min(top + h - 1, r.bottom)});
    }
  }
  rects_.clear();
  return strips;
}

bool DirtyList::Contains(int32_t x, int32_t y) {
  std::lock_guard lock(mu_);
  return std::any_of(rects_.begin(), rects_.end(), [x, y](const Rect& r) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  });
}

std::vector<Rect> DirtyList::Rects() {
  std::lock_guard lock(mu_);
  return rects_;
}

bool DirtyList::empty() {
  std::lock_guard lock(mu_);
  return rects_.empty();
}

}  // namespace vqr::screen
