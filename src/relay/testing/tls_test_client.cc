/*
 * Wraps a connected socket in a client-side OpenSSL session for tests. The constructor builds the
 * context and session over the socket's descriptor and sets the kernel receive time-out that
 * bounds every read. Handshake has to succeed before Send and Receive mean anything, and KeyDigest
 * reads the relay's certificate from that finished handshake.
 */
#include "relay/testing/tls_test_client.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace vqr::relay::testing {

TlsTestClient::TlsTestClient(RawSocket socket, std::chrono::milliseconds read_timeout)
    : socket_(std::move(socket)) {
  ctx_ = SSL_CTX_new(TLS_client_method());
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, socket_.fd());
  const long ms = static_cast<long>(read_timeout.count());
  // Splits the milliseconds into seconds and microseconds; for example, 2500 ms gives {2, 500000}.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

TlsTestClient::~TlsTestClient() {
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
}

bool TlsTestClient::Handshake() { return SSL_connect(ssl_) == 1; }

bool TlsTestClient::Send(std::string_view bytes) {
  size_t n = 0;
  return SSL_write_ex(ssl_, bytes.data(), bytes.size(), &n) == 1 && n == bytes.size();
}

std::optional<std::string> TlsTestClient::Receive(size_t n) {
  std::string out(n, '\0');
  size_t have = 0;
  // SSL_read_ex may deliver fewer bytes than asked, so this loops until all `n` arrive; a time-out
  // or a close makes one call fail, and the whole read then yields nullopt.
  while (have < n) {
    size_t got = 0;
    if (SSL_read_ex(ssl_, out.data() + have, n - have, &got) != 1) return std::nullopt;
    have += got;
  }
  return out;
}

std::string TlsTestClient::KeyDigest() {
  X509* certificate = SSL_get1_peer_certificate(ssl_);
  if (certificate == nullptr) return {};
  unsigned char* der = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  unsigned char digest[32];
  EVP_Digest(der, static_cast<size_t>(length), digest, nullptr, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  X509_free(certificate);
  return std::string(reinterpret_cast<char*>(digest), 32);
}

}  // namespace vqr::relay::testing
