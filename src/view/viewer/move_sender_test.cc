#include "view/viewer/move_sender.h"

#include <gtest/gtest.h>

#include <semaphore>

#include "view/testing/fake_input_record_sender.h"

namespace vqr::view {
namespace {

RemoteInput Move(int32_t x, int32_t y) { return MouseInput{x, y, 0, kMouseMove | kMouseAbsolute}; }

// The pause after each record is held open by the test, so that what arrives during it is seen.
TEST(MoveSenderTest, MovesDuringThePauseBecomeOneRecordOfTheLatestPosition) {
  FakeInputRecordSender records;
  std::binary_semaphore paused{0};
  std::binary_semaphore resume{0};
  MoveSender sender(&records, [] { return 3; }, {.pause = [&] {
    paused.release();
    resume.acquire();
  }});
  sender.Start();
  sender.SendMouseMove(10, 20);
  paused.acquire();  // the first record went out; the thread sits in its pause
  for (int i = 0; i < 100; ++i) sender.SendMouseMove(11 + i, 21 + i);
  resume.release();
  paused.acquire();  // the second record went out
  // The same position again sends nothing more.
  sender.SendMouseMove(110, 120);
  resume.release();
  sender.Stop();

  const auto sent = records.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::make_pair(3, Move(10, 20)));
  EXPECT_EQ(sent[1], std::make_pair(3, Move(110, 120)));
  EXPECT_EQ(records.throttles(), 2);
}

// Buttons and keys go out through the same thread as the moves, in order, without waiting for the
// pause; a button's own position replaces any move stored before it.
TEST(MoveSenderTest, ButtonsAndKeysGoOutAtOnceAndNoOlderMoveFollowsThem) {
  FakeInputRecordSender records;
  std::binary_semaphore paused{0};
  std::binary_semaphore resume{0};
  MoveSender sender(&records, [] { return 3; }, {.pause = [&] {
    paused.release();
    resume.acquire();
  }});
  const RemoteInput press = MouseInput{40, 50, 0, kMouseMove | kMouseAbsolute | kMouseLeftDown};
  EXPECT_FALSE(sender.Send(3, EncodeRemoteInput(press))) << "nothing runs before Start";
  sender.Start();
  sender.SendMouseMove(10, 20);
  paused.acquire();
  sender.SendMouseMove(30, 30);  // stored during the pause, older than the press
  ASSERT_TRUE(sender.Send(3, EncodeRemoteInput(press)));
  const RemoteInput key = KeyInput{65, 30, 0};
  ASSERT_TRUE(sender.Send(2, EncodeRemoteInput(key)));
  resume.release();
  sender.SendMouseMove(60, 70);
  paused.acquire();
  resume.release();
  sender.Stop();
  const auto sent = records.sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], std::make_pair(3, Move(10, 20)));
  EXPECT_EQ(sent[1], std::make_pair(3, press));
  EXPECT_EQ(sent[2], std::make_pair(2, key));
  EXPECT_EQ(sent[3], std::make_pair(3, Move(60, 70)));
}

// With the real pause, a button given while the thread rests after a move is sent without waiting
// for the pause to end (an hour here: the bounded wait below would fail first).
TEST(MoveSenderTest, AButtonCutsThePauseShort) {
  FakeInputRecordSender records;
  MoveSender sender(&records, [] { return 1; },
                    {.pause = {}, .pause_length = std::chrono::hours(1)});
  sender.Start();
  sender.SendMouseMove(5, 5);
  const RemoteInput release = MouseInput{7, 7, 0, kMouseMove | kMouseAbsolute | kMouseLeftUp};
  for (int i = 0; i < 5000 && records.sent().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(sender.Send(1, EncodeRemoteInput(release)));
  for (int i = 0; i < 5000 && records.sent().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto sent = records.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], std::make_pair(1, release));
  sender.Stop();
}

// A button given while the thread is on its way to send a move is queued behind it; the move it
// had taken is older than the button's own position and is not sent at all.
TEST(MoveSenderTest, AButtonDuringAMoveInFlightGoesNextAndTheOlderMoveIsDropped) {
  struct HeldThrottle : FakeInputRecordSender {
    void Throttle() override {
      entered.release();
      proceed.acquire();
    }
    std::binary_semaphore entered{0};
    std::binary_semaphore proceed{0};
  } records;
  MoveSender sender(&records, [] { return 4; });
  sender.Start();
  sender.SendMouseMove(10, 20);
  records.entered.acquire();  // the thread took (10, 20) and waits in the throttle
  const RemoteInput press = MouseInput{40, 50, 0, kMouseMove | kMouseAbsolute | kMouseLeftDown};
  ASSERT_TRUE(sender.Send(4, EncodeRemoteInput(press)));
  EXPECT_TRUE(records.sent().empty()) << "queued behind the move in flight";
  records.proceed.release();
  for (int i = 0; i < 5000 && records.sent().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sender.Stop();
  const auto sent = records.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], std::make_pair(4, press));
}

TEST(MoveSenderTest, RealPausesStillEndOnTheFinalPosition) {
  FakeInputRecordSender records;
  MoveSender sender(&records, [] { return 1; },
                    {.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }});
  sender.Start();
  for (int i = 0; i <= 2000; ++i) sender.SendMouseMove(i % 640, i / 640);
  // Wait for the last position to go out, then stop.
  while (records.sent().empty() || records.sent().back().second != Move(2000 % 640, 2000 / 640)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sender.Stop();
  const auto sent = records.sent();
  EXPECT_LT(sent.size(), 2001u) << "bursts are coalesced";
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_NE(sent[i].second, sent[i - 1].second);
}

}  // namespace
}  // namespace vqr::view
