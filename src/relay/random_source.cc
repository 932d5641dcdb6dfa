#include "relay/random_source.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <limits>

namespace vqr::relay {

std::string RandomSource::Bytes(size_t n) const {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    // Without a working generator no session may be keyed; there is no safe way on.
    std::abort();
  }
  return out;
}

uint32_t RandomSource::Uniform(uint32_t low, uint32_t high) const {
  const uint64_t span = static_cast<uint64_t>(high) - low + 1;
  // Rejection sampling keeps every value equally likely.
  const uint64_t limit = (uint64_t{1} << 32) / span * span;
  for (;;) {
    const std::string b = Bytes(4);
    const uint64_t v = static_cast<uint8_t>(b[0]) | (static_cast<uint8_t>(b[1]) << 8) |
                       (static_cast<uint8_t>(b[2]) << 16) |
                       (static_cast<uint64_t>(static_cast<uint8_t>(b[3])) << 24);
    if (v < limit) return static_cast<uint32_t>(low + v % span);
  }
}

}  // namespace vqr::relay
