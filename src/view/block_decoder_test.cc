/*
 * Tests the decoder in two ways. Round trips through DeltaCodeStrip at 4, 8 and 16 bits must give
 * back the coded picture. Hand-built 8-bit blocks check mode 2, unknown modes with skipped rows,
 * and malformed blocks, which must leave a zeroed picture all zero.
 */
#include "view/block_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/le_bytes.h"
#include "screen/colour_reduction.h"
#include "screen/delta_coder.h"
#include "screen/four_bit_colours.h"
#include "screen/nearest_colour_table.h"
#include "screen/testing/synthetic_desktop.h"

namespace vqr::view {
namespace {

using screen::BufferRect;
using screen::DibBuffer;
using screen::UnitKind;

// Pairs a bit depth with the unit kind the coder and decoder use for it.
struct Depth {
  int bpp;
  UnitKind kind;
};

// Copies `from` into `to` (same layout).
void CopyPicture(const DibBuffer& from, DibBuffer* to) {
  // The whole buffer is copied at once, so both pictures must have the same size and layout.
  std::memcpy(to->bits(), from.bits(), from.size());
}

// Reduces a 32-bit top-down desktop into a bottom-up picture of the depth.
void Reduce(const std::vector<uint32_t>& desktop, int32_t w, int32_t h, int bpp,
            const screen::NearestColourTable& table, DibBuffer* out) {
  DibBuffer tc;
  ASSERT_TRUE(tc.Create(w, h, 32));
  for (int32_t y = 0; y < h; ++y) {
    // Desktop row y goes to buffer row h-1-y: with h = 97, desktop row 0 lands in row 96.
    std::memcpy(tc.row(h - 1 - y), &desktop[static_cast<size_t>(y) * w],
                4 * static_cast<size_t>(w));
  }
  const BufferRect all{0, 0, w - 1, h - 1};
  if (bpp == 16) {
    screen::ReduceTo16(tc, all, out);
  } else if (bpp == 4) {
    screen::ReduceTo4(tc, all, screen::FourBitColours(), out);
  } else {
    screen::ReduceTo8(tc, all, table, out);
  }
}

// Every depth: a strip coded against the previous picture and decoded into a copy of that previous
// picture gives the current picture back, for random, desktop-like and partly changed content.
class RoundTrip : public ::testing::TestWithParam<Depth> {};

TEST_P(RoundTrip, DecodedStripEqualsTheCodedPicture) {
  const auto [bpp, kind] = GetParam();
  const int32_t w = 203;  // odd: the last 4-bit byte column holds one pixel
  const int32_t h = 97;
  const uint32_t seed = 20240611;
  std::mt19937 random(seed);
  screen::NearestColourTable table;
  table.Build(screen::DefaultPalette());
  // The round number modulo 3 chooses the change: 0 gives random pixels, 1 gives a different
  // desktop, 2 gives 300 random pixels changed.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round);
    std::vector<uint32_t> before = screen::SyntheticDesktop(w, h, seed + round);
    std::vector<uint32_t> after = before;
    if (round % 3 == 0) {
      for (auto& p : after) p = random() & 0xFFFFFF;  // random content everywhere
    } else if (round % 3 == 1) {
      after = screen::SyntheticDesktop(w, h, seed + 100 + round);  // another desktop
    } else {
      for (int i = 0; i < 300; ++i) after[random() % after.size()] = random() & 0xFFFFFF;
    }
    DibBuffer previous, current, replica;
    ASSERT_TRUE(previous.Create(w, h, bpp) && current.Create(w, h, bpp) &&
                replica.Create(w, h, bpp));
    Reduce(before, w, h, bpp, table, &previous);
    Reduce(after, w, h, bpp, table, &current);
    CopyPicture(previous, &replica);
    // Each 4-bit unit is a byte of two pixels, so w = 203 gives (203 + 1) / 2 = 102 units.
    const int32_t units = bpp == 4 ? (w + 1) / 2 : w;
    // A strip away from the edges, then the whole picture.
    for (BufferRect r : {BufferRect{7, 11, units - 9, 60}, BufferRect{0, 0, units - 1, h - 1}}) {
      std::vector<uint8_t> block;
      const size_t n = screen::DeltaCodeStrip(current, previous, kind, r, &block);
      block.resize(n);
      // This writes, at offset 8, the block length minus its 12-byte header.
      StoreLe32(block.data() + 8, static_cast<int64_t>(n - 12));
      ASSERT_TRUE(DecodeBlock(block, &replica, kind, units));
      for (int32_t y = r.first_row; y <= r.last_row; ++y) {
        const size_t unit = kind == UnitKind::kPixel16 ? 2 : 1;
        ASSERT_EQ(std::memcmp(replica.row(y) + unit * r.left, current.row(y) + unit * r.left,
                              unit * (r.right - r.left + 1)),
                  0)
            << "row " << y;
      }
      // The second strip is then coded against what the decoder holds after the first strip.
      CopyPicture(replica, &previous);
    }
    // After the full-picture strip, every byte must match, not just the strip's rows.
    EXPECT_EQ(std::memcmp(replica.bits(), current.bits(), current.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, RoundTrip,
                         ::testing::Values(Depth{4, UnitKind::kByte}, Depth{8, UnitKind::kByte},
                                           Depth{16, UnitKind::kPixel16}),
                         [](const auto& info) { return "Depth" + std::to_string(info.param.bpp); });

// A block of 8-bit line records: each {x offset, count, skipped, mode, codes...}.
std::vector<uint8_t> MakeBlock(int first_x, int first_row,
                               const std::vector<std::vector<int>>& records) {
  std::vector<uint8_t> b(12, 0);
  StoreLe16(&b[0], 8);
  // These are the first x and first row, at offsets 2 and 4, which the decoder reads.
  StoreLe16(&b[2], first_x);
  StoreLe16(&b[4], first_row);
  for (const auto& r : records) {
    const size_t at = b.size();
    b.resize(at + 8);
    // The first four values are the 16-bit record fields, and each further value becomes one code
    // byte.
    for (int i = 0; i < 4; ++i) StoreLe16(&b[at + 2 * i], r[i]);
    for (size_t i = 4; i < r.size(); ++i) b.push_back(static_cast<uint8_t>(r[i]));
  }
  StoreLe32(&b[8], static_cast<int64_t>(b.size() - 12));
  return b;
}

// Row 2 holds 40+x. At x 4, row 3, the codes 0, 9, 0 give 44 (copied from row 2), then 8 (9 - 1),
// then 46 (copied). Unit 7 lies outside the record, so it stays 0. The area is units 4 to 7 and
// rows 3 to 4.
TEST(DecodeBlock, ModeTwoOnTheFirstRowCopiesFromTheRowBelowTheBlock) {
  DibBuffer pic;
  ASSERT_TRUE(pic.Create(16, 8, 8));
  for (int x = 0; x < 16; ++x) pic.row(2)[x] = static_cast<uint8_t>(40 + x);
  const auto area =
      DecodeBlock(MakeBlock(4, 3, {{0, 3, 0, 2, 0, 9, 0}}), &pic, UnitKind::kByte, 16);
  ASSERT_TRUE(area);
  EXPECT_EQ(pic.row(3)[4], 44);
  EXPECT_EQ(pic.row(3)[5], 8);
  EXPECT_EQ(pic.row(3)[6], 46);
  EXPECT_EQ(pic.row(3)[7], 0);
  EXPECT_EQ(area->left, 4);
  EXPECT_EQ(area->right, 7);
  EXPECT_EQ(area->first_row, 3);
  EXPECT_EQ(area->end_row, 4);
}

// The mode-7 record at x 2 changes nothing, but it still counts in the area and moves the row to
// 1. The second record skips 2, so it lands at row 3, x 2 + 1 = 3, and its code 9 writes 8. right
// is max(2 + 2, 3 + 1) = 4.
TEST(DecodeBlock, UnknownModeLeavesUnitsAndSkippedRowsAdvance) {
  DibBuffer pic;
  ASSERT_TRUE(pic.Create(16, 8, 8));
  const auto area = DecodeBlock(MakeBlock(2, 0, {{0, 2, 0, 7, 5, 5}, {1, 1, 2, 1, 9}}), &pic,
                                UnitKind::kByte, 16);
  ASSERT_TRUE(area);
  EXPECT_EQ(pic.row(0)[2], 0);  // mode 7: untouched
  EXPECT_EQ(pic.row(3)[3], 8);  // row 0 + 1 + 2 skipped
  EXPECT_EQ(area->end_row, 4);
  EXPECT_EQ(area->right, 4);
}

TEST(DecodeBlock, MalformedBlocksWriteNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
  };
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  // RecordHeaderCut leaves 3 of the 8 record-header bytes, and CodesCut leaves 3 of 4 codes. In
  // RowAboveThePicture, the second record reaches row 8 of an 8-row picture.
  const Case cases[] = {
      {"HeaderOnlyPart", std::vector<uint8_t>(8, 0)},
      {"RecordHeaderCut", cut(MakeBlock(0, 0, {{0, 1, 0, 1, 5}}), 6)},
      {"CodesCut", cut(MakeBlock(0, 0, {{0, 4, 0, 1, 5, 5, 5, 5}}), 1)},
      {"NegativeCount", MakeBlock(0, 0, {{0, -1, 0, 1}})},
      {"NegativeSkip", MakeBlock(0, 4, {{0, 1, -2, 1, 5}})},
      {"UnitsPastTheRow", MakeBlock(14, 0, {{0, 3, 0, 1, 5, 5, 5}})},
      {"NegativeX", MakeBlock(2, 0, {{-3, 1, 0, 1, 5}})},
      {"RowAboveThePicture", MakeBlock(0, 7, {{0, 1, 0, 1, 5}, {0, 1, 0, 1, 5}})},
      {"SkipPastThePicture", MakeBlock(0, 0, {{0, 1, 30000, 1, 5}})},
      {"NegativeFirstRow", MakeBlock(0, -1, {{0, 1, 0, 1, 5}})},
      {"ModeTwoOnRowZero", MakeBlock(0, 0, {{0, 1, 0, 2, 0}})},
      // The good first record must not be written either.
      {"BadSecondRecord", MakeBlock(0, 0, {{0, 1, 0, 1, 5}, {20, 1, 0, 1, 5}})},
  };
  for (const Case& c : cases) {
    DibBuffer pic;
    ASSERT_TRUE(pic.Create(16, 8, 8));
    EXPECT_FALSE(DecodeBlock(c.block, &pic, UnitKind::kByte, 16)) << c.name;
    // Every byte is still zero, which shows that not even BadSecondRecord's valid first record was
    // written.
    for (size_t i = 0; i < pic.size(); ++i) ASSERT_EQ(pic.bits()[i], 0) << c.name;
  }
}

}  // namespace
}  // namespace vqr::view
