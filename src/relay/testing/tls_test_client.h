// A blocking TLS client over a RawSocket's descriptor for tests, benchmarks and fuzz targets. It
// checks no certificate: the tests' relays use self-signed ones.
#pragma once

#include <openssl/ssl.h>

#include <optional>
#include <string>
#include <string_view>

#include "relay/testing/raw_socket.h"

namespace vqr::relay::testing {

class TlsTestClient {
 public:
  // Reads wait at most `read_timeout` (the socket's receive time-out).
  explicit TlsTestClient(RawSocket socket,
                         std::chrono::milliseconds read_timeout = std::chrono::seconds(5));
  ~TlsTestClient();
  TlsTestClient(const TlsTestClient&) = delete;
  TlsTestClient& operator=(const TlsTestClient&) = delete;

  bool Handshake();
  bool Send(std::string_view bytes);
  // Exactly `n` bytes; nullopt when the relay closed first or the time ran out.
  std::optional<std::string> Receive(size_t n);
  // The SHA-256 of the relay's public key.
  std::string KeyDigest();

 private:
  RawSocket socket_;
  SSL_CTX* ctx_;
  SSL* ssl_;
};

}  // namespace vqr::relay::testing
