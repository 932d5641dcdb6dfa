/*
 * Encodes three bytes at a time into four alphabet characters, with '=' padding. Decodes through a
 * 256-entry table that maps each character to its 6-bit value or to a skip, end or invalid marker.
 */
#include "wire/base64.h"

#include <array>
#include <cstdint>

namespace vqr::wire {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint8_t kSkip = 0xFD;
constexpr uint8_t kEnd = 0xFE;
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  // Every byte not set below stays invalid, including the space character.
  for (auto& entry : table) entry = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  table['\r'] = kSkip;
  table['\n'] = kSkip;
  table['='] = kEnd;
  return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero. One leftover byte gives two characters and two '='; two
    // leftover bytes give three characters and one '='.
    const uint32_t group = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

Base64Decoded Base64Decode(std::string_view text) {
  Base64Decoded out;
  out.bytes.reserve(text.size() / 4 * 3 + 2);
  uint32_t bits = 0;
  int place = 0;  // characters of the current group seen so far
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t value = kDecode[static_cast<uint8_t>(text[i])];
    if (value == kSkip) continue;
    if (value == kEnd) {
      if (place < 2) out.error_position = i + 1;
      return out;
    }
    if (value == kInvalid) {
      out.error_position = i + 1;
      return out;
    }
    bits = (bits << 6) | value;
    // Each character after the first in a group completes a byte: after the second, the top 8 of
    // 12 bits (shift 4); after the third, bits 2 to 9 of 18 (shift 2); after the fourth, the low 8
    // bits. Older bits left in `bits` are masked off.
    if (place > 0) out.bytes += static_cast<char>((bits >> (6 - 2 * place)) & 0xFF);
    place = (place + 1) % 4;
  }
  return out;
}

}  // namespace vqr::wire
