/*
 * Tests ShowingSide against a fake display and a sender that keeps every message. Each test builds
 * a side from Deps(). Its capture_options callback reads participant_ and master_ each time it is
 * called, so a test can change the identity between runs. Next finds messages by subcommand and
 * moves a shared cursor forward, so each wait looks only past the last message found.
 */
#include "screen/sharing/showing_side.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/le_bytes.h"
#include "platform/fake/fake_display.h"
#include "screen/screen_messages.h"
#include "screen/testing/fake_screen_sender.h"
#include "screen/zlib_codec.h"

namespace vqr::screen::sharing {
namespace {

using namespace std::chrono_literals;
using Messages = std::vector<std::vector<uint8_t>>;

// Reads the first four bytes as a little-endian int32; a message too short to hold one gives -1.
int32_t Subcommand(const std::vector<uint8_t>& m) {
  return m.size() < 4 ? -1 : LoadLeI32(m.data());
}

class ShowingSideTest : public ::testing::Test {
 protected:
  ShowingSideDeps Deps() {
    ShowingSideDeps deps;
    deps.open_display = display_.Opener();
    deps.sender = &sender_;
    // The lambda reads the fixture fields at call time, so the changes made before the second run
    // in the second test reach that run.
    deps.capture_options = [this] {
      CaptureOptions o;
      o.participant_id = participant_;
      o.is_session_master = master_;
      o.probe_seed = 7;
      return o;
    };
    // The first test expects this counter to rise even though StartCapture fails.
    deps.on_start = [this] { ++starts_; };
    return deps;
  }

  // Waits for a message with `subcommand` after the first `seen`; returns it (empty on time-out).
  std::vector<uint8_t> Next(int32_t subcommand, size_t* seen) {
    std::vector<uint8_t> found;
    sender_.WaitUntil(
        [&](const Messages& ms) {
          // The scan starts at *seen and on a match leaves it just past the match, so two calls
          // for the same subcommand return two different messages. On time-out, found stays empty
          // and *seen is unchanged.
          for (size_t i = *seen; i < ms.size(); ++i) {
            if (Subcommand(ms[i]) == subcommand) {
              found = ms[i];
              *seen = i + 1;
              return true;
            }
          }
          return false;
        },
        5s);
    return found;
  }

  static std::optional<ScreenDescription> Described(const std::vector<uint8_t>& m) {
    // This also turns Next's empty time-out result into nullopt, so ASSERT_TRUE on the result
    // catches a time-out.
    if (m.size() < kScreenDescriptionSize) return std::nullopt;
    return ParseScreenRecord(std::span(m).subspan(kDescriptionRecordOffset));
  }

  // These 64 by 48 pixels are the width and height the descriptions are checked against.
  platform::FakeDisplay display_{64, 48};
  FakeScreenSender sender_;
  int32_t participant_ = 3;
  bool master_ = false;
  int starts_ = 0;
};

TEST_F(ShowingSideTest, WithoutADisplayNothingStarts) {
  display_.set_available(false);
  ShowingSide side(Deps());
  EXPECT_FALSE(side.StartCapture());
  EXPECT_EQ(starts_, 1);
  EXPECT_FALSE(side.running());
  // The viewers' commands find no capture and send nothing.
  side.FullRefresh();
  side.SetDepth(16);
  side.StopCapture();
  EXPECT_TRUE(sender_.messages().empty());
}

TEST_F(ShowingSideTest, EachRunCapturesUnderTheSessionsIdentityAndTakesTheViewersCommands) {
  ShowingSide side(Deps());
  ASSERT_TRUE(side.StartCapture());
  size_t seen = 0;
  std::optional<ScreenDescription> d = Described(Next(kScreenDescription, &seen));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->index, 3);
  EXPECT_EQ(d->width, 64);
  EXPECT_EQ(d->height, 48);
  EXPECT_EQ(d->depth, 8);  // a participant that is not master starts at 8 bits

  // Painting into the opened screen is a change the capture must send as an update, which should
  // carry participant 3 at byte 8.
  display_.last()->Fill({10, 10, 30, 20}, 0xFF8040);
  const std::vector<uint8_t> update = Next(kScreenUpdate, &seen);
  ASSERT_FALSE(update.empty());
  EXPECT_EQ(LoadLeI32(update.data() + 8), 3);

  // Each action must produce a fresh description with the listed depth: 16, then toggled to 8,
  // then 4, and FullRefresh resends 4.
  struct Step {
    std::function<void()> act;
    int32_t depth;
  } steps[] = {{[&] { side.SetDepth(16); }, 16},
               {[&] { side.ToggleDepth(); }, 8},
               {[&] { side.SetDepth(4); }, 4},
               {[&] { side.FullRefresh(); }, 4}};
  for (const Step& s : steps) {
    s.act();
    d = Described(Next(kScreenDescription, &seen));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->depth, s.depth);
  }
  // Not a depth: ignored.
  side.SetDepth(12);

  side.StopCapture();
  EXPECT_FALSE(side.running());
  const Messages all = sender_.messages();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(Subcommand(all.back()), kScreenClosed);
  // The closing message carries the participant index at byte 12.
  EXPECT_EQ(LoadLeI32(all.back().data() + 12), 3);
  // Between the last description found and the closing message, no description may appear, which
  // shows the invalid depth 12 was dropped.
  for (size_t i = seen; i + 1 < all.size(); ++i) {
    EXPECT_NE(Subcommand(all[i]), kScreenDescription) << "depth 12 was taken";
  }

  // The next run opens the display again and asks who this participant is now.
  participant_ = 5;
  // A master participant should start at 16 bits, as checked below.
  master_ = true;
  ASSERT_TRUE(side.StartCapture());
  d = Described(Next(kScreenDescription, &seen));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->index, 5);
  EXPECT_EQ(d->depth, 16);  // the master starts at 16 bits
  // A count of 2 shows that each run opens the display again.
  EXPECT_EQ(display_.opened(), 2);
  EXPECT_EQ(starts_, 2);
}

TEST_F(ShowingSideTest, EveryStartSendsTheWholePictureOfAScreenThatNeverChanges) {
  // Painted before the capture sees it, and never again.
  display_.set_paint([](platform::FakeScreen& s) {
    s.Fill({0, 0, 64, 48}, 0x00C0C0C0);
    s.Fill({8, 8, 40, 30}, 0x00102030);
  });
  ShowingSide side(Deps());
  size_t seen = 0;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_TRUE(side.StartCapture());
    ASSERT_TRUE(Described(Next(kScreenDescription, &seen)));
    const std::vector<uint8_t> update = Next(kScreenUpdate, &seen);
    ASSERT_GT(update.size(), kScreenUpdateHeaderSize);
    std::vector<uint8_t> blocks;
    const std::span<const uint8_t> framed(update.data() + kScreenUpdateHeaderSize,
                                          update.size() - kScreenUpdateHeaderSize);
    // Byte 4 of the update names the codec: zlib is inflated with a 1 MiB cap, otherwise
    // BlockCodec decodes into a 1 MiB buffer trimmed to the length it returns.
    if (LoadLeI32(update.data() + 4) == kCodecZlib) {
      ASSERT_TRUE(ZlibUncompress(framed, 1 << 20, &blocks));
    } else {
      BlockCodec codec;
      blocks.resize(1 << 20);
      blocks.resize(codec.BlockDecompress(framed, blocks));
    }
    // One block per strip, every row coded: the 48 line records of 64 units, all in that message.
    ASSERT_GE(blocks.size(), 12u);
    // 48 × (8 + 64) = 3456 bytes at least.
    EXPECT_GE(blocks.size(), 48u * (8 + 64));
    side.StopCapture();
  }
}

// Expected depths by start: 16 set while stopped, then the non-master default 8 again, then 8
// toggled to 16, then 4 toggled to 16, then two toggles back to 8.
TEST_F(ShowingSideTest, ADepthAskedForWhileNothingRunsIsTheNextStartsDepth) {
  ShowingSide side(Deps());
  size_t seen = 0;
  struct Case {
    std::function<void()> before;
    int32_t depth;
  } cases[] = {
      {[&] { side.SetDepth(16); }, 16},
      {nullptr, 8},  // kept for one start only
      {[&] { side.ToggleDepth(); }, 16},
      {[&] {
         side.SetDepth(4);
         side.ToggleDepth();
       },
       16},
      {[&] {
         side.ToggleDepth();
         side.ToggleDepth();
       },
       8},
  };
  // seen is shared across runs, so each wait looks only at the messages of the run just started.
  for (const Case& c : cases) {
    if (c.before) c.before();
    ASSERT_TRUE(side.StartCapture());
    const std::optional<ScreenDescription> d = Described(Next(kScreenDescription, &seen));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->depth, c.depth);
    side.StopCapture();
  }
}

}  // namespace
}  // namespace vqr::screen::sharing
