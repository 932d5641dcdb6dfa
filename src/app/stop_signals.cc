/*
 * Turns SIGTERM, SIGINT and SIGHUP into readable events on a signalfd by blocking them. Once
 * started, a watcher thread reads them and calls the stored callback with each signal number, and
 * an eventfd wakes the watcher so the destructor can join it.
 */
#include "app/stop_signals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

namespace vqr::app {

StopSignals::StopSignals() {
  sigemptyset(&blocked_);
  sigaddset(&blocked_, SIGTERM);
  sigaddset(&blocked_, SIGINT);
  sigaddset(&blocked_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &blocked_, &previous_);
  signal_fd_ = signalfd(-1, &blocked_, SFD_CLOEXEC | SFD_NONBLOCK);
  // Without the descriptor the old mask comes back, so the signals keep their default effect.
  if (signal_fd_ < 0) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

StopSignals::~StopSignals() {
  if (watcher_.joinable()) {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
    watcher_.join();
  }
  if (wake_fd_ >= 0) close(wake_fd_);
  if (signal_fd_ >= 0) close(signal_fd_);
}

bool StopSignals::Start(std::function<void(int)> on_stop) {
  if (signal_fd_ < 0 || watcher_.joinable()) return false;
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return false;
  on_stop_ = std::move(on_stop);
  watcher_ = std::thread([this] { Watch(); });
  return true;
}

void StopSignals::Watch() {
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;  // EINTR
    if (fds[1].revents != 0) return;
    signalfd_siginfo info;
    // The descriptor is non-blocking, so this drains every queued signal and ends when read fails.
    while (read(signal_fd_, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
      if (on_stop_) on_stop_(static_cast<int>(info.ssi_signo));
    }
  }
}

}  // namespace vqr::app
