// Sends the viewer's mouse moves: the window stores the latest position, and a thread of its own
// sends it as one absolute move record when it differs from the one sent last, then pauses 100 ms
// and waits up to 500 ms for the next position. A burst of moves thus becomes at most about ten
// records a second, always ending on the latest position.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/screen_types.h"
#include "view/viewer/input_record_sender.h"

namespace vqr::view {

class MoveSender {
 public:
  struct Options {
    // The pause after each record; unset: sleep 100 ms.
    std::function<void()> pause;
    std::chrono::milliseconds idle_wait{500};
  };

  // `destination` names the participant to send to (called on the sender's thread). `sender` must
  // outlive this.
  MoveSender(InputRecordSender* sender, std::function<int32_t()> destination, Options options);
  MoveSender(InputRecordSender* sender, std::function<int32_t()> destination)
      : MoveSender(sender, std::move(destination), Options{}) {}
  ~MoveSender();
  MoveSender(const MoveSender&) = delete;
  MoveSender& operator=(const MoveSender&) = delete;

  void Start();
  // Ends the thread and waits for it; a position not yet sent is dropped.
  void Stop();

  // Stores the latest position (remote pixels) and wakes the thread. Any thread.
  void SendMouseMove(int32_t x, int32_t y);

 private:
  void Loop();

  InputRecordSender* const sender_;
  const std::function<int32_t()> destination_;
  const Options options_;

  std::mutex mu_;  // guards everything below
  std::condition_variable wake_;
  bool woken_ = false;
  bool stop_ = false;
  std::optional<platform::Point> latest_;
  std::optional<platform::Point> last_sent_;
  std::thread thread_;
};

}  // namespace vqr::view
