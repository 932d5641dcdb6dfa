#include "wire/outbound_queue.h"

#include <gtest/gtest.h>

#include "wire/testing/fake_channel.h"
#include "wire/testing/fake_clock.h"
#include "wire/testing/test_frames.h"

namespace vqr::wire {
namespace {

using Result = OutboundQueue::AppendResult;

// A chunk of a message of several chunks, as bulk senders make them.
std::string Data(uint32_t sequence, size_t payload = 16) {
  return DataFrame(sequence, 1, 255, 2, 0, 2, std::string(payload, 'p'));
}

// A message of one chunk.
std::string Small(uint32_t sequence, size_t payload = 16) {
  return DataFrame(sequence, 1, 255, 4, 0, 1, std::string(payload, 's'));
}

std::string Ack(uint32_t sequence) { return ControlFrame(kFrameAcknowledgement, sequence, 1, 2); }

class OutboundQueueTest : public ::testing::Test {
 protected:
  OutboundQueueTest() { queue_.SetChannel(&channel_); }

  Result Add(std::string frame, bool multi_party = false) {
    return queue_.Append(frame, multi_party);
  }
  // Writes everything queued, batch by batch, completing each write.
  void WriteAll() {
    for (;;) {
      const size_t before = channel_.batches().size();
      queue_.SendFromQueue();
      if (channel_.batches().size() == before) return;
      queue_.WriteCompleted();
    }
  }
  std::vector<uint32_t> Sequences(const std::string& batch) {
    std::vector<uint32_t> sequences;
    for (const auto& frame : SplitFrames(batch)) sequences.push_back(frame.header.sequence);
    return sequences;
  }

  FakeClock clock_;
  FakeChannel channel_;
  OutboundQueue queue_{clock_};
};

TEST_F(OutboundQueueTest, BoundsEntriesAndBytesAndKeepsRoomForControlFrames) {
  for (uint32_t s = 1; s <= 100; ++s) ASSERT_EQ(Add(Data(s)), Result::kQueued);
  EXPECT_EQ(Add(Data(101)), Result::kFull);
  WriteAll();
  queue_.Trim(false, false);  // nobody acknowledged anything: nothing goes
  EXPECT_EQ(queue_.fill().entries, 100u);
  EXPECT_EQ(Add(Data(101)), Result::kFull);

  // Small messages of one chunk still get in, up to their reserve, so input does not wait for a
  // bulk sender's queue; a one-chunk message above the small limit does not.
  EXPECT_EQ(Add(Small(101, OutboundQueue::kSmallPayloadLimit + 1)), Result::kFull);
  for (uint32_t s = 101; s <= 116; ++s) {
    ASSERT_EQ(Add(Small(s, OutboundQueue::kSmallPayloadLimit)), Result::kQueued);
  }
  EXPECT_EQ(Add(Small(117)), Result::kFull);
  EXPECT_EQ(Add(Data(117)), Result::kFull);

  // Control frames still get in, up to their own reserve beyond that, so acknowledgements are
  // never stuck.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(Add(Ack(i + 1)), Result::kQueued);
  EXPECT_EQ(Add(Ack(17)), Result::kFull);
  EXPECT_EQ(queue_.fill().entries, 132u);

  // Refused outright: not a frame, or a frame whose length field disagrees with its size.
  EXPECT_EQ(Add(""), Result::kRefused);
  EXPECT_EQ(Add(Data(1).substr(0, 30)), Result::kRefused);
}

TEST_F(OutboundQueueTest, ByteBoundCountsHeadersAndPayloads) {
  // 19 full chunks are 950494 bytes; the 20th would reach 1000520.
  for (uint32_t s = 1; s <= 19; ++s) ASSERT_EQ(Add(Data(s, 50000)), Result::kQueued);
  EXPECT_EQ(Add(Data(20, 50000)), Result::kFull);
  EXPECT_EQ(Add(Data(20, 49000)), Result::kQueued);  // 999520
  EXPECT_EQ(queue_.fill().bytes, 999520u);
  // A small message fits in its reserve of bytes as well.
  EXPECT_EQ(Add(Small(21, 1000)), Result::kQueued);
}

TEST_F(OutboundQueueTest, TrimStopsAtTheLowestAcknowledgementAndAtUnwrittenFrames) {
  for (uint32_t s = 31; s <= 50; ++s) {
    ASSERT_EQ(Add(Data(s)), Result::kQueued);
    if (s % 5 == 0) {
      ASSERT_EQ(Add(Ack(900 + s)), Result::kQueued);  // ours to others
    }
  }
  WriteAll();
  // Before anyone acknowledged anything only the written control frames go.
  queue_.Trim(false, false);
  EXPECT_EQ(queue_.fill().entries, 20u);

  queue_.SetAcknowledged(2, 40);
  queue_.Trim(false, false);
  EXPECT_EQ(queue_.fill().entries, 10u);  // 41..50
  EXPECT_EQ(queue_.sent_index(), 10u);

  // With two participants the lower acknowledgement counts; zero means "none yet".
  queue_.SetAcknowledged(2, 48);
  queue_.SetAcknowledged(3, 43);
  queue_.SetAcknowledged(4, 0);
  queue_.Trim(false, false);
  EXPECT_EQ(queue_.fill().entries, 7u);  // 44..50

  // Frames not written yet stay whatever was acknowledged, control frames included.
  ASSERT_EQ(Add(Data(51)), Result::kQueued);
  ASSERT_EQ(Add(Ack(999)), Result::kQueued);
  queue_.SetAcknowledged(2, 60);
  queue_.SetAcknowledged(3, 60);
  queue_.Trim(false, false);
  EXPECT_EQ(queue_.fill().entries, 2u);
  EXPECT_EQ(queue_.fill().bytes, Data(51).size() + Ack(999).size());
  EXPECT_EQ(queue_.sent_index(), 0u);
}

TEST_F(OutboundQueueTest, ForcedTrimInAMultiPartySessionDropsUnacknowledgedWrittenFrames) {
  for (uint32_t s = 1; s <= 100; ++s) ASSERT_EQ(Add(Data(s)), Result::kQueued);
  WriteAll();
  queue_.SetAcknowledged(2, 10);
  queue_.Trim(/*forced=*/true, /*multi_party=*/false);
  EXPECT_EQ(queue_.fill().entries, 90u);  // forced means nothing with two participants
  for (uint32_t s = 101; s <= 110; ++s) ASSERT_EQ(Add(Data(s)), Result::kQueued);
  WriteAll();
  EXPECT_EQ(Add(Data(111), /*multi_party=*/false), Result::kFull);
  EXPECT_EQ(Add(Data(111), /*multi_party=*/true), Result::kQueued);  // full: trimmed by force
  EXPECT_EQ(queue_.fill().entries, 1u);
}

TEST_F(OutboundQueueTest, BatchesStayBelowTheLimitUnlessOneFrameIsLarger) {
  struct Case {
    std::vector<size_t> payloads;
    std::vector<size_t> frames_per_batch;
  } cases[] = {
      {{50000, 10}, {1, 1}},          // a full chunk goes alone
      {{24000, 25900, 100}, {2, 1}},  // 24026 + 25926 = 49952; + 126 would reach 50078
      {{24973, 24974}, {2}},          // 24999 + 25000 = 49999: below the limit
      {{24974, 24974, 10}, {1, 2}},   // 25000 + 25000 reaches 50000: not taken
      {{16, 16, 16}, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payloads.size());
    FakeChannel channel;
    OutboundQueue queue(clock_);
    queue.SetChannel(&channel);
    uint32_t s = 1;
    for (size_t payload : c.payloads) {
      std::string frame = Data(s++, payload);
      ASSERT_EQ(queue.Append(frame, false), Result::kQueued);
    }
    std::vector<size_t> counts;
    for (size_t i = 0; i < c.frames_per_batch.size(); ++i) {
      queue.SendFromQueue();
      queue.SendFromQueue();  // one write at a time: nothing more while this one is in flight
      ASSERT_EQ(channel.batches().size(), i + 1);
      const std::string batch = channel.batches()[i];
      EXPECT_TRUE(batch.size() < 50000 || SplitFrames(batch).size() == 1);
      counts.push_back(SplitFrames(batch).size());
      queue.WriteCompleted();
    }
    EXPECT_EQ(counts, c.frames_per_batch);
  }
}

// Input and pointer messages go ahead of the bulk frames that were never written; every frame
// keeps its payload and the numbers written stay consecutive in the order of writing.
TEST_F(OutboundQueueTest, InputAndPointerOvertakeUnwrittenBulkOfOtherTypes) {
  // B: a chunk of a screen message (type 2), F: a file chunk of one large payload (type 8),
  // T: a chunk of a long input message, C: a one-chunk command, H: a one-chunk chat message,
  // A: an acknowledgement, I: a one-chunk input message, P: a one-chunk pointer message.
  auto frame = [](char label, uint32_t sequence) {
    const std::string tag(1, label);
    switch (label) {
      case 'B':
        return DataFrame(sequence, 1, 255, 2, 0, 2, tag + std::string(15, '.'));
      case 'F':
        return DataFrame(sequence, 1, 2, 8, 0, 1, tag + std::string(5000, '.'));
      case 'T':
        return DataFrame(sequence, 1, 255, 4, 0, 3, tag + std::string(15, '.'));
      case 'C':
        return DataFrame(sequence, 1, 255, 1, 0, 1, tag);
      case 'H':
        return DataFrame(sequence, 1, 255, 32, 0, 1, tag);
      case 'I':
        return DataFrame(sequence, 1, 2, 4, 0, 1, tag);
      case 'P':
        return DataFrame(sequence, 1, 255, 128, 0, 1, tag);
      default:
        return Ack(sequence);
    }
  };
  struct Case {
    const char* in_flight;  // written (not completed) before the new frame comes
    const char* waiting;    // queued after that write, never written
    char added;
    const char* written_after;  // the order in which the rest is written
  } cases[] = {
      {"", "BBB", 'I', "IBBB"}, {"BB", "BB", 'I', "IBB"}, {"", "FBF", 'P', "PFBF"},
      {"", "BTB", 'I', "BTIB"}, {"", "BBB", 'H', "BBBH"}, {"", "BCB", 'P', "BCPB"},
      {"", "BAB", 'I', "IBAB"}, {"", "AA", 'I', "AAI"},   {"", "", 'I', "I"},
      {"BB", "", 'I', "I"},     {"", "BPB", 'P', "PPBB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in_flight) + "|" + c.waiting + "+" + c.added);
    FakeChannel channel;
    OutboundQueue queue(clock_);
    queue.SetChannel(&channel);
    uint32_t next = 1;
    auto add = [&](char label) {
      const bool data = label != 'A';
      std::string f = frame(label, data ? next : 7);
      if (data) ++next;
      ASSERT_EQ(queue.Append(f, false), Result::kQueued);
    };
    for (const char* l = c.in_flight; *l; ++l) add(*l);
    queue.SendFromQueue();
    for (const char* l = c.waiting; *l; ++l) add(*l);
    add(c.added);
    const size_t first_batch = *c.in_flight ? 1 : 0;
    for (;;) {
      queue.WriteCompleted();
      const size_t before = channel.batches().size();
      queue.SendFromQueue();
      if (channel.batches().size() == before) break;
    }
    std::string order;
    std::vector<uint32_t> sequences;
    for (size_t b = 0; b < channel.batches().size(); ++b) {
      for (const auto& f : SplitFrames(channel.batches()[b])) {
        if (f.header.kind == kFrameData) sequences.push_back(f.header.sequence);
        if (b < first_batch) continue;
        order += f.header.kind == kFrameData ? f.payload.substr(0, 1) : "A";
        if (f.header.kind == kFrameData) {
          EXPECT_EQ(f.header.checksum, FrameChecksum(f.payload));
        }
      }
    }
    EXPECT_EQ(order, c.written_after);
    for (size_t i = 0; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], i + 1);
  }
}

// Frames written once keep their numbers: a failed write may have reached the relay in part, and
// a rewind writes frames that receivers may have.
TEST_F(OutboundQueueTest, NothingWrittenOnceIsOvertaken) {
  for (uint32_t s = 1; s <= 3; ++s) ASSERT_EQ(Add(Data(s)), Result::kQueued);
  queue_.SendFromQueue();
  queue_.ClearWriteInFlight();
  ASSERT_EQ(Add(Small(4)), Result::kQueued);
  queue_.SendFromQueue();
  EXPECT_EQ(Sequences(channel_.batches().back()), (std::vector<uint32_t>{1, 2, 3, 4}));
  queue_.WriteCompleted();

  ASSERT_EQ(Add(Data(5)), Result::kQueued);
  queue_.SendFromQueue();  // 5 in flight
  queue_.Rewind(3);        // waits for that write
  queue_.WriteCompleted();
  ASSERT_EQ(Add(Small(6)), Result::kQueued);
  queue_.SendFromQueue();
  EXPECT_EQ(Sequences(channel_.batches().back()), (std::vector<uint32_t>{3, 4, 5, 6}));
}

TEST_F(OutboundQueueTest, AFailedWriteIsWrittenAgainWhole) {
  for (uint32_t s = 1; s <= 3; ++s) ASSERT_EQ(Add(Data(s)), Result::kQueued);
  queue_.SendFromQueue();
  queue_.ClearWriteInFlight();
  ASSERT_EQ(Add(Data(4)), Result::kQueued);
  queue_.SendFromQueue();
  ASSERT_EQ(channel_.batches().size(), 2u);
  EXPECT_EQ(Sequences(channel_.batches()[1]), (std::vector<uint32_t>{1, 2, 3, 4}));

  // A channel that refuses leaves the frames waiting; nothing is in flight.
  queue_.ClearWriteInFlight();
  channel_.set_refuse(true);
  queue_.SendFromQueue();
  EXPECT_FALSE(queue_.write_in_flight());
  EXPECT_EQ(queue_.sent_index(), 0u);
}

TEST_F(OutboundQueueTest, ResendRequestsRewindToTheRequestedFrame) {
  for (uint32_t s = 31; s <= 50; ++s) ASSERT_EQ(Add(Data(s)), Result::kQueued);
  WriteAll();
  const size_t writes = channel_.batches().size();

  queue_.Rewind(37);
  ASSERT_EQ(channel_.batches().size(), writes + 1);
  const auto resent = Sequences(channel_.batches().back());
  ASSERT_FALSE(resent.empty());
  EXPECT_EQ(resent.front(), 37u);
  EXPECT_EQ(resent.back(), 50u);
  queue_.WriteCompleted();

  // Sequences no longer (or not yet) queued resend nothing.
  queue_.SetAcknowledged(2, 35);
  queue_.Trim(false, false);
  queue_.Rewind(33);
  queue_.Rewind(51);
  EXPECT_EQ(channel_.batches().size(), writes + 1);
}

TEST_F(OutboundQueueTest, ARewindWaitingForTheWriteInFlightSurvivesATrim) {
  for (uint32_t s = 31; s <= 45; ++s) ASSERT_EQ(Add(Data(s)), Result::kQueued);
  WriteAll();
  for (uint32_t s = 46; s <= 50; ++s) ASSERT_EQ(Add(Data(s)), Result::kQueued);
  queue_.SendFromQueue();  // 46..50 in flight
  queue_.Rewind(37);       // must wait for that write
  queue_.SetAcknowledged(2, 34);
  queue_.Trim(false, false);  // 31..34 leave the front
  queue_.WriteCompleted();
  queue_.SendFromQueue();
  const auto resent = Sequences(channel_.batches().back());
  ASSERT_FALSE(resent.empty());
  EXPECT_EQ(resent.front(), 37u);

  // A rewind never skips frames that were not written yet.
  queue_.WriteCompleted();
  ASSERT_EQ(Add(Data(51)), Result::kQueued);
  ASSERT_EQ(Add(Data(52)), Result::kQueued);
  queue_.SetAcknowledged(2, 0);
  queue_.Rewind(52);
  EXPECT_EQ(Sequences(channel_.batches().back()), (std::vector<uint32_t>{51, 52}));
}

TEST_F(OutboundQueueTest, DataLeftUnacknowledgedForTenSecondsIsWrittenAgain) {
  for (uint32_t s = 1; s <= 3; ++s) ASSERT_EQ(Add(Data(s)), Result::kQueued);
  WriteAll();
  queue_.SetAcknowledged(2, 1);
  queue_.Trim(false, false);
  const size_t writes = channel_.batches().size();
  clock_.Advance(std::chrono::seconds(10));
  EXPECT_FALSE(queue_.ResendOverdue());
  clock_.Advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(queue_.ResendOverdue());
  ASSERT_EQ(channel_.batches().size(), writes + 1);
  EXPECT_EQ(Sequences(channel_.batches().back()), (std::vector<uint32_t>{2, 3}));
  EXPECT_FALSE(queue_.ResendOverdue());  // in flight
  queue_.WriteCompleted();
  EXPECT_FALSE(queue_.ResendOverdue());  // just written again
}

TEST_F(OutboundQueueTest, ThroughputSmoothsAcknowledgedDataOverTimeSinceWriting) {
  ASSERT_EQ(Add(Data(1, 2000)), Result::kQueued);
  ASSERT_EQ(Add(Data(2, 1000)), Result::kQueued);  // too small to count
  WriteAll();
  clock_.Advance(std::chrono::seconds(1));
  queue_.SetAcknowledged(2, 2);
  queue_.Trim(false, false);
  EXPECT_DOUBLE_EQ(queue_.SendThroughput(), 2000.0 / 4);

  ASSERT_EQ(Add(Data(3, 4000)), Result::kQueued);
  WriteAll();
  clock_.Advance(std::chrono::milliseconds(500));
  queue_.SetAcknowledged(2, 3);
  queue_.Trim(false, false);
  EXPECT_DOUBLE_EQ(queue_.SendThroughput(), (3 * 500.0 + 8000.0) / 4);

  // Written and trimmed in the same instant: no division by zero, no change.
  ASSERT_EQ(Add(Data(4, 4000)), Result::kQueued);
  WriteAll();
  queue_.SetAcknowledged(2, 4);
  queue_.Trim(false, false);
  EXPECT_DOUBLE_EQ(queue_.SendThroughput(), (3 * 500.0 + 8000.0) / 4);
}

// A channel that fails at once reports it from inside the write, re-entering the queue lock.
class FailingChannel final : public Channel {
 public:
  explicit FailingChannel(OutboundQueue& queue) : queue_(queue) {}
  bool ChannelWrite(std::string_view) override {
    ++writes;
    queue_.ClearWriteInFlight();
    return false;
  }
  int writes = 0;

 private:
  OutboundQueue& queue_;
};

TEST_F(OutboundQueueTest, AChannelFailingInsideTheWriteDoesNotDeadlock) {
  FailingChannel failing(queue_);
  queue_.SetChannel(&failing);
  ASSERT_EQ(Add(Data(1)), Result::kQueued);
  queue_.SendFromQueue();
  queue_.SendFromQueue();
  EXPECT_EQ(failing.writes, 2);
  EXPECT_FALSE(queue_.write_in_flight());
}

}  // namespace
}  // namespace vqr::wire
