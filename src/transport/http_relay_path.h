// The HTTP way to the relay (port 80 through the system's proxy), used when a direct connection
// cannot be made and by the keep-alive. This build's connection manager speaks it only through
// this interface; the HTTP implementation plugs in here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "transport/http_handle.h"
#include "transport/relay_host.h"

namespace vqr::transport {

enum class HttpExchangeResult {
  kDone,       // a complete reply of an acceptable length is in `reply`
  kFailed,     // the request failed: the connection is closed and the caller may reconnect
  kAbandoned,  // give up without reconnecting (credentials refused, wrong length four times)
};

class HttpRelayPath {
 public:
  virtual ~HttpRelayPath() = default;

  // Opens the internet session at network start. False when HTTP cannot be used at all.
  virtual bool OpenSession() = 0;

  // Opens an HTTP connection to `host`'s HTTP port. nullptr on failure, with the error code in
  // `error`.
  virtual std::unique_ptr<HttpHandle> Connect(const RelayHost& host, int* error) = 0;

  // One request/answer over `connection`: `record` (already enciphered when its type requires it)
  // travels in the URL, `extra` as the body. On kDone `reply` holds the decoded reply, of
  // `expected` bytes or, with `variable_length`, possibly shorter.
  virtual HttpExchangeResult Exchange(HttpHandle& connection, std::string_view record,
                                      std::string_view extra, size_t expected, bool variable_length,
                                      std::string* reply) = 0;
};

}  // namespace vqr::transport
