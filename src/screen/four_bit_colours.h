// The 15-colour table of 4-bit pictures (both ends build the same one) and the match of a 32-bit
// pixel to its nearest entry. Two pixels share a byte, the left one in the high half.
#pragma once

#include <array>
#include <cstdint>

#include "screen/palette_block.h"

namespace vqr::screen {

inline constexpr int kFourBitColours = 15;

// Index 0 to 14, as stored (blue, green, red).
inline constexpr std::array<Bgr, kFourBitColours> kFourBitTable = {{
    {0, 0, 0},
    {127, 0, 0},
    {0, 0, 127},
    {127, 0, 127},
    {0, 127, 127},
    {127, 127, 0},
    {127, 127, 127},
    {0, 0, 0},
    {255, 0, 0},
    {0, 0, 255},
    {0, 255, 0},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 0},
    {255, 255, 255},
}};

// Nearest entry by squared distance in RGB, looked up through the pixel's 15-bit colour (each
// 5-bit value widened to 8 bits as v * 8 + v / 4); ties go to the lowest index.
class FourBitColours {
 public:
  FourBitColours();
  uint8_t Nearest(uint32_t pixel) const {
    return table_[((pixel & 0xF8) << 7) | ((pixel >> 6) & 0x3E0) | ((pixel >> 19) & 0x1F)];
  }

 private:
  std::array<uint8_t, 32768> table_{};
};

}  // namespace vqr::screen
