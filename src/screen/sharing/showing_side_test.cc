#include "screen/sharing/showing_side.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/le_bytes.h"
#include "screen/screen_messages.h"
#include "screen/testing/fake_display.h"
#include "screen/testing/fake_screen_sender.h"

namespace vqr::screen::sharing {
namespace {

using namespace std::chrono_literals;
using Messages = std::vector<std::vector<uint8_t>>;

int32_t Subcommand(const std::vector<uint8_t>& m) {
  return m.size() < 4 ? -1 : LoadLeI32(m.data());
}

class ShowingSideTest : public ::testing::Test {
 protected:
  ShowingSideDeps Deps() {
    ShowingSideDeps deps;
    deps.open_screen = display_.Opener();
    deps.sender = &sender_;
    deps.capture_options = [this] {
      CaptureOptions o;
      o.participant_id = participant_;
      o.is_session_master = master_;
      o.probe_seed = 7;
      return o;
    };
    deps.on_start = [this] { ++starts_; };
    return deps;
  }

  // Waits for a message with `subcommand` after the first `seen`; returns it (empty on time-out).
  std::vector<uint8_t> Next(int32_t subcommand, size_t* seen) {
    std::vector<uint8_t> found;
    sender_.WaitUntil(
        [&](const Messages& ms) {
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
    if (m.size() < kScreenDescriptionSize) return std::nullopt;
    return ParseScreenRecord(std::span(m).subspan(kDescriptionRecordOffset));
  }

  FakeDisplay display_{64, 48};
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

  display_.last()->Fill({10, 10, 30, 20}, 0xFF8040);
  const std::vector<uint8_t> update = Next(kScreenUpdate, &seen);
  ASSERT_FALSE(update.empty());
  EXPECT_EQ(LoadLeI32(update.data() + 8), 3);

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
  EXPECT_EQ(LoadLeI32(all.back().data() + 12), 3);
  for (size_t i = seen; i + 1 < all.size(); ++i) {
    EXPECT_NE(Subcommand(all[i]), kScreenDescription) << "depth 12 was taken";
  }

  // The next run opens the display again and asks who this participant is now.
  participant_ = 5;
  master_ = true;
  ASSERT_TRUE(side.StartCapture());
  d = Described(Next(kScreenDescription, &seen));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->index, 5);
  EXPECT_EQ(d->depth, 16);  // the master starts at 16 bits
  EXPECT_EQ(display_.opened(), 2);
  EXPECT_EQ(starts_, 2);
}

}  // namespace
}  // namespace vqr::screen::sharing
