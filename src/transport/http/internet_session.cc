/*
 * Builds libcurl handles for one shared session. Open runs libcurl's global start once and creates
 * a share handle through which connections reuse DNS results and TLS sessions, with share_mu_
 * locked by the two callbacks. Each Connect turns its target into a base URL, and MakeConnection
 * then sets up an easy handle under mu_ with the agent text, a single allowed scheme, TLS checks,
 * timeouts and the current proxy setting, and wraps it in a CurlConnection. Open must succeed
 * first, or MakeConnection fails with CURLE_FAILED_INIT. SetProxy and SetTlsTrust change only
 * handles made after the call.
 */
#include "transport/http/internet_session.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>

#include "wire/base64.h"

namespace vqr::transport::http {

namespace {

// libcurl's process-wide start must happen once, before any thread uses it.
bool GlobalInit() {
  // call_once keeps the first outcome: a failed start is not tried again, so every later Open also
  // returns false.
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

// A host as a URL may carry it: a name or address, an optional port, an IPv6 address in brackets.
bool IsPlainHost(std::string_view host) {
  // Anything else is refused, such as '@', '/', '?' or a blank, so "user@host" or "host/path" fail
  // while "[::1]:8080" and "name:81" pass.
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
           c == '[' || c == ']' || c == '_';
  });
}

void ApplyProxy(CURL* easy, const proxy::ProxySetting& proxy) {
  using Mode = proxy::ProxySetting::Mode;
  switch (proxy.mode) {
    case Mode::kEnvironment:
      // Without a proxy option libcurl reads http_proxy and no_proxy itself.
      return;
    case Mode::kDirect:
      // An empty proxy option means "no proxy" to libcurl and keeps it from the environment.
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      return;
    case Mode::kProxy:
      // Both options set: the setting is the only one in force, whatever the environment says.
      curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy_url.c_str());
      curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
      return;
  }
}

}  // namespace

InternetSession::InternetSession(proxy::ProxySetting proxy,
                                 std::chrono::milliseconds connect_timeout,
                                 std::chrono::milliseconds request_timeout)
    : connect_timeout_(connect_timeout),
      request_timeout_(request_timeout),
      proxy_(std::move(proxy)) {}

InternetSession::~InternetSession() {
  // libcurl will not clean up a share that an easy handle still uses, so connections made here
  // should end before the session does.
  if (share_ != nullptr) curl_share_cleanup(share_);
}

bool InternetSession::Open() {
  std::lock_guard lock(mu_);
  // A second Open returns true without creating a second share.
  if (share_ != nullptr) return true;
  if (!GlobalInit()) return false;
  share_ = curl_share_init();
  if (share_ == nullptr) return false;
  // The callbacks get `this` as user data, so the session must outlive every handle attached to
  // the share.
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &InternetSession::LockShare);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &InternetSession::UnlockShare);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  // HTTPS connections resume each other's TLS sessions.
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return true;
}

bool InternetSession::is_open() const {
  std::lock_guard lock(mu_);
  return share_ != nullptr;
}

void InternetSession::SetProxy(proxy::ProxySetting proxy) {
  std::lock_guard lock(mu_);
  proxy_ = std::move(proxy);
}

void InternetSession::LockShare(CURL*, int data, int, void* self) {
  // `data` is libcurl's kind of shared data, and the modulo maps each kind onto one of the 16
  // mutexes. The access mode is ignored, so shared and exclusive access both take the same mutex.
  auto& locks = static_cast<InternetSession*>(self)->share_mu_;
  locks[static_cast<size_t>(data) % locks.size()].lock();
}

void InternetSession::UnlockShare(CURL*, int data, void* self) {
  auto& locks = static_cast<InternetSession*>(self)->share_mu_;
  locks[static_cast<size_t>(data) % locks.size()].unlock();
}

void InternetSession::SetTlsTrust(tls::TlsTrust trust) {
  std::lock_guard lock(mu_);
  // Cleared first, so a trust without a pin removes any earlier pin.
  pin_option_.clear();
  if (trust.pin) {
    // CURLOPT_PINNEDPUBLICKEY takes a SHA-256 pin as "sha256//" followed by Base64.
    pin_option_ =
        "sha256//" + wire::Base64Encode(std::string_view(
                         reinterpret_cast<const char*>(trust.pin->data()), trust.pin->size()));
  }
  tls_trust_ = std::move(trust);
}

int InternetSession::AddExtraAuthorities(CURL*, void* ssl_ctx, void* self) {
  // In addition to the system's store that libcurl has loaded: never instead of it.
  const auto* session = static_cast<const InternetSession*>(self);
  if (SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(ssl_ctx),
                                    session->tls_trust_.extra_ca_file.c_str(), nullptr) != 1) {
    // A nonzero return makes libcurl fail this connection's TLS setup.
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

std::unique_ptr<CurlConnection> InternetSession::Connect(const RelayHost& host, int* error) {
  return MakeConnection(
      (host.tls ? "https://" : "http://") + host.name + ":" + std::to_string(host.http_port), error,
      host.tls);
}

std::unique_ptr<CurlConnection> InternetSession::Connect(std::string_view host, int* error) {
  // Checked before the text becomes part of a URL.
  if (!IsPlainHost(host)) {
    *error = CURLE_URL_MALFORMAT;
    return nullptr;
  }
  return MakeConnection("http://" + std::string(host), error);
}

std::unique_ptr<CurlConnection> InternetSession::MakeConnection(std::string base_url, int* error,
                                                                bool tls) {
  std::lock_guard lock(mu_);
  // The session was never opened, or Open failed.
  if (share_ == nullptr) {
    *error = CURLE_FAILED_INIT;
    return nullptr;
  }
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    *error = CURLE_OUT_OF_MEMORY;
    return nullptr;
  }
  // Attaching the share is what lets this handle reuse the session's DNS results and TLS sessions.
  curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kAgentText);
  // Stops libcurl from using signals for its timeouts, which it needs when handles run on several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Only the one scheme of the base URL is allowed.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, tls ? "https" : "http");
  if (tls) {
    // TLS 1.2 is the lowest version accepted.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // Value 2 requires the certificate to match the host name, alongside the chain check above.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The pin is checked in addition to the usual chain verification, not in place of it.
    if (!pin_option_.empty()) curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, pin_option_.c_str());
    if (!tls_trust_.extra_ca_file.empty()) {
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &InternetSession::AddExtraAuthorities);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    }
  }
  // Redirects are not followed, so every answer comes from the host that was asked.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request_timeout_.count()));
  // proxy_ is read under mu_ while the handle is set up.
  ApplyProxy(easy, proxy_);
  return std::make_unique<CurlConnection>(easy, std::move(base_url));
}

}  // namespace vqr::transport::http
