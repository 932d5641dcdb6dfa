// The relay's TLS settings: a server context made from a certificate file and a key file, with
// TLS 1.2 as the oldest version, forward-secret AEAD suites only, no compression and no
// renegotiation, and session resumption (the server's session cache and session tickets).
#pragma once

#include <memory>
#include <string>

#include "relay/asio.h"
// clang-format off
#include <boost/asio/ssl.hpp>
// clang-format on

namespace vqr::relay {

// The TLS 1.2 suites offered (TLS 1.3 keeps OpenSSL's own list, which is all AEAD).
inline constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// Reads `cert_file` (PEM, the certificate followed by its chain) and `key_file` (PEM) into a new
// server context. nullptr with the reason in `error` when a file cannot be read or the key does not
// belong to the certificate.
std::shared_ptr<boost::asio::ssl::context> MakeTlsServerContext(const std::string& cert_file,
                                                                const std::string& key_file,
                                                                std::string* error);

}  // namespace vqr::relay
