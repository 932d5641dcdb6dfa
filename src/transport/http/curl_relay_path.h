// The HTTP way to the relay over libcurl: the internet session, connections to a relay host's HTTP
// port and the HTTP form of the request/answer exchange (a POST to "/req?<Base64 of the
// record>:<number>" with the extra bytes as body, answered with the Base64 of the reply).
//
// Thread-safe: each exchange runs on its caller's thread over the connection that caller holds.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "transport/http/internet_session.h"
#include "transport/http/proxy_credentials.h"
#include "transport/http/relay_url.h"
#include "transport/http_relay_path.h"
#include "transport/log_sink.h"

namespace vqr::transport::http {

class CurlRelayPath final : public HttpRelayPath {
 public:
  // Replies of the wrong length are fetched again; the fourth wrong one gives up.
  static constexpr int kLengthTries = 4;

  // Everything referenced must outlive the path. `max_reply` bounds a reply's decoded length.
  CurlRelayPath(InternetSession& session, ProxyCredentials& credentials, RequestNumbers& numbers,
                LogSink log, size_t max_reply);

  bool OpenSession() override;
  std::unique_ptr<HttpHandle> Connect(const RelayHost& host, int* error) override;
  HttpExchangeResult Exchange(HttpHandle& connection, std::string_view record,
                              std::string_view extra, size_t expected, bool variable_length,
                              std::string* reply) override;

 private:
  void Log(const std::string& line) const {
    if (log_) log_(line);
  }

  InternetSession& session_;
  ProxyCredentials& credentials_;
  RequestNumbers& numbers_;
  const LogSink log_;
  const size_t max_reply_;
};

// Whether a decoded HTTP reply of `got` bytes answers a request that expects `expected` bytes.
// A variable-length reply may be shorter, or as long as it announces in its second 32-bit field.
bool ReplyLengthAcceptable(std::string_view reply, size_t expected, bool variable_length);

}  // namespace vqr::transport::http
