/*
 * Converts the buffer a screen record currently shows into an RgbImage, one pixel at a time by the
 * shown depth, with each row's pixels decoded in place.
 */
#include "view/shown_picture.h"

#include "screen/four_bit_colours.h"
#include "screen/palette_block.h"

namespace vqr::view {

RgbImage ShownPictureToRgb(const screen::ScreenRecord& r) {
  RgbImage image;
  if (r.empty()) return image;
  image.width = r.width;
  image.height = r.height;
  image.rgb.resize(static_cast<size_t>(r.width) * r.height * 3);
  const int32_t depth = r.shown_depth;
  const screen::DibBuffer& bits = r.CurrentBuffer(depth);
  // Scales a 5-bit channel to 0 ... 255: v = 31 gives 248 + 7 = 255, and v = 16 gives 128 + 4 =
  // 132.
  auto widen = [](uint32_t v) { return static_cast<uint8_t>(v * 8 + v / 4); };
  for (int32_t y = 0; y < r.height; ++y) {
    // Buffer rows are stored bottom-up, so output row 0 reads buffer row height - 1.
    const uint8_t* row = bits.row(r.height - 1 - y);
    uint8_t* out = image.rgb.data() + static_cast<size_t>(y) * r.width * 3;
    for (int32_t x = 0; x < r.width; ++x, out += 3) {
      if (depth == 16) {
        // Two bytes, low byte first: bits 10 ... 14 are red, 5 ... 9 green and 0 ... 4 blue; bit
        // 15 is not read.
        const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
        out[0] = widen((v >> 10) & 31);
        out[1] = widen((v >> 5) & 31);
        out[2] = widen(v & 31);
        continue;
      }
      screen::Bgr c;
      if (depth == 4) {
        // Two pixels per byte, the even one in the high nibble: x = 3 reads the low nibble of byte
        // 1.
        const int index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
        // An index past the table gives a default-constructed Bgr.
        c = index < screen::kFourBitColours ? screen::kFourBitTable[index] : screen::Bgr{};
      } else {
        c = screen::PaletteEntry(r.palette, row[x]);
      }
      out[0] = c.red;
      out[1] = c.green;
      out[2] = c.blue;
    }
  }
  return image;
}

}  // namespace vqr::view
