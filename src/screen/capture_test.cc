#include "screen/capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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
             CaptureOptions options = {},
             const std::function<void(platform::FakeScreen&)>& paint = nullptr) {
    screen_ = std::make_unique<platform::FakeScreen>(width, height, origin_x, 0);
    if (paint) paint(*screen_);
    options.probe_seed = 1234;
    CaptureDeps deps;
    deps.screen = screen_.get();
    deps.windows = &windows_;
    deps.lock_state = &lock_state_;
    deps.change_hints = &hints_;
    deps.sender = &sender_;
    deps.block_codec = &codec_;
    deps.cycle_done = [this] {
      std::lock_guard lock(cycle_mu_);
      ++cycles_;
      cycle_cv_.notify_all();
    };
    capture_ = std::make_unique<Capture>(deps, options);
    capture_->set_reference_viewers(reference_viewers_);
    capture_->StartCapture();
  }
  // Waits until the capture thread has ended `n` more cycles of its loop.
  void WaitCycles(int n) {
    std::unique_lock lock(cycle_mu_);
    const int64_t until = cycles_ + n;
    ASSERT_TRUE(cycle_cv_.wait_for(lock, 10s, [&] { return cycles_ >= until; }))
        << "the capture thread stopped cycling";
  }
  // Waits until an update arrives after the messages seen so far and the cycle that sent it has
  // ended; returns the new messages (none when no update came within `timeout`).
  Messages NextUpdates(std::chrono::milliseconds timeout = 5000ms) {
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
    WaitCycles(1);
    Messages all = sender_.messages();
    seen_ = all.size();
    return Messages(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
  }
  // Lets the capture run `cycles` more cycles; true when it sent nothing meanwhile. Two cycles
  // are enough for a pending hint or wake-up to be encoded and sent.
  bool NothingSentFor(int cycles = 2) {
    const size_t seen = seen_;
    WaitCycles(cycles);
    seen_ = sender_.messages().size();
    return seen_ == seen;
  }
  // Lets the start's first pass and a few idle cycles go by and forgets what they sent.
  void Settle() {
    WaitCycles(3);
    seen_ = sender_.messages().size();
  }

  std::unique_ptr<platform::FakeScreen> screen_;
  platform::FakeWindowSystem windows_;
  platform::FakeScreenLockState lock_state_;
  platform::FakeScreenChangeHints hints_;
  FakeScreenSender sender_;
  ReferenceViewers* reference_viewers_ = nullptr;  // set before Start
  BlockCodec codec_;
  std::mutex cycle_mu_;
  std::condition_variable cycle_cv_;
  int64_t cycles_ = 0;  // guarded by cycle_mu_
  std::unique_ptr<Capture> capture_;
  size_t seen_ = 0;
};

TEST_F(CaptureTest, StartAnnouncesTheScreenThenSendsOneFullPicture) {
  CaptureOptions options;
  options.participant_id = 5;
  options.is_session_master = true;
  screen_ = nullptr;
  Start(320, 240, 0, options, [](platform::FakeScreen& s) {
    s.Fill({0, 0, 320, 240}, 0x00336699);
  });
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
  EXPECT_TRUE(NothingSentFor(4));
}

TEST_F(CaptureTest, APictureThatNeverChangesIsSentWholeByTheFirstPass) {
  // Painted before the start; no hint, no probe difference, no wake-up afterwards.
  CaptureOptions options;
  options.start_depth = 16;
  Start(96, 40, 0, options, [](platform::FakeScreen& s) {
    s.Fill({0, 0, 96, 40}, 0x00204080);
    s.Fill({10, 5, 30, 25}, 0x00FFFFFF);
  });
  const Messages first = NextUpdates();
  ASSERT_FALSE(first.empty());
  const auto d = ParseScreenRecord(std::span(first[0]).subspan(12));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->depth, 16);
  // Every row, every pixel at 16 bits: 40 line records of 96 pixels.
  const std::vector<uint8_t> data = UpdateData(first, codec_);
  EXPECT_EQ(LoadLeI16(data.data()), 16);
  EXPECT_GE(data.size(), 40u * (8 + 2 * 96));
  EXPECT_TRUE(NothingSentFor(3));
}

TEST_F(CaptureTest, AScreenBlackAllOverStillSendsOneBlockAfterEveryDescription) {
  // Viewers start from black, so nothing differs; without a block they would never learn that
  // the picture arrived.
  for (int32_t depth : {4, 8, 16}) {
    SCOPED_TRACE(depth);
    CaptureOptions options;
    options.start_depth = depth;
    Start(64, 32, 0, options);
    Messages first = NextUpdates();
    ASSERT_FALSE(first.empty());
    std::vector<uint8_t> data = UpdateData(first, codec_);
    ASSERT_GE(data.size(), 12u);
    EXPECT_EQ(LoadLeI16(data.data()), depth);
    // One short line at the top-left corner, and it is black: every byte after its header is 0.
    EXPECT_LT(data.size(), 12u + 8 + 16);
    EXPECT_TRUE(std::all_of(data.begin() + 12 + 8, data.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(NothingSentFor(3));
    capture_->FullRefresh();
    Messages again = NextUpdates();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(Count(again, kScreenDescription), 1);
    EXPECT_FALSE(UpdateData(again, codec_).empty());
    EXPECT_TRUE(NothingSentFor(3));
    capture_->StopCapture();
  }
}

TEST_F(CaptureTest, TheBlockOwedForABlackScreenGoesOutInTheStandardCodecsToReferenceViewers) {
  // The owed block is made by setting a unit of the previous pictures apart, which the viewers do
  // not hold: a reference update made against that would not decode. (The fake sender keeps
  // nothing that is addressed, so only a standard update can arrive.)
  struct AllAnnounced : ReferenceViewers {
    std::vector<uint8_t> ReferenceViewerIds() override { return {7}; }
  } viewers;
  reference_viewers_ = &viewers;
  CaptureOptions options;
  options.start_depth = 8;
  Start(64, 32, 0, options);
  const Messages first = NextUpdates();
  ASSERT_FALSE(first.empty());
  EXPECT_FALSE(UpdateData(first, codec_).empty());
}

TEST_F(CaptureTest, ARefreshAskedForWhileStartingIsDoneOnceRunning) {
  Start(64, 32, 0, {}, [](platform::FakeScreen& s) { s.Fill({0, 0, 64, 32}, 0x00FFFFFF); });
  // Before or while the thread announces the screen: either way one more description and a whole
  // picture after it.
  capture_->FullRefresh();
  ASSERT_TRUE(
      sender_.WaitUntil([](const Messages& ms) { return Count(ms, kScreenDescription) == 2; }));
  const Messages all = sender_.messages();
  size_t second = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (Subcommand(all[i]) == kScreenDescription) second = i;
  }
  seen_ = second;
  const Messages after = NextUpdates();
  EXPECT_GE(UpdateData(after, codec_).size(), 32u * (8 + 64));
}

// Sends through to `inner`, noting every send made while the capture's screen lock is held.
class LockCheckingSender : public ScreenMessageSender {
 public:
  explicit LockCheckingSender(ScreenMessageSender* inner) : inner_(inner) {}
  void Watch(std::mutex* screen_lock) { screen_lock_ = screen_lock; }
  bool SendScreenMessage(std::vector<uint8_t> payload) override {
    if (std::mutex* lock = screen_lock_.load()) {
      if (lock->try_lock()) {
        lock->unlock();
      } else {
        ++sent_under_lock_;
      }
    }
    return inner_->SendScreenMessage(std::move(payload));
  }
  int sent_under_lock() const { return sent_under_lock_.load(); }

 private:
  ScreenMessageSender* const inner_;
  std::atomic<std::mutex*> screen_lock_{nullptr};
  std::atomic<int> sent_under_lock_{0};
};

TEST(CaptureLockTest, NoMessageIsSentWhileTheScreenLockIsHeld) {
  platform::FakeScreen screen(128, 64);
  screen.Fill({0, 0, 128, 64}, 0x00406080);
  platform::FakeWindowSystem windows;
  FakeScreenSender kept;
  LockCheckingSender sender(&kept);
  BlockCodec codec;
  CaptureDeps deps;
  deps.screen = &screen;
  deps.windows = &windows;
  deps.sender = &sender;
  deps.block_codec = &codec;
  Capture capture(deps, {});
  sender.Watch(&capture.screen_lock());
  capture.StartCapture();
  // The announcement and the first pass; then a refresh and a depth change from this thread.
  ASSERT_TRUE(kept.WaitUntil([](const Messages& ms) { return Count(ms, kScreenUpdate) >= 1; }));
  capture.FullRefresh();
  capture.SetDepth(16);
  // The two may share one pass: wait for the third description and a picture after it.
  ASSERT_TRUE(kept.WaitUntil([](const Messages& ms) {
    return Count(ms, kScreenDescription) == 3 && Subcommand(ms.back()) == kScreenUpdate;
  }));
  capture.StopCapture();
  EXPECT_EQ(Subcommand(kept.messages().back()), kScreenClosed);
  EXPECT_GE(Count(kept.messages(), kScreenDescription), 3);
  EXPECT_EQ(sender.sent_under_lock(), 0);
}

TEST_F(CaptureTest, ProbeFindsAChangeAndMarksTheTopLevelWindowUnderIt) {
  Start(2560, 200, -1280);
  windows_.AddWindow({1, {-300, 20, -20, 180}, 0, "top"});
  windows_.AddWindow({2, {-200, 40, -100, 140}, 0, "child"}, 1);
  Settle();  // the start's full pass (all black: nothing) and idle cycles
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
  Settle();
  screen_->Fill({0, 0, 256, 128}, 0x00808080);
  const Messages updates = NextUpdates();
  const std::vector<uint8_t> data = UpdateData(updates, codec_);
  // 128 rows of 256 8-bit units in one pass.
  EXPECT_GE(data.size(), 128u * (8 + 256));
}

TEST_F(CaptureTest, ChangeReportsAreEncodedWithoutTheProbe) {
  Start(256, 128);
  Settle();
  screen_->SetReadable(false);  // the probe sees nothing
  screen_->Fill({100, 50, 110, 60}, 0x00FF0000);
  hints_.Add({100, 50, 110, 60});
  const std::vector<uint8_t> data = UpdateData(NextUpdates(), codec_);
  ASSERT_GE(data.size(), 12u);
  EXPECT_EQ(LoadLeI16(data.data() + 2), 100);
  EXPECT_EQ(LoadLeI16(data.data() + 4), 128 - 60);
}

// Where the display reports every change, an idle capture reads nothing from the screen: a change
// it was not told of stays unseen, and the report alone brings it (the capture, asleep, wakes for
// it). The lock and screen checks read nothing either.
TEST_F(CaptureTest, CompleteChangeReportsReplaceTheProbe) {
  hints_.every_change = true;
  Start(256, 128);
  auto wake_and_wait = [this] {
    for (int i = 0; i < 3; ++i) {
      capture_->WakeCapture();
      WaitCycles(1);
    }
  };
  wake_and_wait();  // the start's full pass and its cycle
  const int read_before = screen_->pixels_read();
  const int grabs_before = screen_->grab_count();
  screen_->Fill({100, 50, 110, 60}, 0x00FF0000);
  // An idle capture sleeps until a report or a hint comes: wake-ups let it look again.
  const size_t seen = sender_.messages().size();
  wake_and_wait();
  EXPECT_EQ(sender_.messages().size(), seen);
  EXPECT_EQ(screen_->pixels_read(), read_before);
  EXPECT_EQ(screen_->grab_count(), grabs_before);
  EXPECT_TRUE(windows_.asked_points().empty());
  seen_ = seen;
  hints_.Add({100, 50, 110, 60});
  const std::vector<uint8_t> data = UpdateData(NextUpdates(), codec_);
  ASSERT_GE(data.size(), 12u);
  EXPECT_EQ(LoadLeI16(data.data() + 2), 100);
  EXPECT_EQ(LoadLeI16(data.data() + 4), 128 - 60);
}

// Idle cycles with complete change reports (here one a millisecond) read nothing from the
// screen: its check waits for a grab to fail.
TEST_F(CaptureTest, IdleCyclesWithCompleteChangeReportsLeaveTheScreenAlone) {
  hints_.every_change = true;
  CaptureOptions options;
  options.idle_wait_limit = 1ms;
  Start(256, 128, 0, options);
  ASSERT_FALSE(NextUpdates().empty());
  WaitCycles(3);
  const int read_before = screen_->pixels_read();
  const int grabs_before = screen_->grab_count();
  WaitCycles(50);
  EXPECT_EQ(screen_->pixels_read(), read_before);
  EXPECT_EQ(screen_->grab_count(), grabs_before);
  EXPECT_EQ(screen_->reopen_count(), 0);
}

// A screen connection that broke while the change reports kept coming shows at the first grab
// after a report: the screen is reopened and everything is looked at again, so the change that
// the failed grab missed is sent.
TEST_F(CaptureTest, ScreenLostUnderCompleteChangeReportsIsReopenedAndItsChangeSent) {
  hints_.every_change = true;
  Start(256, 128);
  ASSERT_FALSE(NextUpdates().empty());
  screen_->Fill({100, 50, 110, 60}, 0x00FF0000);
  screen_->Lose();
  hints_.Add({100, 50, 110, 60});
  const std::vector<uint8_t> data = UpdateData(NextUpdates(), codec_);
  EXPECT_EQ(screen_->reopen_count(), 1);
  ASSERT_GE(data.size(), 12u);
  EXPECT_EQ(LoadLeI16(data.data() + 2), 100);
  EXPECT_EQ(LoadLeI16(data.data() + 4), 128 - 60);
}

// Without and with complete change reports: with them the capture sleeps until something wakes
// it (here at the latest after 5 ms) and then asks the lock state as well.
class CaptureLockNoticeTest : public CaptureTest, public ::testing::WithParamInterface<bool> {
 protected:
  void StartWide() {
    hints_.every_change = GetParam();
    CaptureOptions options;
    options.idle_wait_limit = 5ms;
    Start(400, 100, 0, options);
  }
};

INSTANTIATE_TEST_SUITE_P(Reports, CaptureLockNoticeTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? "CompleteChangeReports" : "Probe";
});

TEST_P(CaptureLockNoticeTest, LockAndUnlockEachRepaintEverythingAndTheLockedPictureCarriesTheText) {
  StartWide();
  Settle();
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
  Settle();
  EXPECT_TRUE(capture_->RequestCaptureState(CaptureState::kPaused));
  screen_->Fill({0, 0, 16, 16}, 0x00FFFFFF);
  capture_->AddDirtyRect({0, 0, 15, 15});
  capture_->WakeCapture();
  EXPECT_TRUE(NothingSentFor(3));
  EXPECT_TRUE(capture_->RequestCaptureState(CaptureState::kRunning));
  EXPECT_FALSE(NextUpdates().empty());
}

TEST_F(CaptureTest, StopReturnsAfterTheThreadEndedEarlyAndAnnouncesTheClosing) {
  sender_.set_accept(false);
  CaptureOptions options;
  options.participant_id = 7;
  Start(64, 64, 0, options);
  ASSERT_TRUE(sender_.WaitForAttempts(1));
  sender_.set_accept(true);
  capture_->StopCapture();
  EXPECT_EQ(capture_->state(), CaptureState::kStarting);
  const Messages ms = sender_.messages();
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0], BuildScreenClosed(7));
}

TEST_F(CaptureTest, StopAfterRunningStopsTheThread) {
  Start(64, 64);
  Settle();
  capture_->StopCapture();
  EXPECT_EQ(capture_->state(), CaptureState::kStopped);
  EXPECT_EQ(Subcommand(sender_.messages().back()), kScreenClosed);
  EXPECT_TRUE(capture_->record().empty());
}

TEST_F(CaptureTest, FullRefreshAndDepthChangeResendEverythingThatIsNotBlack) {
  Start(64, 32, 0, {}, [](platform::FakeScreen& s) { s.Fill({0, 0, 64, 16}, 0x00FFFFFF); });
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
  Settle();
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
  Settle();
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
  Settle();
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
  EXPECT_TRUE(NothingSentFor());
  EXPECT_EQ(screen_->grab_count() - grabs, 5);
}

TEST_F(CaptureTest, FailingScreenReadsReopenTheScreen) {
  Start(64, 32);
  Settle();
  screen_->SetReadable(false);
  WaitCycles(2);
  EXPECT_GT(screen_->reopen_count(), 0);
}

}  // namespace
}  // namespace vqr::screen
