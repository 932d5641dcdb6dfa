// Offset-based little-endian access to relay records held in strings, built on wire's loads and
// stores, and the zero-padded text fields of the records. Callers check the record's size first;
// these helpers do not bound-check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/little_endian.h"

namespace vqr::relay {

inline uint16_t LoadU16(std::string_view b, size_t at) { return wire::LoadLe16(b.data() + at); }
inline int16_t LoadI16(std::string_view b, size_t at) {
  return static_cast<int16_t>(LoadU16(b, at));
}
inline uint32_t LoadU32(std::string_view b, size_t at) { return wire::LoadLe32(b.data() + at); }
inline int32_t LoadI32(std::string_view b, size_t at) {
  return static_cast<int32_t>(LoadU32(b, at));
}
inline void StoreU16(std::string& b, size_t at, uint16_t v) { wire::StoreLe16(b.data() + at, v); }
inline void StoreU32(std::string& b, size_t at, uint32_t v) { wire::StoreLe32(b.data() + at, v); }
inline void StoreI32(std::string& b, size_t at, int32_t v) {
  StoreU32(b, at, static_cast<uint32_t>(v));
}

// A text field of `width` bytes: the bytes before the first zero, or all of them when none is zero.
std::string LoadText(std::string_view b, size_t at, size_t width);

// Writes at most width - 1 bytes of `text` (so the field always ends in a zero) and zero-fills the
// rest.
void StoreText(std::string& b, size_t at, size_t width, std::string_view text);

// Copies `bytes` into the field of `width` bytes at `at`, cut to the width, zero-filling the rest.
void StoreBytes(std::string& b, size_t at, size_t width, std::string_view bytes);

}  // namespace vqr::relay
