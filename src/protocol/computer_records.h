// The records of unattended computers. A computer registers under its computer ID with its access
// key (type 21, the login layout); it then polls (type 22) for the sessions that supporters ask
// for. A supporter connects (type 20, the login layout) with the computer ID and the access
// password; the relay creates a session with the supporter as its master and hands the computer
// the session ID and a one-time password through its poll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/request_header.h"

namespace vqr::protocol {

// Computer IDs are 1 to 999999999.
inline constexpr uint32_t kMaxComputerId = 999'999'999;
// Length of an access key: hexadecimal digits.
inline constexpr size_t kAccessKeyLength = 30;

// The access key of `password` for `computer_id`: what a computer registers with and what the
// relay derives from a supporter's password (PBKDF2-HMAC-SHA-256, salted with the computer ID).
// The computer keeps only the key, never the password. Empty when the library fails.
std::string AccessKey(uint32_t computer_id, std::string_view password);

// Answer of type 21: 76 bytes, 72 registration token.
struct RegisterAnswer {
  uint32_t token = 0;

  std::string Encode() const;
  static std::optional<RegisterAnswer> Decode(std::string_view answer);
};

// Answer of type 22: 108 bytes, 72 session ID (0: no session asked for), 76 one-time session
// password (32).
struct ComputerOffer {
  uint32_t session_id = 0;
  std::string password;

  std::string Encode() const;
  static std::optional<ComputerOffer> Decode(std::string_view answer);
};

}  // namespace vqr::protocol
