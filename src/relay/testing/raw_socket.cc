/*
 * Implements the blocking test client with plain POSIX sockets and poll. Each wait is bounded by
 * poll, and a closed peer shows up as recv returning 0. HttpRequest writes a whole request by hand
 * on one fresh connection and reads until the server closes it. It then takes the status and the
 * body from the raw reply.
 */
#include "relay/testing/raw_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace vqr::relay::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, clamped at 0. A negative poll timeout would wait without
// limit, while 0 polls once and returns.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::optional<RawSocket> RawSocket::Connect(uint16_t port, const std::string& source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  if (!source.empty()) {
    // The value-initialised struct leaves the port at 0, so only the address is fixed and the
    // system picks the port.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return std::nullopt;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return RawSocket(fd);
}

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept {
  if (this != &other) {
    // The socket this object held is closed before it takes over the other's.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

RawSocket::~RawSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawSocket::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; partial
    // sends loop on the rest.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::string> RawSocket::Receive(size_t n, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string out(n, '\0');
  size_t have = 0;
  while (have < n) {
    pollfd p{fd_, POLLIN, 0};
    // One deadline covers the whole read: each poll gets only the time still left, so many small
    // arrivals cannot stretch the wait.
    if (::poll(&p, 1, RemainingMs(deadline)) <= 0) return std::nullopt;
    const ssize_t got = ::recv(fd_, out.data() + have, n - have, 0);
    if (got <= 0) return std::nullopt;
    have += static_cast<size_t>(got);
  }
  return out;
}

std::optional<std::string> RawSocket::ReceiveSome(size_t max, std::chrono::milliseconds timeout) {
  std::string out(max, '\0');
  auto got = ReceiveInto(out.data(), max, timeout);
  if (!got) return std::nullopt;
  out.resize(*got);
  return out;
}

std::optional<size_t> RawSocket::ReceiveInto(char* buffer, size_t max,
                                             std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  // A time-out and a poll failure both give 0, unlike a closed peer, so callers can tell silence
  // from closure.
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return size_t{0};
  const ssize_t got = ::recv(fd_, buffer, max, 0);
  if (got <= 0) return std::nullopt;
  return static_cast<size_t>(got);
}

bool RawSocket::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  char sink[4096];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, RemainingMs(deadline)) <= 0) return false;
    const ssize_t got = ::recv(fd_, sink, sizeof sink, 0);
    // An orderly close (0) and an error both count as closed.
    if (got <= 0) return true;
  }
}

std::optional<HttpReply> HttpRequest(uint16_t port, std::string_view method,
                                     std::string_view target, std::string_view body,
                                     std::chrono::milliseconds timeout) {
  auto socket = RawSocket::Connect(port);
  if (!socket) return std::nullopt;
  std::string request = std::string(method) + " " + std::string(target) +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  // A POST always carries Content-Length, with 0 for an empty body, so the server knows whether a
  // body follows.
  if (!body.empty() || method == "POST") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n";
  request += body;
  if (!socket->Send(request)) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  std::string reply;
  for (;;) {
    auto more = socket->ReceiveSome(65536, std::chrono::milliseconds(RemainingMs(deadline)));
    if (!more) break;  // closed: the reply is complete
    // Empty means the time ran out before the server closed, so the reply may be incomplete.
    if (more->empty()) return std::nullopt;
    reply += *more;
  }
  const size_t head_end = reply.find("\r\n\r\n");
  if (reply.size() < 12 || head_end == std::string::npos) return std::nullopt;
  HttpReply out;
  // The status code sits right after "HTTP/1.1 ", at bytes 9 to 11; the size check above keeps
  // that substring in range.
  out.status = std::atoi(reply.substr(9, 3).c_str());
  out.body = reply.substr(head_end + 4);
  return out;
}

}  // namespace vqr::relay::testing
