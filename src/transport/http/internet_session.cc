#include "transport/http/internet_session.h"

#include <curl/curl.h>

namespace vqr::transport::http {

namespace {

// libcurl's process-wide start must happen once, before any thread uses it.
bool GlobalInit() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

}  // namespace

InternetSession::InternetSession(ProxySetting proxy, std::chrono::milliseconds connect_timeout,
                                 std::chrono::milliseconds request_timeout)
    : connect_timeout_(connect_timeout),
      request_timeout_(request_timeout),
      proxy_(std::move(proxy)) {}

InternetSession::~InternetSession() {
  if (share_ != nullptr) curl_share_cleanup(share_);
}

bool InternetSession::Open() {
  std::lock_guard lock(mu_);
  if (share_ != nullptr) return true;
  if (!GlobalInit()) return false;
  share_ = curl_share_init();
  if (share_ == nullptr) return false;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &InternetSession::LockShare);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &InternetSession::UnlockShare);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  return true;
}

bool InternetSession::is_open() const {
  std::lock_guard lock(mu_);
  return share_ != nullptr;
}

void InternetSession::SetProxy(ProxySetting proxy) {
  std::lock_guard lock(mu_);
  proxy_ = std::move(proxy);
}

void InternetSession::LockShare(CURL*, int data, int, void* self) {
  auto& locks = static_cast<InternetSession*>(self)->share_mu_;
  locks[static_cast<size_t>(data) % locks.size()].lock();
}

void InternetSession::UnlockShare(CURL*, int data, void* self) {
  auto& locks = static_cast<InternetSession*>(self)->share_mu_;
  locks[static_cast<size_t>(data) % locks.size()].unlock();
}

std::unique_ptr<CurlConnection> InternetSession::Connect(const RelayHost& host, int* error) {
  std::lock_guard lock(mu_);
  if (share_ == nullptr) {
    *error = CURLE_FAILED_INIT;
    return nullptr;
  }
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    *error = CURLE_OUT_OF_MEMORY;
    return nullptr;
  }
  curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kAgentText);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request_timeout_.count()));
  // Without a proxy of our own libcurl reads http_proxy and no_proxy from the environment.
  if (!proxy_.proxy_url.empty()) curl_easy_setopt(easy, CURLOPT_PROXY, proxy_.proxy_url.c_str());
  if (!proxy_.no_proxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy_.no_proxy.c_str());
  const std::string base = "http://" + host.name + ":" + std::to_string(host.http_port);
  return std::make_unique<CurlConnection>(easy, base);
}

}  // namespace vqr::transport::http
