// Rewrites the settings text of a program file with new values while keeping its exact size: what
// the new values add is taken from the reserved "X" filler at the end, what they free is given back
// to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/brand_settings_file.h"

namespace vqr::tools {

struct RewrittenSettings {
  std::string text;     // exactly as long as the input
  size_t reserve_left;  // bytes of filler (with their line ends) still free for later branding
};

// `block` must be a complete settings text (first line, settings, empty line, the keep line,
// filler, end marker). Each setting replaces the value of the first line with its key, or is added
// after the last setting; a text with a placeholder of N blanks is padded with blanks to N. Every
// new value is checked to read back as given. nullopt with `error` when the block is not one or the
// values do not fit.
std::optional<RewrittenSettings> RewriteSettingsText(std::string_view block,
                                                     const std::vector<BrandSetting>& settings,
                                                     std::string* error);

}  // namespace vqr::tools
