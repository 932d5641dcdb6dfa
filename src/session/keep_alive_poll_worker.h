// The keep-alive poll: one thread, started once when the first bytes of the session arrive, that
// tells the relay every 20 s that this participant is still there. Unlike the transport's own
// keep-alive it ends the session (reason 1) when the relay refuses or does not answer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "session/session_requests.h"

namespace vqr::session {

class KeepAlivePollWorker {
 public:
  KeepAlivePollWorker(SessionRequests& requests, std::function<void(uint32_t)> end_session,
                      std::chrono::milliseconds period = std::chrono::milliseconds(20000));
  ~KeepAlivePollWorker();
  KeepAlivePollWorker(const KeepAlivePollWorker&) = delete;
  KeepAlivePollWorker& operator=(const KeepAlivePollWorker&) = delete;

  // Starts the thread unless it was started before (or stopped). Thread-safe.
  void StartOnce();
  void ExpectRefusal() { leaving_ = true; }
  // Sets the stop flag, wakes the thread and waits at most `wait` for it (then until its exchange
  // returns). Returns whether it ended within `wait`.
  bool Stop(std::chrono::milliseconds wait);

 private:
  void Run();

  SessionRequests& requests_;
  const std::function<void(uint32_t)> end_session_;
  const std::chrono::milliseconds period_;
  std::mutex mu_;  // guards the flags and the thread handle
  std::condition_variable changed_;
  bool started_ = false;
  bool stop_ = false;
  bool finished_ = false;
  std::atomic<bool> leaving_{false};
  std::thread thread_;
};

}  // namespace vqr::session
