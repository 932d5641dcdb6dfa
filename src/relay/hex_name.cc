/*
 * Turns a client-sent name into a file name of lower-case hex, two digits per byte, and back
 * again. NameFromHex accepts only the exact form that HexName produces.
 */
#include "relay/hex_name.h"

namespace vqr::relay {

std::string HexName(std::string_view name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size() * 2);
  for (unsigned char c : name) {
    // The high nibble comes first: 'a' (0x61) becomes "61", and a name of n bytes gives 2n
    // characters.
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::optional<std::string> NameFromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    // Upper-case digits are refused, so each name has only one hex spelling. An empty string
    // decodes to an empty name.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace vqr::relay
