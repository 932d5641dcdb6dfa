/*
 * Implements the in-memory screen, window list and change-hint queue declared in fake_screen.h,
 * every method taking its object's own mutex. FakeScreen keeps one 32-bit value per pixel, row
 * after row, offset by the geometry's origin: Fill and SetPixel write it, Grab and ReadPixels copy
 * it out, and the switches FailNextGrabs, SetReadable and Lose change what those reads report
 * until the counter runs out, the switch is flipped back or Reopen clears the lost state.
 * FakeWindowSystem keeps windows in the order they were added, bottom first, and walks that list
 * for hit tests and parent chains. FakeScreenChangeHints queues rectangles that a waiter collects
 * with TakeChangedAreas after WaitForChanges wakes.
 */
#include "platform/fake/fake_screen.h"

#include <algorithm>
#include <cstring>

namespace vqr::platform {

// Every pixel starts as 0; the product is taken in size_t so large sizes do not overflow int32_t.
FakeScreen::FakeScreen(int32_t width, int32_t height, int32_t origin_x, int32_t origin_y)
    : geometry_{origin_x, origin_y, width, height},
      pixels_(static_cast<size_t>(width) * static_cast<size_t>(height), 0) {}

ScreenGeometry FakeScreen::Geometry() {
  std::lock_guard lock(mu_);
  return geometry_;
}

ScreenSource::GrabResult FakeScreen::Grab(int32_t x, int32_t y, int32_t width, int32_t height,
                                          uint8_t* dest, size_t dest_stride) {
  std::lock_guard lock(mu_);
  ++grabs_;
  // A lost screen is checked first, so it does not use up the retries set by FailNextGrabs; grabs_
  // is counted before either check.
  if (lost_) return GrabResult::kFailed;
  if (failing_grabs_ > 0) {
    --failing_grabs_;
    return GrabResult::kRetry;
  }
  // Screen to buffer coordinates: with origin (100, 50), a grab at (110, 60) starts at buffer
  // column 10, row 10.
  int32_t cx = x - geometry_.origin_x;
  int32_t cy = y - geometry_.origin_y;
  // Unlike Fill, nothing is clipped: the whole rectangle must lie inside, so on a 1920-wide screen
  // cx 1900 with width 40 ends at 1940 and fails.
  if (width <= 0 || height <= 0 || cx < 0 || cy < 0 || cx + width > geometry_.width ||
      cy + height > geometry_.height) {
    return GrabResult::kFailed;
  }
  for (int32_t row = 0; row < height; ++row) {
    // Each row copies 4 * width bytes to dest + row * dest_stride, so dest must hold `height` rows
    // of dest_stride bytes with dest_stride at least 4 * width.
    const uint32_t* src = &pixels_[static_cast<size_t>(cy + row) * geometry_.width + cx];
    std::memcpy(dest + static_cast<size_t>(row) * dest_stride, src, 4 * static_cast<size_t>(width));
  }
  return GrabResult::kOk;
}

void FakeScreen::ReadPixels(std::span<const Point> points, std::span<std::optional<uint32_t>> out) {
  std::lock_guard lock(mu_);
  // Only as many points as both spans hold are handled, and each of them is counted, unreadable
  // ones included.
  for (size_t i = 0; i < points.size() && i < out.size(); ++i) {
    ++pixels_read_;
    int32_t cx = points[i].x - geometry_.origin_x;
    int32_t cy = points[i].y - geometry_.origin_y;
    if (!readable_ || lost_ || cx < 0 || cy < 0 || cx >= geometry_.width ||
        cy >= geometry_.height) {
      out[i] = std::nullopt;
    } else {
      out[i] = pixels_[static_cast<size_t>(cy) * geometry_.width + cx];
    }
  }
}

// Always succeeds; it clears only the lost state, leaving SetReadable and any remaining
// FailNextGrabs count as they were.
bool FakeScreen::Reopen() {
  std::lock_guard lock(mu_);
  ++reopens_;
  lost_ = false;
  return true;
}

void FakeScreen::Fill(const Rect& area, uint32_t colour) {
  std::lock_guard lock(mu_);
  // Clips to the screen: on origin (0, 0), area {-10, -10, 5, 5} paints columns and rows 0 to 4;
  // an empty or inverted area paints nothing because the loops do not run.
  int32_t left = std::max(area.left - geometry_.origin_x, 0);
  int32_t top = std::max(area.top - geometry_.origin_y, 0);
  int32_t right = std::min(area.right - geometry_.origin_x, geometry_.width);
  int32_t bottom = std::min(area.bottom - geometry_.origin_y, geometry_.height);
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) {
      pixels_[static_cast<size_t>(y) * geometry_.width + x] = colour;
    }
  }
}

void FakeScreen::SetPixel(int32_t x, int32_t y, uint32_t colour) {
  // Going through Fill means a point off the screen is clipped away and paints nothing.
  Fill({x, y, x + 1, y + 1}, colour);
}

uint32_t FakeScreen::Pixel(int32_t x, int32_t y) {
  std::lock_guard lock(mu_);
  return pixels_[static_cast<size_t>(y - geometry_.origin_y) * geometry_.width +
                 (x - geometry_.origin_x)];
}

void FakeScreen::FailNextGrabs(int n) {
  std::lock_guard lock(mu_);
  // Replaces any count still pending rather than adding to it.
  failing_grabs_ = n;
}

void FakeScreen::SetReadable(bool readable) {
  std::lock_guard lock(mu_);
  readable_ = readable;
}

void FakeScreen::Lose() {
  std::lock_guard lock(mu_);
  lost_ = true;
}

int FakeScreen::grab_count() {
  std::lock_guard lock(mu_);
  return grabs_;
}

int FakeScreen::reopen_count() {
  std::lock_guard lock(mu_);
  return reopens_;
}

int FakeScreen::pixels_read() {
  std::lock_guard lock(mu_);
  return pixels_read_;
}

void FakeWindowSystem::AddWindow(const WindowInfo& window, uint64_t parent) {
  std::lock_guard lock(mu_);
  windows_.push_back({window, parent});
}

void FakeWindowSystem::SetFocused(std::optional<uint64_t> window) {
  std::lock_guard lock(mu_);
  focused_ = window;
}

// The caller holds mu_. With duplicate ids the earliest added entry wins; the pointer is into
// windows_ and stays valid only while the lock is held and nothing is added.
const FakeWindowSystem::Entry* FakeWindowSystem::FindLocked(uint64_t id) const {
  for (const Entry& e : windows_) {
    if (e.info.id == id) return &e;
  }
  return nullptr;
}

std::optional<WindowInfo> FakeWindowSystem::WindowAtPoint(int32_t x, int32_t y) {
  std::lock_guard lock(mu_);
  // Every query is recorded, also those that hit no window.
  asked_.push_back({x, y});
  // Later windows lie above earlier ones, children above their parents.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    const Rect& b = it->info.bounds;
    // Right and bottom edges are exclusive, as in Fill: a window {0, 0, 100, 100} does not contain
    // x = 100.
    if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return it->info;
  }
  return std::nullopt;
}

std::optional<WindowInfo> FakeWindowSystem::TopLevelOf(uint64_t window) {
  std::lock_guard lock(mu_);
  const Entry* e = FindLocked(window);
  while (e != nullptr && e->parent != 0) e = FindLocked(e->parent);
  if (e == nullptr) return std::nullopt;
  return e->info;
}

std::optional<WindowInfo> FakeWindowSystem::FocusedWindow() {
  std::lock_guard lock(mu_);
  if (!focused_) return std::nullopt;
  // A focused id that matches no added window reports no focus.
  const Entry* e = FindLocked(*focused_);
  if (e == nullptr) return std::nullopt;
  return e->info;
}

std::vector<WindowInfo> FakeWindowSystem::TopLevelWindows() {
  std::lock_guard lock(mu_);
  std::vector<WindowInfo> result;
  // Walking from the back returns the top-level windows top-most first.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (it->parent == 0) result.push_back(it->info);
  }
  return result;
}

std::vector<Point> FakeWindowSystem::asked_points() {
  std::lock_guard lock(mu_);
  return asked_;
}

void FakeScreenChangeHints::Add(const Rect& area) {
  std::lock_guard lock(mu_);
  pending_.push_back(area);
  // Wakes a WaitForChanges blocked on the same condition.
  changed_.notify_all();
}

void FakeScreenChangeHints::WaitForChanges(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // Returns once areas are pending, an Interrupt came (also one made before this call) or the
  // timeout passed; the interrupt is used up here, the pending areas are not, so a waiter that
  // does not take them returns at once next time.
  changed_.wait_for(lock, timeout, [this] { return interrupted_ || !pending_.empty(); });
  interrupted_ = false;
}

void FakeScreenChangeHints::Interrupt() {
  std::lock_guard lock(mu_);
  interrupted_ = true;
  changed_.notify_all();
}

void FakeScreenChangeHints::TakeChangedAreas(std::vector<Rect>* out) {
  std::lock_guard lock(mu_);
  // Appends to whatever `out` already holds, then empties the queue so each area is handed out
  // once.
  out->insert(out->end(), pending_.begin(), pending_.end());
  pending_.clear();
}

}  // namespace vqr::platform
