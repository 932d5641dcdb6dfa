// Reduction of the 32-bit true-colour buffer to the 16-, 8- and 4-bit buffers of a screen record.
// All buffers are bottom-up; `rect` is in pixels and buffer rows and must lie inside the buffers.
#pragma once

#include <cstdint>

#include "screen/buffer_rect.h"
#include "screen/dib_buffer.h"
#include "screen/four_bit_colours.h"
#include "screen/nearest_colour_table.h"

namespace vqr::screen {

// 5 bits each of red, green and blue (red highest): ((r / 8) << 10) | ((g / 8) << 5) | (b / 8).
inline uint16_t To555(uint32_t pixel) {
  return static_cast<uint16_t>(((pixel >> 9) & 0x7C00) | ((pixel >> 6) & 0x3E0) |
                               ((pixel >> 3) & 0x1F));
}

void ReduceTo16(const DibBuffer& true_colour, const BufferRect& rect, DibBuffer* bits16);

// Each pixel becomes the nearest-colour entry of its 15-bit colour; a pixel equal to the one before
// it in the row reuses that pixel's index.
void ReduceTo8(const DibBuffer& true_colour, const BufferRect& rect,
               const NearestColourTable& table, DibBuffer* bits8);

// Writes the half-bytes of the pixels inside `rect`; the other half of a shared byte is kept.
void ReduceTo4(const DibBuffer& true_colour, const BufferRect& rect, const FourBitColours& colours,
               DibBuffer* bits4);

}  // namespace vqr::screen
