// Maps every 15-bit colour to the nearest entry of an 8-bit palette: for k with b5 = k / 1024,
// g5 = (k / 32) % 32, r5 = k % 32, each widened to 8 bits as v * 8 + v / 4, the entry j in 0 to
// 254 with the smallest |B - blue(j)| + |G - green(j)| + |R - red(j)|, ties to the lowest index.
#pragma once

#include <array>
#include <cstdint>

#include "screen/palette_block.h"

namespace vqr::screen {

class NearestColourTable {
 public:
  static constexpr int kSize = 32768;

  void Build(const PaletteBlock& palette);
  uint8_t operator[](uint32_t k) const { return table_[k & (kSize - 1)]; }

  // The 15-bit key of a 32-bit pixel 0x00RRGGBB: (blue / 8) * 1024 + (green / 8) * 32 + red / 8.
  static uint32_t Key(uint32_t pixel) {
    return ((pixel & 0xF8) << 7) | ((pixel >> 6) & 0x3E0) | ((pixel >> 19) & 0x1F);
  }

 private:
  std::array<uint8_t, 32768> table_{};
};

}  // namespace vqr::screen
