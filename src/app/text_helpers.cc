/*
 * Trims chosen characters from the ends of a view and lowercases ASCII letters; the trims return
 * views into the input, not copies.
 */
#include "app/text_helpers.h"

namespace vqr::app {

std::string_view TrimLeft(std::string_view s, std::string_view chars) {
  const size_t first = s.find_first_not_of(chars);
  // An input made only of characters in the set, or an empty input, gives an empty view.
  if (first == std::string_view::npos) return {};
  return s.substr(first);
}

std::string_view TrimRight(std::string_view s, std::string_view chars) {
  const size_t last = s.find_last_not_of(chars);
  if (last == std::string_view::npos) return {};
  return s.substr(0, last + 1);
}

std::string_view Trim(std::string_view s, std::string_view chars) {
  return TrimRight(TrimLeft(s, chars), chars);
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace vqr::app
