#include "platform/x11/connection_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace vqr::platform {

ConnectionWait::ConnectionWait() : interrupt_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ConnectionWait::~ConnectionWait() {
  if (interrupt_fd_ >= 0) close(interrupt_fd_);
}

bool ConnectionWait::Wait(int fd, std::chrono::milliseconds timeout, int other_fd) {
  // poll skips entries with a negative descriptor.
  pollfd fds[3] = {{fd, POLLIN, 0}, {interrupt_fd_, POLLIN, 0}, {other_fd, POLLIN, 0}};
  const int ms =
      timeout.count() < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeout.count(), 1 << 30));
  poll(fds, 3, ms);
  if (interrupt_fd_ < 0 || (fds[1].revents & POLLIN) == 0) return false;
  uint64_t count;
  [[maybe_unused]] const ssize_t n = read(interrupt_fd_, &count, sizeof(count));
  return true;
}

void ConnectionWait::Interrupt() {
  if (interrupt_fd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(interrupt_fd_, &one, sizeof(one));
}

}  // namespace vqr::platform
