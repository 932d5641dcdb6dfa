// The client's TLS: one context for every direct connection to a relay that speaks TLS, checking
// the relay's certificate against the system's trust store and the relay's host name (and the
// pinned key, when there is one), and resuming the last session with the same relay.
//
// Thread-safe: Handshake may run on several threads at once.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "transport/tls/tls_link.h"
#include "transport/tls/tls_trust.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;
typedef struct x509_store_ctx_st X509_STORE_CTX;
typedef struct ssl_st SSL;

namespace vqr::transport::tls {

// Why a relay was refused, in words for the person at the program (a phrase that follows "the
// relay ... was refused: "). `verify_result` is OpenSSL's X509_V_ERR code.
std::string VerifyFailureText(long verify_result);
// OpenSSL's X509_V_ERR_HOSTNAME_MISMATCH, for callers that know the name failed.
inline constexpr long kHostNameMismatch = 62;
inline constexpr const char* kPinFailureText = "its key is not the key this program is pinned to";

// The message shown when the checks refuse `relay` ("host:port") for `reason`.
std::string RefusalMessage(const std::string& relay, const std::string& reason);

struct Handshake {
  std::shared_ptr<TlsLink> link;  // set on success
  // On failure: set when the relay's certificate or key was refused (then no other way to the
  // relay may be tried); `reason` says why in either case.
  bool refused = false;
  std::string reason;
};

class TlsClient {
 public:
  explicit TlsClient(TlsTrust trust);
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // Runs the handshake over `fd` (connected; made non-blocking here) with `host` (a name or a
  // dotted address, checked against the certificate), waiting at most `timeout` in all.
  Handshake Connect(int fd, const std::string& host, std::chrono::milliseconds timeout);

  const TlsTrust& trust() const { return trust_; }
  // Empty, or why the context could not be made (an unreadable extra authority file).
  const std::string& setup_error() const { return setup_error_; }

 private:
  static int CheckPin(int preverified, X509_STORE_CTX* store);
  static int NewSession(SSL* ssl, SSL_SESSION* session);

  const TlsTrust trust_;
  SSL_CTX* ctx_ = nullptr;
  std::string setup_error_;
  std::mutex session_mutex_;  // guards the two fields below
  std::string session_host_;
  SSL_SESSION* session_ = nullptr;
};

}  // namespace vqr::transport::tls
