/*
 * Checks byte by byte that a description built from a real showing record puts each field at its
 * documented offset. It also checks that every handle and lock byte is zero, and that the update
 * and closed builders give their exact layouts.
 */
#include "screen/screen_messages.h"

#include <gtest/gtest.h>

#include "app/le_bytes.h"

namespace vqr::screen {
namespace {

TEST(ScreenMessages, DescriptionCarriesTheRecordAtItsFixedOffsets) {
  ScreenRecord r;
  // Created as session master, so the depth read back at offset 140 must be 16.
  ASSERT_TRUE(CreateShowingScreenRecord(&r, {-1280, 0, 2560, 1024}, true));
  r.index = 9;
  r.dirty.AddDirtyRect({-1270, 10, -1261, 20});
  const std::vector<uint8_t> m = BuildScreenDescription(r);
  ASSERT_EQ(m.size(), 6856u);
  EXPECT_EQ(LoadLeI32(&m[0]), 1);
  for (int i = 4; i < 12; ++i) EXPECT_EQ(m[i], 0);
  const uint8_t* rec = m.data() + 12;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec)), "Default Desktop");
  EXPECT_EQ(LoadLeI32(rec + 32), 9);
  EXPECT_EQ(LoadLeI16(rec + 44), 2560);
  EXPECT_EQ(LoadLeI16(rec + 46), 1024);
  EXPECT_EQ(LoadLeI32(rec + 140), 16);
  EXPECT_EQ(LoadLeI16(rec + 144), -1280);
  EXPECT_EQ(LoadLeI16(rec + 146), 0);
  EXPECT_EQ(LoadLeI32(rec + 168), 8);  // the dirty rectangle, aligned to (8, 8, 20, 24)
  EXPECT_EQ(LoadLeI32(rec + 176), 20);
  EXPECT_EQ(LoadLeI32(rec + 180), 24);
  EXPECT_EQ(LoadLeI32(rec + 5784), 1);
  EXPECT_EQ(LoadLeI16(rec + 5812), 0x0300);
  EXPECT_EQ(LoadLeI16(rec + 5814), 256);
  // Handles, buffers and the lock: zero, never our addresses.
  for (size_t i = 36; i < 168; ++i) {
    // Skips width, height, depth and origin, which are non-zero here. The context kind at 40 is
    // still checked because the record sets it to 0.
    if (i == 44 || i == 45 || i == 46 || i == 47 || (i >= 140 && i < 148)) continue;
    ASSERT_EQ(rec[i], 0) << i;
  }
  for (size_t i = 5788; i < 5812; ++i) ASSERT_EQ(rec[i], 0) << i;

  const auto parsed = ParseScreenRecord(std::span(m).subspan(12));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->palette, r.palette);
  // Starting one byte later leaves 6843 bytes, one short of a record, so parsing must fail.
  EXPECT_FALSE(ParseScreenRecord(std::span(m).subspan(13)));
}

TEST(ScreenMessages, UpdateAndClosedLayouts) {
  const std::vector<uint8_t> framed = {5, 0, 0, 0, 0xAA};
  const std::vector<uint8_t> update = BuildScreenUpdate(kCodecBlock, 4, framed);
  // Five framed bytes after the 12-byte header give 17 bytes: subcommand 2, codec 0, index 4.
  EXPECT_EQ(update, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0xAA}));
  EXPECT_EQ(BuildScreenClosed(7),
            (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}));
}

}  // namespace
}  // namespace vqr::screen
