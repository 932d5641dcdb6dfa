/*
 * Tests the standard-cursor name table, the fixed-size cursor record built from a picture, and the
 * cursor message builders and parser. Picture makes a solid ARGB picture with a hot spot. MaskBit
 * and ColourAt read the record's mask and colour planes, which are stored bottom-up, by row
 * counted from the top. ImageMessage wraps arbitrary bytes in an image-message frame so the parser
 * can be fed malformed input.
 */
#include "screen/cursor/cursor_message.h"

#include <gtest/gtest.h>

#include "app/le_bytes.h"
#include "screen/cursor/cursor_record.h"
#include "screen/cursor/standard_cursors.h"
#include "screen/zlib_codec.h"

namespace vqr::screen {
namespace {

platform::CursorImage Picture(int32_t w, int32_t h, uint32_t fill, int32_t hx = 0, int32_t hy = 0) {
  platform::CursorImage image;
  image.width = w;
  image.height = h;
  image.hot_x = hx;
  image.hot_y = hy;
  image.argb.assign(static_cast<size_t>(w) * h, fill);
  return image;
}

// The mask bit of the 64-row picture at (x, row from the top).
bool MaskBit(const std::vector<uint8_t>& r, int x, int row) {
  // The mask starts at byte 8, with 4 bytes per 32-pixel row, stored bottom-up over 64 rows,
  // leftmost pixel in the highest bit. Rows 0 to 31 are read as the AND mask and rows 32 to 63 as
  // the XOR mask. For example, x 9 and row 0 read byte 8 + 63 * 4 + 1 = 261, bit 0x40.
  return (r[8 + (63 - row) * 4 + x / 8] & (0x80 >> (x % 8))) != 0;
}
// Blue, green, red of the colour picture at (x, row from the top).
uint32_t ColourAt(const std::vector<uint8_t>& r, int x, int row) {
  // Colour rows start at byte 264 (8 + 64 * 4), 96 bytes each, bottom-up, in blue, green, red
  // order. For example, x 1 and row 0 read from 264 + 63 * 96 + 3 = 6315.
  const uint8_t* c = &r[264 + (63 - row) * 96 + x * 3];
  return (uint32_t{c[2]} << 16) | (uint32_t{c[1]} << 8) | c[0];
}

TEST(StandardCursors, NamesMapToIdentifiersAndBack) {
  struct Case {
    const char* name;
    int32_t id;
  };
  const Case cases[] = {
      {"left_ptr", 32512},
      {"default", 32512},
      {"xterm", 32513},
      {"text", 32513},
      {"watch", 32514},
      {"wait", 32514},
      {"crosshair", 32515},
      {"hand2", 32649},
      {"pointer", 32649},
      {"sb_h_double_arrow", 32644},
      {"ew-resize", 32644},
      {"sb_v_double_arrow", 32645},
      {"ns-resize", 32645},
      {"fleur", 32646},
      {"not-allowed", 32648},
      {"crossed_circle", 32648},
      {"left_ptr_watch", 32650},
      {"question_arrow", 32651},
      {"bottom_right_corner", 32642},
      {"top_right_corner", 32643},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StandardCursorId(c.name), c.id) << c.name;
    // The way back gives a name of the same shape.
    EXPECT_EQ(StandardCursorId(StandardCursorName(c.id)), c.id) << c.name;
  }
  EXPECT_EQ(StandardCursorId(""), std::nullopt);
  EXPECT_EQ(StandardCursorId("X_cursor"), std::nullopt);
  EXPECT_EQ(StandardCursorId("Text"), std::nullopt);  // X names are case-sensitive
  EXPECT_EQ(StandardCursorName(32511), "");
  EXPECT_EQ(StandardCursorName(32640), "");
  // Every identifier in the range that has a name must map back to itself.
  for (int32_t id = kFirstStandardCursor; id <= kLastStandardCursor; ++id) {
    if (!StandardCursorName(id).empty()) {
      EXPECT_EQ(StandardCursorId(StandardCursorName(id)), id);
    }
  }
}

TEST(CursorRecord, MonochromeLookingPictureGoesAsAndOverXor) {
  // Left half opaque black, right half opaque white, bottom rows transparent.
  platform::CursorImage image = Picture(16, 8, 0xFF000000, 3, 5);
  for (int y = 0; y < 8; ++y) {
    for (int x = 8; x < 16; ++x) image.argb[y * 16 + x] = 0xFFFFFFFF;
  }
  for (int x = 0; x < 16; ++x) image.argb[7 * 16 + x] = 0x00000000;
  const auto r = BuildCursorRecord(image);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), kCursorRecordSize);
  EXPECT_EQ(LoadLe32(&(*r)[0]), 0u);
  EXPECT_EQ(LoadLe16(&(*r)[4]), 3);
  EXPECT_EQ(LoadLe16(&(*r)[6]), 5);
  // Bytes 6408 to 6411 hold a flag that is zero here and all ones for the colour picture in the
  // next test.
  EXPECT_EQ(LoadLe32(&(*r)[6408]), 0u);  // no colour
  EXPECT_FALSE(MaskBit(*r, 0, 0));       // black: AND 0, XOR 0
  EXPECT_FALSE(MaskBit(*r, 0, 32));
  EXPECT_FALSE(MaskBit(*r, 8, 0));  // white: AND 0, XOR 1
  EXPECT_TRUE(MaskBit(*r, 8, 32));
  EXPECT_TRUE(MaskBit(*r, 0, 7));  // transparent: AND 1, XOR 0
  EXPECT_FALSE(MaskBit(*r, 0, 39));
  EXPECT_TRUE(MaskBit(*r, 31, 31));  // outside the picture: transparent
  EXPECT_FALSE(MaskBit(*r, 31, 63));
  // With no colour, the whole colour area between the mask and the flag stays zero.
  for (size_t i = 264; i < 6408; ++i) ASSERT_EQ((*r)[i], 0) << i;

  const platform::CursorImage back =
      DecodeCursorRecord(std::span<const uint8_t, kCursorRecordSize>(r->data(), r->size()));
  // Decoding returns the 32 x 32 cell, not the source's 16 x 8, and pixels outside the source come
  // back transparent.
  EXPECT_EQ(back.width, 32);
  EXPECT_EQ(back.height, 32);
  EXPECT_EQ(back.hot_x, 3);
  EXPECT_EQ(back.hot_y, 5);
  EXPECT_EQ(back.argb[0], 0xFF000000u);
  EXPECT_EQ(back.argb[8], 0xFFFFFFFFu);
  EXPECT_EQ(back.argb[7 * 32], 0u);
  EXPECT_EQ(back.argb[31 * 32 + 31], 0u);
}

TEST(CursorRecord, ColourPictureKeepsItsColoursAndCutsAlphaAtHalf) {
  platform::CursorImage image = Picture(4, 3, 0xFF123456);
  image.argb[1] = 0x80ABCDEF;  // half transparent: drawn
  image.argb[2] = 0x7F00FF00;  // just under half: left out
  image.argb[3] = 0x00FFFFFF;
  const auto r = BuildCursorRecord(image);
  ASSERT_TRUE(r);
  // This picture is not pure black and white, so the flag is all ones.
  EXPECT_EQ(LoadLe32(&(*r)[6408]), 0xFFFFFFFFu);
  EXPECT_FALSE(MaskBit(*r, 0, 0));
  EXPECT_EQ(ColourAt(*r, 0, 0), 0x123456u);
  EXPECT_FALSE(MaskBit(*r, 1, 0));
  EXPECT_EQ(ColourAt(*r, 1, 0), 0xABCDEFu);
  EXPECT_TRUE(MaskBit(*r, 2, 0));
  EXPECT_EQ(ColourAt(*r, 2, 0), 0u);
  EXPECT_TRUE(MaskBit(*r, 3, 0));
  // Below the shape, in both halves: transparent and black.
  EXPECT_TRUE(MaskBit(*r, 0, 3));
  EXPECT_TRUE(MaskBit(*r, 0, 40));
  EXPECT_EQ(ColourAt(*r, 0, 40), 0u);

  const platform::CursorImage back =
      DecodeCursorRecord(std::span<const uint8_t, kCursorRecordSize>(r->data(), r->size()));
  EXPECT_EQ(back.height, 32);  // the empty bottom half is left out
  EXPECT_EQ(back.argb[0], 0xFF123456u);
  // The half-transparent pixel comes back fully opaque, because the record keeps only a one-bit
  // mask per pixel.
  EXPECT_EQ(back.argb[1], 0xFFABCDEFu);
  EXPECT_EQ(back.argb[2], 0u);
  EXPECT_EQ(back.argb[32 * 2], 0xFF123456u);
  EXPECT_EQ(back.argb[32 * 3], 0u);
}

TEST(CursorRecord, LargerPictureIsScaledToFitWithItsHotSpot) {
  // 64 x 48: a red frame one source pixel wide on the right edge, hot spot bottom right.
  platform::CursorImage image = Picture(64, 48, 0xFF0000FF, 63, 47);
  for (int y = 0; y < 48; ++y) image.argb[y * 64 + 63] = 0xFFFF0000;
  // Halving 64 x 48 gives 32 x 24, so the hot spot (63, 47) becomes (31, 23).
  const auto r = BuildCursorRecord(image);
  ASSERT_TRUE(r);
  EXPECT_EQ(LoadLe16(&(*r)[4]), 31);  // scaled by a half, inside the 32 x 24 result
  EXPECT_EQ(LoadLe16(&(*r)[6]), 23);
  EXPECT_FALSE(MaskBit(*r, 0, 0));
  EXPECT_FALSE(MaskBit(*r, 31, 23));
  EXPECT_TRUE(MaskBit(*r, 0, 24));  // below the scaled picture
  EXPECT_EQ(ColourAt(*r, 0, 0), 0x0000FFu);
  // Scaled, not cut: the right edge survives.
  EXPECT_EQ(ColourAt(*r, 31, 10), 0xFF0000u);

  // An empty picture is refused, and so is one whose argb has fewer entries than width times
  // height.
  EXPECT_FALSE(BuildCursorRecord(Picture(0, 0, 0)));
  platform::CursorImage wrong = Picture(4, 4, 0);
  wrong.argb.pop_back();
  EXPECT_FALSE(BuildCursorRecord(wrong));
}

TEST(CursorMessage, LayoutsAtTheirOffsets) {
  // The -5 checks that a negative x survives the signed 16-bit field.
  const auto pos = CursorPositionMessage({-5, 700});
  ASSERT_EQ(pos.size(), 16u);
  EXPECT_EQ(LoadLe32(&pos[0]), 1u);
  EXPECT_EQ(LoadLeI16(&pos[4]), -5);
  EXPECT_EQ(LoadLeI16(&pos[6]), 700);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(pos[i], 0);

  const auto standard = StandardShapeMessage(32513);
  ASSERT_EQ(standard.size(), 16u);
  EXPECT_EQ(LoadLe32(&standard[0]), 2u);
  EXPECT_EQ(LoadLe32(&standard[8]), 32513u);

  const auto image = ImageShapeMessage(Picture(8, 8, 0xFF336699, 1, 2));
  ASSERT_TRUE(image);
  const uint32_t n = LoadLe32(&(*image)[12]);
  ASSERT_EQ(image->size(), 16 + n + 100);
  EXPECT_EQ(LoadLe32(&(*image)[0]), 3u);
  EXPECT_EQ(LoadLe32(&(*image)[4]), 0u);
  EXPECT_EQ(LoadLe32(&(*image)[8]), 0u);
  // The 100-byte trailer after the n packed bytes must be zero.
  for (size_t i = 16 + n; i < image->size(); ++i) ASSERT_EQ((*image)[i], 0);
  std::vector<uint8_t> record;
  // The 1 MiB limit is far above the record size, so only the framing is checked here.
  ASSERT_TRUE(ZlibUncompress(std::span(*image).subspan(16, n), 1 << 20, &record));
  EXPECT_EQ(record, BuildCursorRecord(Picture(8, 8, 0xFF336699, 1, 2)));

  const auto parsed = ParseCursorMessage(*image);
  ASSERT_TRUE(parsed);
  const auto* shape = std::get_if<CursorImageShape>(&*parsed);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->image.hot_x, 1);
  EXPECT_EQ(shape->image.hot_y, 2);
  // Pixel (7, 7) of the 8 x 8 picture lands at index 7 * 32 + 7 of the decoded 32-wide cell.
  EXPECT_EQ(shape->image.argb[7 * 32 + 7], 0xFF336699u);
  const auto moved = ParseCursorMessage(pos);
  ASSERT_TRUE(moved && std::holds_alternative<CursorPosition>(*moved));
  EXPECT_EQ(std::get<CursorPosition>(*moved).p, (platform::Point{-5, 700}));
  const auto id = ParseCursorMessage(standard);
  ASSERT_TRUE(id && std::holds_alternative<CursorStandardShape>(*id));
  EXPECT_EQ(std::get<CursorStandardShape>(*id).id, 32513);
}

// An image message around `packed` announcing `n` bytes.
std::vector<uint8_t> ImageMessage(const std::vector<uint8_t>& packed, uint32_t n,
                                  size_t trailer = 100) {
  // n and the trailer length are set independently of packed.size(), so a caller can build a
  // message whose n disagrees with the bytes present.
  std::vector<uint8_t> m(16 + packed.size() + trailer, 0);
  StoreLe32(&m[0], 3);
  StoreLe32(&m[12], n);
  for (size_t i = 0; i < packed.size(); ++i) m[16 + i] = packed[i];
  return m;
}

TEST(CursorMessage, MalformedMessagesAreRefused) {
  const std::vector<uint8_t> record = *BuildCursorRecord(Picture(8, 8, 0xFF000000));
  const std::vector<uint8_t> packed = *ZlibCompress(record);
  std::vector<uint8_t> cut_stream = packed;
  cut_stream.resize(packed.size() / 2);
  const std::vector<uint8_t> short_record =
      *ZlibCompress(std::span(record).first(kCursorRecordSize - 1));
  std::vector<uint8_t> huge_length = packed;
  // Overwrites the 4-byte framed length so that the stream announces 1 GiB, far above the parser's
  // record limit.
  StoreLe32(huge_length.data(), 1u << 30);
  std::vector<uint8_t> too_short = CursorPositionMessage({1, 2});
  too_short.pop_back();
  std::vector<uint8_t> unknown = StandardShapeMessage(32512);
  StoreLe32(unknown.data(), 4);

  struct Case {
    const char* what;
    std::vector<uint8_t> message;
  };
  // Each case reaches a different refusal. For example, "n past the message" announces
  // packed.size() + 101 bytes, one more than the 100-byte trailer can supply. "header only" is
  // exactly 16 bytes and announces 5.
  const Case cases[] = {
      {"empty", {}},
      {"position shorter than 16", too_short},
      {"unknown subcommand", unknown},
      {"n above 8192", ImageMessage(std::vector<uint8_t>(8193, 0), 8193)},
      {"n past the message", ImageMessage(packed, static_cast<uint32_t>(packed.size() + 101), 100)},
      {"n of 4 GiB", ImageMessage(packed, 0xFFFFFFFF)},
      {"short decompression", ImageMessage(cut_stream, static_cast<uint32_t>(cut_stream.size()))},
      {"record shorter than 6412", ImageMessage(short_record, short_record.size())},
      {"announced length beyond reason", ImageMessage(huge_length, huge_length.size())},
      {"header only", ImageMessage({}, 5, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCursorMessage(c.message), std::nullopt) << c.what;

  // n = 0 means nothing; the record without its trailer is still whole.
  const auto nothing = ParseCursorMessage(ImageMessage({}, 0));
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(std::holds_alternative<CursorNothing>(*nothing));
  // Without the trailer the message is exactly 16 + n bytes, which still passes the length check,
  // so the parser does not require the trailer.
  EXPECT_TRUE(ParseCursorMessage(ImageMessage(packed, packed.size(), 0)));
}

}  // namespace
}  // namespace vqr::screen
