// The event poll: one thread that waits until the login releases it, then asks the relay for the
// session's events on a connection of its own, one poll after the other (the relay holds each poll
// until something happens). A poll that fails or is refused ends the session with reason 1.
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

class EventPollWorker {
 public:
  struct Callbacks {
    // After every accepted poll (the starting process's alive signal). May be empty.
    std::function<void()> alive;
    // Every event, on the worker's thread.
    std::function<void(const RelayEventNotice&)> event;
    // The poll failed or was refused: ends the session with the reason.
    std::function<void(uint32_t reason)> end_session;
  };

  EventPollWorker(SessionRequests& requests, Callbacks callbacks);
  ~EventPollWorker();
  EventPollWorker(const EventPollWorker&) = delete;
  EventPollWorker& operator=(const EventPollWorker&) = delete;

  // Starts the thread, which waits for Release. Once only.
  void Start();
  void Release();
  // From now on a refused poll is expected (this participant left) and ends nothing.
  void ExpectRefusal() { leaving_ = true; }
  // Sets the stop flag, releases the start wait and waits at most `wait` for the thread; a thread
  // still inside an exchange then is waited for until the exchange returns.
  // Returns whether it ended within `wait`.
  bool Stop(std::chrono::milliseconds wait);

 private:
  void Run();

  SessionRequests& requests_;
  const Callbacks callbacks_;
  std::mutex mu_;  // guards the flags below
  std::condition_variable changed_;
  bool released_ = false;
  bool stop_ = false;
  bool finished_ = false;
  std::atomic<bool> leaving_{false};
  std::thread thread_;
};

}  // namespace vqr::session
