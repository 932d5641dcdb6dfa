// Which web proxy the program's HTTP requests use. An empty `proxy_url` leaves the choice to the
// environment (http_proxy, no_proxy, as libcurl reads them); otherwise every request goes through
// `proxy_url` ("host:port" or "http://host:port"), except to the hosts in `no_proxy`
// (comma-separated; "*" means no proxy at all).
#pragma once

#include <string>

namespace vqr::transport::http {

struct ProxySetting {
  std::string proxy_url;
  std::string no_proxy;
};

}  // namespace vqr::transport::http
