/*
 * Opens IPv4 TCP connections to relay hosts and sets their socket options. Connect makes a
 * close-on-exec socket, resolves the host through the injected resolver behind a one-name cache,
 * then connects. Without a time-out the connect blocks; with one, the socket is made non-blocking,
 * waited on through the injected writable wait, checked with SO_ERROR and set back to blocking.
 * The default resolver, the default poll wait and the dotted-address text used in the log also
 * live here.
 */
#include "transport/tcp_connector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace vqr::transport {

namespace {

void Log(const LogSink& log, const std::string& line) {
  if (log) log(line);
}

// Reads the current flags and changes only O_NONBLOCK, so the other flags stay as they were.
bool SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, wanted) == 0;
}

// Connects with a deadline; returns 0 or the errno of the failure (ETIMEDOUT when time ran out).
int ConnectWithTimeout(int fd, const sockaddr_in& address, std::chrono::milliseconds timeout,
                       const WritableWait& wait) {
  // Non-blocking so connect returns at once with EINPROGRESS instead of waiting for the system's
  // own connect time-out.
  if (!SetBlocking(fd, false)) return errno;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return errno;
    const int ready = wait(fd, timeout);
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only means the attempt ended; SO_ERROR tells whether it succeeded, e.g.
    // ECONNREFUSED from a closed port.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    if (error != 0) return error;
  }
  // The socket goes back to blocking mode for its callers; if that fails, its errno counts as a
  // connect failure.
  return SetBlocking(fd, true) ? 0 : errno;
}

}  // namespace

int PollWritable(int fd, std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so each retry after EINTR waits only for what is left, not for the
  // whole time-out again.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A time-out of 0 or less returns 0 without calling poll.
    if (left.count() <= 0) return 0;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    return ready < 0 ? -1 : ready > 0 ? 1 : 0;
  }
}

std::optional<uint32_t> ResolveIpv4(const std::string& host) {
  in_addr literal{};
  // A dotted literal is taken as it is, without asking the resolver; s_addr is already in network
  // byte order.
  if (::inet_pton(AF_INET, host.c_str(), &literal) == 1) return literal.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The AF_INET hint makes the first result a sockaddr_in; only that first address is used.
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  const uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return address;
}

std::string DottedAddress(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

TcpConnector::TcpConnector(LogSink log, Ipv4Resolver resolver, WritableWait wait)
    : log_(std::move(log)), resolver_(std::move(resolver)), wait_(std::move(wait)) {}

std::optional<uint32_t> TcpConnector::Resolve(const std::string& host) {
  {
    std::lock_guard lock(cache_mutex_);
    // Before the first success the cached name is empty, and this check keeps an empty host from
    // matching that unfilled cache with its address 0.
    if (!cached_name_.empty() && host == cached_name_) return cached_address_;
  }
  // The resolver runs outside the lock, so two threads may resolve the same name at once; the last
  // one to finish fills the cache. A failed lookup leaves the old entry in place.
  std::optional<uint32_t> address = resolver_(host);
  if (address) {
    std::lock_guard lock(cache_mutex_);
    cached_name_ = host;
    cached_address_ = *address;
  }
  return address;
}

UniqueFd TcpConnector::Connect(const std::string& host, uint16_t port,
                               std::chrono::milliseconds timeout) {
  Log(log_, "Trying to connect to: " + host + ":" + std::to_string(port));
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    Log(log_, "Failed to create socket: " + std::to_string(errno));
    return {};
  }
  const std::optional<uint32_t> address = Resolve(host);
  if (!address) {
    Log(log_, "Could not resolve.");
    return {};
  }
  Log(log_, "Resolved to: " + DottedAddress(*address));

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = *address;
  int error = 0;
  // A time-out of 0 or less takes the plain blocking connect, and the socket stays blocking as
  // created.
  if (timeout.count() > 0) {
    error = ConnectWithTimeout(fd.get(), target, timeout, wait_);
  } else {
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      error = errno;
    }
  }
  if (error != 0) {
    Log(log_, "Could not connect: " + std::to_string(error));
    return {};
  }
  Log(log_, "Successfully connected.");
  return fd;
}

// Splits milliseconds into seconds and microseconds, e.g. 2500 ms gives tv_sec 2 and tv_usec
// 500000. Each setsockopt still runs after an earlier one failed, because the call comes before
// "&& ok".
bool SetRelaySocketOptions(int fd, std::chrono::milliseconds timeout) {
  const int on = 1;
  bool ok = ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ok = ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 && ok;
  ok = ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 && ok;
  return ok;
}

}  // namespace vqr::transport
