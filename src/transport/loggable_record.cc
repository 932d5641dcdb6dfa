/*
 * Copies a request record, zeroes the secret fields its type names, and renders the result as
 * lower-case hex cut at a byte limit.
 */
#include "transport/loggable_record.h"

#include <algorithm>

#include "protocol/record_fields.h"
#include "protocol/request_header.h"
#include "protocol/session_records.h"

namespace vqr::transport {

namespace {

// Zeroes `width` bytes at `at`, or what of them the record has.
void Blank(std::string& record, size_t at, size_t width) {
  // Clamping keeps a cut-off record in bounds: at 10 with width 8 on a 14-byte record zeroes only
  // bytes 10 to 13.
  if (at >= record.size()) return;
  std::fill_n(record.begin() + static_cast<ptrdiff_t>(at), std::min(width, record.size() - at),
              '\0');
}

}  // namespace

std::string BlankSecrets(std::string_view record) {
  std::string copy(record);
  // A record shorter than the two-byte type field is returned unchanged.
  if (copy.size() < 2) return copy;
  const int type = LoadI16(copy, 0);
  // The layouts of the login and set-password records (protocol/session_records.h).
  constexpr size_t kLoginPassword = 12;
  constexpr size_t kLoginPublicKey = 76;
  constexpr size_t kNewPassword = protocol::kRequestHeaderSize;
  // Any other type is left as copied.
  if (type == protocol::kCreateSession || type == protocol::kJoin) {
    Blank(copy, kLoginPassword, protocol::kPasswordSize);
    Blank(copy, kLoginPublicKey, protocol::kPublicKeyBlockSize);
  } else if (type == protocol::kSetPassword) {
    Blank(copy, kNewPassword, protocol::kPasswordSize);
  }
  return copy;
}

std::string LoggableRecord(std::string_view record, size_t limit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::string blanked = BlankSecrets(record);
  const size_t shown = std::min(limit, blanked.size());
  std::string text;
  text.reserve(shown * 2 + 3);
  for (size_t i = 0; i < shown; ++i) {
    const auto byte = static_cast<unsigned char>(blanked[i]);
    // High nibble first, so byte 0xAF becomes "af".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  // The "..." marks only a cut; a record of exactly `limit` bytes has none.
  if (blanked.size() > shown) text += "...";
  return text;
}

}  // namespace vqr::transport
