// Unpredictable numbers for session IDs, tokens, keys and salts, from OpenSSL's generator.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vqr::relay {

class RandomSource {
 public:
  // `n` random bytes.
  std::string Bytes(size_t n) const;
  // Uniform in [low, high]; low <= high.
  uint32_t Uniform(uint32_t low, uint32_t high) const;
};

}  // namespace vqr::relay
