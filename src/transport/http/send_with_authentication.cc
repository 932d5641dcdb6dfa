/*
 * Sends one HTTP request in a loop that logs each step and ends on success, failure, exit or
 * refusal; a 401 or 407 obtains credentials, sets them on the connection and sends the same
 * request again.
 */
#include "transport/http/send_with_authentication.h"

#include <string>

namespace vqr::transport::http {
namespace {

constexpr size_t kMaxLoggedBody = 8192;

}  // namespace

std::string LoggableBody(const std::string& body) {
  // Bodies up to 8192 bytes pass unchanged; a 10000-byte body becomes its first 8192 bytes plus "
  // ... (10000 bytes)".
  if (body.size() <= kMaxLoggedBody) return body;
  return body.substr(0, kMaxLoggedBody) + " ... (" + std::to_string(body.size()) + " bytes)";
}

SendResult SendWithAuthentication(CurlConnection& connection, const HttpRequest& request,
                                  ProxyCredentials& credentials, const LogSink& log,
                                  const SendOptions& options) {
  auto line = [&log](const std::string& text) {
    if (log) log(text);
  };
  SendResult result;
  for (;;) {
    if (options.before_send) options.before_send();
    result.response = connection.Perform(request);
    HttpResponse& response = result.response;
    // The exit flag is read after Perform returns, so a request in progress finishes first and its
    // response is still returned with kExiting.
    if (options.exit != nullptr && options.exit->load()) {
      result.outcome = SendOutcome::kExiting;
      return result;
    }
    line("Transferlog ...");
    line("Headers received: " + response.headers);
    line("Logged.");
    if (response.error != 0) {
      line("Failed: " + std::to_string(response.error));
      result.outcome = SendOutcome::kFailed;
      return result;
    }
    if (options.after_send) options.after_send();
    line("Sent. Query status code ...");
    line("Status: " + std::to_string(response.status));
    if (response.status == 200) {
      line("OK");
      result.outcome = SendOutcome::kOk;
      return result;
    }
    if (response.status != 401 && response.status != 407) {
      result.outcome = SendOutcome::kFailed;
      return result;
    }
    if (options.log_auth_reply) {
      line("Auth needed. Read HTML ...");
      line("Reply: " + LoggableBody(response.body));
      line("Read. display box ...");
    } else {
      line("Auth needed, display box ...");
    }
    const std::string entered = credentials.Obtain(connection.credentials());
    // An empty string from Obtain means nothing was entered; the loop stops instead of resending
    // without credentials.
    if (entered.empty()) {
      line("No retry.");
      result.outcome = SendOutcome::kGaveUp;
      return result;
    }
    line("User pass entered. Set ...");
    // A 401 sets the credentials for the server, a 407 for the proxy.
    connection.SetCredentials(entered, /*for_server=*/response.status == 401);
    line("Set.");
  }
}

}  // namespace vqr::transport::http
