// Code page 1252 is the program's text encoding (texts, settings, records on the wire). Text is
// converted to UTF-8 only where it is shown to a person or handed to the desktop.
#pragma once

#include <string>
#include <string_view>

namespace vqr::app {

// Every byte maps to one character; the five bytes that code page 1252 leaves undefined map to the
// C1 control of the same number, so the conversion never fails and never loses a byte.
std::string Cp1252ToUtf8(std::string_view text);

// Characters without a code page 1252 byte become "?". Malformed UTF-8 bytes are taken as Latin-1.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace vqr::app
