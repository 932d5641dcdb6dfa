#include "screen/palette_block.h"

#include <algorithm>
#include <vector>

#include "app/le_bytes.h"

namespace vqr::screen {
namespace {

std::optional<std::vector<uint8_t>> DecodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// The classic scheme's defaults for system colour indices 0 to 30; index 25 has no colour.
constexpr std::array<uint32_t, 31> kClassicSystemColours = {
    Rgb(212, 208, 200),  // scroll bar
    Rgb(58, 110, 165),   // desktop
    Rgb(10, 36, 106),    // active caption
    Rgb(128, 128, 128),  // inactive caption
    Rgb(212, 208, 200),  // menu
    Rgb(255, 255, 255),  // window
    Rgb(0, 0, 0),        // window frame
    Rgb(0, 0, 0),        // menu text
    Rgb(0, 0, 0),        // window text
    Rgb(255, 255, 255),  // caption text
    Rgb(212, 208, 200),  // active border
    Rgb(212, 208, 200),  // inactive border
    Rgb(128, 128, 128),  // application workspace
    Rgb(10, 36, 106),    // highlight
    Rgb(255, 255, 255),  // highlight text
    Rgb(212, 208, 200),  // button face
    Rgb(128, 128, 128),  // button shadow
    Rgb(128, 128, 128),  // grey text
    Rgb(0, 0, 0),        // button text
    Rgb(212, 208, 200),  // inactive caption text
    Rgb(255, 255, 255),  // button highlight
    Rgb(64, 64, 64),     // 3-D dark shadow
    Rgb(212, 208, 200),  // 3-D light
    Rgb(0, 0, 0),        // tool tip text
    Rgb(255, 255, 225),  // tool tip background
    0,                   // (unused index)
    Rgb(0, 0, 128),      // hot-tracked item
    Rgb(166, 202, 240),  // active caption gradient
    Rgb(192, 192, 192),  // inactive caption gradient
    Rgb(10, 36, 106),    // menu highlight
    Rgb(212, 208, 200),  // menu bar
};

}  // namespace

std::optional<PaletteBlock> DecodeRiffPalette(std::string_view hex) {
  const auto bytes = DecodeHex(hex);
  // "RIFF", length, "PAL ", then chunks of (id, length, data padded to even length).
  if (!bytes || bytes->size() < 12) return std::nullopt;
  const uint8_t* p = bytes->data();
  if (std::string_view(reinterpret_cast<const char*>(p), 4) != "RIFF" ||
      std::string_view(reinterpret_cast<const char*>(p + 8), 4) != "PAL ") {
    return std::nullopt;
  }
  const size_t riff_end = std::min<size_t>(bytes->size(), 8 + static_cast<size_t>(LoadLe32(p + 4)));
  size_t at = 12;
  while (at + 8 <= riff_end) {
    const std::string_view id(reinterpret_cast<const char*>(p + at), 4);
    const size_t length = LoadLe32(p + at + 4);
    if (length > riff_end - at - 8) return std::nullopt;
    if (id == "data") {
      if (length != kPaletteBlockSize) return std::nullopt;
      PaletteBlock block;
      std::copy_n(p + at + 8, kPaletteBlockSize, block.begin());
      return block;
    }
    at += 8 + length + (length & 1);
  }
  return std::nullopt;
}

PaletteBlock DefaultPalette() {
  // The text is ours and fixed; a decoding failure would be a build defect that the tests catch.
  return DecodeRiffPalette(kDefaultPaletteRiffHex).value_or(PaletteBlock{});
}

uint32_t ClassicSystemColour(int index) {
  if (index < 0 || index >= static_cast<int>(kClassicSystemColours.size())) return 0;
  return kClassicSystemColours[index];
}

PaletteBlock ShowingSidePalette() {
  PaletteBlock block = DefaultPalette();
  for (int i = 222; i <= 254; ++i) {
    const uint32_t colour = ClassicSystemColour(i - 223);
    uint8_t* entry = block.data() + 4 + 4 * i;
    StoreLe32(entry, colour);
  }
  return block;
}

uint16_t PaletteEntryCount(const PaletteBlock& block) { return LoadU16(block, 2); }

Bgr PaletteEntry(const PaletteBlock& block, int index) {
  const uint8_t* entry = block.data() + 4 + 4 * index;
  return {entry[0], entry[1], entry[2]};
}

}  // namespace vqr::screen
