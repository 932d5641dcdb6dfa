// A ScreenMessageSender for tests and benchmarks: keeps every message it accepts and lets a test
// wait for them. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "screen/screen_message_sender.h"

namespace vqr::screen {

class FakeScreenSender : public ScreenMessageSender {
 public:
  bool SendScreenMessage(std::vector<uint8_t> payload) override {
    std::lock_guard lock(mu_);
    ++attempts_;
    cv_.notify_all();
    if (!accept_) return false;
    messages_.push_back(std::move(payload));
    cv_.notify_all();
    return true;
  }

  // While false, messages are refused (and not kept).
  void set_accept(bool accept) {
    std::lock_guard lock(mu_);
    accept_ = accept;
  }

  std::vector<std::vector<uint8_t>> messages() {
    std::lock_guard lock(mu_);
    return messages_;
  }
  std::vector<std::vector<uint8_t>> TakeMessages() {
    std::lock_guard lock(mu_);
    return std::exchange(messages_, {});
  }
  int attempts() {
    std::lock_guard lock(mu_);
    return attempts_;
  }

  // Waits until at least `n` messages were offered, taken or not; false on timeout.
  bool WaitForAttempts(int n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return attempts_ >= n; });
  }

  // Waits until `done` holds for the kept messages; returns false on timeout.
  bool WaitUntil(const std::function<bool(const std::vector<std::vector<uint8_t>>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return done(messages_); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool accept_ = true;
  int attempts_ = 0;
  std::vector<std::vector<uint8_t>> messages_;
};

}  // namespace vqr::screen
