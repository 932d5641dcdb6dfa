/*
 * Builds the relay's server TLS context in a fixed order: first the protocol floor and options,
 * then the TLS 1.2 suites, the certificate chain, the key and a check that they match, and last
 * the resumption settings. Each failing step writes its reason into `error` and returns nullptr.
 */
#include "relay/tls_server_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace vqr::relay {

namespace {

std::string LastOpenSslError() {
  // Takes the oldest queued error and clears the rest, so one failure gives one line of text; with
  // nothing queued the text is "unknown error".
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

std::shared_ptr<boost::asio::ssl::context> MakeTlsServerContext(const std::string& cert_file,
                                                                const std::string& key_file,
                                                                std::string* error) {
  namespace ssl = boost::asio::ssl;
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* ctx = context->native_handle();
  // Clears errors left on this thread by earlier calls, so that LastOpenSslError reports a failure
  // of this context.
  ERR_clear_error();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(
      ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  if (SSL_CTX_set_cipher_list(ctx, kTls12Suites) != 1) {
    *error = "cannot set the TLS suites: " + LastOpenSslError();
    return nullptr;
  }
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1) {
    *error = "cannot read the TLS certificate " + cert_file + ": " + LastOpenSslError();
    return nullptr;
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    *error = "cannot read the TLS key " + key_file + ": " + LastOpenSslError();
    return nullptr;
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    *error = "the TLS key " + key_file + " does not belong to the certificate " + cert_file;
    return nullptr;
  }
  // Resumption: OpenSSL's server-side cache (TLS 1.2 session IDs) and session tickets (both
  // versions) are on by default; the cache needs a context name to hand sessions out.
  static constexpr unsigned char kSessionContext[] = "vqr-relay";
  // The length leaves out the string literal's terminating zero.
  SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
  SSL_CTX_sess_set_cache_size(ctx, 20000);
  return context;
}

}  // namespace vqr::relay
