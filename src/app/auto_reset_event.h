// An unnamed auto-reset event: Signal releases one wait (or the next one, when nobody waits yet).
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vqr::app {

class AutoResetEvent {
 public:
  void Signal() {
    std::lock_guard lock(mu_);
    signalled_ = true;
    cv_.notify_one();
  }
  void Reset() {
    std::lock_guard lock(mu_);
    signalled_ = false;
  }
  // Waits up to `timeout` (negative: no limit). Returns true when signalled.
  bool Wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
    std::unique_lock lock(mu_);
    auto ready = [this] { return signalled_; };
    if (timeout.count() < 0) {
      cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, timeout, ready)) {
      return false;
    }
    signalled_ = false;
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool signalled_ = false;  // guarded by mu_
};

}  // namespace vqr::app
