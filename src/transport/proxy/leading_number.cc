/*
 * Parses the integer that starts a text, as atoi does, but reports when there is none and
 * saturates at the int limits.
 */
#include "transport/proxy/leading_number.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace vqr::transport::proxy {

std::optional<int> LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  long long n = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Capping n at INT_MAX + 1 on each step keeps it from overflowing, and still lets -2147483648
    // come out exact.
    n = std::min<long long>(n * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  if (negative) return static_cast<int>(std::max<long long>(-n, INT_MIN));
  return static_cast<int>(std::min<long long>(n, INT_MAX));
}

}  // namespace vqr::transport::proxy
