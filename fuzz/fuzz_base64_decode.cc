// Base64 text as it arrives in the relay's HTTP answers and the tunnel's bodies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wire/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = vqr::wire::Base64Decode(text);
  if (decoded.error_position > size) std::abort();
  if (decoded.bytes.size() > size / 4 * 3 + 2) std::abort();
  // Any bytes survive the way there and back.
  const auto back = vqr::wire::Base64Decode(vqr::wire::Base64Encode(text));
  if (back.error_position != 0 || back.bytes != text) std::abort();
  return 0;
}
