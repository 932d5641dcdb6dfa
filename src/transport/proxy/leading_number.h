// Reads a whole number the way the C library's atoi does, but says when there is none.
#pragma once

#include <optional>
#include <string_view>

namespace vqr::transport::proxy {

// The number that `text` starts with: blanks and one sign may come before the digits, whatever
// follows them is ignored, and values beyond 32 bits saturate at the limits. nullopt when no digit
// follows the blanks and sign.
std::optional<int> LeadingNumber(std::string_view text);

}  // namespace vqr::transport::proxy
