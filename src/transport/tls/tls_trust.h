// What the client requires of a relay that speaks TLS: a certificate that the system's trust
// store (plus, for tests and private set-ups, the authorities of one extra file) vouches for and
// that names the relay host, and, when the branding pins one, the relay's public key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::transport::tls {

// SHA-256 of a certificate's SubjectPublicKeyInfo (DER), the form `openssl x509 -pubkey | openssl
// pkey -pubin -outform der | openssl dgst -sha256` prints.
using KeyPin = std::array<uint8_t, 32>;

struct TlsTrust {
  std::string extra_ca_file;  // empty: the system's trust store only
  std::optional<KeyPin> pin;  // set: only a certificate with this key is accepted
};

// Reads a pin written as 64 hexadecimal digits (either case; blanks and ":" between digit pairs
// are allowed). nullopt for anything else.
std::optional<KeyPin> ParseKeyPin(std::string_view text);
// 64 lower-case hexadecimal digits.
std::string FormatKeyPin(const KeyPin& pin);

// The SHA-256 of a DER SubjectPublicKeyInfo.
KeyPin PinOfPublicKey(std::string_view der_subject_public_key_info);

// Whether a certificate whose key gives `presented` satisfies `trust`'s pin (always true without
// one).
bool PinAccepts(const TlsTrust& trust, const KeyPin& presented);

}  // namespace vqr::transport::tls
