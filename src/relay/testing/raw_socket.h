// A blocking TCP client for tests and benchmarks: connects to 127.0.0.1 and moves raw bytes with
// time-outs. Move-only; closes its socket when destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::relay::testing {

class RawSocket {
 public:
  // From `source` (a loopback address such as "127.0.0.7"; empty: the system's choice).
  static std::optional<RawSocket> Connect(uint16_t port, const std::string& source = {});
  RawSocket(RawSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  RawSocket& operator=(RawSocket&& other) noexcept;
  ~RawSocket();

  bool Send(std::string_view bytes);
  // Exactly `n` bytes, or nullopt when the peer closed or the time ran out first.
  std::optional<std::string> Receive(size_t n, std::chrono::milliseconds timeout);
  // Whatever arrives within `timeout`, up to `max` bytes (empty on time-out; nullopt when closed).
  std::optional<std::string> ReceiveSome(size_t max, std::chrono::milliseconds timeout);
  // Reads what arrives within `timeout` into `buffer`: the byte count (0 on time-out), or nullopt
  // when the peer closed.
  std::optional<size_t> ReceiveInto(char* buffer, size_t max, std::chrono::milliseconds timeout);
  // True when the peer closes the connection within `timeout` (bytes that arrive are dropped).
  bool WaitClosed(std::chrono::milliseconds timeout);
  int fd() const { return fd_; }

 private:
  explicit RawSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct HttpReply {
  int status = 0;
  std::string body;
};

// One HTTP/1.1 request on a fresh connection ("Connection: close"); nullopt when no complete
// reply arrived within `timeout`.
std::optional<HttpReply> HttpRequest(uint16_t port, std::string_view method,
                                     std::string_view target, std::string_view body = {},
                                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace vqr::relay::testing
