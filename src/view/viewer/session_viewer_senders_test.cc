/*
 * Tests the message types and destinations written to a fake packet link. Also tests that lock and
 * depth commands run in queue order without blocking the caller, and that a lock queued after Stop
 * is answered false without the command function being called.
 */
#include "view/viewer/session_viewer_senders.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "session/testing/session_fakes.h"
#include "view/remote_input_record.h"
#include "view/viewer/view_info.h"

namespace vqr::view {
namespace {

TEST(SessionViewerSendersTest, TypesDestinationsAndCommands) {
  session::testing::FakePacketLink packets;
  std::vector<std::pair<int32_t, int>> commands;
  int throttles = 0;
  SessionViewerSenders senders(
      packets,
      [&](int32_t code, int limit) {
        commands.emplace_back(code, limit);
        return true;
      },
      [&] { ++throttles; });
  senders.Throttle();
  EXPECT_EQ(throttles, 1);
  const auto record = EncodeRemoteInput(MouseInput{1, 2, 0, kMouseMove | kMouseAbsolute});
  // Destination 3 is sent; 17 and -1 fall outside the participant range and send nothing, so only
  // two messages reach the link.
  EXPECT_TRUE(senders.Send(3, record));
  EXPECT_FALSE(senders.Send(17, record)) << "no such participant";
  EXPECT_FALSE(senders.Send(-1, record));
  const auto info = EncodeViewInfo({3, 2, false, false, {0, 0, 800, 600}});
  EXPECT_TRUE(senders.SendViewMessage(info));
  const auto sent = packets.sent();
  ASSERT_EQ(sent.size(), 2u);
  // Remote input goes as type 4 to its destination, view information as type 256 to destination 0.
  EXPECT_EQ(sent[0].type, 4);
  EXPECT_EQ(sent[0].destination, 3);
  EXPECT_EQ(sent[0].message, std::string(record.begin(), record.end()));
  EXPECT_EQ(sent[1].type, 256);
  EXPECT_EQ(sent[1].destination, 0);
  EXPECT_EQ(sent[1].message.size(), 36u);
}

TEST(SessionViewerSendersTest, LockAndDepthCommandsGoInOrderWithoutWaitingTheCaller) {
  session::testing::FakePacketLink packets;
  std::mutex mu;
  std::condition_variable changed;
  bool release = false;
  std::vector<std::pair<int32_t, int>> commands;
  std::vector<bool> answers;
  {
    // Each command blocks here until `release`; if SendScreenLock or SetDepth waited for the
    // command, the test would hang before setting it.
    SessionViewerSenders senders(packets, [&](int32_t code, int limit) {
      std::unique_lock lock(mu);
      // The first command is held until the caller has queued all: proof that it did not wait.
      changed.wait(lock, [&] { return release; });
      commands.emplace_back(code, limit);
      // Code 15 is the lock and 16 the unlock, so the lock is answered false and the unlock true.
      return code == 16;  // the lock is refused, the unlock acknowledged
    });
    auto answer = [&](bool ack) {
      std::lock_guard lock(mu);
      answers.push_back(ack);
      changed.notify_all();
    };
    senders.SendScreenLock(true, answer);
    // Depth 24 is ignored; 4, 8 and 16 become commands 12, 13 and 14 with the 100 ms limit.
    for (int32_t depth : {4, 8, 16, 24}) senders.SetDepth(depth);
    senders.SendScreenLock(false, answer);
    {
      std::lock_guard lock(mu);
      release = true;
    }
    changed.notify_all();
    std::unique_lock lock(mu);
    // Waits for both answers before the destructor's Stop, which would otherwise answer a
    // still-queued unlock false without sending it.
    changed.wait(lock, [&] { return answers.size() == 2; });
  }
  // The commands come in the order they were queued: lock, the three depths, unlock.
  EXPECT_EQ(commands,
            (std::vector<std::pair<int32_t, int>>{{15, SessionViewerSenders::kLockLimitMs},
                                                  {12, 100},
                                                  {13, 100},
                                                  {14, 100},
                                                  {16, SessionViewerSenders::kUnlockLimitMs}}));
  // Depth commands carry no answer, so only the lock and the unlock appear here.
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

TEST(SessionViewerSendersTest, AfterStopLocksAreAnsweredFalseWithoutBeingSent) {
  session::testing::FakePacketLink packets;
  int sent = 0;
  SessionViewerSenders senders(packets, [&](int32_t, int) {
    ++sent;
    return true;
  });
  // Stop before any command: no worker is ever started.
  senders.Stop();
  std::vector<bool> answers;
  // The refusal is answered on the calling thread before SendScreenLock returns, so `answers` can
  // be checked at once.
  senders.SendScreenLock(true, [&](bool ack) { answers.push_back(ack); });
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_EQ(sent, 0);
}

}  // namespace
}  // namespace vqr::view
