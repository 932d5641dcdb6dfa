// Branding of a program file: finds its settings text and brand bitmaps in their sections and
// writes new ones over them in a copy of the file's bytes. Nothing moves and the file keeps its
// size.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/brand_settings_file.h"

namespace vqr::tools {

struct BrandRequest {
  std::vector<BrandSetting> settings;  // empty: the settings text stays as it is
  std::optional<std::string> bitmap;   // a complete BMP file, or nullopt to keep the stored one
  std::optional<std::string> small_bitmap;  // likewise
};

struct BrandedFile {
  std::string bytes;
  size_t reserve_left = 0;  // filler bytes still free in the settings text
};

// The branded copy of `program`, or nullopt with `error` saying why: the file holds no settings
// block or bitmaps (not a program file of ours), the settings do not fit, or a bitmap is not of the
// stored size and format.
std::optional<BrandedFile> Brand(std::string_view program, const BrandRequest& request,
                                 std::string* error);

// The settings text stored in `program` (code page 1252), or nullopt with `error`.
std::optional<std::string> StoredSettingsOf(std::string_view program, std::string* error);

}  // namespace vqr::tools
