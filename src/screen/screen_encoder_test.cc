/*
 * Checks ChooseCodec's thresholds and whole encoder passes. A fixture builds a record over a
 * desktop held in memory and runs EncoderPass with a grab that copies from it. It then decodes the
 * fake sender's messages back into blocks. The passes cover unchanged screens, the advance of the
 * previous buffer, splitting at the flush size, the block codec on a slow link, and the locked
 * text.
 */
#include "screen/screen_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/le_bytes.h"
#include "screen/screen_messages.h"
#include "screen/testing/fake_screen_sender.h"
#include "screen/zlib_codec.h"

namespace vqr::screen {
namespace {

// The fields of a block's 12-byte header at offsets 0, 2, 4 and 6, plus the whole block.
struct Block {
  int depth, first_x, first_row, index;
  std::vector<uint8_t> bytes;
};

// Decompresses an update message and splits it into its blocks.
std::vector<Block> BlocksOf(const std::vector<uint8_t>& message, BlockCodec& codec,
                            int32_t* codec_used = nullptr) {
  EXPECT_EQ(LoadLeI32(message.data()), kScreenUpdate);
  const int32_t c = LoadLeI32(message.data() + 4);
  if (codec_used != nullptr) *codec_used = c;
  // The payload follows the message's 12-byte header; the codec sits at offset 4.
  std::span<const uint8_t> framed(message.data() + 12, message.size() - 12);
  std::vector<uint8_t> data;
  if (c == kCodecZlib) {
    EXPECT_TRUE(ZlibUncompress(framed, 100 << 20, &data));
  } else {
    data.resize(*FramedLength(framed));
    data.resize(codec.BlockDecompress(framed, data));
  }
  std::vector<Block> blocks;
  // Each block is 12 header bytes plus the 32-bit length stored at offset 8; a tail shorter than a
  // header ends the walk.
  for (size_t at = 0; at + 12 <= data.size();) {
    const size_t len = 12 + LoadLe32(data.data() + at + 8);
    blocks.push_back({LoadLeI16(&data[at]), LoadLeI16(&data[at + 2]), LoadLeI16(&data[at + 4]),
                      LoadLeI16(&data[at + 6]),
                      std::vector<uint8_t>(data.begin() + at, data.begin() + at + len)});
    at += len;
  }
  return blocks;
}

// Reports a fixed link speed and never throttles, so each test knows ChooseCodec's limit.
class FixedPacing : public SendPacing {
 public:
  explicit FixedPacing(uint32_t throughput) : throughput_(throughput) {}
  uint32_t SendThroughput() override { return throughput_; }
  bool ThrottleSender(app::AutoResetEvent*) override { return false; }

 private:
  uint32_t throughput_;
};

// A record over an in-memory desktop, and an encoder that grabs from it.
class EncoderFixture : public ::testing::Test {
 protected:
  void Make(int32_t width, int32_t height, int32_t depth, uint32_t throughput = 0) {
    pacing_ = std::make_unique<FixedPacing>(throughput);
    ASSERT_TRUE(CreateShowingScreenRecord(&record_, {0, 0, width, height}, false));
    record_.depth = depth;
    record_.index = 3;
    // An all-zero desktop matches the black buffers a new record holds, so only the pixels a test
    // sets count as change.
    desktop_.assign(static_cast<size_t>(width) * height, 0);
    encoder_ = std::make_unique<ScreenEncoder>(&sender_, &codec_, pacing_.get(), nullptr, nullptr,
                                               ScreenEncoder::Options{});
  }
  bool Pass(bool locked = false) {
    return encoder_->EncoderPass(
        record_,
        [this](ScreenRecord& r, const Rect& s) {
          // grab holds screen rows top-down and true_colour bottom-up, hence row height - 1 - y;
          // each pixel is 4 bytes.
          for (int32_t y = s.top; y <= s.bottom; ++y) {
            std::memcpy(r.grab.row(y) + 4 * s.left, &desktop_[y * r.width + s.left],
                        4 * (s.right - s.left + 1));
            std::memcpy(r.true_colour.row(r.height - 1 - y) + 4 * s.left,
                        r.grab.row(y) + 4 * s.left, 4 * (s.right - s.left + 1));
          }
        },
        locked);
  }

  ScreenRecord record_;
  std::vector<uint32_t> desktop_;
  FakeScreenSender sender_;
  BlockCodec codec_;
  std::unique_ptr<FixedPacing> pacing_;
  std::unique_ptr<ScreenEncoder> encoder_;
};

TEST(ChooseCodec, ZlibBelowTheLimitOfDepthAndLinkSpeed) {
  struct Case {
    size_t zlib_length;
    int32_t depth;
    uint32_t throughput;
    int32_t expected;
  } cases[] = {
      {11999, 16, 10240, kCodecZlib}, {12000, 16, 10240, kCodecBlock}, {2999, 16, 0, kCodecZlib},
      {3000, 16, 1000, kCodecBlock},  {2499, 8, 0, kCodecZlib},        {2500, 8, 0, kCodecBlock},
      {2500, 4, 0, kCodecBlock},      {2700, 5, 0, kCodecBlock},  // other depths count as 8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseCodec(c.zlib_length, c.depth, c.throughput), c.expected)
        << c.zlib_length << " " << c.depth << " " << c.throughput;
  }
}

TEST_F(EncoderFixture, UnchangedStripsSendNothing) {
  Make(64, 48, 8);
  record_.dirty.MarkAllDirty();
  // The black desktop equals the previous buffer, so no block is made, yet the dirty list is still
  // emptied.
  EXPECT_FALSE(Pass());
  EXPECT_TRUE(sender_.messages().empty());
  EXPECT_TRUE(record_.dirty.empty());
}

TEST_F(EncoderFixture, PreviousBufferAdvancesSoTheSameChangeIsSentOnce) {
  Make(64, 48, 16);
  // Screen pixel (20, 10) lies on buffer row 37. One changed pixel compresses far below the
  // 3000-byte floor, so zlib is chosen.
  desktop_[10 * 64 + 20] = 0x00FF8040;
  record_.dirty.MarkAllDirty();
  EXPECT_TRUE(Pass());
  ASSERT_EQ(sender_.messages().size(), 1u);
  int32_t codec = -1;
  const auto blocks = BlocksOf(sender_.messages()[0], codec_, &codec);
  EXPECT_EQ(codec, kCodecZlib);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].depth, 16);
  EXPECT_EQ(blocks[0].index, 3);
  EXPECT_EQ(blocks[0].first_x, 20);
  EXPECT_EQ(blocks[0].first_row, 48 - 1 - 10);
  record_.dirty.MarkAllDirty();
  // The previous buffer took the change in the first pass, so the second pass finds nothing.
  EXPECT_FALSE(Pass());
  EXPECT_EQ(sender_.messages().size(), 1u);
}

TEST_F(EncoderFixture, LargePassIsSplitWhereTheCompressedQueueReachesTheFlushSize) {
  // Throughput 100 << 20 gives a limit of 1200 x 104857600 / 1024 = 122880000 bytes.
  Make(1920, 1080, 16, 100 << 20);  // a fast link: every message stays zlib
  std::mt19937 random(11);
  for (auto& p : desktop_) p = random() & 0xFFFFFF;
  record_.dirty.MarkAllDirty();
  EXPECT_TRUE(Pass());
  const auto messages = sender_.messages();
  ASSERT_GE(messages.size(), 2u);
  int next_row = 1079;  // strips run from the top of the screen: buffer rows go down
  int blocks_seen = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    int32_t codec = -1;
    const auto blocks = BlocksOf(messages[i], codec_, &codec);
    EXPECT_EQ(codec, kCodecZlib);
    if (i + 1 < messages.size()) {
      // Each message but the last was flushed only after its compressed payload reached the flush
      // size.
      EXPECT_GE(messages[i].size() - 12, kFlushCompressedSize);
    }
    for (const Block& b : blocks) {
      // Each strip of 85 rows is coded from its lowest buffer row.
      EXPECT_EQ(b.first_row, std::max(next_row - 84, 0));
      next_row -= 85;
      ++blocks_seen;
    }
  }
  EXPECT_EQ(blocks_seen, 13);
}

TEST_F(EncoderFixture, StripWithoutChangeBetweenFullMessagesKeepsThemApart) {
  // Noise in the first, second and fourth strip of 85 rows; the third is unchanged. Each noisy
  // strip alone compresses beyond the flush size, so each goes out alone even across the gap.
  Make(1920, 1080, 16, 100 << 20);
  std::mt19937 random(12);
  // Screen rows 0, 85 and 255 start the first, second and fourth strips; rows 170 to 254 stay
  // black.
  for (int y : {0, 85, 255}) {
    for (int i = 0; i < 85 * 1920; ++i) desktop_[y * 1920 + i] = random() & 0xFFFFFF;
  }
  record_.dirty.MarkAllDirty();
  EXPECT_TRUE(Pass());
  std::vector<int> first_rows;
  for (const auto& m : sender_.messages()) {
    int32_t codec = -1;
    for (const Block& b : BlocksOf(m, codec_, &codec)) first_rows.push_back(b.first_row);
    first_rows.push_back(-1);  // message end
  }
  // The first rows are 1079 - 84, 1079 - 169 and 1079 - 339. The unchanged third strip adds no
  // block and so triggers no flush. The fourth strip's flush sends the second strip alone.
  EXPECT_EQ(first_rows, (std::vector<int>{995, -1, 910, -1, 740, -1}));
}

TEST_F(EncoderFixture, SlowLinkSendsLargeUpdatesWithTheBlockCodec) {
  // Random noise compresses far past 2500 bytes, so the first message takes the block codec.
  Make(640, 480, 8, 1024);  // limit max(2500, 1200) = 2500
  std::mt19937 random(5);
  for (auto& p : desktop_) p = random() & 0xFFFFFF;
  record_.dirty.MarkAllDirty();
  EXPECT_TRUE(Pass());
  int32_t codec = -1;
  ASSERT_FALSE(sender_.messages().empty());
  const auto blocks = BlocksOf(sender_.messages()[0], codec_, &codec);
  EXPECT_EQ(codec, kCodecBlock);
  EXPECT_FALSE(blocks.empty());
}

TEST_F(EncoderFixture, LockedTextAppearsAtDepthsFourAndEightOnly) {
  for (int32_t depth : {4, 8, 16}) {
    Make(400, 100, depth);
    record_.dirty.MarkAllDirty();
    // At depth 16 no text is drawn, so the black desktop gives no change.
    EXPECT_EQ(Pass(true), depth != 16) << depth;
    const auto messages = sender_.TakeMessages();
    if (depth == 16) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    // The text cell starts at screen row 10: the block's rows end just below it.
    const DibBuffer& bits = record_.CurrentBuffer(depth);
    int red = 0;
    int white = 0;
    for (int32_t y = 0; y < 100; ++y) {
      for (int32_t x = 0; x < 400; ++x) {
        const uint8_t* row = bits.row(99 - y);
        // At depth 4 an even x is the high nibble of byte x / 2 and an odd x the low one; row 99 -
        // y turns screen row y into its buffer row.
        const int v = depth == 8 ? row[x] : (x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4);
        const bool is_red = depth == 8 ? v == 5 : v == 9;
        const bool is_white = depth == 8 ? v == 215 : v == 14;
        if (is_red || is_white) {
          EXPECT_GE(x, 10);
          EXPECT_GE(y, 10);
        }
        red += is_red;
        white += is_white;
      }
    }
    EXPECT_GT(red, 200) << depth;
    EXPECT_GT(white, red) << depth;
    EXPECT_NE(white + red, 0);
    // Screen (10, 10) is buffer row 89; at depth 4 its pixel is the high nibble of byte 5.
    const int pixel_10_10 = depth == 8 ? bits.row(89)[10] : bits.row(89)[5] >> 4;
    EXPECT_EQ(pixel_10_10, depth == 8 ? 215 : 14) << "the cell's corner is background";
  }
}

}  // namespace
}  // namespace vqr::screen
