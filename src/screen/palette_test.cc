#include <gtest/gtest.h>

#include <string>

#include "screen/colour_reduction.h"
#include "screen/four_bit_colours.h"
#include "screen/nearest_colour_table.h"
#include "screen/palette_block.h"

namespace vqr::screen {
namespace {

TEST(Palette, DefaultIsTheColourCubeFromItsRiffText) {
  const PaletteBlock p = DefaultPalette();
  EXPECT_EQ(p[0] | p[1] << 8, 0x0300);
  EXPECT_EQ(PaletteEntryCount(p), 256);
  for (int i = 0; i < 256; ++i) {
    const Bgr expected =
        i < 216 ? Bgr{uint8_t(51 * (i / 36)), uint8_t(51 * ((i / 6) % 6)), uint8_t(51 * (i % 6))}
                : Bgr{};
    ASSERT_EQ(PaletteEntry(p, i), expected) << i;
    ASSERT_EQ(p[4 + 4 * i + 3], 0) << i;
  }
}

TEST(Palette, RiffDecoderRefusesDamagedFiles) {
  const std::string good = kDefaultPaletteRiffHex;
  EXPECT_TRUE(DecodeRiffPalette(good));
  EXPECT_FALSE(DecodeRiffPalette(good.substr(0, good.size() - 2)));  // data chunk cut short
  EXPECT_FALSE(DecodeRiffPalette("52494646" + good.substr(8, 8)));   // header only
  EXPECT_FALSE(DecodeRiffPalette("5249464G" + good.substr(8)));      // not hexadecimal
  std::string other_chunk = good;
  other_chunk.replace(24, 8, "64617462");  // "datb": no data chunk
  EXPECT_FALSE(DecodeRiffPalette(other_chunk));
}

TEST(Palette, ShowingSideStoresSystemColoursUnchangedFromEntry222) {
  const PaletteBlock p = ShowingSidePalette();
  EXPECT_EQ(PaletteEntry(p, 221), PaletteEntry(DefaultPalette(), 221));
  EXPECT_EQ(PaletteEntry(p, 222), Bgr{});  // index -1 has no colour
  // Index 1, the desktop (58, 110, 165): its red byte lands in the blue position.
  EXPECT_EQ(PaletteEntry(p, 224), (Bgr{58, 110, 165}));
  EXPECT_EQ(PaletteEntry(p, 254), Bgr{});                 // index 31 has no colour
  EXPECT_EQ(PaletteEntry(p, 247), (Bgr{255, 255, 225}));  // index 24, tool tip background
}

TEST(NearestColourTable, PicksSmallestDistanceWithTiesToTheLowestIndex) {
  PaletteBlock p = DefaultPalette();
  NearestColourTable table;
  table.Build(p);
  EXPECT_EQ(table[NearestColourTable::Key(0x00FFFFFF)], 215);
  // Entries 216 to 254 are black too: black keeps the lowest index.
  EXPECT_EQ(table[NearestColourTable::Key(0x00000000)], 0);
  EXPECT_EQ(table[NearestColourTable::Key(0x00FF0000)], 5);    // red: i % 6 == 5
  EXPECT_EQ(table[NearestColourTable::Key(0x000000FF)], 180);  // blue: i / 36 == 5
  // (200, 200, 200) -> widened 5-bit 206: distance 3 x 2 to (204,...) wins over 3 x 49.
  EXPECT_EQ(table[NearestColourTable::Key(0x00C8C8C8)], 172);
  // A duplicate of an entry at a higher index never wins.
  p[4 + 4 * 250] = 255;
  p[4 + 4 * 250 + 1] = 255;
  p[4 + 4 * 250 + 2] = 255;
  table.Build(p);
  EXPECT_EQ(table[NearestColourTable::Key(0x00FFFFFF)], 215);
  // Entry 255 is never used, even when it is the exact colour.
  p[4 + 4 * 255] = 10;
  p[4 + 4 * 255 + 1] = 200;
  p[4 + 4 * 255 + 2] = 90;
  table.Build(p);
  EXPECT_NE(table[NearestColourTable::Key(0x005AC80A)], 255);
}

TEST(ColourReduction, ReducesPixelsOfTheRectangleOnly) {
  struct Case {
    uint32_t pixel;
    uint16_t v555;
    uint8_t four_bit;
  };
  const Case cases[] = {
      {0x00FFFFFF, 0x7FFF, 14}, {0x00000000, 0x0000, 0}, {0x00FF0000, 0x7C00, 9},
      {0x0000FF00, 0x03E0, 10}, {0x000000FF, 0x001F, 8}, {0x00808080, 0x4210, 6},
      {0x00070707, 0x0000, 0},  {0x00800000, 0x4000, 2},
  };
  const FourBitColours four;
  NearestColourTable table;
  table.Build(DefaultPalette());
  DibBuffer tc, b16, b8, b4;
  ASSERT_TRUE(tc.Create(8, 2, 32) && b16.Create(8, 2, 16) && b8.Create(8, 2, 8) &&
              b4.Create(8, 2, 4));
  std::fill(b4.bits(), b4.bits() + b4.size(), 0xEE);
  for (int x = 0; x < 8; ++x) {
    for (int b = 0; b < 4; ++b) tc.row(1)[4 * x + b] = uint8_t(cases[x].pixel >> (8 * b));
  }
  const BufferRect row1{0, 1, 7, 1};
  ReduceTo16(tc, row1, &b16);
  ReduceTo8(tc, row1, table, &b8);
  ReduceTo4(tc, {3, 1, 6, 1}, four, &b4);  // pixels 3 to 6: halves of bytes 1 and 3 change
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(To555(cases[x].pixel), cases[x].v555) << x;
    EXPECT_EQ(b16.row(1)[2 * x] | b16.row(1)[2 * x + 1] << 8, cases[x].v555) << x;
    EXPECT_EQ(b8.row(1)[x], table[NearestColourTable::Key(cases[x].pixel)]) << x;
    EXPECT_EQ(four.Nearest(cases[x].pixel), cases[x].four_bit) << x;
  }
  EXPECT_EQ(b4.row(1)[1], 0xE0 | cases[3].four_bit);
  EXPECT_EQ(b4.row(1)[2], cases[4].four_bit << 4 | cases[5].four_bit);
  EXPECT_EQ(b4.row(1)[3], cases[6].four_bit << 4 | 0x0E);
  EXPECT_EQ(b4.row(1)[0], 0xEE);
  EXPECT_EQ(b16.row(0)[0], 0);  // the other row stays black
}

}  // namespace
}  // namespace vqr::screen
