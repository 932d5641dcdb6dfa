// A wait for the next thing an X connection's server sends, which any thread can cut short: the
// sleep of a thread that takes events only when the server has something to say. Thread-safe.
#pragma once

#include <chrono>

namespace vqr::platform {

class ConnectionWait {
 public:
  ConnectionWait();
  ~ConnectionWait();
  ConnectionWait(const ConnectionWait&) = delete;
  ConnectionWait& operator=(const ConnectionWait&) = delete;

  // Sleeps until `fd` (an X connection's socket, flushed, with no event left in Xlib's queue)
  // can be read, Interrupt was called (also before this call, since the last wait), or `timeout`
  // passed (negative: no limit). Returns true when interrupted. The caller reads the socket only
  // on the thread that waits, so that nothing empties it meanwhile. `other_fd` (-1: none) is a
  // second descriptor whose arrivals end the wait as well; whoever reads it must do so after
  // each wait, or the next one returns at once.
  bool Wait(int fd, std::chrono::milliseconds timeout, int other_fd = -1);
  // Ends the current or next Wait. Any thread.
  void Interrupt();

 private:
  int interrupt_fd_;  // an eventfd: Interrupt counts it up, Wait reads it back; -1 without one
};

}  // namespace vqr::platform
