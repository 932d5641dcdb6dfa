// The showing side's pointer thread: at most every 100 ms, while the capture runs, it sends the
// pointer's position when it moved (or 5 s passed since the last one) and its shape when it
// changed (or 5 s passed), pacing itself by the outbound queue before and after each position.
// Where the pointer reports its changes, a still pointer is asked once a second (for a move that
// went unreported); else every 100 ms. The repeats keep
// a still screen's viewers hearing from this side. A shape known by name goes as its standard
// identifier, any other as a picture; over an area viewers must not see (this program's own
// windows, hidden applications) the prohibition shape.
//
// Threads: Start and Stop from the controlling thread; the rounds on the sender's own thread.
// Step is public so that tests drive the rounds with their own clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "app/auto_reset_event.h"
#include "platform/pointer_source.h"
#include "platform/screen_types.h"
#include "screen/cursor/cursor_message_sender.h"
#include "screen/send_pacing.h"

namespace vqr::screen {

struct CursorSenderDeps {
  platform::PointerSource* pointer = nullptr;  // required
  CursorMessageSender* sender = nullptr;       // required
  SendPacing* pacing = nullptr;                // may be null: no pacing
  // The first shared screen's origin while the capture runs, std::nullopt otherwise (paused,
  // starting, stopped). Required.
  std::function<std::optional<platform::Point>()> running_origin;
  // Whether viewers must not see what lies under the point (screen coordinates); may be empty.
  std::function<bool(platform::Point)> hidden;
};

class CursorSender {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPeriod{100};
  static constexpr std::chrono::seconds kRepeat{5};
  // How long a pointer that reports its changes may stay unasked.
  static constexpr std::chrono::seconds kStillAsk{1};

  explicit CursorSender(CursorSenderDeps deps);
  ~CursorSender();  // stops the thread
  CursorSender(const CursorSender&) = delete;
  CursorSender& operator=(const CursorSender&) = delete;

  // Clears what was sent and starts the thread.
  void Start();
  // Ends the thread (a wait for queue room is cut short) and clears what was sent.
  void Stop();

  // One round at `now`.
  void Step(Clock::time_point now);

 private:
  void Loop();
  void Throttle();
  void SendShape(bool hidden, uint64_t serial);
  void Clear();

  const CursorSenderDeps deps_;
  app::AutoResetEvent stop_event_;  // cuts the pacing wait short
  std::atomic<bool> stop_{false};
  std::thread thread_;

  // The sender's thread only (or the test's).
  std::optional<platform::Point> last_position_;
  Clock::time_point position_time_;
  // The shape sent last: its serial, or kHiddenShape; none at the start.
  std::optional<uint64_t> last_shape_;
  Clock::time_point shape_time_;
  // The message built for the serial `built_serial_`, sent again while the shape stays.
  uint64_t built_serial_ = 0;
  std::optional<std::vector<uint8_t>> built_;
};

}  // namespace vqr::screen
