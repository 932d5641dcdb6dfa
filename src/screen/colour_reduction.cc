/*
 * Converts a rectangle of the 32-bit true-colour buffer into the 16-, 8- or 4-bit buffer one row
 * at a time. Each public Reduce function takes the rectangle's width and the byte offset of its
 * left edge in both buffers, then hands each row to a per-depth row helper. Pixels are read with
 * memcpy, so no alignment is assumed. The 4-bit path writes an odd left pixel and a lone right
 * pixel as half-bytes, so that whole bytes can be written in between.
 */
#include "screen/colour_reduction.h"

#include <bit>
#include <cstring>

namespace vqr::screen {
namespace {

// The memcpy loads and two-byte stores reinterpret raw bytes, so their values match the buffers'
// little-endian layout only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "16-bit pixels are stored little-endian");

uint32_t LoadPixel(const uint8_t* row, int32_t x) {
  uint32_t v;
  std::memcpy(&v, row + 4 * static_cast<size_t>(x), 4);
  return v;
}

}  // namespace

namespace {

// One row of pixels: the rows of the source and the destination never overlap.
void Row16(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    const uint16_t v = To555(LoadPixel(src, x));
    std::memcpy(dst + 2 * static_cast<size_t>(x), &v, 2);  // little-endian, as the buffers are
  }
}

void Row8(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t n,
          const NearestColourTable& table) {
  // The cache starts from pixel 0, so the first pass of the loop reuses this index without a
  // second lookup.
  uint32_t last_pixel = LoadPixel(src, 0);
  uint8_t last_index = table[NearestColourTable::Key(last_pixel)];
  for (int32_t x = 0; x < n; ++x) {
    const uint32_t pixel = LoadPixel(src, x);
    if (pixel != last_pixel) {
      last_pixel = pixel;
      last_index = table[NearestColourTable::Key(pixel)];
    }
    dst[x] = last_index;
  }
}

// Whole bytes of two pixels each, from an even pixel on.
void Row4(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t bytes,
          const FourBitColours& colours) {
  for (int32_t i = 0; i < bytes; ++i) {
    dst[i] = static_cast<uint8_t>(colours.Nearest(LoadPixel(src, 2 * i)) << 4 |
                                  colours.Nearest(LoadPixel(src, 2 * i + 1)));
  }
}

}  // namespace

void ReduceTo16(const DibBuffer& true_colour, const BufferRect& rect, DibBuffer* bits16) {
  const int32_t n = rect.right - rect.left + 1;
  for (int32_t y = rect.first_row; y <= rect.last_row; ++y) {
    Row16(true_colour.row(y) + 4 * static_cast<size_t>(rect.left),
          bits16->row(y) + 2 * static_cast<size_t>(rect.left), n);
  }
}

void ReduceTo8(const DibBuffer& true_colour, const BufferRect& rect,
               const NearestColourTable& table, DibBuffer* bits8) {
  const int32_t n = rect.right - rect.left + 1;
  for (int32_t y = rect.first_row; y <= rect.last_row; ++y) {
    Row8(true_colour.row(y) + 4 * static_cast<size_t>(rect.left), bits8->row(y) + rect.left, n,
         table);
  }
}

void ReduceTo4(const DibBuffer& true_colour, const BufferRect& rect, const FourBitColours& colours,
               DibBuffer* bits4) {
  for (int32_t y = rect.first_row; y <= rect.last_row; ++y) {
    const uint8_t* src = true_colour.row(y);
    uint8_t* dst = bits4->row(y);
    int32_t x = rect.left;
    // An odd left edge shares its byte with the pixel to its left, so it is written alone as a
    // half-byte. For example, left 3 and right 8 writes pixel 3 here, pixels 4 to 7 as two whole
    // bytes, and pixel 8 alone afterwards.
    if (x % 2 != 0 && x <= rect.right) {
      PutFourBitPixel(dst, x, colours.Nearest(LoadPixel(src, x)));
      ++x;
    }
    // Whole bytes: both halves come from this rectangle.
    const int32_t bytes = (rect.right - x + 1) / 2;
    Row4(src + 4 * static_cast<size_t>(x), dst + x / 2, bytes, colours);
    x += 2 * bytes;
    if (x <= rect.right) PutFourBitPixel(dst, x, colours.Nearest(LoadPixel(src, x)));
  }
}

}  // namespace vqr::screen
