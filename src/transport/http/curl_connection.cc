/*
 * Wraps one libcurl easy handle for blocking requests. The constructor routes body, header and
 * progress callbacks to this object. While curl_easy_perform runs, Perform points current_ and
 * current_request_ at the caller's request and a local response, so the callbacks fill that
 * response, enforce max_body and watch for cancellation. Outside Perform both pointers are null
 * and the callbacks drop whatever arrives.
 */
#include "transport/http/curl_connection.h"

#include <curl/curl.h>

#include <cstdio>

#include "transport/http/proxy_credentials.h"

namespace vqr::transport::http {

namespace {

constexpr const char* kAccept = "Accept: application/octet-stream, text/html, */*";

}  // namespace

CurlConnection::CurlConnection(CURL* easy, std::string base_url)
    : easy_(easy), base_url_(std::move(base_url)) {
  // libcurl passes this as each callback's user pointer, so the object must keep its address for
  // as long as the handle is used.
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlConnection::OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlConnection::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlConnection::OnProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // Without this, libcurl never calls OnProgress, so neither Abort nor a request's cancel flag
  // could stop a transfer.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  // Caps each write callback at 32768 bytes, which is the bound the on_piece sizes rely on.
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, static_cast<long>(kPieceSize));
}

CurlConnection::~CurlConnection() { curl_easy_cleanup(easy_); }

std::string CurlConnection::Describe() const {
  char address[32];
  std::snprintf(address, sizeof(address), "%p", static_cast<void*>(easy_));
  return std::string(address) + " (" + base_url_ + ")";
}

void CurlConnection::SetCredentials(const std::string& text, bool for_server) {
  credentials_ = text;
  auto [user, password] = ProxyCredentials::Split(text);
  curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, user.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, password.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
  if (for_server) {
    // Only after the relay host itself asked: the proxy's password is not handed to whatever
    // server answers otherwise.
    curl_easy_setopt(easy_, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(easy_, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  }
}

// Built apart from the header list that Perform hands libcurl, so the two must be kept in step by
// hand. Headers that libcurl adds itself, such as Host, are not in this text.
std::string CurlConnection::RequestHeadersText(const HttpRequest& request) const {
  std::string text = std::string(request.post ? "POST " : "GET ") + base_url_ +
                     std::string(request.path) + " HTTP/1.1\r\n" + kAccept + "\r\n" +
                     "Pragma: no-cache\r\n";
  if (request.reload) text += "Cache-Control: no-cache\r\n";
  if (request.post) text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  return text;
}

HttpResponse CurlConnection::Perform(const HttpRequest& request) {
  HttpResponse response;
  // After Abort no request reaches the network. Callers see the same code a callback abort gives,
  // with status left at 0.
  if (aborted_) {
    response.error = CURLE_ABORTED_BY_CALLBACK;
    return response;
  }
  const std::string url = base_url_ + std::string(request.path);
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, kAccept);
  headers = curl_slist_append(headers, "Pragma: no-cache");
  if (request.reload) headers = curl_slist_append(headers, "Cache-Control: no-cache");
  // No "Expect: 100-continue": it would cost a round trip for every batch.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
  if (request.post) {
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so request.body must stay valid until curl_easy_perform
    // returns.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  } else {
    // The handle is reused, so a handle whose last request was a POST must be switched back to
    // GET.
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  }
  current_ = &response;
  current_request_ = &request;
  const CURLcode code = curl_easy_perform(easy_);
  current_ = nullptr;
  current_request_ = nullptr;
  // The list is detached from the handle before it is freed, so the handle never holds a pointer
  // to freed memory.
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  if (code != CURLE_OK) {
    response.error = code;
    return response;
  }
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

size_t CurlConnection::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* c = static_cast<CurlConnection*>(self);
  const size_t n = size * count;
  if (c->current_ == nullptr) return n;
  // Example: with max_body 100 and 90 bytes already held, a 20-byte piece makes 110 > 100. The
  // flag is set, and the error return ends curl_easy_perform with a write error.
  if (c->current_->body.size() + n > c->current_request_->max_body) {
    c->current_->body_too_long = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Only a 200 answer is streamed, so a 407 denial page is kept in body without reaching on_body.
  // If on_body returns false, the transfer ends before this piece is stored.
  if (c->current_request_->on_body) {
    long status = 0;
    curl_easy_getinfo(c->easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200 && !c->current_request_->on_body(std::string_view(data, n))) {
      return CURL_WRITEFUNC_ERROR;
    }
  }
  c->current_->body.append(data, n);
  if (c->current_request_->on_piece) c->current_request_->on_piece(n);
  return n;
}

size_t CurlConnection::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* c = static_cast<CurlConnection*>(self);
  const size_t n = size * count;
  if (c->current_ == nullptr) return n;
  std::string_view line(data, n);
  // A new response (after an authentication round or an interim answer) replaces the headers.
  if (line.starts_with("HTTP/")) c->current_->headers.clear();
  // Never keep a header longer than a log line should be.
  if (c->current_->headers.size() < 8192) c->current_->headers.append(line);
  return n;
}

int CurlConnection::OnProgress(void* self, long long, long long, long long, long long) {
  const auto* c = static_cast<CurlConnection*>(self);
  const bool cancelled = c->current_request_ != nullptr && c->current_request_->cancel != nullptr &&
                         c->current_request_->cancel->load();
  // A nonzero return stops libcurl with CURLE_ABORTED_BY_CALLBACK. libcurl calls this roughly once
  // a second even when no data flows, which bounds how long a cancel takes.
  return c->aborted_ || cancelled ? 1 : 0;
}

}  // namespace vqr::transport::http
