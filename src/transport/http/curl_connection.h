// One HTTP connection to a relay host through the internet session: one libcurl easy handle, so
// that its requests reuse one kept-alive connection (to the relay or to the proxy in between).
//
// One thread at a time performs requests on it (the pool slot's owner, or a tunnel thread).
// Abort may be called from any other thread: the request in progress ends within about a second,
// and every later one fails at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "transport/http_handle.h"

typedef void CURL;

namespace vqr::transport::http {

struct HttpRequest {
  bool post = false;
  std::string_view path;  // the object name, "/req?..."
  std::string_view body;  // POST only
  // Never answered from a cache (the tunnel's requests); otherwise only the no-cache pragma.
  bool reload = false;
  // A longer response body fails the request.
  size_t max_body = 64u << 20;
  // Called with the size of every piece of the body as it arrives (pieces of at most 32768 bytes).
  std::function<void(size_t)> on_piece;
  // Called with the bytes of every piece of a 200 answer's body as it arrives; returning false
  // abandons the request (it then fails). May be empty.
  std::function<bool(std::string_view)> on_body;
  // Set by another thread to abandon this request (within about a second); may be null.
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
  int error = 0;    // libcurl's result code; 0 when a response arrived
  long status = 0;  // the HTTP status code, 0 without a response
  std::string headers;
  std::string body;
  bool body_too_long = false;
};

class CurlConnection final : public HttpHandle {
 public:
  static constexpr size_t kPieceSize = 32768;

  // Takes `easy`, configured by the internet session. `base_url` is "http://host:port".
  CurlConnection(CURL* easy, std::string base_url);
  ~CurlConnection() override;
  CurlConnection(const CurlConnection&) = delete;
  CurlConnection& operator=(const CurlConnection&) = delete;

  HttpResponse Perform(const HttpRequest& request);

  // The credentials ("user:password", split at the first ":") for the proxy from now on, and for
  // the relay host too once it asked for them itself (`for_server`).
  void SetCredentials(const std::string& text, bool for_server);
  // The credentials set last; empty when none.
  const std::string& credentials() const { return credentials_; }

  void Abort() { aborted_ = true; }
  bool aborted() const { return aborted_.load(); }

  // The request line and headers that Perform sends, for the transfer log (no credentials).
  std::string RequestHeadersText(const HttpRequest& request) const;

  std::string Describe() const override;
  const std::string& base_url() const { return base_url_; }

 private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, long long, long long, long long, long long);

  CURL* easy_;
  const std::string base_url_;
  std::string credentials_;
  std::atomic<bool> aborted_{false};
  HttpResponse* current_ = nullptr;  // the response being received
  const HttpRequest* current_request_ = nullptr;
};

}  // namespace vqr::transport::http
