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
};

}  // namespace vqr::transport
