// The little-endian reader and writer of every record that is sent, received or stored: relay
// requests and answers, packet frames, screen messages, remote input, the settings block.
//
// Two levels over one set of loads and stores:
//  - Checked, by offset into a byte range: LoadU16 ... StoreI32. A field that does not lie wholly
//    inside the range reads as 0 and is not written, so a forgotten size check reads zeros instead
//    of bytes beyond the record. Callers still check a record's size first and decide what a short
//    record means; these never read or write outside the range they are given.
//  - Unchecked, at a pointer: LoadLe16 ... StoreLe64, for inner loops of codecs and frames that
//    checked the size of the whole record before the loop. Every caller names that check.
//
// Header-only and without dependencies, so that every layer (the settings block of app, the frame
// of wire, the records of protocol, the codecs of screen) uses the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vqr {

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
  return static_cast<uint64_t>(LoadLe32(p)) | (static_cast<uint64_t>(LoadLe32(p + 4)) << 32);
}

inline int16_t LoadLeI16(const void* at) { return static_cast<int16_t>(LoadLe16(at)); }
inline int32_t LoadLeI32(const void* at) { return static_cast<int32_t>(LoadLe32(at)); }

inline void StoreLe16(void* at, uint16_t value) {
  auto* p = static_cast<unsigned char*>(at);
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}

inline void StoreLe32(void* at, uint32_t value) {
  auto* p = static_cast<unsigned char*>(at);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void StoreLe64(void* at, uint64_t value) {
  auto* p = static_cast<unsigned char*>(at);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// True when `size` bytes at `at` lie inside a range of `length` bytes (no overflow for any `at`).
constexpr bool FieldFits(size_t length, size_t at, size_t size) {
  return at <= length && size <= length - at;
}

// Checked reads from records held as text or as bytes.
inline uint16_t LoadU16(std::string_view b, size_t at) {
  return FieldFits(b.size(), at, 2) ? LoadLe16(b.data() + at) : 0;
}
inline uint32_t LoadU32(std::string_view b, size_t at) {
  return FieldFits(b.size(), at, 4) ? LoadLe32(b.data() + at) : 0;
}
inline uint64_t LoadU64(std::string_view b, size_t at) {
  return FieldFits(b.size(), at, 8) ? LoadLe64(b.data() + at) : 0;
}
inline int16_t LoadI16(std::string_view b, size_t at) {
  return static_cast<int16_t>(LoadU16(b, at));
}
inline int32_t LoadI32(std::string_view b, size_t at) {
  return static_cast<int32_t>(LoadU32(b, at));
}

inline uint16_t LoadU16(std::span<const uint8_t> b, size_t at) {
  return FieldFits(b.size(), at, 2) ? LoadLe16(b.data() + at) : 0;
}
inline uint32_t LoadU32(std::span<const uint8_t> b, size_t at) {
  return FieldFits(b.size(), at, 4) ? LoadLe32(b.data() + at) : 0;
}
inline uint64_t LoadU64(std::span<const uint8_t> b, size_t at) {
  return FieldFits(b.size(), at, 8) ? LoadLe64(b.data() + at) : 0;
}
inline int16_t LoadI16(std::span<const uint8_t> b, size_t at) {
  return static_cast<int16_t>(LoadU16(b, at));
}
inline int32_t LoadI32(std::span<const uint8_t> b, size_t at) {
  return static_cast<int32_t>(LoadU32(b, at));
}

// Checked writes into records of a fixed size; a field outside the record is not written.
inline void StoreU16(std::string& b, size_t at, uint16_t v) {
  if (FieldFits(b.size(), at, 2)) StoreLe16(b.data() + at, v);
}
inline void StoreU32(std::string& b, size_t at, uint32_t v) {
  if (FieldFits(b.size(), at, 4)) StoreLe32(b.data() + at, v);
}
inline void StoreU64(std::string& b, size_t at, uint64_t v) {
  if (FieldFits(b.size(), at, 8)) StoreLe64(b.data() + at, v);
}
inline void StoreI32(std::string& b, size_t at, int32_t v) {
  StoreU32(b, at, static_cast<uint32_t>(v));
}

inline void StoreU16(std::span<uint8_t> b, size_t at, uint16_t v) {
  if (FieldFits(b.size(), at, 2)) StoreLe16(b.data() + at, v);
}
inline void StoreU32(std::span<uint8_t> b, size_t at, uint32_t v) {
  if (FieldFits(b.size(), at, 4)) StoreLe32(b.data() + at, v);
}
inline void StoreI32(std::span<uint8_t> b, size_t at, int32_t v) {
  StoreU32(b, at, static_cast<uint32_t>(v));
}

}  // namespace vqr
