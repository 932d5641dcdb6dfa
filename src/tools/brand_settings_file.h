// The settings file a company writes for branding: one "key=value" a line, UTF-8. Blank lines and
// lines starting with "#" are skipped. Keys are those of the program's settings text (any letter
// case); values are written as they will be read, with "$CR" for a line break.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vqr::tools {

struct BrandSetting {
  std::string key;    // lower case
  std::string value;  // code page 1252, blanks trimmed; empty means "use the program's default"
};

// Parses and checks a settings file: every key must be known and given once; numbers must be
// numbers, colours hexadecimal; texts must fit their field, hold no "//" (it would start a comment)
// and only characters of code page 1252. nullopt with `error` naming the line when it fails.
std::optional<std::vector<BrandSetting>> ParseBrandSettings(std::string_view utf8_text,
                                                            std::string* error);

}  // namespace vqr::tools
