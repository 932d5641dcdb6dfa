/*
 * Parses, prints and computes SHA-256 public-key pins, and checks a presented key against a trust
 * setting's optional pin.
 */
#include "transport/tls/tls_trust.h"

#include <openssl/sha.h>

namespace vqr::transport::tls {

namespace {

// Gives the digit's value, or -1 for any other character, which ParseKeyPin treats as a rejection.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<KeyPin> ParseKeyPin(std::string_view text) {
  KeyPin pin{};
  // Counts the hex digits read so far: two fill one byte, so 64 fill the 32-byte pin.
  size_t digits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == ':') {
      // Separators only between whole bytes.
      if (digits % 2 != 0) return std::nullopt;
      continue;
    }
    const int value = HexValue(c);
    // Rejecting at 64 digits before writing keeps the byte index below 32, so a 65th digit fails
    // instead of writing past the array.
    if (value < 0 || digits >= 64) return std::nullopt;
    // Each digit shifts the byte left by four: "ba" gives 0x0b, then 0xba.
    pin[digits / 2] = static_cast<uint8_t>(pin[digits / 2] << 4 | value);
    ++digits;
  }
  // Fewer than 64 digits fails, empty text included.
  if (digits != 64) return std::nullopt;
  return pin;
}

std::string FormatKeyPin(const KeyPin& pin) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : pin) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

KeyPin PinOfPublicKey(std::string_view der) {
  KeyPin pin{};
  SHA256(reinterpret_cast<const unsigned char*>(der.data()), der.size(), pin.data());
  return pin;
}

bool PinAccepts(const TlsTrust& trust, const KeyPin& presented) {
  // Without a pin any key passes; with one, only an identical 32-byte digest passes.
  return !trust.pin || *trust.pin == presented;
}

}  // namespace vqr::transport::tls
