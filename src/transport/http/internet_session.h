// The process's one internet session: every HTTP request of the program (the relay exchanges, the
// tunnel, the server list download) goes out through it, with the program's agent text and the
// proxy setting handed in. Connections made here share the session's name resolution cache.
//
// Thread-safe: Connect may be called from any thread once Open succeeded.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "transport/http/curl_connection.h"
#include "transport/proxy/proxy_setting.h"
#include "transport/relay_host.h"
#include "transport/tls/tls_trust.h"

typedef void CURLSH;

namespace vqr::transport::http {

// The agent text of every request the program sends.
inline constexpr const char* kAgentText = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

class InternetSession {
 public:
  // `request_timeout` bounds one whole request (a tunnel read waits at the relay for a while);
  // `connect_timeout` the connect to the relay or the proxy.
  InternetSession(proxy::ProxySetting proxy, std::chrono::milliseconds connect_timeout,
                  std::chrono::milliseconds request_timeout);
  ~InternetSession();
  InternetSession(const InternetSession&) = delete;
  InternetSession& operator=(const InternetSession&) = delete;

  // Opens the session once; false when the HTTP library cannot be used.
  bool Open();
  bool is_open() const;

  // What an HTTPS relay ("tls:" host) must show; set before connections are made.
  void SetTlsTrust(tls::TlsTrust trust);

  // A connection to `host`'s HTTP port, HTTPS for a TLS relay (through a proxy by CONNECT). No
  // bytes travel yet: the first request connects. nullptr
  // (with a code in `error`) when the session is not open or the library refused.
  std::unique_ptr<CurlConnection> Connect(const RelayHost& host, int* error);
  // A connection to a web host given as "host" or "host:port" (port 80 when none is given; an
  // IPv6 address in brackets). nullptr with CURLE_URL_MALFORMAT in `error` when `host` is anything
  // else (user information, blanks, a path or a scheme would change where the request goes).
  std::unique_ptr<CurlConnection> Connect(std::string_view host, int* error);

  // Replaces the proxy setting for connections made from now on.
  void SetProxy(proxy::ProxySetting proxy);

 private:
  std::unique_ptr<CurlConnection> MakeConnection(std::string base_url, int* error,
                                                 bool tls = false);
  static int AddExtraAuthorities(CURL*, void* ssl_ctx, void* self);
  static void LockShare(CURL*, int data, int access, void* self);
  static void UnlockShare(CURL*, int data, void* self);

  const std::chrono::milliseconds connect_timeout_;
  const std::chrono::milliseconds request_timeout_;
  mutable std::mutex mu_;  // guards proxy_, share_ and the TLS settings
  proxy::ProxySetting proxy_;
  tls::TlsTrust tls_trust_;
  std::string pin_option_;  // "sha256//" + Base64 of the pin, or empty
  CURLSH* share_ = nullptr;
  std::array<std::mutex, 16> share_mu_;  // the shared data's locks, one per kind of data
};

}  // namespace vqr::transport::http
