#include "recording/player.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recording/recording_format.h"

namespace vqr::recording {
namespace {

using namespace std::chrono_literals;

// Records what was played and shown.
class FakeTarget final : public PlaybackTarget {
 public:
  void PlayRecord(int32_t type, std::span<const uint8_t> bytes) override {
    played.push_back(std::to_string(type) + ":" + std::string(bytes.begin(), bytes.end()));
  }
  void ShowNothing() override { ++nothing_shown; }
  std::vector<std::string> played;
  int nothing_shown = 0;
};

// Notes every wait; `during` runs inside the wait that comes next (a button pressed meanwhile)
// and says whether that wait was woken early.
class FakeWait final : public PlayerWait {
 public:
  bool Wait(std::chrono::milliseconds limit) override {
    waits.push_back(limit);
    if (!during) return woken_pending_ ? (woken_pending_ = false, true) : false;
    auto f = std::move(during);
    during = nullptr;
    return f();
  }
  void Wake() override { woken_pending_ = true; }
  std::vector<std::chrono::milliseconds> waits;
  std::function<bool()> during;

 private:
  bool woken_pending_ = false;
};

// A recording of records at the given times, each holding its number as text.
std::vector<uint8_t> Recording(const std::vector<double>& times, bool end_record = true) {
  std::string data;
  for (size_t i = 0; i < times.size(); ++i) {
    const std::string body = "r" + std::to_string(i);
    data += EncodeRecordHeader(times[i], {}, 2, static_cast<uint32_t>(body.size())) + body;
  }
  if (end_record) data += EncodeEndRecord(times.empty() ? 0 : times.back());
  return std::vector<uint8_t>(data.begin(), data.end());
}

class PlayerTest : public ::testing::Test {
 protected:
  void Make(const std::vector<double>& times, bool end_record = true) {
    MakeFrom(Recording(times, end_record));
  }
  void MakeFrom(std::vector<uint8_t> data) {
    data_ = std::move(data);
    auto wait = std::make_unique<FakeWait>();
    wait_ = wait.get();
    player_ = std::make_unique<Player>(data_, target_, std::move(wait));
    player_->RequestState(PlayerState::kPlaying);  // as the viewer does at its start
  }
  // Steps until `n` records were played or the player rests in a state other than Playing.
  void PlayRecords(size_t n) {
    for (int guard = 0; guard < 100 && target_.played.size() < n; ++guard) {
      ASSERT_TRUE(player_->Step());
      if (player_->current_state() != PlayerState::kPlaying) return;
    }
  }
  std::vector<std::chrono::milliseconds> GapWaits() const {
    std::vector<std::chrono::milliseconds> gaps;
    for (auto w : wait_->waits) {
      if (w != Player::kIdleWait && w != Player::kRewoundWait) gaps.push_back(w);
    }
    return gaps;
  }

  std::vector<uint8_t> data_;
  FakeTarget target_;
  FakeWait* wait_ = nullptr;
  std::unique_ptr<Player> player_;
};

TEST_F(PlayerTest, MagicAndEndRecordOnlyGoesStraightToEnded) {
  Make(std::vector<double>{});
  ASSERT_TRUE(player_->Step());
  EXPECT_EQ(player_->current_state(), PlayerState::kEnded);
  EXPECT_EQ(player_->requested_state(), PlayerState::kEnded);
  EXPECT_TRUE(target_.played.empty());
  EXPECT_STREQ(PlayerStatusWord(player_->current_state()), "ENDED");
}

TEST_F(PlayerTest, GapsFollowTheRecordedRhythmAndAQuarterInFastForward) {
  struct Case {
    bool fast;
    std::vector<std::chrono::milliseconds> gaps;
  } cases[] = {{false, {2500ms, 1001ms}}, {true, {625ms, 250ms}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fast ? "fast forward" : "normal");
    Make(std::vector<double>{3.0, 5.5, 6.501});
    if (c.fast) player_->ToggleFastForward();
    PlayRecords(3);
    EXPECT_EQ(target_.played, (std::vector<std::string>{"2:r0", "2:r1", "2:r2"}));
    EXPECT_EQ(GapWaits(), c.gaps) << "the first record plays at once";
    ASSERT_TRUE(player_->Step());
    EXPECT_EQ(player_->current_state(), PlayerState::kEnded);
    ASSERT_TRUE(player_->Step());
    EXPECT_FALSE(player_->fast_forward()) << "the end turns fast forward off";
    target_.played.clear();
  }
}

TEST_F(PlayerTest, PauseDuringALongGapPlaysTheDueRecordAtOnceOnResume) {
  Make(std::vector<double>{0, 60, 62});
  PlayRecords(1);
  // The pause is pressed during the 60 s gap: the wait ends early, r1 stays due.
  wait_->during = [this] {
    EXPECT_TRUE(player_->PlayPause()) << "pressed while playing, it pauses";
    return true;
  };
  ASSERT_TRUE(player_->Step());
  EXPECT_EQ(target_.played.size(), 1u);
  ASSERT_TRUE(player_->Step());
  EXPECT_EQ(player_->current_state(), PlayerState::kPaused);
  EXPECT_STREQ(PlayerStatusWord(PlayerState::kPaused), "PAUSED");
  EXPECT_FALSE(player_->PlayPause()) << "pressed while paused, it plays";
  wait_->waits.clear();
  PlayRecords(3);
  EXPECT_EQ(target_.played, (std::vector<std::string>{"2:r0", "2:r1", "2:r2"}));
  // r1 at once after resuming, r2 two seconds later as recorded.
  EXPECT_EQ(GapWaits(), (std::vector<std::chrono::milliseconds>{2000ms}));
}

TEST_F(PlayerTest, AfterEndedPlayStartsAgainFromTheFirstRecordWithoutFastForward) {
  Make(std::vector<double>{0, 1});
  player_->ToggleFastForward();
  PlayRecords(2);
  while (player_->current_state() != PlayerState::kEnded) ASSERT_TRUE(player_->Step());
  ASSERT_TRUE(player_->Step());  // a round in Ended
  EXPECT_FALSE(player_->fast_forward());
  EXPECT_EQ(player_->position(), 0u);
  EXPECT_FALSE(player_->PlayPause());
  target_.played.clear();
  wait_->waits.clear();
  PlayRecords(2);
  EXPECT_EQ(target_.played, (std::vector<std::string>{"2:r0", "2:r1"}));
  EXPECT_EQ(GapWaits(), (std::vector<std::chrono::milliseconds>{1000ms}));
}

TEST_F(PlayerTest, RewindShowsTheEmptyViewUntilPlayIsPressed) {
  Make(std::vector<double>{0, 1, 2});
  PlayRecords(2);
  player_->RequestState(PlayerState::kRewound);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(player_->Step());
  EXPECT_EQ(player_->current_state(), PlayerState::kRewound);
  EXPECT_STREQ(PlayerStatusWord(PlayerState::kRewound), "INACTIVE");
  EXPECT_EQ(target_.nothing_shown, 3) << "every round repaints the empty view";
  EXPECT_EQ(wait_->waits.back(), Player::kRewoundWait);
  EXPECT_EQ(target_.played.size(), 2u);
  EXPECT_FALSE(player_->PlayPause());
  target_.played.clear();
  PlayRecords(1);
  EXPECT_EQ(target_.played, (std::vector<std::string>{"2:r0"})) << "from the first record";
}

TEST_F(PlayerTest, FastForwardDuringAGapChangesOnlyTheFollowingGaps) {
  Make(std::vector<double>{0, 4, 8});
  PlayRecords(1);
  wait_->during = [this] {
    player_->ToggleFastForward();
    return false;  // not woken: the 4 s wait ran its length
  };
  PlayRecords(3);
  EXPECT_EQ(target_.played.size(), 3u);
  EXPECT_EQ(GapWaits(), (std::vector<std::chrono::milliseconds>{4000ms, 1000ms}));
}

TEST_F(PlayerTest, RecordsTheWriterNeverMakes) {
  // A zero-length record takes its time but is not handed on; a negative gap plays at once; a
  // record whose bytes run past the end ends the recording.
  std::string data = EncodeRecordHeader(1, {}, 2, 1) + "a" + EncodeRecordHeader(2, {}, 2, 0) +
                     EncodeRecordHeader(0.5, {}, 128, 1) + "b" + EncodeRecordHeader(3, {}, 2, 100) +
                     "cut";
  MakeFrom(std::vector<uint8_t>(data.begin(), data.end()));
  for (int i = 0; i < 10 && player_->current_state() != PlayerState::kEnded; ++i) {
    ASSERT_TRUE(player_->Step());
  }
  EXPECT_EQ(player_->current_state(), PlayerState::kEnded);
  EXPECT_EQ(target_.played, (std::vector<std::string>{"2:a", "128:b"}));
  EXPECT_EQ(GapWaits(), (std::vector<std::chrono::milliseconds>{1000ms}));
}

TEST_F(PlayerTest, StopEndsTheThreadDuringALongGap) {
  // The real wait: a stop during a gap of a day must not wait for it.
  data_ = Recording({0, 86400});
  Player player(data_, target_);
  player.Start();
  player.RequestState(PlayerState::kPlaying);
  player.Stop();
  EXPECT_EQ(player.current_state(), PlayerState::kStopping);
}

}  // namespace
}  // namespace vqr::recording
