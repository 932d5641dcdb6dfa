// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP), taken on a thread of their own
// so that the program can end in order (leave its session, close its windows) instead of dying
// wherever the signal hits.
//
// Make it on the main thread before any other thread starts: the constructor blocks the signals
// for the calling thread, and the threads started later inherit that. Start and the destructor on
// the same thread.
#pragma once

#include <signal.h>

#include <functional>
#include <thread>

namespace vqr::app {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Calls `on_stop` with the signal number on the watching thread for each stop signal that
  // arrives (the first asks for the orderly end; later ones are the caller's business). False
  // when the signals cannot be watched (then they keep their default effect).
  bool Start(std::function<void(int)> on_stop);

  // A descriptor that becomes readable when a stop signal arrives, for a program that polls
  // instead (-1 when it could not be made). Do not call Start as well.
  int descriptor() const { return signal_fd_; }

 private:
  void Watch();

  sigset_t blocked_{};
  sigset_t previous_{};
  int signal_fd_ = -1;
  int wake_fd_ = -1;  // ends the watching thread
  std::function<void(int)> on_stop_;
  std::thread watcher_;
};

}  // namespace vqr::app
