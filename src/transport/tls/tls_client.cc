/*
 * Makes TLS client connections to relays over sockets the caller has already connected, using
 * OpenSSL. The constructor builds one SSL_CTX with the trust settings, the suite list and a client
 * session cache. Connect creates an SSL for each connection and stores the trust, the host name
 * and the pin flag in ex-data slots, so that the static callbacks CheckPin and NewSession can
 * reach them. It then drives the non-blocking handshake with poll until it is done, refused or out
 * of time. NewSession keeps the latest resumable session together with its host, and Connect
 * offers that session again only to the same host.
 */
#include "transport/tls/tls_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace vqr::transport::tls {

namespace {

// The same suites the relay offers (TLS 1.3 keeps OpenSSL's own list).
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// The index of the TlsTrust pointer in every SSL object of the context.
int TrustIndex() {
  // The static makes every call return the same index, so the store in Connect and the lookup in
  // CheckPin use the same slot.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// The index of the relay host's name (a std::string the SSL object owns).
int HostIndex() {
  // The free callback runs when the SSL is freed and deletes the string that Connect allocated, so
  // the copy lives exactly as long as its SSL.
  static const int index = SSL_get_ex_new_index(
      0, nullptr, nullptr, nullptr, [](void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
        delete static_cast<std::string*>(ptr);
      });
  return index;
}

// The index of the "pin refused" flag.
int PinRefusedIndex() {
  // Any non-null value marks the refusal: CheckPin stores 1, and Connect only tests for null.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// A socket BIO whose writes never raise SIGPIPE (a relay that closed the connection would end
// the program otherwise): send with MSG_NOSIGNAL, the rest as OpenSSL's own socket BIO.
BIO_METHOD* SocketWithoutSigpipe() {
  static BIO_METHOD* method = [] {
    const BIO_METHOD* base = BIO_s_socket();
    // The descriptor flag is set so that BIO_get_fd and the other descriptor controls taken from
    // the base method still apply to this type.
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "socket without SIGPIPE");
    BIO_meth_set_write(m, [](BIO* bio, const char* data, int size) -> int {
      int fd = -1;
      BIO_get_fd(bio, &fd);
      // Retry flags are cleared first and set again only for EAGAIN, EWOULDBLOCK or EINTR, so
      // OpenSSL reports WANT_WRITE in those cases and a hard error for any other failure.
      BIO_clear_retry_flags(bio);
      const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_write(bio);
      }
      return static_cast<int>(n);
    });
    // Reading, controls, creation and destruction come from OpenSSL's socket BIO, so BIO_set_fd
    // and BIO_NOCLOSE behave as they do there.
    BIO_meth_set_read(m, BIO_meth_get_read(base));
    BIO_meth_set_puts(m, BIO_meth_get_puts(base));
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
    BIO_meth_set_create(m, BIO_meth_get_create(base));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
    return m;
  }();
  return method;
}

std::string OpenSslErrorText() {
  const unsigned long code = ERR_get_error();
  // Only the oldest queued error is reported; the rest is cleared so it cannot show up in a later
  // call on this thread.
  ERR_clear_error();
  // An empty queue after a failed handshake means the peer closed the socket, not that the library
  // failed.
  if (code == 0) return "the connection ended during the handshake";
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "unknown error";
}

}  // namespace

// The build fails if the header's constant ever differs from OpenSSL's code for a host name
// mismatch.
static_assert(kHostNameMismatch == X509_V_ERR_HOSTNAME_MISMATCH);

std::string VerifyFailureText(long verify_result) {
  switch (verify_result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "its certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "its certificate is not valid yet";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    // A wrong host name and a wrong IP address give the same text.
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "its certificate was issued for another name";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "its certificate is not from an authority this computer trusts";
    case X509_V_ERR_CERT_REVOKED:
      return "its certificate was revoked";
    default:
      // Codes not listed above fall back to OpenSSL's own text for the code, shown in parentheses.
      return std::string("its certificate was not accepted (") +
             X509_verify_cert_error_string(verify_result) + ")";
  }
}

std::string RefusalMessage(const std::string& relay, const std::string& reason) {
  return "the relay " + relay + " was refused: " + reason;
}

TlsClient::TlsClient(TlsTrust trust) : trust_(std::move(trust)) {
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (ctx_ == nullptr) {
    setup_error_ = "TLS is not available";
    return;
  }
  // TLS 1.2 is the lowest version allowed; the suite list set below affects only TLS 1.2 and
  // lower, so TLS 1.3 keeps its built-in suites.
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx_, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_cipher_list(ctx_, kTls12Suites);
  // Together these let a write that returned WANT_WRITE be retried from a buffer at a different
  // address holding the same remaining bytes.
  SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Peer verification is required, and CheckPin is called for each certificate of the chain.
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, &TlsClient::CheckPin);
  // Resumption: every session the relay hands out (TLS 1.2 with the handshake, TLS 1.3 tickets
  // with a later read) replaces the one kept for the next connection.
  SSL_CTX_set_app_data(ctx_, this);
  // With no internal store OpenSSL keeps no sessions itself; only what NewSession stores in
  // session_ is ever reused.
  SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx_, &TlsClient::NewSession);
  // The system's default authorities are always trusted, and an extra authority file adds to them.
  SSL_CTX_set_default_verify_paths(ctx_);
  if (!trust_.extra_ca_file.empty() &&
      SSL_CTX_load_verify_locations(ctx_, trust_.extra_ca_file.c_str(), nullptr) != 1) {
    ERR_clear_error();
    // A context whose authority file cannot be read makes Connect refuse every connection with
    // this text.
    setup_error_ = "the authority file " + trust_.extra_ca_file + " cannot be read";
  }
}

TlsClient::~TlsClient() {
  if (session_ != nullptr) SSL_SESSION_free(session_);
  SSL_CTX_free(ctx_);
}

int TlsClient::NewSession(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<TlsClient*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  const auto* host = static_cast<const std::string*>(SSL_get_ex_data(ssl, HostIndex()));
  // Returning 0 leaves the session to OpenSSL; returning 1 hands its reference over to session_,
  // which holds it until a newer session replaces it or the destructor frees it.
  if (self == nullptr || host == nullptr || !SSL_SESSION_is_resumable(session)) return 0;
  std::lock_guard lock(self->session_mutex_);
  if (self->session_ != nullptr) SSL_SESSION_free(self->session_);
  self->session_ = session;
  self->session_host_ = *host;
  return 1;  // kept
}

int TlsClient::CheckPin(int preverified, X509_STORE_CTX* store) {
  // Only the relay's own certificate (depth 0) carries the pinned key; the chain is checked as
  // usual, and a pin never makes up for a failed check.
  if (preverified != 1 || X509_STORE_CTX_get_error_depth(store) != 0) return preverified;
  SSL* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const auto* trust = static_cast<const TlsTrust*>(SSL_get_ex_data(ssl, TrustIndex()));
  // With no pin configured, the ordinary chain check alone decides.
  if (trust == nullptr || !trust->pin) return 1;
  X509* certificate = X509_STORE_CTX_get_current_cert(store);
  unsigned char* der = nullptr;
  // The DER encoding of the SubjectPublicKeyInfo is hashed, the same bytes that PinOf in the test
  // certificates hashes.
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  if (length <= 0) return 0;
  const KeyPin presented =
      PinOfPublicKey(std::string_view(reinterpret_cast<const char*>(der), length));
  OPENSSL_free(der);
  if (PinAccepts(*trust, presented)) return 1;
  // The flag lets Connect tell a pin mismatch apart from an ordinary verify failure; the
  // application error code becomes the verify result.
  SSL_set_ex_data(ssl, PinRefusedIndex(), reinterpret_cast<void*>(1));
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

Handshake TlsClient::Connect(int fd, const std::string& host, std::chrono::milliseconds timeout) {
  Handshake result;
  // Construction errors are reported as refusals without touching the socket.
  if (!setup_error_.empty()) {
    result.refused = true;
    result.reason = setup_error_;
    return result;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // The socket stays non-blocking after Connect returns, and each wait in the handshake loop is
  // bounded with poll.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    result.reason = "the socket cannot be used";
    return result;
  }
  SSL* ssl = SSL_new(ctx_);
  if (ssl == nullptr) {
    result.reason = "TLS is not available";
    return result;
  }
  // The cast only fits the void* slot; CheckPin reads the pointer back as const.
  SSL_set_ex_data(ssl, TrustIndex(), const_cast<TlsTrust*>(&trust_));
  // From here on the SSL owns the copy: HostIndex's free callback deletes it whenever SSL_free
  // runs, on every return path below.
  auto* host_copy = new std::string(host);
  SSL_set_ex_data(ssl, HostIndex(), host_copy);
  BIO* bio = BIO_new(SocketWithoutSigpipe());
  // BIO_NOCLOSE means freeing the SSL leaves the descriptor open for the caller.
  BIO_set_fd(bio, fd, BIO_NOCLOSE);
  SSL_set_bio(ssl, bio, bio);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
  }
  {
    std::lock_guard lock(session_mutex_);
    // A session is offered only to the host it came from, so a ticket from one relay is never sent
    // to another.
    if (session_ != nullptr && session_host_ == host) SSL_set_session(ssl, session_);
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Clearing the queue before each attempt keeps errors from earlier calls out of the text built
    // on failure.
    ERR_clear_error();
    const int done = SSL_connect(ssl);
    if (done == 1) break;
    const int why = SSL_get_error(ssl, done);
    short events = 0;
    if (why == SSL_ERROR_WANT_READ) events = POLLIN;
    if (why == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    const long verify = SSL_get_verify_result(ssl);
    // Any error other than WANT_READ or WANT_WRITE ends the handshake. The pin flag is checked
    // first, then the verify result, then the library error; only the first two mark the result as
    // refused.
    if (events == 0) {
      if (SSL_get_ex_data(ssl, PinRefusedIndex()) != nullptr) {
        result.refused = true;
        result.reason = kPinFailureText;
      } else if (verify != X509_V_OK) {
        result.refused = true;
        result.reason = VerifyFailureText(verify);
      } else {
        result.reason = "no TLS connection could be made (" + OpenSslErrorText() + ")";
      }
      ERR_clear_error();
      SSL_free(ssl);
      return result;
    }
    // The time left is computed again each round, so all the waits together never exceed the
    // timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, events, 0};
    // With no time left poll is skipped, and the 0 counts as a timeout.
    const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    // A signal that interrupts poll leads to another try with the time that remains.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      result.reason = "the TLS handshake took too long";
      SSL_free(ssl);
      return result;
    }
  }
  // On success the SSL and the descriptor pass to the TlsLink, and this function frees nothing.
  result.link = std::make_shared<TlsLink>(ssl, fd);
  return result;
}

}  // namespace vqr::transport::tls
