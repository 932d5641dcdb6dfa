/*
 * Converts a pointer shape between an ARGB picture and the fixed-size record, in both directions.
 * BuildCursorRecord checks the picture and shrinks it to at most 32 x 32 through FitToRecord. It
 * then picks the monochrome or colour layout through Monochrome and writes mask bits and colour
 * bytes. DecodeCursorRecord reads the same offsets back. Both address rows from the top and let
 * MaskRowAt and ColourRowAt map them onto the record's bottom-first storage.
 */
#include "screen/cursor/cursor_record.h"

#include <algorithm>

#include "app/le_bytes.h"

namespace vqr::screen {
namespace {

constexpr size_t kHotX = 4;
constexpr size_t kHotY = 6;
constexpr size_t kMask = 8;
constexpr size_t kColour = 264;
constexpr size_t kColourFlag = 6408;
constexpr int32_t kRows = 64;
constexpr size_t kMaskRowBytes = 4;
constexpr size_t kColourRowBytes = 96;

constexpr uint32_t kOpaqueBlack = 0xFF000000;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;

// `row` counts from the top of the 64-row picture.
size_t MaskRowAt(int32_t row) { return kMask + (kRows - 1 - row) * kMaskRowBytes; }
// Row 0 lands on the last stored row: MaskRowAt(0) = 8 + 63 * 4 = 260 and ColourRowAt(0) = 264 +
// 63 * 96 = 6312, while row 63 lands at 8 and 264.
size_t ColourRowAt(int32_t row) { return kColour + (kRows - 1 - row) * kColourRowBytes; }

void SetMaskBit(std::vector<uint8_t>& r, int32_t x, int32_t row) {
  // Bit 7 of each byte is the leftmost of its eight pixels, so x = 9 sets 0x40 in the row's second
  // byte; bits are only ever set, never cleared.
  r[MaskRowAt(row) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}
bool MaskBit(std::span<const uint8_t, kCursorRecordSize> r, int32_t x, int32_t row) {
  return (r[MaskRowAt(row) + x / 8] & (0x80 >> (x % 8))) != 0;
}

// The picture scaled to fit 32 x 32 when larger; the hot spot moves with it.
platform::CursorImage FitToRecord(const platform::CursorImage& image) {
  if (image.width <= kCursorSide && image.height <= kCursorSide) return image;
  const int32_t longer = std::max(image.width, image.height);
  platform::CursorImage out;
  // The longer side becomes 32 and the other keeps the proportion, with max(1, ...) stopping a
  // thin side at one pixel. A 48 x 24 picture with its hot spot at (10, 5) becomes 32 x 16 with it
  // at (6, 3).
  out.width = std::max<int32_t>(1, image.width * kCursorSide / longer);
  out.height = std::max<int32_t>(1, image.height * kCursorSide / longer);
  out.hot_x = std::min(out.width - 1, image.hot_x * kCursorSide / longer);
  out.hot_y = std::min(out.height - 1, image.hot_y * kCursorSide / longer);
  out.argb.resize(static_cast<size_t>(out.width) * out.height);
  for (int32_t y = 0; y < out.height; ++y) {
    // Each output pixel takes the source pixel under its centre: with longer = 48, output column 1
    // reads (48 + 24) / 32 = 2 and column 31 reads 47.
    const int32_t sy = std::min(image.height - 1, (y * longer + longer / 2) / kCursorSide);
    for (int32_t x = 0; x < out.width; ++x) {
      const int32_t sx = std::min(image.width - 1, (x * longer + longer / 2) / kCursorSide);
      out.argb[static_cast<size_t>(y) * out.width + x] =
          image.argb[static_cast<size_t>(sy) * image.width + sx];
    }
  }
  return out;
}

bool Monochrome(const platform::CursorImage& image) {
  return std::all_of(image.argb.begin(), image.argb.end(), [](uint32_t p) {
    return (p >> 24) == 0 || p == kOpaqueBlack || p == kOpaqueWhite;
  });
}

}  // namespace

std::optional<std::vector<uint8_t>> BuildCursorRecord(const platform::CursorImage& source) {
  if (source.width <= 0 || source.height <= 0 ||
      source.argb.size() != static_cast<size_t>(source.width) * source.height) {
    return std::nullopt;
  }
  const platform::CursorImage image = FitToRecord(source);
  std::vector<uint8_t> r(kCursorRecordSize, 0);
  StoreLe16(&r[kHotX], static_cast<uint16_t>(image.hot_x));
  StoreLe16(&r[kHotY], static_cast<uint16_t>(image.hot_y));
  const bool mono = Monochrome(image);
  // Transparent everywhere first: AND 1 over the shape's rows (and, with colour, the rows below).
  for (int32_t row = 0; row < (mono ? kCursorSide : kRows); ++row) {
    // Monochrome fills only the AND half and leaves the XOR half at 0; colour fills the bottom 32
    // rows too. Whole 4-byte rows also make the columns and rows beyond a smaller picture
    // transparent.
    std::fill_n(&r[MaskRowAt(row)], kMaskRowBytes, 0xFF);
  }
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint32_t p = image.argb[static_cast<size_t>(y) * image.width + x];
      if ((p >> 24) < 128) continue;
      r[MaskRowAt(y) + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      if (mono) {
        // Black keeps XOR at 0 under its cleared AND bit; white sets the XOR bit 32 rows further
        // down.
        if (p == kOpaqueWhite) SetMaskBit(r, x, y + kCursorSide);
      } else {
        uint8_t* c = &r[ColourRowAt(y) + static_cast<size_t>(x) * 3];
        // Blue, green, red order: the low byte of the ARGB value goes first.
        c[0] = static_cast<uint8_t>(p);
        c[1] = static_cast<uint8_t>(p >> 8);
        c[2] = static_cast<uint8_t>(p >> 16);
      }
    }
  }
  StoreLe32(&r[kColourFlag], mono ? 0u : 0xFFFFFFFFu);
  return r;
}

platform::CursorImage DecodeCursorRecord(std::span<const uint8_t, kCursorRecordSize> r) {
  platform::CursorImage out;
  out.width = kCursorSide;
  out.hot_x = std::min<int32_t>(LoadLe16(&r[kHotX]), kCursorSide - 1);
  const bool colour = LoadLe32(&r[kColourFlag]) != 0;
  int32_t rows = kCursorSide;
  if (colour) {
    // The bottom half counts only when something in it is drawn.
    for (int32_t row = kCursorSide; row < kRows && rows == kCursorSide; ++row) {
      for (int32_t x = 0; x < kCursorSide; ++x) {
        // One drawn pixel in rows 32 to 63 is enough for 64 rows; the rows == kCursorSide test
        // then ends the outer loop.
        if (!MaskBit(r, x, row)) {
          rows = kRows;
          break;
        }
      }
    }
  }
  out.height = rows;
  out.hot_y = std::min<int32_t>(LoadLe16(&r[kHotY]), rows - 1);
  out.argb.assign(static_cast<size_t>(out.width) * rows, 0);
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < kCursorSide; ++x) {
      const bool and_bit = MaskBit(r, x, y);
      uint32_t& p = out.argb[static_cast<size_t>(y) * kCursorSide + x];
      if (colour) {
        if (and_bit) continue;
        const uint8_t* c = &r[ColourRowAt(y) + static_cast<size_t>(x) * 3];
        p = 0xFF000000u | (uint32_t{c[2]} << 16) | (uint32_t{c[1]} << 8) | c[0];
      } else {
        const bool xor_bit = MaskBit(r, x, y + kCursorSide);
        if (and_bit && !xor_bit) continue;
        // AND 1 with XOR 1 also reaches this line and comes out black.
        p = !and_bit && xor_bit ? kOpaqueWhite : kOpaqueBlack;
      }
    }
  }
  return out;
}

}  // namespace vqr::screen
