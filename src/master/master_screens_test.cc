/*
 * Drives MasterScreens with real screen messages. A ShowingSide captures a fake 40x30 display and
 * sends its messages to a FakeScreenSender. The test hands those messages to the screens as if
 * they had been received, then reads the event lines from a memory stream. It covers the
 * description and update events, WaitForScreen, a snapshot's pixels after a fill, and what is
 * viewed after the screen's owner and another participant send a close.
 */
#include "master/master_screens.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "platform/fake/fake_display.h"
#include "screen/sharing/showing_side.h"
#include "screen/testing/fake_screen_sender.h"

namespace vqr::master {
namespace {

using namespace std::chrono_literals;

// Counts the viewing side's full-refresh requests; nothing is sent anywhere.
class NoRefresh : public view::RefreshRequester {
 public:
  void RequestFullRefresh() override { ++requests; }
  int requests = 0;
};

// Events go to a memory file.
class MasterScreensTest : public ::testing::Test {
 protected:
  // open_memstream grows text_ as lines are written; text_ and size_ are up to date only after a
  // flush, which Events performs.
  MasterScreensTest() : out_(open_memstream(&text_, &size_)), printer_(out_) {}
  // Closing the stream finalizes its buffer, which the test then owns and frees.
  ~MasterScreensTest() override {
    std::fclose(out_);
    std::free(text_);
  }
  std::string Events() {
    std::fflush(out_);
    return std::string(text_, size_);
  }
  // Hands everything the showing side sent so far to the master's screens, as from `sender`.
  void Deliver(uint8_t sender) {
    for (const auto& m : messages_.TakeMessages()) {
      screens_.HandleMessage(std::string_view(reinterpret_cast<const char*>(m.data()), m.size()),
                             sender);
    }
  }

  char* text_ = nullptr;
  size_t size_ = 0;
  std::FILE* out_;
  EventPrinter printer_;
  NoRefresh refresh_;
  view::viewing::ScreenViewing viewing_{refresh_, {}};
  // Declared after printer_ and viewing_, so that it is built after them and destroyed before
  // them, since it keeps references to both.
  MasterScreens screens_{printer_, viewing_};
  screen::FakeScreenSender messages_;
  platform::FakeDisplay display_{40, 30};
};

TEST_F(MasterScreensTest, EventsWaitAndSnapshotFollowTheScreenViewed) {
  // Before any message, nothing is viewed, a zero-length wait times out and the snapshot is empty.
  EXPECT_FALSE(screens_.viewed());
  EXPECT_FALSE(screens_.WaitForScreen(0ms));
  EXPECT_TRUE(screens_.Snapshot().rgb.empty());

  screen::sharing::ShowingSideDeps deps;
  deps.open_display = display_.Opener();
  deps.sender = &messages_;
  deps.capture_options = [] {
    screen::CaptureOptions o;
    // The screen described below has index 2, the same number as this participant ID and as the
    // sender used by Deliver.
    o.participant_id = 2;
    o.is_session_master = true;  // 16 bits
    return o;
  };
  screen::sharing::ShowingSide side(deps);
  ASSERT_TRUE(side.StartCapture());
  // Started as the support command starts it in a session.
  viewing_.SetStarted(true);
  ASSERT_TRUE(messages_.WaitUntil([](const auto& ms) { return !ms.empty(); }));
  Deliver(2);
  EXPECT_EQ(screens_.viewed(), 2);
  EXPECT_NE(Events().find("screen 2 40x30 depth 16\n"), std::string::npos) << Events();

  display_.last()->Fill({4, 5, 14, 9}, 0xF80808);  // 5-5-5: 31, 1, 1
  std::optional<int32_t> ready;
  // At most 50 rounds of up to 100 ms each; every round delivers whatever arrived and checks,
  // without waiting, whether an update has been counted.
  for (int i = 0; i < 50 && !ready; ++i) {
    messages_.WaitUntil([](const auto& ms) { return !ms.empty(); }, 100ms);
    Deliver(2);
    ready = screens_.WaitForScreen(0ms);
  }
  ASSERT_EQ(ready, 2);
  EXPECT_NE(Events().find("\nupdate "), std::string::npos) << Events();

  // The first update may be the complete picture from before the fill: the fill follows once the
  // capture's probe finds it.
  view::RgbImage shot;
  // At most 500 rounds of 20 ms, about ten seconds. The loop stops once the picture is 40x30 with
  // three bytes per pixel and the red byte at (4,5), offset (5*40+4)*3 = 612, is not zero.
  for (int i = 0; i < 500; ++i) {
    shot = screens_.Snapshot();
    if (shot.rgb.size() == 40 * 30 * 3 && shot.rgb[(5 * 40 + 4) * 3] != 0) break;
    std::this_thread::sleep_for(20ms);
    Deliver(2);
  }
  ASSERT_EQ(shot.width, 40);
  ASSERT_EQ(shot.height, 30);
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &shot.rgb[(static_cast<size_t>(y) * 40 + x) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  // (4,5) and (13,8) lie inside the fill, while (14,8) just past its right end stays black, so the
  // fill reaches x 13 and no further.
  EXPECT_EQ(pixel(4, 5), (std::vector<int>{255, 8, 8}));
  EXPECT_EQ(pixel(13, 8), (std::vector<int>{255, 8, 8}));
  EXPECT_EQ(pixel(14, 8), (std::vector<int>{0, 0, 0}));

  // The same screen claimed by another participant is not taken.
  side.StopCapture();
  // The close is delivered as from participant 3, which does not own screen 2, so the screen stays
  // viewed.
  Deliver(3);
  EXPECT_EQ(screens_.viewed(), 2);
  // Its owner closes it: nothing is viewed any more.
  side.StartCapture();
  // A new capture and its stop, delivered as from the owner, close screen 2 with no other replica
  // left.
  side.StopCapture();
  Deliver(2);
  EXPECT_FALSE(screens_.viewed());
  EXPECT_TRUE(screens_.Snapshot().rgb.empty());
  EXPECT_FALSE(screens_.WaitForScreen(0ms));
}

}  // namespace
}  // namespace vqr::master
