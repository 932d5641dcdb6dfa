// Explicit little-endian loads and stores for wire records. Offsets are checked by the callers
// against what was received before these are used.
#pragma once

#include <cstdint>

namespace vqr::wire {

// Byte 0 is the low byte, so the bytes 0x01 0x02 load as 0x0201.
inline uint16_t LoadLe16(const void* at) {
  const auto* p = static_cast<const unsigned char*>(at);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadLe32(const void* at) {
  const auto* p = static_cast<const unsigned char*>(at);
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t LoadLe64(const void* at) {
  const auto* p = static_cast<const unsigned char*>(at);
  // The low 32 bits come from the first four bytes and the high 32 bits from the next four.
  return static_cast<uint64_t>(LoadLe32(p)) | (static_cast<uint64_t>(LoadLe32(p + 4)) << 32);
}

// Stores the low byte first, so LoadLe16 of the result returns value.
inline void StoreLe16(void* at, uint16_t value) {
  auto* p = static_cast<unsigned char*>(at);
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}

inline void StoreLe32(void* at, uint32_t value) {
  auto* p = static_cast<unsigned char*>(at);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Writes all eight bytes, lowest first, matching LoadLe64.
inline void StoreLe64(void* at, uint64_t value) {
  auto* p = static_cast<unsigned char*>(at);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace vqr::wire
