/*
 * Turns a clipped rectangle of a screen record's current buffer into 0x00RRGGBB pixels in the
 * caller's plane, at the same coordinates. CopyReplicaPixels only forwards the record's shown
 * depth to CopyScreenPixels. CopyScreenPixels clips the area, picks the buffer for the depth and
 * fills a colour table for 4- and 8-bit pixels. It then walks the rows top first, reading them
 * from the bottom-up buffer.
 */
#include "view/viewer/replica_pixels.h"

#include <algorithm>
#include <array>

#include "screen/four_bit_colours.h"
#include "screen/palette_block.h"

namespace vqr::view {
namespace {

uint32_t Pack(const screen::Bgr& c) {
  return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
}

// Stretches a 5-bit value 0..31 onto 0..255: 31 gives 248 + 7 = 255, 16 gives 128 + 4 = 132, 0
// stays 0.
uint32_t Widen(uint32_t v) { return v * 8 + v / 4; }

}  // namespace

void CopyReplicaPixels(const screen::ScreenRecord& r, const platform::Rect& area, PixelPlane out) {
  CopyScreenPixels(r, r.shown_depth, area, out);
}

void CopyScreenPixels(const screen::ScreenRecord& r, int32_t depth_in, const platform::Rect& area,
                      PixelPlane out) {
  if (out.pixels == nullptr || r.width <= 0 || r.height <= 0) return;
  const int32_t left = std::max(0, area.left);
  const int32_t top = std::max(0, area.top);
  // The right edge is cut to the area, the record and the output plane; a negative left or top is
  // raised to 0 above.
  const int32_t right = std::min({area.right, int32_t{r.width}, out.width});
  const int32_t bottom = std::min({area.bottom, int32_t{r.height}, out.height});
  if (left >= right || top >= bottom) return;
  // Any depth other than 16 or 4 is read as 8.
  const int32_t depth = depth_in == 16 || depth_in == 4 ? depth_in : 8;
  const screen::DibBuffer& bits = r.CurrentBuffer(depth);
  // The buffer must cover the whole record, because rows are addressed through r.height below.
  if (!bits.exists() || bits.width() < r.width || bits.height() < r.height) return;

  std::array<uint32_t, 256> table{};
  if (depth == 4) {
    for (int i = 0; i < screen::kFourBitColours; ++i) table[i] = Pack(screen::kFourBitTable[i]);
  } else if (depth != 16) {
    for (int i = 0; i < 256; ++i) table[i] = Pack(screen::PaletteEntry(r.palette, i));
  }
  for (int32_t y = top; y < bottom; ++y) {
    // The buffer is stored bottom-up, so y = 0 reads its last row.
    const uint8_t* row = bits.row(r.height - 1 - y);
    uint32_t* dst = out.pixels + static_cast<size_t>(y) * out.stride;
    if (depth == 16) {
      for (int32_t x = left; x < right; ++x) {
        // Two bytes per pixel, low byte first; red sits in bits 10..14, green in 5..9, blue in
        // 0..4, and bit 15 is ignored.
        const uint32_t v = row[2 * x] | uint32_t{row[2 * x + 1]} << 8;
        dst[x] = Widen((v >> 10) & 31) << 16 | Widen((v >> 5) & 31) << 8 | Widen(v & 31);
      }
    } else if (depth == 4) {
      for (int32_t x = left; x < right; ++x) {
        const uint8_t pair = row[x / 2];
        // Two pixels per byte, the even x in the high nibble: x = 5 reads the low nibble of
        // row[2]. Nibbles at or past kFourBitColours hit table entries that stay 0.
        dst[x] = table[x % 2 == 0 ? pair >> 4 : pair & 0x0F];
      }
    } else {
      for (int32_t x = left; x < right; ++x) dst[x] = table[row[x]];
    }
  }
}

}  // namespace vqr::view
