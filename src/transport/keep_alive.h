// The HTTP keep-alive of a running session: every period it opens an HTTP connection of its own to
// the first relay host, sends the keep-alive request over it and closes it again, so that proxies
// keep seeing traffic. Its failures are ignored (the session's own polls decide whether the relay
// still has us).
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

  // Keep-alive requests that were answered.
  int answered() const;

 private:
  void Run();
  void SendOne();

  ConnectionManager& connections_;
  const std::function<LoginIds()> login_;
  const std::chrono::milliseconds period_;
  mutable std::mutex mutex_;      // guards stop_ and answered_
  std::condition_variable wake_;  // the stop event
  bool stop_ = false;
  int answered_ = 0;
  std::thread thread_;
};

}  // namespace vqr::transport
