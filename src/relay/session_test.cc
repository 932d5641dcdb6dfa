/*
 * Tests Session through its public methods, on a real Fileboard in the test temp directory. The
 * cases cover admission and IDs, passwords, event queues, forwarding with backlogs and readers,
 * frames given back after a failed delivery, and shedding when the session's share is full. The
 * fixture caps each participant at 1000 backlog bytes and 4 events, under a 1 MiB relay budget.
 * Several tests end the session and check that the budget is back to 0.
 */
#include "relay/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "relay/random_source.h"

namespace vqr::relay {
namespace {

using Clock = Session::Clock;

// Copies the bytes into a fresh shared buffer and returns a slice over all of it (offset 0, full
// length).
FrameSlice Slice(const std::string& bytes) {
  auto b = std::make_shared<char[]>(bytes.size());
  std::memcpy(b.get(), bytes.data(), bytes.size());
  return {b, 0, static_cast<uint32_t>(bytes.size())};
}

class SessionTest : public ::testing::Test {
 protected:
  // SessionLimits{1000, 4} sets backlog_bytes to 1000 and max_events to 4; the other limits keep
  // their defaults.
  SessionTest()
      : session_(12345, std::string(16, 'k'), PasswordHash("pw", random_), SessionLimits{1000, 4},
                 &budget_,
                 std::make_unique<Fileboard>(
                     std::filesystem::path(::testing::TempDir()) / "session_test_board",
                     FileboardLimits{})) {}

  // Returns the new participant's ID, or 0 when Admit refused.
  uint32_t Admit(const char* name, uint32_t token) {
    auto a = session_.Admit(name, "127.0.0.1", token, TimeOfDay{10, 20, 30}, Clock::now());
    return a ? a->participant_id : 0;
  }
  // Takes every queued event of `id`, oldest first, and returns their codes.
  std::vector<int32_t> Drain(uint32_t id) {
    std::vector<int32_t> codes;
    RelayEvent e;
    while (session_.TakeEvent(id, &e) == Session::PollState::kEvent) codes.push_back(e.code);
    return codes;
  }

  // Declared before session_ so that both exist before session_'s constructor uses them.
  RandomSource random_;
  ByteBudget budget_{1 << 20};
  Session session_;
};

TEST_F(SessionTest, IdsOneToFifteenFirstIsMasterAndMasterPasses) {
  EXPECT_EQ(Admit("m", 100), 1u);
  EXPECT_TRUE(session_.IsMaster(1));
  // Participant i gets token 100 + i, so participant 8 holds 108 and participant 4 holds 104 in
  // the checks below.
  for (uint32_t i = 2; i <= 15; ++i) EXPECT_EQ(Admit("c", 100 + i), i);
  EXPECT_EQ(Admit("sixteenth", 999), 0u);
  EXPECT_EQ(session_.Remove(7).removed, true);
  EXPECT_EQ(Admit("again", 108), 0u) << "a token held by another participant is refused";
  EXPECT_EQ(Admit("again", 1007), 7u) << "the lowest free ID is reused";

  EXPECT_EQ(session_.HolderOf(103, Clock::now()), 3u);
  EXPECT_FALSE(session_.Authenticate(3, 104, Clock::now()));
  session_.Remove(1);
  EXPECT_TRUE(session_.IsMaster(2)) << "the participant present longest takes over";
}

TEST_F(SessionTest, PasswordChecks) {
  EXPECT_EQ(session_.CheckPassword("pw"), Session::PasswordCheck::kOk);
  EXPECT_EQ(session_.CheckPassword("PW"), Session::PasswordCheck::kBadPassword);
  session_.SetPassword(PasswordHash("", random_));
  EXPECT_EQ(session_.CheckPassword(""), Session::PasswordCheck::kPasswordRequired);
}

TEST_F(SessionTest, EventsGoToTheOthersAndAreBounded) {
  Admit("m", 1);
  Admit("c", 2);
  // Only the participant already present hears of the join; the joiner gets no event about itself.
  EXPECT_EQ(Drain(1), std::vector<int32_t>{protocol::kEventJoined});
  EXPECT_TRUE(Drain(2).empty());
  session_.Update(2, "c2", 1, 0);
  session_.Update(2, "c2", 1, 0);  // the same event twice is kept once
  EXPECT_EQ(Drain(1), std::vector<int32_t>{protocol::kEventDetailsChanged});
  // Ten events against max_events 4: each queue ends with four, the older ones having made room.
  for (int i = 0; i < 10; ++i)
    session_.Broadcast(protocol::kEventFileboardChanged, std::to_string(i), 0);
  EXPECT_EQ(Drain(2).size(), 4u);
  EXPECT_EQ(Drain(1).size(), 4u);

  int woken = 0;
  // WaitEvent returns 0 only when the participant is gone.
  ASSERT_NE(session_.WaitEvent(1, [&] { ++woken; }), 0u);
  session_.Remove(2);
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(Drain(1), std::vector<int32_t>{protocol::kEventLeft});
  auto names = session_.Names();
  ASSERT_EQ(names.size(), 1u);
  // Names reports the TimeOfDay given at admission (10:20:30).
  EXPECT_EQ(names[0].hour, 10);
}

TEST_F(SessionTest, ForwardsUnicastAndBroadcastWithinTheBacklogBound) {
  Admit("a", 1);
  Admit("b", 2);
  Admit("c", 3);
  // The last two are dropped: one is addressed to the sender itself, the other to the absent ID 9.
  const ForwardFrame frames[] = {{Slice("to-2"), 2, {}},
                                 {Slice("to-all"), 255, {}},
                                 {Slice("to-self"), 1, {}},
                                 {Slice("to-absent"), 9, {}}};
  EXPECT_EQ(session_.Forward(1, frames), 2u);
  EXPECT_EQ(session_.backlog_bytes(1), 0u);
  // Participant 2 got "to-2" (4 bytes) and "to-all" (6), participant 3 only "to-all", and the
  // sender nothing.
  EXPECT_EQ(session_.backlog_bytes(2), 10u);
  EXPECT_EQ(session_.backlog_bytes(3), 6u);

  int ready = 0, detached = 0;
  const uint64_t reader = session_.AttachReader(
      3, [&](ReaderSignal s) { (s == ReaderSignal::kFramesReady ? ready : detached)++; });
  std::vector<FrameSlice> out;
  EXPECT_EQ(session_.TakeFrames(3, reader, 1 << 20, out), Session::ReadState::kFrames);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].view(), "to-all");
  out.clear();

  // A directed data frame goes whole to its addressee and as its notice to everyone else.
  EXPECT_EQ(session_.Forward(1, std::vector<ForwardFrame>{{Slice("data-2"), 2, Slice("n2")},
                                                          {Slice("data-9"), 9, Slice("n9")}}),
            2u);
  // Counted as 2 because data-9 has no addressee but its notice still reached 2 and 3. Participant
  // 2 adds "data-2" (6) and the notice "n9" (2): 10 + 6 + 2 = 18.
  EXPECT_EQ(session_.backlog_bytes(1), 0u);
  EXPECT_EQ(session_.backlog_bytes(2), 10u + 6u + 2u);
  EXPECT_EQ(session_.TakeFrames(3, reader, 1 << 20, out), Session::ReadState::kFrames);
  ASSERT_EQ(out.size(), 2u);
  // Participant 3 gets only the notices: n2 for 2's frame and n9 for the absent 9's frame.
  EXPECT_EQ(out[0].view(), "n2");
  EXPECT_EQ(out[1].view(), "n9");
  session_.Forward(1,
                   std::vector<ForwardFrame>{{Slice("to-2"), 2, {}}});  // leaves 3's backlog empty
  out.clear();
  // Taking from an empty backlog arms the reader, so the two frames below signal it just once.
  EXPECT_EQ(session_.TakeFrames(3, reader, 1 << 20, out), Session::ReadState::kEmpty);
  session_.Forward(1, std::vector<ForwardFrame>{{Slice("later"), 3, {}}});
  session_.Forward(1, std::vector<ForwardFrame>{{Slice("later2"), 3, {}}});
  EXPECT_EQ(ready, 1) << "an armed reader is told once";

  // 1000 bytes per participant: the frame that does not fit is dropped.
  const std::string big(600, 'x');
  // Participant 2's backlog is 22 bytes here. 22 + 600 fits the 1000-byte limit, but a second 600
  // would not, even before per-frame overhead.
  EXPECT_EQ(session_.Forward(1, std::vector<ForwardFrame>{{Slice(big), 2, {}}}), 1u);
  EXPECT_EQ(session_.Forward(1, std::vector<ForwardFrame>{{Slice(big), 2, {}}}), 0u);
  EXPECT_EQ(session_.backlog_bytes(2), 10u + 6u + 2u + 4u + 600u);

  session_.AttachReader(3, [](ReaderSignal) {});
  EXPECT_EQ(detached, 1) << "a new reader replaces the old one";
  EXPECT_EQ(session_.TakeFrames(3, reader, 1 << 20, out), Session::ReadState::kDetached);
  session_.End();
  EXPECT_EQ(budget_.used(), 0u) << "ending gives every waiting byte back";
}

TEST_F(SessionTest, FramesWhoseDeliveryFailedGoBackToTheFrontForTheNextReader) {
  Admit("a", 1);
  Admit("b", 2);
  session_.Forward(1, std::vector<ForwardFrame>{{Slice("f1"), 2, {}}, {Slice("f2"), 2, {}}});
  const uint64_t first = session_.AttachReader(2, [](ReaderSignal) {});
  std::vector<FrameSlice> taken;
  ASSERT_EQ(session_.TakeFrames(2, first, 1 << 20, taken), Session::ReadState::kFrames);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(session_.backlog_bytes(2), 0u);
  // Meanwhile a newer frame came; then the write of the first two failed.
  session_.Forward(1, std::vector<ForwardFrame>{{Slice("f3"), 2, {}}});
  // f1 and f2 go back in front of f3, so the backlog is 2 + 2 + 2 = 6 bytes.
  session_.ReturnFrames(2, std::move(taken));
  EXPECT_EQ(session_.backlog_bytes(2), 6u);

  int ready = 0;
  const uint64_t second =
      session_.AttachReader(2, [&](ReaderSignal s) { ready += s == ReaderSignal::kFramesReady; });
  std::vector<FrameSlice> out;
  ASSERT_EQ(session_.TakeFrames(2, second, 1 << 20, out), Session::ReadState::kFrames);
  std::vector<std::string> order;
  for (const auto& f : out) order.emplace_back(f.view());
  EXPECT_EQ(order, (std::vector<std::string>{"f1", "f2", "f3"}));

  // An armed reader is told when frames come back.
  EXPECT_EQ(session_.TakeFrames(2, second, 1 << 20, out), Session::ReadState::kEmpty);
  // The second reader was armed by the kEmpty result just above, so the returned frame signals it.
  session_.ReturnFrames(2, std::vector<FrameSlice>{Slice("again")});
  EXPECT_EQ(ready, 1);
  session_.End();
  EXPECT_EQ(budget_.used(), 0u);
}

TEST(SessionShareTest, AFullShareDropsTheLargestBacklogOfAParticipantThatDoesNotRead) {
  RandomSource random;
  ByteBudget relay(1 << 20);
  // Room for four queued frames in the session (48 bytes each, the bytes are the buffers').
  Session session(
      12345, std::string(16, 'k'), PasswordHash("pw", random),
      SessionLimits{.backlog_bytes = 1000, .share_bytes = 200, .reader_stall = {}}, &relay,
      std::make_unique<Fileboard>(
          std::filesystem::path(::testing::TempDir()) / "session_share_board", FileboardLimits{}));
  for (uint32_t token : {1u, 2u, 3u}) {
    session.Admit("p", "127.0.0.1", token, TimeOfDay{}, Clock::now());
  }
  // Participant 3 gets a reader that takes (nothing yet), unlike participant 2, which never gets
  // one.
  const uint64_t reader = session.AttachReader(3, [](ReaderSignal) {});
  std::vector<FrameSlice> out;
  ASSERT_EQ(session.TakeFrames(3, reader, 1 << 20, out), Session::ReadState::kEmpty);
  for (int i = 0; i < 3; ++i) session.Forward(1, std::vector<ForwardFrame>{{Slice("old"), 2, {}}});
  session.Forward(1, std::vector<ForwardFrame>{{Slice("for-3"), 3, {}}});
  // With four frames queued, the share counts kSliceOverhead for each; a fifth would need 5 x 48 =
  // 240 of the 200 bytes.
  EXPECT_EQ(session.share_used(), 4 * kSliceOverhead);
  // Full: the next frame for 3 takes the place of 2's backlog, which nobody takes from.
  EXPECT_EQ(session.Forward(1, std::vector<ForwardFrame>{{Slice("more"), 3, {}}}), 1u);
  EXPECT_EQ(session.backlog_bytes(2), 0u);
  // "for-3" (5) + "more" (4) = 9; participant 2's three frames and their overhead are gone.
  EXPECT_EQ(session.backlog_bytes(3), 9u);
  EXPECT_EQ(session.share_used(), 2 * kSliceOverhead);
  session.End();
  EXPECT_EQ(relay.used(), 0u);
}

}  // namespace
}  // namespace vqr::relay
