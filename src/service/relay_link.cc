/*
 * Keeps one connection to the relay, opened on demand, over which Exchange sends a record and
 * reads a fixed-size answer within a timeout. It goes through the TLS link when the host asks for
 * TLS, and uses non-blocking send and recv with poll otherwise. A failed exchange closes the
 * connection, so the next Exchange reconnects. fd_mu_ guards only the descriptor and the
 * interrupted_ flag. Interrupt shuts the socket down from another thread so a blocked wait
 * returns; once the flag is set, every later Exchange fails.
 */
#include "service/relay_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vqr::service {
namespace {

// Both the connection and the TLS handshake get ten seconds each.
constexpr std::chrono::milliseconds kConnectTimeout{10'000};

// Waits until `fd` is ready for `events`; false after `timeout` or on an error.
bool WaitFor(int fd, short events, std::chrono::milliseconds timeout) {
  // POLLERR and POLLHUP also count as ready; the send or recv that follows then reports the error.
  // EINTR restarts the poll with the full timeout.
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

}  // namespace

RelayLink::RelayLink(transport::RelayHost host, transport::tls::TlsTrust trust,
                     transport::LogSink log)
    : host_(std::move(host)), log_(log), connector_(log), tls_client_(std::move(trust)) {}

RelayLink::~RelayLink() { Close(); }

// Uses shutdown instead of close because fd_ stays owned by the exchanging thread; closing here
// could let the descriptor number be reused while that thread still uses it.
void RelayLink::Interrupt() {
  std::lock_guard lock(fd_mu_);
  interrupted_ = true;
  if (fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
}

// The TLS link is detached and dropped before the descriptor it was built on is closed.
void RelayLink::Close() {
  if (tls_) tls_->Detach();
  tls_.reset();
  std::lock_guard lock(fd_mu_);
  fd_.reset();
}

bool RelayLink::Open() {
  transport::UniqueFd fd = connector_.Connect(host_.name, host_.direct_port, kConnectTimeout);
  if (!fd.valid()) return false;
  if (host_.tls) {
    transport::tls::Handshake handshake =
        tls_client_.Connect(fd.get(), host_.name, kConnectTimeout);
    if (!handshake.link) {
      // refusal_ changes only on a refused handshake; other failures leave the previous message.
      if (handshake.refused) {
        refusal_ = transport::tls::RefusalMessage(
            host_.name + ":" + std::to_string(host_.direct_port), handshake.reason);
      }
      if (log_) log_("TLS with the relay failed: " + handshake.reason);
      return false;
    }
    tls_ = handshake.link;
  }
  // Checked after connecting: an Interrupt during connect or handshake found no fd_ to shut down,
  // so the new descriptor is dropped here instead.
  std::lock_guard lock(fd_mu_);
  if (interrupted_) return false;
  fd_ = std::move(fd);
  return true;
}

bool RelayLink::WriteAll(std::string_view data, std::chrono::milliseconds timeout) {
  // Read without the lock; only this thread ever replaces fd_.
  const int fd = fd_.get();
  if (tls_) return tls_->WriteAll(data.data(), data.size(), timeout) == 0;
  while (!data.empty()) {
    if (!WaitFor(fd, POLLOUT, timeout)) return false;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE. The timeout applies
    // to each wait, not to the whole write.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool RelayLink::ReadExactly(std::string& out, size_t size, std::chrono::milliseconds timeout) {
  const int fd = fd_.get();
  out.assign(size, '\0');
  size_t done = 0;
  // One deadline covers the whole answer. With a 5000 ms timeout and a first part arriving after
  // 3000 ms, the next wait gets about 2000 ms.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (done < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (tls_) {
      int error = 0;
      const long n = tls_->ReadSome(out.data() + done, size - done, left, &error);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
      continue;
    }
    if (!WaitFor(fd, POLLIN, left)) return false;
    // recv returning 0 means the relay closed before `size` bytes arrived, which fails the read.
    const ssize_t n = ::recv(fd, out.data() + done, size - done, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> RelayLink::Exchange(std::string_view record, size_t answer_size,
                                               std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(fd_mu_);
    if (interrupted_) return std::nullopt;
  }
  // Connects lazily; Close also drops a TLS link from a failed Open.
  if (!fd_.valid() && !Open()) {
    Close();
    return std::nullopt;
  }
  std::string answer;
  // Any partial failure closes the connection, so a later exchange cannot read leftover bytes of
  // an unfinished answer.
  if (!WriteAll(record, timeout) || !ReadExactly(answer, answer_size, timeout)) {
    Close();
    return std::nullopt;
  }
  return answer;
}

}  // namespace vqr::service
