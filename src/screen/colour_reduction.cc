#include "screen/colour_reduction.h"

#include <bit>
#include <cstring>

namespace vqr::screen {
namespace {

static_assert(std::endian::native == std::endian::little, "16-bit pixels are stored little-endian");

uint32_t LoadPixel(const uint8_t* row, int32_t x) {
  uint32_t v;
  std::memcpy(&v, row + 4 * static_cast<size_t>(x), 4);
  return v;
}

}  // namespace

void ReduceTo16(const DibBuffer& true_colour, const BufferRect& rect, DibBuffer* bits16) {
  for (int32_t y = rect.first_row; y <= rect.last_row; ++y) {
    const uint8_t* src = true_colour.row(y);
    uint8_t* dst = bits16->row(y);
    for (int32_t x = rect.left; x <= rect.right; ++x) {
      const uint16_t v = To555(LoadPixel(src, x));
      std::memcpy(dst + 2 * static_cast<size_t>(x), &v, 2);  // little-endian, as the buffers are
    }
  }
}

void ReduceTo8(const DibBuffer& true_colour, const BufferRect& rect,
               const NearestColourTable& table, DibBuffer* bits8) {
  for (int32_t y = rect.first_row; y <= rect.last_row; ++y) {
    const uint8_t* src = true_colour.row(y);
    uint8_t* dst = bits8->row(y);
    uint32_t last_pixel = LoadPixel(src, rect.left);
    uint8_t last_index = table[NearestColourTable::Key(last_pixel)];
    for (int32_t x = rect.left; x <= rect.right; ++x) {
      const uint32_t pixel = LoadPixel(src, x);
      if (pixel != last_pixel) {
        last_pixel = pixel;
        last_index = table[NearestColourTable::Key(pixel)];
      }
      dst[x] = last_index;
    }
  }
}

void ReduceTo4(const DibBuffer& true_colour, const BufferRect& rect, const FourBitColours& colours,
               DibBuffer* bits4) {
  for (int32_t y = rect.first_row; y <= rect.last_row; ++y) {
    const uint8_t* src = true_colour.row(y);
    uint8_t* dst = bits4->row(y);
    int32_t x = rect.left;
    if (x % 2 != 0 && x <= rect.right) {
      PutFourBitPixel(dst, x, colours.Nearest(LoadPixel(src, x)));
      ++x;
    }
    // Whole bytes: both halves come from this rectangle.
    for (; x + 1 <= rect.right; x += 2) {
      dst[x / 2] = static_cast<uint8_t>(colours.Nearest(LoadPixel(src, x)) << 4 |
                                        colours.Nearest(LoadPixel(src, x + 1)));
    }
    if (x <= rect.right) PutFourBitPixel(dst, x, colours.Nearest(LoadPixel(src, x)));
  }
}

}  // namespace vqr::screen
