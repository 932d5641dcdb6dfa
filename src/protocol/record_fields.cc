/*
 * Reads and writes zero-padded fields inside a record string. Each helper first asks FieldFits
 * whether the field lies within the record.
 */
#include "protocol/record_fields.h"

#include <algorithm>

namespace vqr::protocol {

std::string LoadText(std::string_view b, size_t at, size_t width) {
  if (!FieldFits(b.size(), at, width)) return {};
  std::string_view field = b.substr(at, width);
  // Without a zero, find gives npos and substr keeps the whole field.
  return std::string(field.substr(0, field.find('\0')));
}

void StoreText(std::string& b, size_t at, size_t width, std::string_view text) {
  // A field of width zero has no room for the closing zero, so nothing is written.
  if (width == 0) return;
  StoreBytes(b, at, width, text.substr(0, width - 1));
}

void StoreBytes(std::string& b, size_t at, size_t width, std::string_view bytes) {
  if (!FieldFits(b.size(), at, width)) return;
  const size_t n = std::min(bytes.size(), width);
  std::copy_n(bytes.data(), n, b.data() + at);
  std::fill_n(b.data() + at + n, width - n, '\0');
}

}  // namespace vqr::protocol
