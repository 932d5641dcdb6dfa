// One HTTP request to the relay with the program's proxy authentication: a 401 or 407 answer asks
// for credentials (once for all requests that meet it together, see ProxyCredentials), sets them
// on the connection and sends the same request again; nothing entered gives up. Writes the
// transfer-log lines of the send loop.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "transport/http/curl_connection.h"
#include "transport/http/proxy_credentials.h"
#include "transport/log_sink.h"

namespace vqr::transport::http {

enum class SendOutcome {
  kOk,       // status 200
  kFailed,   // the send failed, or a status other than 200, 401 and 407
  kGaveUp,   // credentials were needed and none were entered ("No retry.")
  kExiting,  // `exit` was set while the request ran
};

struct SendOptions {
  // Logs the 401/407 answer's body before asking (the relay exchange does, the tunnel does not).
  bool log_auth_reply = false;
  // When set after a send, the loop ends with kExiting; may be null.
  const std::atomic<bool>* exit = nullptr;
  // Written before every send (the lines differ between the exchange and the tunnel); may be empty.
  std::function<void()> before_send;
  // Called once a send went through, before its status is read; may be empty.
  std::function<void()> after_send;
};

struct SendResult {
  SendOutcome outcome = SendOutcome::kFailed;
  HttpResponse response;
};

// `body` for the transfer log: a longer body than 8192 bytes (a downloaded program, a proxy's
// error page) is cut there and its length added.
std::string LoggableBody(const std::string& body);

SendResult SendWithAuthentication(CurlConnection& connection, const HttpRequest& request,
                                  ProxyCredentials& credentials, const LogSink& log,
                                  const SendOptions& options);

}  // namespace vqr::transport::http
