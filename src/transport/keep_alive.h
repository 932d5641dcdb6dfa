// The HTTP keep-alive of a running session: every period it opens an HTTP connection of its own to
// the first relay host, sends the keep-alive request over it and closes it again, so that proxies
// keep seeing traffic. Its failures are only logged (the session's own polls decide whether the
// relay still has us): no reconnect wait, no "connection lost" notice.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "transport/connection_manager.h"
#include "transport/login_source.h"

namespace vqr::transport {

// Start and Stop from one controlling thread.
class KeepAlive {
 public:
  // `connections` must outlive the keep-alive.
  KeepAlive(ConnectionManager& connections, std::function<LoginIds()> login,
            std::chrono::milliseconds period);
  ~KeepAlive();
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

  void Start();
  // Wakes the thread and waits until it ended (an exchange in progress finishes first).
  void Stop();

  // Keep-alive requests that were answered, and those that failed (a connection was made).
  int answered() const;
  int failed() const;

  // Sends one keep-alive now, on the caller's thread (as the thread does every period).
  void SendOne();

 private:
  void Run();

  ConnectionManager& connections_;
  const std::function<LoginIds()> login_;
  const std::chrono::milliseconds period_;
  mutable std::mutex mutex_;      // guards stop_, answered_ and failed_
  std::condition_variable wake_;  // the stop event
  bool stop_ = false;
  int answered_ = 0;
  int failed_ = 0;
  std::thread thread_;
};

}  // namespace vqr::transport
