// The zero-padded text and byte fields of relay records. The integers of the records are read and
// written with app/le_bytes.h. Like those, these never touch bytes outside the record: a field
// that does not lie wholly inside it reads as empty and is not written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/le_bytes.h"

namespace vqr::protocol {

// A text field of `width` bytes: the bytes before the first zero, or all of them when none is zero.
std::string LoadText(std::string_view b, size_t at, size_t width);

// Writes at most width - 1 bytes of `text` (so the field always ends in a zero) and zero-fills the
// rest.
void StoreText(std::string& b, size_t at, size_t width, std::string_view text);

// Copies `bytes` into the field of `width` bytes at `at`, cut to the width, zero-filling the rest.
void StoreBytes(std::string& b, size_t at, size_t width, std::string_view bytes);

}  // namespace vqr::protocol
