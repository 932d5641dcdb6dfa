// The TCP connect routine of every direct relay connection, with its one-name resolution cache,
// and the socket options of relay connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "transport/log_sink.h"
#include "transport/unique_fd.h"

namespace vqr::transport {

// The IPv4 address of `host` (a name or a dotted address) in network byte order; nullopt when it
// has none.
using Ipv4Resolver = std::function<std::optional<uint32_t>(const std::string& host)>;

// Resolves through the system's resolver (getaddrinfo, IPv4 only).
std::optional<uint32_t> ResolveIpv4(const std::string& host);

// Dotted form of an address in network byte order.
std::string DottedAddress(uint32_t address);

// Waits up to `timeout` until `fd`, connecting, is writable: 1 when it is, 0 when the time ran
// out, -1 with errno set on failure. Tests replace it to see the time-out asked for without
// spending it.
using WritableWait = std::function<int(int fd, std::chrono::milliseconds timeout)>;

// Waits with poll(), resuming after signals until the whole time-out has passed.
int PollWritable(int fd, std::chrono::milliseconds timeout);

// Thread-safe: the cache has its own lock, held only while it is read or replaced.
class TcpConnector {
 public:
  explicit TcpConnector(LogSink log, Ipv4Resolver resolver = ResolveIpv4,
                        WritableWait wait = PollWritable);

  // Connects an IPv4 TCP socket to `host`:`port`. With a time-out the connect is abandoned once
  // that much time has passed; 0 waits as long as the system does. The socket is returned in
  // blocking mode, close-on-exec. Returns an invalid descriptor on failure (logged with errno).
  // The host's address is resolved once and kept until a different host is asked for.
  UniqueFd Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);

 private:
  std::optional<uint32_t> Resolve(const std::string& host);

  const LogSink log_;
  const Ipv4Resolver resolver_;
  const WritableWait wait_;
  std::mutex cache_mutex_;  // guards the two cache fields
  std::string cached_name_;
  uint32_t cached_address_ = 0;
};

// TCP_NODELAY on, and `timeout` as the receive and send time-out of `fd`. Returns false when the
// system refused an option.
bool SetRelaySocketOptions(int fd, std::chrono::milliseconds timeout);

}  // namespace vqr::transport
