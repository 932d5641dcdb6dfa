/*
 * Builds the stored settings text at compile time from the key table and places it, together with
 * the two brand bitmaps, each in its own section of the program file. `BuildSettingsBlock` writes
 * the lines of `kKeys` through `BlockWriter`, which refuses any layout that does not fill exactly
 * `kSettingsBlockSize` bytes. The `Stored...` accessors copy the items through `Opaque`, so the
 * bytes come from the file's image as it is at run time. `CheckBrandBitmap` tests whether a
 * replacement bitmap has the stored format.
 */
#include "app/settings_block.h"

#include <array>
#include <cstdint>

#include "app/le_bytes.h"

namespace vqr::app {
namespace {

using enum SettingKind;

// The table order is the line order of the block. A text key with an empty stored value gets
// `placeholder` blanks, so "desktopwarningtext=" is followed by 500 blanks; FindSetting trims them
// and returns the default.
constexpr SettingsKeyInfo kKeys[] = {
    {"individualisiert", kNumber, 0, "0", 0},
    {"c_allowcontrol", kNumber, 0, "1", 0},
    {"c_startcontrol", kNumber, 0, "1", 0},
    {"c_filetransfer", kNumber, 0, "0", 0},
    {"c_allowswitchtopres", kNumber, 0, "0", 0},
    {"c_allowswitchtonorm", kNumber, 0, "0", 0},
    {"c_ftranwarning", kNumber, 0, "1", 0},
    {"c_desktopwarning", kNumber, 0, "1", 0},
    {"c_allowchat", kNumber, 0, "1", 0},
    {"c_allowfbupload", kNumber, 0, "0", 0},
    {"m_filetransfer", kNumber, 0, "1", 0},
    {"m_allowswitchtopres", kNumber, 0, "1", 0},
    {"m_allowswitchtonorm", kNumber, 0, "1", 0},
    {"m_allowcontrol", kNumber, 0, "1", 0},
    {"m_startcontrol", kNumber, 0, "0", 0},
    {"m_desktopwarning", kNumber, 0, "1", 0},
    {"m_ftranwarning", kNumber, 0, "0", 0},
    {"s_initmasked", kNumber, 0, "1", 0},
    {"m_allowchangerights", kNumber, 0, "1", 0},
    {"m_startmode", kNumber, 0, "0", 0},
    {"appname", kText, 64, "Velquor", 0},
    {"appprovider", kText, 64, "", 1},
    {"endmsg", kText, 256, "Thank you for choosing Velquor. Good-bye!", 0},
    {"frcolor", kColour, 0, "000000", 0},
    {"hsvoffset_h", kNumber, 0, "0", 0},
    {"hsvoffset_s", kNumber, 0, "-34", 0},
    {"hsvoffset_v", kNumber, 0, "20", 0},
    {"url", kText, 64, "www.velquor.example", 0},
    {"desktopwarningtext", kText, 500, "", 500},
    {"starttext", kText, 256, "", 1},
    {"servername1", kText, 64, "standard", 0},
    {"servername2", kText, 64, "standard", 0},
    {"smallbitmapset", kNumber, 0, "1", 0},
    {"captureblt", kNumber, 0, "0", 0},
    {"username", kText, 32, "", 1},
    {"startzoom", kNumber, 0, "0", 0},
    {"disableshowcursor", kNumber, 0, "0", 0},
    {"clickshowcursor", kNumber, 0, "0", 0},
    {"appfilterlist", kText, 1024, "", 1},
    {"appfilterallow", kNumber, 0, "0", 0},
    {"showcursorcolor", kColour, 0, "FFFFFFFF", 0},
};

using Block = std::array<char, kSettingsBlockSize>;

// Builds the stored settings text at compile time; a layout that does not come to exactly
// kSettingsBlockSize bytes stops the build.
class BlockWriter {
 public:
  constexpr void Add(std::string_view text) {
    // A throw while the block is evaluated at compile time makes the constant expression invalid,
    // so a layout that is too long or too short is a build error, not a run-time exception.
    for (char c : text) Put(c);
  }
  constexpr void Repeat(char c, size_t count) {
    for (size_t i = 0; i < count; ++i) Put(c);
  }
  constexpr void EndLine() { Add("\r\n"); }
  constexpr Block Finish() const {
    if (size_ != kSettingsBlockSize) throw "the settings text must fill its block exactly";
    return block_;
  }

 private:
  constexpr void Put(char c) {
    if (size_ >= kSettingsBlockSize) throw "the settings text is longer than its block";
    block_[size_++] = c;
  }
  // Zero-initialized, so every byte is defined even before Finish checks the size.
  Block block_{};
  size_t size_ = 0;
};

constexpr Block BuildSettingsBlock() {
  BlockWriter w;
  // The line holding only a tab, like the empty and filler lines, has no "=", so FindSetting
  // passes over it.
  w.Add(kSettingsFirstLine);
  w.EndLine();
  w.Add("\t");
  w.EndLine();
  for (const SettingsKeyInfo& k : kKeys) {
    w.Add(k.key);
    w.Add("=");
    if (k.stored_value.empty()) {
      w.Repeat(' ', k.placeholder);
    } else {
      w.Add(k.stored_value);
    }
    w.EndLine();
  }
  w.EndLine();
  w.Add(kSettingsKeepLine);
  w.Repeat('X', kSettingsKeepLineFill);
  w.EndLine();
  for (size_t i = 0; i < kSettingsFillerLines; ++i) {
    w.Repeat('X', kSettingsFillerLineLength);
    w.EndLine();
  }
  // The end line has no CR LF after it, so it is the last line, which FindSetting never reads.
  w.Add(kSettingsEndLine);
  return w.Finish();
}

// Each item is alone in its section. Branding rewrites these bytes in the program file after the
// build, so they are only ever read through Opaque().
[[gnu::section(".vqr_settings"), gnu::used]] constexpr Block kSettingsBlock = BuildSettingsBlock();

// The included bytes must come to exactly kBrandBitmapSize, which the assertions below enforce.
[[gnu::section(".vqr_brand_bmp"), gnu::used]] constexpr unsigned char kBrandBitmap[] = {
#include "../../resources/brand/brand_bitmap.inc"
};

[[gnu::section(".vqr_small_bmp"), gnu::used]] constexpr unsigned char kSmallBrandBitmap[] = {
#include "../../resources/brand/small_brand_bitmap.inc"
};

// A resource of the wrong length fails the build instead of shifting the layout that branding
// tools expect.
static_assert(sizeof(kBrandBitmap) == kBrandBitmapSize);
static_assert(sizeof(kSmallBrandBitmap) == kSmallBrandBitmapSize);

// Hides where a pointer came from, so the compiler must load the bytes from the file's image at
// run time instead of using the values it saw at build time.
const void* Opaque(const void* p) {
  // The empty asm statement with a "+r" operand tells the compiler that `p` may have changed, so
  // it cannot use the constant values it computed at build time.
  asm volatile("" : "+r"(p));
  return p;
}

std::string Copy(const void* data, size_t size) {
  // Copies exactly `size` bytes, including any zero bytes.
  return std::string(static_cast<const char*>(Opaque(data)), size);
}

}  // namespace

std::span<const SettingsKeyInfo> SettingsBlockKeys() { return kKeys; }

std::string StoredSettingsText() { return Copy(kSettingsBlock.data(), kSettingsBlock.size()); }

std::string StoredBrandBitmap() { return Copy(kBrandBitmap, sizeof(kBrandBitmap)); }

std::string StoredSmallBrandBitmap() { return Copy(kSmallBrandBitmap, sizeof(kSmallBrandBitmap)); }

std::string CheckBrandBitmap(std::string_view bmp, int width, int height) {
  // BMP rows are padded to a multiple of 4 bytes; at 8 bits per pixel, width 150 gives 152, and
  // 1078 + 152 × 110 = 17798 = kBrandBitmapSize.
  const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
  const size_t expected = kBitmapPixelOffset + stride * static_cast<size_t>(height);
  const std::string dims = std::to_string(width) + " x " + std::to_string(height);
  // 54 bytes cover the 14-byte file header and the 40-byte info header, so every field read below
  // (offsets 10 to 46) lies inside `bmp`.
  if (bmp.size() < 54 || bmp.substr(0, 2) != "BM") return "not a BMP file";
  if (LoadU16(bmp, 28) != 8) {
    return "not an 8-bit (256-colour) bitmap: it has " + std::to_string(LoadU16(bmp, 28)) +
           " bits per pixel";
  }
  if (LoadU32(bmp, 14) != 40) return "unsupported BMP header (need the 40-byte BITMAPINFOHEADER)";
  // Comparing with the positive height also rejects a negative height, which marks a top-down
  // bitmap.
  if (static_cast<int32_t>(LoadU32(bmp, 18)) != width ||
      static_cast<int32_t>(LoadU32(bmp, 22)) != height) {
    return "wrong picture size: " + std::to_string(static_cast<int32_t>(LoadU32(bmp, 18))) + " x " +
           std::to_string(static_cast<int32_t>(LoadU32(bmp, 22))) + ", need " + dims +
           " (stored bottom-up)";
  }
  if (LoadU32(bmp, 30) != 0) return "compressed bitmaps are not supported";
  uint32_t colours = LoadU32(bmp, 46);
  // A count of 0 means the full palette for 8 bits per pixel, so it is accepted alongside 256.
  if (colours != 0 && colours != 256) {
    return "the palette must have 256 entries, it has " + std::to_string(colours);
  }
  if (LoadU32(bmp, 10) != kBitmapPixelOffset) {
    return "the pixels must start at offset 1078, they start at " +
           std::to_string(LoadU32(bmp, 10));
  }
  // The exact size rules out truncated pixel data and any trailing bytes.
  if (bmp.size() != expected) {
    return "wrong file size: " + std::to_string(bmp.size()) + " bytes, need " +
           std::to_string(expected);
  }
  return {};
}

}  // namespace vqr::app
