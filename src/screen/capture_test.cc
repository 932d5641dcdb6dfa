#include "screen/capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/le_bytes.h"
#include "platform/fake/fake_screen.h"
#include "screen/screen_messages.h"
#include "screen/testing/fake_screen_sender.h"
#include "screen/zlib_codec.h"

namespace vqr::screen {
namespace {

using namespace std::chrono_literals;
using Messages = std::vector<std::vector<uint8_t>>;

int32_t Subcommand(const std::vector<uint8_t>& m) { return LoadLeI32(m.data()); }

int Count(const Messages& ms, int32_t subcommand) {
  int n = 0;
  for (const auto& m : ms) n += Subcommand(m) == subcommand;
  return n;
}

// The decompressed blocks of every update in `ms`, back to back.
std::vector<uint8_t> UpdateData(const Messages& ms, BlockCodec& codec) {
  std::vector<uint8_t> all;
  for (const auto& m : ms) {
    if (Subcommand(m) != kScreenUpdate) continue;
    std::span<const uint8_t> framed(m.data() + 12, m.size() - 12);
    std::vector<uint8_t> data;
    if (LoadLeI32(m.data() + 4) == kCodecZlib) {
      ZlibUncompress(framed, 64 << 20, &data);
    } else {
      data.resize(*FramedLength(framed));
      data.resize(codec.BlockDecompress(framed, data));
    }
    all.insert(all.end(), data.begin(), data.end());
  }
  return all;
}

class CaptureTest : public ::testing::Test {
 protected:
  void Start(int32_t width = 320, int32_t height = 240, int32_t origin_x = 0,
             CaptureOptions options = {}) {
    screen_ = std::make_unique<platform::FakeScreen>(width, height, origin_x, 0);
    options.probe_seed = 1234;
    capture_ = std::make_unique<Capture>(CaptureDeps{screen_.get(), &windows_, &lock_state_,
                                                     &hints_, &sender_, nullptr, &codec_, nullptr},
                                         options);
    capture_->StartCapture();
  }
  // Waits until an update arrives after the messages seen so far; returns the new messages.
  Messages NextUpdates(std::chrono::milliseconds timeout = 3000ms) {
    const size_t seen = seen_;
    if (!sender_.WaitUntil(
            [&](const Messages& ms) {
              for (size_t i = seen; i < ms.size(); ++i) {
                if (Subcommand(ms[i]) == kScreenUpdate) return true;
              }
              return false;
            },
            timeout)) {
      return {};
    }
    // Let the pass finish sending.
    std::this_thread::sleep_for(50ms);
    Messages all = sender_.messages();
    seen_ = all.size();
    return Messages(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
  }

  std::unique_ptr<platform::FakeScreen> screen_;
  platform::FakeWindowSystem windows_;
  platform::FakeScreenLockState lock_state_;
  platform::FakeScreenChangeHints hints_;
  FakeScreenSender sender_;
  BlockCodec codec_;
  std::unique_ptr<Capture> capture_;
  size_t seen_ = 0;
};

TEST_F(CaptureTest, StartAnnouncesTheScreenThenSendsOneFullPicture) {
  CaptureOptions options;
  options.participant_id = 5;
  options.is_session_master = true;
  screen_ = nullptr;
  Start(320, 240, 0, options);
  screen_->Fill({0, 0, 320, 240}, 0x00336699);
  capture_->MarkAllDirty();
  const Messages first = NextUpdates();
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(Subcommand(first[0]), kScreenDescription);
  ASSERT_EQ(first[0].size(), kScreenDescriptionSize);
  const auto d = ParseScreenRecord(std::span(first[0]).subspan(12));
  EXPECT_EQ(d->index, 5);
  EXPECT_EQ(d->width, 320);
  EXPECT_EQ(d->height, 240);
  EXPECT_EQ(d->depth, 16);
  EXPECT_EQ(d->device_name, "Default Desktop");
  EXPECT_EQ(Count(first, kScreenDescription), 1);
  EXPECT_EQ(capture_->state(), CaptureState::kRunning);
  // Every row of the screen is coded once: 240 line records of 320 pixels, 16 bits each.
  const std::vector<uint8_t> data = UpdateData(first, codec_);
  EXPECT_GE(data.size(), 240u * (8 + 640));
  // Nothing changes afterwards: no further updates.
  EXPECT_TRUE(NextUpdates(300ms).empty());
}

TEST_F(CaptureTest, ProbeFindsAChangeAndMarksTheTopLevelWindowUnderIt) {
  Start(2560, 200, -1280);
  windows_.AddWindow({1, {-300, 20, -20, 180}, 0, "top"});
  windows_.AddWindow({2, {-200, 40, -100, 140}, 0, "child"}, 1);
  NextUpdates(500ms);  // the start's full pass (all black: nothing) and idle cycles
  screen_->Fill({-200, 40, -100, 140}, 0x00FFFFFF);
  const Messages updates = NextUpdates();
  ASSERT_FALSE(updates.empty());
  const auto asked = windows_.asked_points();
  ASSERT_FALSE(asked.empty());
  for (const auto& p : asked) {
    EXPECT_GE(p.x, -200);
    EXPECT_LT(p.x, -100);
    EXPECT_GE(p.y, 40);
    EXPECT_LT(p.y, 140);
  }
  const std::vector<uint8_t> data = UpdateData(updates, codec_);
  ASSERT_GE(data.size(), 12u);
  // The whole top-level window (capture x 980 to 1260) was dirty, so the change is coded from its
  // first column: the first changed unit is at capture x 1080.
  EXPECT_EQ(LoadLeI16(data.data() + 2), 1080);
}

TEST_F(CaptureTest, ChangeWhereNoWindowIsFoundMarksTheWholeScreen) {
  Start(256, 128);
  NextUpdates(300ms);
  screen_->Fill({0, 0, 256, 128}, 0x00808080);
  const Messages updates = NextUpdates();
  const std::vector<uint8_t> data = UpdateData(updates, codec_);
  // 128 rows of 256 8-bit units in one pass.
  EXPECT_GE(data.size(), 128u * (8 + 256));
}

TEST_F(CaptureTest, ChangeReportsAreEncodedWithoutTheProbe) {
  Start(256, 128);
  NextUpdates(300ms);
  screen_->SetReadable(false);  // the probe sees nothing
  screen_->Fill({100, 50, 110, 60}, 0x00FF0000);
  hints_.Add({100, 50, 110, 60});
  const std::vector<uint8_t> data = UpdateData(NextUpdates(), codec_);
  ASSERT_GE(data.size(), 12u);
  EXPECT_EQ(LoadLeI16(data.data() + 2), 100);
  EXPECT_EQ(LoadLeI16(data.data() + 4), 128 - 60);
}

TEST_F(CaptureTest, LockAndUnlockEachRepaintEverythingAndTheLockedPictureCarriesTheText) {
  Start(400, 100);
  NextUpdates(300ms);
  lock_state_.locked = true;
  const std::vector<uint8_t> locked = UpdateData(NextUpdates(), codec_);
  EXPECT_TRUE(capture_->workstation_locked());
  ASSERT_GE(locked.size(), 12u);
  // The text cell begins at (10, 10): the first coded unit of the block is at x 10.
  EXPECT_EQ(LoadLeI16(locked.data() + 2), 10);
  lock_state_.locked = false;
  const std::vector<uint8_t> unlocked = UpdateData(NextUpdates(), codec_);
  EXPECT_FALSE(capture_->workstation_locked());
  EXPECT_FALSE(unlocked.empty());  // the text is taken away again
}

TEST_F(CaptureTest, AlreadyLockedAtStartIsNoticedAtOnce) {
  lock_state_.locked = true;
  Start(400, 100);
  const std::vector<uint8_t> data = UpdateData(NextUpdates(), codec_);
  EXPECT_TRUE(capture_->workstation_locked());
  ASSERT_GE(data.size(), 12u);
  EXPECT_EQ(LoadLeI16(data.data() + 2), 10);
}

TEST_F(CaptureTest, PauseKeepsHintsForTheResume) {
  Start(128, 64);
  NextUpdates(300ms);
  EXPECT_TRUE(capture_->RequestCaptureState(CaptureState::kPaused));
  screen_->Fill({0, 0, 16, 16}, 0x00FFFFFF);
  capture_->AddDirtyRect({0, 0, 15, 15});
  capture_->WakeCapture();
  EXPECT_TRUE(NextUpdates(400ms).empty());
  EXPECT_TRUE(capture_->RequestCaptureState(CaptureState::kRunning));
  EXPECT_FALSE(NextUpdates().empty());
}

TEST_F(CaptureTest, StopReturnsAfterTheThreadEndedEarlyAndAnnouncesTheClosing) {
  sender_.set_accept(false);
  CaptureOptions options;
  options.participant_id = 7;
  Start(64, 64, 0, options);
  std::this_thread::sleep_for(100ms);
  sender_.set_accept(true);
  capture_->StopCapture();
  EXPECT_EQ(capture_->state(), CaptureState::kStarting);
  const Messages ms = sender_.messages();
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0], BuildScreenClosed(7));
}

TEST_F(CaptureTest, StopAfterRunningStopsTheThread) {
  Start(64, 64);
  NextUpdates(200ms);
  capture_->StopCapture();
  EXPECT_EQ(capture_->state(), CaptureState::kStopped);
  EXPECT_EQ(Subcommand(sender_.messages().back()), kScreenClosed);
  EXPECT_TRUE(capture_->record().empty());
}

TEST_F(CaptureTest, FullRefreshAndDepthChangeResendEverythingThatIsNotBlack) {
  Start(64, 32);
  screen_->Fill({0, 0, 64, 16}, 0x00FFFFFF);
  capture_->MarkAllDirty();
  NextUpdates();
  capture_->FullRefresh();
  Messages again = NextUpdates();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(Subcommand(again[0]), kScreenDescription);
  std::vector<uint8_t> data = UpdateData(again, codec_);
  ASSERT_GE(data.size(), 12u);
  EXPECT_EQ(LoadLeI16(data.data()), 8);
  EXPECT_EQ(data.size(), 12u + 16 * (8 + 64));  // the white half only

  capture_->SetDepth(0);
  EXPECT_EQ(capture_->depth(), 16);
  again = NextUpdates();
  data = UpdateData(again, codec_);
  ASSERT_GE(data.size(), 12u);
  EXPECT_EQ(LoadLeI16(data.data()), 16);
  EXPECT_EQ(data.size(), 12u + 16 * (8 + 128));
  capture_->SetDepth(0);
  EXPECT_EQ(capture_->depth(), 8);
  capture_->SetDepth(4);
  EXPECT_EQ(capture_->depth(), 4);
}

TEST_F(CaptureTest, PointChangedComparesWithTheGrabbedPictureOutsideDirtyAreas) {
  Start(64, 64);
  NextUpdates(300ms);
  ASSERT_TRUE(capture_->RequestCaptureState(CaptureState::kPaused));
  EXPECT_FALSE(capture_->PointChanged(10, 10));
  screen_->SetPixel(10, 10, 0x00FFFFFF);
  EXPECT_TRUE(capture_->PointChanged(10, 10));
  capture_->AddDirtyRect({8, 8, 9, 9});  // aligned to (8, 8, 12, 12)
  EXPECT_FALSE(capture_->PointChanged(10, 10));
  EXPECT_FALSE(capture_->PointChanged(100, 10));  // outside the screen
}

TEST_F(CaptureTest, CaretAreaIsTheFocusedWindow) {
  Start(128, 128);
  NextUpdates(300ms);
  ASSERT_TRUE(capture_->RequestCaptureState(CaptureState::kPaused));
  capture_->MarkCaretArea();  // nothing focused: nothing marked
  EXPECT_TRUE(capture_->record().dirty.empty());
  windows_.AddWindow({9, {20, 30, 41, 52}, 0, "editor"});
  windows_.SetFocused(9);
  capture_->MarkCaretArea();
  EXPECT_EQ(capture_->record().dirty.Rects(), (std::vector<Rect>{{20, 28, 44, 56}}));
}

TEST_F(CaptureTest, GrabIsRetriedUpToFiveTimes) {
  Start(64, 32);
  NextUpdates(300ms);
  screen_->Fill({0, 0, 64, 32}, 0x00FFFFFF);
  screen_->FailNextGrabs(4);
  capture_->MarkAllDirty();
  capture_->WakeCapture();
  EXPECT_FALSE(NextUpdates().empty());

  screen_->Fill({0, 0, 64, 32}, 0x000000FF);
  screen_->SetReadable(false);  // keeps the probe from finding the difference later
  screen_->FailNextGrabs(5);
  const int grabs = screen_->grab_count();
  capture_->MarkAllDirty();
  capture_->WakeCapture();
  // All five attempts fail: the old content stays and nothing is sent.
  EXPECT_TRUE(NextUpdates(300ms).empty());
  EXPECT_EQ(screen_->grab_count() - grabs, 5);
}

TEST_F(CaptureTest, FailingScreenReadsReopenTheScreen) {
  Start(64, 32);
  NextUpdates(100ms);
  screen_->SetReadable(false);
  std::this_thread::sleep_for(200ms);
  EXPECT_GT(screen_->reopen_count(), 0);
}

}  // namespace
}  // namespace vqr::screen
