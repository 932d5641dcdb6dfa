// One HTTP GET through the process's internet session (its proxy and agent text) with its proxy
// credentials: known ones are set before the first request, and a 401 or 407 answer asks for them
// through ProxyCredentials (once for all requests that meet it together) and sends again. Used for
// the relay server list and for program downloads.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "transport/http/internet_session.h"
#include "transport/http/proxy_credentials.h"
#include "transport/log_sink.h"

namespace vqr::transport::http {

struct HttpGetOptions {
  LogSink log;  // may be empty
  // A longer body fails the request.
  size_t max_body = size_t{64} << 20;
  // Set by another thread to abandon the request (within about a second). May be null.
  const std::atomic<bool>* cancel = nullptr;
  // Sees every piece of the wanted (200) answer's body as it arrives; returning false abandons
  // the request, which then fails. May be empty.
  std::function<bool(std::string_view)> on_body;
};

// Fetches `url`, given without a scheme as host[:port] + "/" + path (port 80 when none is given),
// and returns the body of a 200 answer; empty for any failure, any other status, or when no
// credentials were given after a 401 or 407. The time limit of each attempt is the session's
// request time-out. Logs each step; never logs the credentials. Safe to call from several threads
// at once.
std::string HttpGet(InternetSession& session, ProxyCredentials& credentials, std::string_view url,
                    const HttpGetOptions& options);

}  // namespace vqr::transport::http
