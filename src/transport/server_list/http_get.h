// One HTTP GET through the computer's proxy, with the proxy password asked for when the proxy (or
// the server) wants one. Used for the relay server list and for program downloads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "transport/log_sink.h"
#include "transport/proxy/proxy_setting.h"
#include "transport/server_list/proxy_credential_store.h"

namespace vqr::transport {

// Asks the user for proxy credentials: user name and password, or nullopt when the user cancelled
// (or the session is ending). Runs on the thread of the request that needs them.
using CredentialsPrompt = std::function<std::optional<std::pair<std::string, std::string>>()>;

inline constexpr char kHttpAgentText[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

struct HttpGetOptions {
  proxy::ProxySetting proxy;  // empty proxy_url: direct
  // Known credentials are used from the first request on; entered ones are stored here. May be
  // null: nothing is known and nothing kept.
  ProxyCredentialStore* credentials = nullptr;
  // Asked on a 401 or 407 answer; empty: such an answer ends the request.
  CredentialsPrompt ask;
  // Held while asking, so that requests sharing it ask the user at most once between them: a
  // request that waited here uses the credentials another one stored meanwhile. May be null.
  std::mutex* prompt_lock = nullptr;
  LogSink log;  // may be empty
  std::string user_agent = kHttpAgentText;
  // Limit of each attempt (connect, send and the whole reply).
  std::chrono::milliseconds time_limit{60000};
  // A longer body fails the request.
  size_t max_body = size_t{64} << 20;
  // Set by another thread to abandon the request (within about a second). May be null.
  const std::atomic<bool>* cancel = nullptr;
};

// Fetches `url`, given without a scheme as host[:port] + "/" + path (port 80 when none is given),
// and returns the body of a 200 answer; empty for any failure, any other status, or when no
// credentials were given after a 401 or 407. Logs each step; never logs the credentials. Safe to
// call from several threads at once.
std::string HttpGet(std::string_view url, const HttpGetOptions& options);

}  // namespace vqr::transport
