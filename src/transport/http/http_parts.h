// The program's HTTP way to the relay in one piece: the internet session, the proxy credentials,
// the request numbers and the HTTP request/answer path. The network layer makes one when it is
// not handed an HTTP path of its own, and then also the tunnel over it (see http_tunnel.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/front_end.h"
#include "transport/http/curl_relay_path.h"
#include "transport/http/internet_session.h"
#include "transport/http/proxy_credentials.h"
#include "transport/http/relay_url.h"
#include "transport/log_sink.h"
#include "transport/proxy/proxy_setting.h"
#include "transport/status_display.h"
#include "transport/transport_settings.h"

namespace vqr::transport::http {

struct HttpPartsDeps {
  proxy::ProxySetting proxy;
  // Who is asked for proxy credentials; null: nobody (a proxy that wants them cannot be used
  // unless `credentials` gives them).
  app::FrontEnd* front_end = nullptr;
  StatusDisplay* status = nullptr;
  std::function<bool()> session_ended;
  std::function<void(const std::string&)> register_secret;
  // The "/httpauth:" value ("user:password"), or empty.
  std::string credentials;
  LogSink log;
  TransportSettings settings;
};

class HttpParts {
 public:
  explicit HttpParts(HttpPartsDeps deps);

  InternetSession& session() { return session_; }
  ProxyCredentials& credentials() { return credentials_; }
  RequestNumbers& numbers() { return numbers_; }
  CurlRelayPath& path() { return path_; }

 private:
  InternetSession session_;
  ProxyCredentials credentials_;
  RequestNumbers numbers_;
  CurlRelayPath path_;
};

}  // namespace vqr::transport::http
