// The screen of a desktop shown through the desktop portal's screen cast: the customer approves
// the sharing in the desktop's own dialog (once per computer: the restore token the portal gives
// is kept and offered next time), then the frames of the first monitor come through PipeWire
// into a buffer of ours. A frame comes only when the screen changed; its damage boxes (or the
// whole frame) are the change hints, and the capture's own comparison finds the real changes.
//
// Threads: Start runs on the caller's thread and may wait for the customer's answer (minutes); a
// thread of its own then watches the portal session, and PipeWire's thread writes the frames.
// The rest is thread-safe. Lock order: mu_ is the only lock; nothing is sent or waited for while
// it is held.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared_screen.h"

namespace vqr::platform {

class PipeWireStream;
class PortalBus;
struct StreamFrame;

class PortalScreen {
 public:
  struct Options {
    // Where the restore token is kept; empty: the user's state folder.
    std::string state_folder;
    // How long the customer may take to answer the dialog.
    std::chrono::milliseconds approval_wait = std::chrono::minutes(3);
    // How long the first frame may take after the approval.
    std::chrono::milliseconds first_frame_wait = std::chrono::seconds(5);
    // Called once (on the watch thread or PipeWire's) when the session or its stream ended while
    // the screen was in use: the customer stopped the sharing on the desktop, or the portal went.
    // Never for our own stop. May be empty.
    std::function<void()> on_ended;
    // Asked a few times a second while the dialog waits for the customer: true gives up (the
    // program is ending). May be empty.
    std::function<bool()> give_up;
  };
  // Asks the portal to share a monitor and waits for the first frame. nullptr with `*failure`
  // (a sentence for the customer and the supporter) when the customer cancelled, the portal is
  // missing or the stream did not start.
  static std::shared_ptr<PortalScreen> Start(const Options& options, std::string* failure);
  ~PortalScreen();
  PortalScreen(const PortalScreen&) = delete;
  PortalScreen& operator=(const PortalScreen&) = delete;

  ScreenGeometry Geometry();
  ScreenSource::GrabResult Grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dest,
                                size_t dest_stride);
  void ReadPixels(std::span<const Point> points, std::span<std::optional<uint32_t>> out);
  void TakeChangedAreas(std::vector<Rect>* out);
  // True while the session lives; an ended session (the customer stopped it from the desktop, the
  // stream failed) is not asked again: that would show the dialog to someone who said no.
  bool Reopen() { return !ended_.load(); }
  bool ended() const { return ended_.load(); }

  // Frames received so far, and when the newest arrived here (PipeWire handed it over, before our
  // copy of it).
  uint64_t frames() const { return frames_.load(); }
  std::chrono::steady_clock::time_point last_frame_at();
  // Waits until more than `seen` frames arrived or `timeout_ms` passed; the count.
  uint64_t WaitForFrame(uint64_t seen, int timeout_ms);

  // More boxes than this are handed on as their bounding box.
  static constexpr size_t kMaxAreas = 16;

 private:
  PortalScreen();
  void OnFrame(const StreamFrame& frame);
  // The session or the stream ended: marks it and tells on_ended_ once, unless we are stopping.
  void End();
  // Row y of pixels_; mu_ held.
  std::function<const uint8_t*(int32_t)> RowOf() const;
  void WatchSession();

  std::unique_ptr<PortalBus> bus_;  // the watch thread's once Start returned
  std::string session_;
  int stop_fd_ = -1;
  std::thread watch_;
  std::unique_ptr<PipeWireStream> stream_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> told_{false};
  std::function<void()> on_ended_;  // set before the watch thread starts
  std::atomic<uint64_t> frames_{0};

  std::mutex mu_;  // guards the members below
  std::condition_variable frame_arrived_;
  std::vector<uint8_t> pixels_;  // the newest frame, 4 * width bytes a row
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<Rect> areas_;
  std::chrono::steady_clock::time_point last_frame_at_;
};

using ScreenSourcePortal = SharedScreenSource<PortalScreen>;
using ScreenChangeHintsPortal = SharedScreenHints<PortalScreen>;

}  // namespace vqr::platform
