// Sends the viewer's mouse moves: the window stores the latest position, and a thread of its own
// sends it as one absolute move record when it differs from the one sent last, then pauses 100 ms
// and waits up to 500 ms for the next position. A burst of moves thus becomes at most about ten
// records a second, always ending on the latest position.
//
// It is also the sender of the window's button, wheel and key records (as an InputRecordSender):
// such a record is sent at once, by the caller while the thread has nothing on its way, else
// queued for the thread, which sends it next, even during its pause; either way the records keep
// their order with the moves. A button record carries its own position, which becomes the last one
// sent: a move stored before it is not sent after it. The caller never waits for the thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/screen_types.h"
#include "view/viewer/input_record_sender.h"

namespace vqr::view {

class MoveSender : public InputRecordSender {
 public:
  struct Options {
    // The pause after each move record; unset: `pause_length`, cut short by a queued record.
    std::function<void()> pause;
    std::chrono::milliseconds pause_length{100};
    std::chrono::milliseconds idle_wait{500};
  };

  // `destination` names the participant to send to (called on the sender's thread). `sender` must
  // outlive this.
  MoveSender(InputRecordSender* sender, std::function<int32_t()> destination, Options options);
  MoveSender(InputRecordSender* sender, std::function<int32_t()> destination)
      : MoveSender(sender, std::move(destination), Options{}) {}
  ~MoveSender() override;
  MoveSender(const MoveSender&) = delete;
  MoveSender& operator=(const MoveSender&) = delete;

  void Start();
  // Ends the thread and waits for it; a position not yet sent is dropped.
  void Stop();

  // Stores the latest position (remote pixels) and wakes the thread. Any thread.
  void SendMouseMove(int32_t x, int32_t y);

  // Sends the record to `destination` now, or queues it behind what the thread is sending. False
  // when the thread does not run or the direct send failed. Any thread; never waits for the
  // thread.
  bool Send(int32_t destination, std::span<const uint8_t> record) override;

 private:
  struct Queued {
    int32_t destination;
    std::vector<uint8_t> record;
  };

  void Loop();
  // With the lock held and released around the sends: sends every queued record in order.
  void SendQueued(std::unique_lock<std::mutex>& lock);

  InputRecordSender* const sender_;
  const std::function<int32_t()> destination_;
  const Options options_;

  std::mutex mu_;  // guards everything below
  std::condition_variable wake_;
  bool woken_ = false;
  bool stop_ = false;
  std::optional<platform::Point> latest_;
  std::optional<platform::Point> last_sent_;
  std::deque<Queued> queued_;
  uint64_t positions_queued_ = 0;  // records given to Send that carried a position
  bool busy_ = false;              // the thread is sending (or about to send) a record
  bool direct_sending_ = false;    // a caller of Send is sending its record itself
  bool running_ = false;           // between Start and Stop
  std::thread thread_;
};

}  // namespace vqr::view
