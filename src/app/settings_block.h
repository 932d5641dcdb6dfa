// The three branding items stored inside the program file: the settings text and the two brand
// bitmaps. Each lives alone in its own ELF section of the executable, so that a branding tool can
// find and rewrite it in a copy of the file; the program reads them through an opaque pointer, so
// that no value is folded into the code at build time.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vqr::app {

// Settings text: code page 1252, lines separated by CR LF, exactly this many bytes.
inline constexpr size_t kSettingsBlockSize = 4317;
inline constexpr char kSettingsSection[] = ".vqr_settings";
// The first line of the settings text.
inline constexpr std::string_view kSettingsFirstLine =
    "// einstellungsdatei V2.0 - format: einstellung=wert // kommentare . diese einstellungsdatei "
    "ist mit benutzerdefinierten werten gef\xFCllt.";
// After the settings lines and one empty line: this line followed directly by 99 "X".
inline constexpr std::string_view kSettingsKeepLine = "// diese zeile nicht l\xF6schen";
inline constexpr size_t kSettingsKeepLineFill = 99;
// The reserved room: lines of "X" that a branding step shortens when it adds text elsewhere.
inline constexpr size_t kSettingsFillerLineLength = 112;
inline constexpr size_t kSettingsFillerLines = 24;
// The last line; the final "." is the block's last byte, no CR LF follows.
inline constexpr std::string_view kSettingsEndLine = "[</END:SETTINGS>].";

// Brand bitmaps: complete 8-bit BMP files (palette of 256, pixels at offset 1078), bottom-up.
inline constexpr int kBrandBitmapWidth = 150;
inline constexpr int kBrandBitmapHeight = 110;
inline constexpr size_t kBrandBitmapSize = 17798;
inline constexpr char kBrandBitmapSection[] = ".vqr_brand_bmp";
inline constexpr int kSmallBrandBitmapWidth = 145;
inline constexpr int kSmallBrandBitmapHeight = 33;
inline constexpr size_t kSmallBrandBitmapSize = 5962;
inline constexpr char kSmallBrandBitmapSection[] = ".vqr_small_bmp";
inline constexpr size_t kBitmapPixelOffset = 1078;

enum class SettingKind { kNumber, kColour, kText };

// One line of the settings text as the unbranded program carries it.
struct SettingsKeyInfo {
  std::string_view key;
  SettingKind kind;
  // Longest value the program keeps (texts); 0 for numbers and colours.
  size_t max_length;
  // The stored value; empty for a text that is left for branding, which is then stored as
  // `placeholder` blanks so that a value can be written over them without moving anything.
  std::string_view stored_value;
  size_t placeholder;
};

// Every key of the stored settings text, in its order (including the keys carried for branding
// tools that this program does not read).
std::span<const SettingsKeyInfo> SettingsBlockKeys();

// Copies of the stored items, exactly as they are in the program file.
std::string StoredSettingsText();
std::string StoredBrandBitmap();
std::string StoredSmallBrandBitmap();

// Checks that `bmp` is a complete bitmap file in the stored format: "BM", `width` x `height`
// pixels, 8 bits per pixel, uncompressed, 256-entry palette, pixels at offset 1078, nothing more.
// Returns an empty text when it is, else what is wrong (English, for tools and logs).
std::string CheckBrandBitmap(std::string_view bmp, int width, int height);

}  // namespace vqr::app
