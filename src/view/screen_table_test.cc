/*
 * Tests ScreenTable through its messages, with a recording sink in place of the viewer and a clock
 * the test moves by hand. Helpers build description, update and block bytes. An end-to-end case
 * runs a real capture of a fake screen through the showing side's encoder and compares the replica
 * pixel for pixel at each depth. The remaining tests cover refresh throttling, index limits,
 * sender ownership, impossible descriptions, codec choice, dropping malformed updates whole, and
 * the gate before the viewing side runs.
 */
#include "view/screen_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/le_bytes.h"
#include "platform/fake/fake_screen.h"
#include "screen/capture.h"
#include "screen/colour_reduction.h"
#include "screen/four_bit_colours.h"
#include "screen/nearest_colour_table.h"
#include "screen/screen_messages.h"
#include "screen/testing/described_screen.h"
#include "screen/testing/fake_screen_sender.h"
#include "screen/testing/synthetic_desktop.h"
#include "screen/zlib_codec.h"
#include "view/shown_picture.h"

namespace vqr::view {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using screen::kScreenUpdate;
using Bytes = std::vector<uint8_t>;

// Serves as both sink and refresher and records every call, so tests can check counts and order.
class RecordingSink : public RepaintSink, public RefreshRequester {
 public:
  void ScreenUpdated(int32_t index, const Rect& area) override { updates.push_back({index, area}); }
  void ScreensChanged(int32_t selected) override { selections.push_back(selected); }
  void RequestFullRefresh() override { ++refresh_requests; }
  std::vector<std::pair<int32_t, Rect>> updates;
  std::vector<int32_t> selections;
  int refresh_requests = 0;
};

// A showing side's screen description for a screen of the given size.
Bytes Description(int32_t index, int16_t width, int16_t height, int32_t depth = 8) {
  return screen::testing::ScreenDescriptionMessage(index, width, height, depth);
}

// One update message holding `blocks`, compressed with zlib.
Bytes Update(int32_t index, const Bytes& blocks, int32_t codec = screen::kCodecZlib,
             screen::BlockCodec* block_codec = nullptr) {
  // The zlib path compresses directly; any other codec needs a non-null block_codec.
  if (codec == screen::kCodecZlib) {
    return screen::BuildScreenUpdate(codec, index, *screen::ZlibCompress(blocks));
  }
  // FramedBound sizes the buffer for the worst case, and the buffer is then cut to what
  // BlockCompress wrote.
  Bytes framed(screen::BlockCodec::FramedBound(blocks.size()));
  framed.resize(block_codec->BlockCompress(blocks, framed));
  return screen::BuildScreenUpdate(codec, index, framed);
}

// An update block of one line record at (first_x, first_row) with byte codes.
Bytes Block(int depth, int first_x, int first_row, const Bytes& codes, int mode = 1) {
  // A 20-byte header followed by the codes. The fields are depth at 0, first x at 2, first row at
  // 4, payload length at 8, unit count at 14 and mode at 18.
  Bytes b(20 + codes.size(), 0);
  StoreLe16(&b[0], depth);
  StoreLe16(&b[2], first_x);
  StoreLe16(&b[4], first_row);
  // At depth 16 the count is in two-byte pixels, so the codes {9, 0} are one pixel.
  StoreLe16(&b[14], static_cast<int32_t>(codes.size() / (depth == 16 ? 2 : 1)));
  StoreLe16(&b[18], mode);
  for (size_t i = 0; i < codes.size(); ++i) b[20 + i] = codes[i];
  // The payload length counts everything after the first 12 bytes: one code gives 21 bytes in all
  // and a length of 9.
  StoreLe32(&b[8], static_cast<int64_t>(b.size() - 12));
  return b;
}

class ScreenTableTest : public ::testing::Test {
 protected:
  ScreenTableTest() {
    ScreenTable::Options options;
    // The table reads time from now_, so tests advance the clock by changing that field.
    options.clock = [this] { return now_; };
    table_ = std::make_unique<ScreenTable>(&codec_, &sink_, &sink_, options);
    // Started here so that updates are applied in every test built on this fixture.
    table_->SetStarted(true);
  }
  void Handle(const Bytes& message) { table_->HandleScreenMessage(message); }
  Bytes Shown(int32_t index) {
    // Takes the viewer lock as any reader must; an empty place gives empty bytes.
    std::lock_guard lock(table_->viewer_lock());
    const screen::ScreenRecord* r = table_->replica(index);
    return r == nullptr ? Bytes{} : ShownPictureToRgb(*r).rgb;
  }

  screen::BlockCodec codec_;
  RecordingSink sink_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point() + 1h;
  std::unique_ptr<ScreenTable> table_;
};

// The showing side's capture and encoder against this frame buffer, through the real messages.
class EndToEnd : public ScreenTableTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(EndToEnd, ReplicaShowsTheDesktopReducedToTheDepth) {
  const int32_t depth = GetParam();
  const int32_t w = 301;
  const int32_t h = 187;
  platform::FakeScreen screen(w, h);
  platform::FakeWindowSystem windows;
  screen::FakeScreenSender sender;
  screen::Capture capture(
      {&screen, &windows, nullptr, nullptr, &sender, nullptr, &codec_, nullptr, nullptr}, {});
  // Fills the fake screen with a seeded synthetic desktop and returns its pixels, so the expected
  // picture is built from the same values.
  auto paint = [&](uint32_t seed) {
    const auto pixels = screen::SyntheticDesktop(w, h, seed);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) screen.SetPixel(x, y, pixels[y * w + x]);
    }
    return pixels;
  };
  screen::NearestColourTable nearest;
  nearest.Build(screen::ShowingSidePalette());
  const screen::FourBitColours four;
  // Reduces each pixel the way the showing side does: to 5 bits per channel at depth 16, to the
  // nearest palette entry at depth 8, and to the four-bit table at depth 4.
  auto expected = [&](const std::vector<uint32_t>& pixels) {
    Bytes rgb;
    for (uint32_t p : pixels) {
      screen::Bgr c;
      if (depth == 16) {
        const uint16_t v = screen::To555(p);
        // Widens 5 bits back to 8: 31 gives 248 + 7 = 255 and 0 stays 0.
        auto widen = [](int v5) { return static_cast<uint8_t>(v5 * 8 + v5 / 4); };
        c = {widen(v & 31), widen((v >> 5) & 31), widen(v >> 10)};
      } else if (depth == 8) {
        c = screen::PaletteEntry(screen::ShowingSidePalette(), nearest[nearest.Key(p)]);
      } else {
        c = screen::kFourBitTable[four.Nearest(p)];
      }
      rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
    return rgb;
  };
  auto deliver = [&] {
    for (const Bytes& m : sender.TakeMessages()) Handle(m);
  };
  // Delivers messages as they come until the replica shows `want` or 20 s have passed.
  auto deliver_until = [&](const Bytes& want) {
    // Capture sends from its own thread, so messages are polled and delivered until the picture
    // matches or the deadline passes.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
      sender.WaitUntil([](const auto& ms) { return !ms.empty(); }, 100ms);
      deliver();
    } while (Shown(0) != want && std::chrono::steady_clock::now() < deadline);
    return Shown(0) == want;
  };

  std::vector<uint32_t> pixels = paint(1);
  capture.StartCapture();
  // Only the other depths are set explicitly; 8 is taken as the capture's starting depth here.
  if (depth != 8) capture.SetDepth(depth);
  ASSERT_TRUE(deliver_until(expected(pixels)));

  // A new picture everywhere.
  pixels = paint(2);
  // Marking everything dirty and waking the capture makes it send the whole new picture.
  capture.MarkAllDirty();
  capture.WakeCapture();
  EXPECT_TRUE(deliver_until(expected(pixels)));
  capture.StopCapture();
  deliver();
  // The messages sent on stopping leave place 0 without a replica.
  EXPECT_TRUE(Shown(0).empty());
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, EndToEnd, ::testing::Values(4, 8, 16),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

TEST_F(ScreenTableTest, UpdateWithoutReplicaAsksForRefreshAtMostEveryTenSeconds) {
  // No replica exists at index 2, so every one of these updates wants a refresh.
  const Bytes update = Update(2, Block(8, 0, 0, {5}));
  Handle(update);
  Handle(update);
  EXPECT_EQ(sink_.refresh_requests, 1);
  // Exactly 10 s later is not enough: the interval must be exceeded, so 1 ms more brings the
  // second request.
  now_ += 10s;
  Handle(update);
  EXPECT_EQ(sink_.refresh_requests, 1);
  now_ += 1ms;
  Handle(update);
  EXPECT_EQ(sink_.refresh_requests, 2);
  // Updates without a replica never reach the repaint sink.
  EXPECT_TRUE(sink_.updates.empty());
}

TEST_F(ScreenTableTest, PlacesInUseFollowTheHighestIndexAndClosingEmptiesAPlace) {
  Handle(Description(5, 40, 30));
  Handle(Description(3, 40, 30));
  // The highest index, 5, plus 1 gives 6, and closing 5 leaves the count at 6.
  EXPECT_EQ(table_->places_in_use(), 6);
  EXPECT_EQ(sink_.selections, (std::vector<int32_t>{5, 3}));
  Handle(screen::BuildScreenClosed(5));
  EXPECT_EQ(table_->places_in_use(), 6);
  // The closed place asks for a refresh, while the open place 3 applies its update without one.
  Handle(Update(5, Block(8, 0, 0, {5})));
  EXPECT_EQ(sink_.refresh_requests, 1);
  Handle(Update(3, Block(8, 0, 0, {5})));
  EXPECT_EQ(sink_.refresh_requests, 1);
}

TEST_F(ScreenTableTest, IndexesOutsideTheTableAreIgnored) {
  // -1, 17 and 1 << 30 all fall outside places 0 to 16.
  for (int32_t index : {-1, 17, 1 << 30}) {
    Handle(Description(index, 40, 30));
    Handle(Update(index, Block(8, 0, 0, {5})));
    Handle(screen::BuildScreenClosed(index));
  }
  EXPECT_EQ(table_->places_in_use(), 0);
  EXPECT_EQ(sink_.refresh_requests, 0);
  EXPECT_TRUE(sink_.selections.empty());
}

TEST_F(ScreenTableTest, ParticipantsOnlyTouchTheirOwnScreen) {
  table_->HandleScreenMessage(Description(4, 40, 30), 4);
  // Participant 4 describing index 6 is ignored, so the count stays 5.
  table_->HandleScreenMessage(Description(6, 40, 30), 4);  // someone else's index
  EXPECT_EQ(table_->places_in_use(), 5);
  // Participant 2 updating and closing participant 4's screen changes nothing.
  table_->HandleScreenMessage(Update(4, Block(8, 0, 0, {5})), 2);
  table_->HandleScreenMessage(screen::BuildScreenClosed(4), 2);
  EXPECT_TRUE(sink_.updates.empty());
  EXPECT_FALSE(Shown(4).empty());
  table_->HandleScreenMessage(Update(4, Block(8, 0, 0, {5})), 4);
  EXPECT_EQ(sink_.updates.size(), 1u);
}

TEST_F(ScreenTableTest, DescriptionsOfImpossibleSizesLeaveThePlaceEmpty) {
  Handle(Description(1, 40, 30));
  // A zero width, a negative width and an oversized picture each replace the earlier valid replica
  // with an empty place.
  for (auto [w, h] : {std::pair<int16_t, int16_t>{0, 30}, {-5, 30}, {32767, 32767}}) {
    Handle(Description(1, w, h));
    EXPECT_TRUE(Shown(1).empty()) << w << "x" << h;
  }
  Bytes short_description = Description(1, 40, 30);
  // One byte short of a full description, so the message is ignored and the place stays empty from
  // before.
  short_description.pop_back();
  Handle(short_description);
  EXPECT_TRUE(Shown(1).empty());
}

TEST_F(ScreenTableTest, FirstUpdateSwitchesTheShownBufferAndDepthFourAreaIsInPixels) {
  Handle(Description(0, 40, 30));
  {
    std::lock_guard lock(table_->viewer_lock());
    // A depth-8 description shows its 8-bit buffer until an update switches it.
    EXPECT_EQ(table_->replica(0)->shown_depth, 8);
  }
  // Byte columns 10 to 12 of buffer row 0 (the lowest screen row).
  Handle(Update(0, Block(4, 10, 0, {0xEF, 0x1, 0x99})));
  ASSERT_EQ(sink_.updates.size(), 1u);
  EXPECT_EQ(sink_.updates[0].second, (Rect{20, 29, 26, 30}));
  std::lock_guard lock(table_->viewer_lock());
  const screen::ScreenRecord* r = table_->replica(0);
  EXPECT_EQ(r->shown_depth, 4);
  // In these cases each stored byte is one less than its code: 0xEF becomes 0xEE and 0x99 becomes
  // 0x98.
  EXPECT_EQ(r->current4.row(0)[10], 0xEE);
  EXPECT_EQ(r->current4.row(0)[12], 0x98);
}

TEST_F(ScreenTableTest, CodecFieldOtherThanOneMeansTheBlockCodec) {
  Handle(Description(0, 40, 30));
  for (int32_t codec : {0, 7}) {
    // Codecs 0 and 7 both take the block codec, and the code 50 + codec is stored as 49 + codec.
    Handle(Update(0, Block(8, 3, 2, {static_cast<uint8_t>(50 + codec)}), codec, &codec_));
    std::lock_guard lock(table_->viewer_lock());
    EXPECT_EQ(table_->replica(0)->current8.row(2)[3], 49 + codec);
  }
  // Block data sent with the zlib flag does not decode: nothing is written.
  Bytes framed(screen::BlockCodec::FramedBound(20));
  framed.resize(codec_.BlockCompress(Block(8, 3, 2, {90}), framed));
  Handle(screen::BuildScreenUpdate(screen::kCodecZlib, 0, framed));
  std::lock_guard lock(table_->viewer_lock());
  // Still 56, the value written by the codec 7 pass (49 + 7).
  EXPECT_EQ(table_->replica(0)->current8.row(2)[3], 56);
}

TEST_F(ScreenTableTest, MalformedUpdateIsDroppedWholeButStillRepaints) {
  Handle(Description(0, 40, 30));
  const Bytes good = Block(16, 0, 0, {9, 0});
  // The bad second block also throws away the good first block.
  Bytes bad = Block(16, 39, 0, {9, 0, 9, 0});  // two pixels from x 39: past the row
  Bytes blocks = good;
  blocks.insert(blocks.end(), bad.begin(), bad.end());
  Handle(Update(0, blocks));
  // A block whose payload length runs past the data.
  Bytes long_payload = good;
  StoreLe32(&long_payload[8], 1000);
  Handle(Update(0, long_payload));
  // Trailing bytes too short for a block header.
  Bytes trailing = good;
  trailing.resize(trailing.size() + 5);
  Handle(Update(0, trailing));
  // An announced length beyond the work buffer is refused before inflating.
  Bytes huge = Update(0, good);
  // Overwrites the announced length at byte 12 with 2^30.
  StoreLe32(&huge[12], 1 << 30);
  Handle(huge);
  // Each of the four bad updates still repaints, with an empty area.
  ASSERT_EQ(sink_.updates.size(), 4u);
  for (const auto& [index, area] : sink_.updates) {
    EXPECT_EQ(index, 0);
    EXPECT_EQ(area, Rect{});
  }
  std::lock_guard lock(table_->viewer_lock());
  const screen::ScreenRecord* r = table_->replica(0);
  // The depth switch and the 16-bit write never happened, which shows every block is checked
  // before anything is written.
  EXPECT_EQ(r->shown_depth, 8);
  EXPECT_EQ(r->current16.row(0)[0], 0);
}

TEST_F(ScreenTableTest, MessagesAreDroppedBeforeTheViewingSideRuns) {
  bool running = false;
  ScreenTable::Options options;
  // A local flag drives side_running, and a 1 ms grace keeps the dropped message quick.
  options.side_running = [&running] { return running; };
  options.grace = 1ms;
  ScreenTable table(&codec_, &sink_, &sink_, options);
  table.HandleScreenMessage(Description(0, 40, 30));
  EXPECT_EQ(table.places_in_use(), 0);
  running = true;
  table.HandleScreenMessage(Description(0, 40, 30));
  EXPECT_EQ(table.places_in_use(), 1);
  // While running but not started, descriptions are kept but updates are dropped with no repaint.
  table.HandleScreenMessage(Update(0, Block(8, 0, 0, {5})));  // not started: dropped
  EXPECT_TRUE(sink_.updates.empty());
  table.SetStarted(true);
  table.HandleScreenMessage(Update(0, Block(8, 0, 0, {5})));
  EXPECT_EQ(sink_.updates.size(), 1u);
}

}  // namespace
}  // namespace vqr::view
