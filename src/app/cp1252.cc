/*
 * Converts between code page 1252 and UTF-8. Bytes below 0x80, and from 0xA0 up, are their own
 * code points; the 32 bytes between them go through kHigh. Every code point produced is below
 * 0x10000, so AppendUtf8 needs at most three bytes. FromCodePoint reverses the mapping with a
 * linear search of kHigh.
 */
#include "app/cp1252.h"

#include <cstdint>

namespace vqr::app {
namespace {

// Unicode code points of bytes 0x80 to 0x9F.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char FromCodePoint(uint32_t cp) {
  // Code points from 0x80 to 0x9F are found only through kHigh; one not in the table becomes '?'
  // like any other unmapped character.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (unsigned char c : text) {
    uint32_t cp = c < 0x80 ? c : (c < 0xA0 ? kHigh[c - 0x80] : c);
    AppendUtf8(out, cp);
  }
  return out;
}

// The lead byte gives the number of continuation bytes (from 0xC0: one, from 0xE0: two, from 0xF0:
// three), and the mask keeps its payload bits. A sequence counts only if all its continuation
// bytes are present and each has the form 10xxxxxx. Otherwise only the lead byte is copied and the
// scan moves on by one, so the rest of a broken sequence is also copied byte by byte. For example,
// C3 B6 gives code point 0xF6 and the byte F6.
std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    uint32_t cp = b & (0x3F >> extra);
    bool ok = extra > 0 && i + extra < text.size();
    for (size_t k = 1; ok && k <= extra; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out += static_cast<char>(b);  // ASCII, or a stray byte taken as Latin-1
      ++i;
      continue;
    }
    out += FromCodePoint(cp);
    i += extra + 1;
  }
  return out;
}

}  // namespace vqr::app
