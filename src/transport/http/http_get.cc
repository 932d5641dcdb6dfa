/*
 * Fetches a scheme-less "host/path" URL with a reload GET on a new connection. Any known proxy
 * credentials are presented up front, and SendWithAuthentication handles login prompts. Every
 * failure returns an empty string, the same value an empty body gives.
 */
#include "transport/http/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <vector>

#include "transport/http/send_with_authentication.h"

namespace vqr::transport::http {
std::string HttpGet(InternetSession& session, ProxyCredentials& credentials, std::string_view url,
                    const HttpGetOptions& options) {
  auto log = [&](std::string_view line) {
    if (options.log) options.log(line);
  };
  log("Retrieving URL: " + std::string(url));
  log("Calling InternetOpen() ...");
  // For example, "relay:8080/a/b" splits into host "relay:8080" and path "/a/b"; without a slash
  // the path is "/".
  const size_t slash = url.find('/');
  const std::string_view host = url.substr(0, slash);
  const std::string path =
      "/" + (slash == std::string_view::npos ? std::string() : std::string(url.substr(slash + 1)));

  // Stays CURLE_FAILED_INIT when the session fails to open, since Connect is then never called.
  int error = CURLE_FAILED_INIT;
  std::unique_ptr<CurlConnection> connection =
      session.Open() ? session.Connect(host, &error) : nullptr;
  if (!connection) {
    log("Failed: " + std::to_string(error));
    return {};
  }
  log("Succeeded.");
  log("Open request ...");
  if (const std::string known = credentials.Current(); !known.empty()) {
    log("Set password (first time)");
    connection->SetCredentials(known, /*for_server=*/false);
  }

  std::vector<size_t> pieces;
  HttpRequest request;
  request.path = path;
  request.reload = true;
  request.max_body = options.max_body;
  request.on_piece = [&pieces](size_t n) { pieces.push_back(n); };
  request.cancel = options.cancel;
  request.on_body = options.on_body;
  SendOptions send;
  send.log_auth_reply = true;
  send.before_send = [&] {
    // Clearing on each attempt keeps the pieces of a refused answer, such as a 407 page, out of
    // the read log.
    pieces.clear();
    log("Transferlog ...");
    log("Headers being sent: " + connection->RequestHeadersText(request));
    log("Send request ...");
  };
  log("Succeeded. Enter send request loop ...");
  SendResult sent = SendWithAuthentication(*connection, request, credentials, options.log, send);
  if (sent.outcome == SendOutcome::kGaveUp) return {};
  log("Loop left.");
  if (sent.outcome != SendOutcome::kOk) {
    log("Failed. Close handles ...");
    return {};
  }
  log("Reading ...");
  // Piece sizes are logged only after success, and only those of the attempt that succeeded.
  for (size_t n : pieces) log("Read " + std::to_string(n) + " bytes.");
  log("Reply: " + LoggableBody(sent.response.body));
  return std::move(sent.response.body);
}

}  // namespace vqr::transport::http
