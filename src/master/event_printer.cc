/*
 * Writes event lines under a lock and turns texts into a form safe for one line. Valid UTF-8
 * passes through, while control characters, percent signs and invalid bytes become %XX escapes.
 */
#include "master/event_printer.h"

#include "app/cp1252.h"
#include "app/text_table.h"

namespace vqr::master {

void EventPrinter::Line(std::string_view line) {
  std::lock_guard lock(mu_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  // Flushing each line lets a reader of the stream see an event as soon as it is printed.
  std::fflush(out_);
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void Escape(unsigned char c, std::string& out) {
  out += '%';
  // Two uppercase hex digits follow, so '%' becomes %25.
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// The length of the well-formed UTF-8 character at the start of `s` (2 to 4), 0 when none.
size_t Utf8CharacterLength(std::string_view s) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  // C0 and C1 are excluded because they could only start overlong forms. E0 and F0 raise the
  // second byte's minimum for the same reason, and F4 lowers its maximum to stay within U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size check comes before the second byte is read.
  if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string EventText(std::string_view utf8, bool one_word) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80) {
      if (const size_t length = Utf8CharacterLength(utf8.substr(i))) {
        out.append(utf8.substr(i, length));
        i += length;
        continue;
      }
      Escape(c, out);
    } else if (c < ' ' || c == '%' || c == 0x7F || (one_word && c == ' ')) {
      Escape(c, out);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

std::string EventWord(std::string_view cp1252) {
  const std::string utf8 = app::Cp1252ToUtf8(app::PlainText(cp1252));
  std::string out;
  for (unsigned char c : utf8) {
    // Unlike EventText, this escapes every byte from 0x7F up, so converted non-ASCII characters
    // appear only as escapes, and it always escapes spaces.
    if (c <= ' ' || c == '%' || c >= 0x7F) {
      Escape(c, out);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace vqr::master
