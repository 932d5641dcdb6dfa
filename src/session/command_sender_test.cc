/*
 * Tests CommandSender against a fake packet link whose on_send hook runs as a message is sent, so
 * a test can deliver an acknowledgement at that moment. One further test covers CommandWorkers'
 * limit of 16 threads. The timing tests use short limits and futures to see whether a call is
 * still blocked.
 */
#include "session/command_sender.h"

#include <gtest/gtest.h>

#include <future>

#include "session/command_workers.h"
#include "session/message_types.h"
#include "session/testing/session_fakes.h"

namespace vqr::session {
namespace {

using testing::FakePacketLink;
using testing::Table;
using testing::TestProgram;
using Kind = ParticipantTable::Kind;

// Each test gets its own program, link and membership. The sender holds references to them, so it
// is declared after them.
struct SenderRig {
  SenderRig() {
    membership.SetIds({12345, 77, 2});
    membership.SetList(Table(Kind::kList, {1, 2, 3}));
  }
  TestProgram program;
  FakePacketLink link;
  SessionMembership membership;
  CommandSender sender{link, membership, program.state, program.options};
};

TEST(CommandSenderTest, OnlyTheAwaitedCodeWakesTheSender) {
  SenderRig rig;
  rig.link.on_send = [&rig](const testing::SentMessage&) {
    // This acknowledges a different code from the one sent, so AcknowledgementArrived ignores it
    // and the call runs into its 200 ms limit.
    rig.sender.AcknowledgementArrived(kViewerReadyQuery);
  };
  EXPECT_FALSE(rig.sender.SendCommandTo(kYouView, 1, 200));
  rig.link.on_send = [&rig](const testing::SentMessage&) {
    // The acknowledgement arrives during the send, before the wait begins. It still counts because
    // the code was recorded before sending.
    rig.sender.AcknowledgementArrived(kYouView);
  };
  EXPECT_TRUE(rig.sender.SendCommandTo(kYouView, 1, 200));
}

TEST(CommandSenderTest, SendCommandAsksEveryOtherParticipant) {
  SenderRig rig;
  // Participant 3 never answers; 1 does.
  rig.link.on_send = [&rig](const testing::SentMessage& m) {
    if (m.destination == 1) rig.sender.AcknowledgementArrived(kShutDownCommand);
  };
  // Participant 3 times out after 50 ms, so the result is false, yet both 1 and 3 were asked in
  // list order. Participant 2 is skipped as the own ID.
  EXPECT_FALSE(rig.sender.SendCommand(kShutDownCommand, 50));
  std::vector<uint8_t> asked;
  for (auto& [code, ack, dest] : rig.link.commands()) asked.push_back(dest);
  EXPECT_EQ(asked, (std::vector<uint8_t>{1, 3}));
}

TEST(CommandSenderTest, AWaitWithoutLimitEndsWithTheSession) {
  SenderRig rig;
  auto result = std::async(std::launch::async,
                           [&rig] { return rig.sender.SendCommandTo(kViewerReadyQuery, 1, -1); });
  // With limit -1 the call is still blocked after 200 ms. After EndSession, the next 100 ms slice
  // sees the end and the call returns false.
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  rig.program.state.EndSession(app::kEndedRelayClosed);
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(result.get());
}

TEST(CommandSenderTest, OneWaiterAtATime) {
  SenderRig rig;
  auto first = std::async(std::launch::async,
                          [&rig] { return rig.sender.SendCommandTo(kYouView, 1, 1000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The second gives up waiting for the mutex before the first is done.
  EXPECT_FALSE(rig.sender.SendCommandTo(kYouShow, 3, 100));
  EXPECT_EQ(rig.link.commands().size(), 1u);
  rig.sender.AcknowledgementArrived(kYouView);
  EXPECT_TRUE(first.get());
}

TEST(CommandSenderTest, NothingIsSentWhilePlayingBack) {
  SenderRig rig;
  rig.program.options.mode = app::StartMode::kPlayback;
  // In playback mode SendCommand returns false before it reads the list, so nothing reaches the
  // link.
  EXPECT_FALSE(rig.sender.SendCommand(kShutDownCommand, 10));
  EXPECT_TRUE(rig.link.sent().empty());
}

TEST(CommandWorkersTest, ASeventeenthCommandWaitsForAFreeWorker) {
  CommandWorkers workers;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (size_t i = 0; i < CommandWorkers::kMaxWorkers; ++i) {
    // Each of the 16 tasks blocks until the promise is set, which keeps every slot busy.
    workers.Run([released] { released.wait(); });
  }
  EXPECT_EQ(workers.running(), 16u);
  std::atomic<bool> seventeenth_ran{false};
  // Run blocks for the seventeenth task, so it is called on another thread. It stays blocked for
  // 200 ms, until the release lets a slot end and be reused.
  auto started =
      std::async(std::launch::async, [&] { workers.Run([&] { seventeenth_ran = true; }); });
  EXPECT_EQ(started.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_FALSE(seventeenth_ran.load());
  release.set_value();
  started.get();
  EXPECT_TRUE(workers.WaitAll(std::chrono::seconds(5)));
  EXPECT_TRUE(seventeenth_ran.load());
}

}  // namespace
}  // namespace vqr::session
