// A TCP server on 127.0.0.1 for tests whose relay must misbehave on purpose: each accepted
// connection is handed to a script on a thread of its own. Also a listener that never accepts,
// for connect time-outs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "transport/unique_fd.h"

namespace vqr::transport::testing {

// Blocking helpers for scripts. Both give up after 10 seconds.
std::optional<std::string> ReadExactly(int fd, size_t n);
bool WriteAll(int fd, std::string_view bytes);

class ScriptedServer {
 public:
  // The script gets the connection's descriptor and its 0-based number; the connection is closed
  // when the script returns. Destroying the server shuts down the connections whose scripts still
  // run, so that scripts waiting for the client end.
  using Script = std::function<void(int fd, int number)>;

  explicit ScriptedServer(Script script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  void AcceptLoop();

  Script script_;
  UniqueFd listener_;
  uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;  // guards scripts_ and connections_
  std::vector<std::thread> scripts_;
  std::vector<int> connections_;  // open while their script runs
};

// A listening socket on 127.0.0.1 whose backlog is full and that never accepts: a connect to it
// gets no answer.
class SilentListener {
 public:
  SilentListener();
  uint16_t port() const { return port_; }

 private:
  UniqueFd listener_;
  std::vector<UniqueFd> fillers_;
  uint16_t port_ = 0;
};

}  // namespace vqr::transport::testing
