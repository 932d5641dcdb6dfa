// The screen of a wlroots compositor: a thread of its own keeps asking the compositor for a copy of
// the first output that waits for damage (so an idle screen costs nothing), and keeps the newest
// copy in shared memory for the screen source to read. The damage boxes of the copies are the
// change hints; the capture's own comparison finds what really changed inside them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared_screen.h"

namespace vqr::platform {

class WaylandConnection;

// Shared by the source and the hints. Lock order: mu_ is the only lock; the copy thread never
// talks to the compositor while holding it.
class WlrootsScreen {
 public:
  // nullptr when the compositor cannot be reached, offers no screen copy or no output, or the
  // first copy does not arrive within a few seconds.
  static std::shared_ptr<WlrootsScreen> Start(const std::string& name);
  ~WlrootsScreen();
  WlrootsScreen(const WlrootsScreen&) = delete;
  WlrootsScreen& operator=(const WlrootsScreen&) = delete;

  ScreenGeometry Geometry();
  ScreenSource::GrabResult Grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dest,
                                size_t dest_stride);
  void ReadPixels(std::span<const Point> points, std::span<std::optional<uint32_t>> out);
  void TakeChangedAreas(std::vector<Rect>* out);
  // True while copies arrive; starts a new copy thread after the old one failed.
  bool Reopen();

  // Copies received so far (each one asked for only after the one before arrived).
  uint64_t frames() const { return frames_.load(); }
  // When the newest copy arrived here, and when the compositor showed its picture (the time of
  // its ready event, in nanoseconds of the compositor's presentation clock, CLOCK_MONOTONIC for
  // wlroots).
  std::chrono::steady_clock::time_point last_copy_at();
  int64_t last_copy_shown_ns();
  // Waits until more than `seen` copies arrived or `timeout_ms` passed; the count.
  uint64_t WaitForFrame(uint64_t seen, int timeout_ms);

  // More boxes than this are handed on as their bounding box.
  static constexpr size_t kMaxAreas = 16;

 private:
  struct Buffer;
  explicit WlrootsScreen(std::string name);
  bool StartThread();
  void StopThread();
  void Run(std::unique_ptr<WaylandConnection> connection);
  // Runs on the copy thread: one copy into `back_`; false when the connection failed.
  bool CopyOnce(WaylandConnection& c, bool with_damage);
  bool WaitEvents(WaylandConnection& c, const bool& done);

  const std::string name_;
  int stop_fd_ = -1;  // an eventfd that ends the copy thread's waits
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> frames_{0};

  std::unique_ptr<Buffer> back_;  // the copy thread's own

  std::mutex mu_;  // guards the members below
  std::condition_variable frame_arrived_;
  std::unique_ptr<Buffer> front_;  // the newest complete copy
  std::vector<Rect> areas_;
  std::chrono::steady_clock::time_point last_copy_at_;
  int64_t last_copy_shown_ns_ = 0;
};

using ScreenSourceWlroots = SharedScreenSource<WlrootsScreen>;
using ScreenChangeHintsWlroots = SharedScreenHints<WlrootsScreen>;

}  // namespace vqr::platform
