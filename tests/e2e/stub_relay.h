// A relay stand-in for the one case the real relay never produces: a session in which the joiner
// finds nobody else. It accepts the first join (and hands out a real session key), lists only the
// joiner, and answers every later join with "invalid session id". Direct connections only; every
// request it does not know closes the connection. Listens on 127.0.0.1, any free port.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vqr::e2e {

class StubRelay {
 public:
  StubRelay();
  ~StubRelay();
  StubRelay(const StubRelay&) = delete;
  StubRelay& operator=(const StubRelay&) = delete;

  bool listening() const { return listener_ >= 0; }
  uint16_t port() const { return port_; }
  // The request types received, in order.
  std::vector<int> requests() const;

 private:
  void Accept();
  void Serve(int fd);

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> joins_{0};
  mutable std::mutex mu_;  // guards requests_ and connections_
  std::vector<int> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace vqr::e2e
