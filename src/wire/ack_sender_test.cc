#include "wire/ack_sender.h"

#include <gtest/gtest.h>

#include <vector>

#include "wire/testing/fake_clock.h"
#include "wire/testing/fake_packet_layer_host.h"

namespace vqr::wire {
namespace {

using std::chrono::milliseconds;

class AckSenderTest : public ::testing::Test {
 protected:
  AckSenderTest() { sender_.Reset(clock_.Now()); }

  // Ticks as the acknowledgement thread does, every 500 ms, for `total`.
  void RunFor(milliseconds total) {
    for (milliseconds t{0}; t < total; t += milliseconds(500)) {
      clock_.Advance(milliseconds(500));
      sender_.Tick(clock_.Now());
    }
  }

  FakeClock clock_;
  FakePacketLayerHost host_;
  std::array<uint32_t, kParticipantSlots> position_{};
  std::vector<std::pair<int, uint32_t>> sent_;
  std::array<uint64_t, kParticipantSlots> bytes_{};
  AckSender sender_{host_, [this](int id) { return position_[id]; },
                    [this](int id, uint32_t sequence) {
                      sent_.emplace_back(id, sequence);
                      return true;
                    },
                    [this](int id) { return bytes_[id]; }};
};

TEST_F(AckSenderTest, AcknowledgesAtOnceAfterSixteenFramesOrTwentyOneOverTheTunnel) {
  struct Case {
    bool tunnel;
    uint32_t frames;
    bool at_once;
  } cases[] = {{false, 15, false}, {false, 16, true}, {true, 20, false}, {true, 21, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    host_.tunnel = c.tunnel;
    sender_.Reset(clock_.Now());
    sent_.clear();
    position_[3] = 1000;
    sender_.Tick(clock_.Now());  // the first acknowledgement sets the mark
    ASSERT_EQ(sent_.size(), 1u);
    clock_.Advance(milliseconds(100));
    sender_.Tick(clock_.Now());
    position_[3] = 1000 + c.frames;
    sender_.Tick(clock_.Now());
    EXPECT_EQ(sent_.size(), c.at_once ? 2u : 1u);
    clock_.Advance(milliseconds(2000));
  }
}

TEST_F(AckSenderTest, ASingleFrameIsAcknowledgedAfterOneAndAHalfToTwoSeconds) {
  position_[2] = 7;
  sender_.Tick(clock_.Now());  // within 1.5 s of the start: not yet
  EXPECT_TRUE(sent_.empty());
  RunFor(milliseconds(1500));
  EXPECT_TRUE(sent_.empty());  // exactly 1.5 s is not more than 1.5 s
  RunFor(milliseconds(500));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], std::make_pair(2, 7u));

  RunFor(milliseconds(5000));  // nothing new: nothing sent
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(AckSenderTest, AParticipantWhoseSlotReopensStartsAfresh) {
  position_[4] = 500;
  RunFor(milliseconds(2000));
  ASSERT_EQ(sent_.size(), 1u);
  // A new participant under the same id counts from his own, lower numbers.
  sender_.Forget(4, clock_.Now());
  position_[4] = 3;
  RunFor(milliseconds(2000));
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1], std::make_pair(4, 3u));
}

TEST_F(AckSenderTest, ADuplicateIsAcknowledgedAgainAtTheNextRound) {
  position_[5] = 40;
  RunFor(milliseconds(2000));
  ASSERT_EQ(sent_, (std::vector<std::pair<int, uint32_t>>{{5, 40}}));
  EXPECT_FALSE(sender_.Urgent());
  // The acknowledgement was lost: the participant writes 40 again and we see a duplicate.
  sender_.AcknowledgeAgain(5);
  EXPECT_TRUE(sender_.Urgent());
  sender_.Tick(clock_.Now());  // without any time passing
  EXPECT_EQ(sent_, (std::vector<std::pair<int, uint32_t>>{{5, 40}, {5, 40}}));
  EXPECT_FALSE(sender_.Urgent());
  sender_.Tick(clock_.Now());
  EXPECT_EQ(sent_.size(), 2u) << "once per duplicate round, not on every round";
  // Nothing received from him yet: nothing to acknowledge.
  sender_.AcknowledgeAgain(6);
  EXPECT_FALSE(sender_.Urgent());
}

TEST_F(AckSenderTest, ASenderWaitingForUsIsAcknowledgedAtOnceOnlyForWhatHeSentSoFar) {
  position_[7] = 3;  // far below every limit, and no time passes in this test
  sender_.Tick(clock_.Now());
  EXPECT_TRUE(sent_.empty());
  sender_.AcknowledgeSoon(7);
  EXPECT_TRUE(sender_.Urgent());
  sender_.Tick(clock_.Now());
  EXPECT_EQ(sent_, (std::vector<std::pair<int, uint32_t>>{{7, 3}}));
  EXPECT_FALSE(sender_.Urgent());
  // Once: what he sends after that waits for the usual rules again.
  position_[7] = 5;
  sender_.Tick(clock_.Now());
  EXPECT_EQ(sent_.size(), 1u);

  // Asked when everything was acknowledged already: nothing to send, and nothing left over for
  // the next frame either.
  position_[8] = 2;
  RunFor(milliseconds(2000));  // participant 7's 5 goes as well
  ASSERT_EQ(sent_, (std::vector<std::pair<int, uint32_t>>{{7, 3}, {7, 5}, {8, 2}}));
  sender_.AcknowledgeSoon(8);
  EXPECT_FALSE(sender_.Urgent());
  sender_.Tick(clock_.Now());
  position_[8] = 3;
  sender_.Tick(clock_.Now());
  EXPECT_EQ(sent_.size(), 3u);

  // A participant whose slot reopens does not inherit the request.
  sender_.AcknowledgeSoon(9);
  sender_.Forget(9, clock_.Now());
  position_[9] = 1;
  EXPECT_FALSE(sender_.Urgent());
}

TEST_F(AckSenderTest, PassingTheLimitIsUrgent) {
  sender_.Reset(clock_.Now());
  position_[3] = 15;
  EXPECT_FALSE(sender_.Urgent());
  position_[3] = 16;
  EXPECT_TRUE(sender_.Urgent());
  sender_.Tick(clock_.Now());
  EXPECT_FALSE(sender_.Urgent());
  host_.tunnel = true;
  position_[3] = 36;
  EXPECT_FALSE(sender_.Urgent());
  position_[3] = 37;
  EXPECT_TRUE(sender_.Urgent());
}

TEST_F(AckSenderTest, LargeChunksAreAcknowledgedBeforeTheSendersQueueIsFull) {
  // Over the tunnel the frame limit is 20, but a sender's queue holds at most 19 full chunks:
  // half its bytes waiting make the acknowledgement due at once.
  host_.tunnel = true;
  sender_.Reset(clock_.Now());
  position_[6] = 9;
  bytes_[6] = 9 * 50026;  // 450234 bytes in 9 frames
  EXPECT_FALSE(sender_.Urgent());
  position_[6] = 10;
  bytes_[6] = 10 * 50026;  // 500260
  EXPECT_TRUE(sender_.Urgent());
  sender_.Tick(clock_.Now());
  EXPECT_EQ(sent_, (std::vector<std::pair<int, uint32_t>>{{6, 10}}));
  EXPECT_FALSE(sender_.Urgent());
  position_[6] = 19;
  bytes_[6] = 19 * 50026;  // 450234 more
  EXPECT_FALSE(sender_.Urgent());
}

}  // namespace
}  // namespace vqr::wire
