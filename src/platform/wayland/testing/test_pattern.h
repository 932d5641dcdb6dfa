// The pixels the Wayland test client paints, so that a test can tell what the screen must show:
// tiles of fine noise beside tiles of flat colour, different for each variant.
#pragma once

#include <cstdint>

namespace vqr::platform {

inline uint32_t TestPatternPixel(int32_t x, int32_t y, uint32_t variant) {
  uint32_t h = static_cast<uint32_t>(x) * 7919u ^ static_cast<uint32_t>(y) * 104729u ^
               (variant + 1) * 0x9E3779B9u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  if (((x / 64) + (y / 64)) % 3 == 0) return h & 0xFFFFFF;
  const uint32_t flat[] = {0x3A6EA5, 0xC0C0C0, 0xF0E68C, 0x8B0000, 0x228B22};
  return flat[(static_cast<uint32_t>(x / 64) * 3 + static_cast<uint32_t>(y / 64) + variant) % 5];
}

}  // namespace vqr::platform
