// File names made from names that clients send: every byte as two lower-case hex digits, so a
// name can never reach outside its folder or collide with another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vqr::relay {

std::string HexName(std::string_view name);
// The name back; nullopt unless `hex` is pairs of lower-case hex digits.
std::optional<std::string> NameFromHex(std::string_view hex);

}  // namespace vqr::relay
