// In-memory stand-ins for the screen interfaces: a desktop you can paint rectangles into, a window
// list, a lock switch and a queue of change hints. All are thread-safe, since the capture thread
// reads them while a test paints.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/screen_change_hints.h"
#include "platform/screen_lock_state.h"
#include "platform/screen_source.h"
#include "platform/window_system.h"

namespace vqr::platform {

class FakeScreen : public ScreenSource {
 public:
  // A black desktop of the given size whose top-left corner is at (origin_x, origin_y).
  FakeScreen(int32_t width, int32_t height, int32_t origin_x = 0, int32_t origin_y = 0);

  ScreenGeometry Geometry() override;
  GrabResult Grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dest,
                  size_t dest_stride) override;
  void ReadPixels(std::span<const Point> points, std::span<std::optional<uint32_t>> out) override;
  bool Reopen() override;

  // Painting, in screen coordinates; `area` has exclusive right and bottom and is clipped.
  void Fill(const Rect& area, uint32_t colour);
  void SetPixel(int32_t x, int32_t y, uint32_t colour);
  uint32_t Pixel(int32_t x, int32_t y);

  // The next `n` grabs report kRetry without copying.
  void FailNextGrabs(int n);
  // While false, ReadPixels reports nothing readable.
  void SetReadable(bool readable);
  // A broken connection: grabs fail for good and nothing is readable until the next Reopen.
  void Lose();

  int grab_count();  // Grab calls, failed ones included
  int reopen_count();
  int pixels_read();  // points asked of ReadPixels

 private:
  std::mutex mu_;  // guards everything below
  ScreenGeometry geometry_;
  std::vector<uint32_t> pixels_;  // top row first
  int failing_grabs_ = 0;
  bool readable_ = true;
  bool lost_ = false;
  int grabs_ = 0;
  int reopens_ = 0;
  int pixels_read_ = 0;
};

class FakeWindowSystem : public WindowSystem {
 public:
  // Adds a window above all earlier ones; `parent` 0 makes it top-level.
  void AddWindow(const WindowInfo& window, uint64_t parent = 0);
  void SetFocused(std::optional<uint64_t> window);

  std::optional<WindowInfo> WindowAtPoint(int32_t x, int32_t y) override;
  std::optional<WindowInfo> TopLevelOf(uint64_t window) override;
  std::optional<WindowInfo> FocusedWindow() override;
  std::vector<WindowInfo> TopLevelWindows() override;

  // Points asked of WindowAtPoint, in order.
  std::vector<Point> asked_points();

 private:
  struct Entry {
    WindowInfo info;
    uint64_t parent;
  };
  const Entry* FindLocked(uint64_t id) const;

  std::mutex mu_;               // guards everything below
  std::vector<Entry> windows_;  // bottom-most first
  std::optional<uint64_t> focused_;
  std::vector<Point> asked_;
};

class FakeScreenLockState : public ScreenLockState {
 public:
  bool IsLocked() override { return locked.load(); }
  std::atomic<bool> locked{false};
};

class FakeScreenChangeHints : public ScreenChangeHints {
 public:
  void Add(const Rect& area);
  void TakeChangedAreas(std::vector<Rect>* out) override;
  bool ReportsEveryChange() const override { return every_change.load(); }
  void WaitForChanges(std::chrono::milliseconds timeout) override;
  void Interrupt() override;

  // What ReportsEveryChange answers.
  std::atomic<bool> every_change{false};

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Rect> pending_;
  bool interrupted_ = false;
};

}  // namespace vqr::platform
