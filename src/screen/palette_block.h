// The 8-bit palette block carried in every screen record and screen description:
//   0  2     version 0x0300
//   2  2     entry count, 256 (0 = not filled yet)
//   4  256x4 entries in colour-table layout: blue, green, red, 0
//   1028 4   zero
// The 8-bit colour table is entries 0 to 254; entry 255 is never used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vqr::screen {

inline constexpr size_t kPaletteBlockSize = 1032;
inline constexpr int kPaletteColours = 255;  // usable entries of the 8-bit table
using PaletteBlock = std::array<uint8_t, kPaletteBlockSize>;

// The default palette as a RIFF palette file in hexadecimal digit pairs.
extern const char kDefaultPaletteRiffHex[];

struct Bgr {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  friend bool operator==(const Bgr&, const Bgr&) = default;
};

// The data chunk of a RIFF palette file given as hexadecimal text; std::nullopt unless the text is
// a well-formed "RIFF"/"PAL " file whose "data" chunk is exactly 1032 bytes.
std::optional<PaletteBlock> DecodeRiffPalette(std::string_view hex);

// The default palette: the 6 x 6 x 6 colour cube, entries 216 to 255 zero.
PaletteBlock DefaultPalette();

// What a showing side puts into an empty palette block: the default palette with entries 222 to
// 254 set to the classic system colours of the indices -1 to 31. Each colour value (red in its low
// byte) is stored unchanged, so its red byte lands in the blue position.
PaletteBlock ShowingSidePalette();

// The classic default colour of a system colour index (red in the low byte, then green, blue);
// 0 for an index that has no colour.
uint32_t ClassicSystemColour(int index);

uint16_t PaletteEntryCount(const PaletteBlock& block);
Bgr PaletteEntry(const PaletteBlock& block, int index);

}  // namespace vqr::screen
