// Base64 as the relay's HTTP requests and the tunnel carry it: the RFC 4648 alphabet with "="
// padding and no line breaks on output; line breaks are skipped on input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vqr::wire {

// 4 x ceil(n / 3) characters for n bytes; empty for empty input.
std::string Base64Encode(std::string_view bytes);

struct Base64Decoded {
  std::string bytes;  // everything decoded before the end, also when decoding ended with an error
  // 0 after a normal end; otherwise the 1-based position in the text of the character that ended
  // decoding: any byte outside the alphabet other than CR and LF, or a "=" in the first or second
  // place of a four-character group.
  size_t error_position = 0;
};

// Decoding ends at the end of the text (the bits of an incomplete group are dropped), at a "=" in
// the third or fourth place of a group (normally) or at an error.
Base64Decoded Base64Decode(std::string_view text);

}  // namespace vqr::wire
