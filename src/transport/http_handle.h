// An open HTTP connection to a relay, made by the HTTP path (see http_relay_path.h). Closed when
// destroyed.
#pragma once

#include <string>

namespace vqr::transport {

class HttpHandle {
 public:
  virtual ~HttpHandle() = default;
  // How the transfer log names this connection.
  virtual std::string Describe() const = 0;
  // Why the last request's relay failed the TLS checks (its certificate or key); empty when it
  // did not.
  virtual std::string TlsRefusal() const { return {}; }
};

}  // namespace vqr::transport
