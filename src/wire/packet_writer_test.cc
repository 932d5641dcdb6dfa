/*
 * Drives a real PacketWriter over an OutboundQueue with a fake clock, channel and host. The tests
 * check the reply codes of each command kind, a control frame held while the queue is full and
 * then replaced by a newer one, and Stop releasing many concurrent submitters. The writer keeps
 * working after it replies, so checks on queue or channel state poll with Eventually.
 */
#include "wire/packet_writer.h"

#include <gtest/gtest.h>

#include <thread>

#include "wire/testing/fake_channel.h"
#include "wire/testing/fake_clock.h"
#include "wire/testing/fake_packet_layer_host.h"
#include "wire/testing/test_frames.h"

namespace vqr::wire {
namespace {

// Polls `done` for up to five seconds: the writer finishes its work after it replied.
template <typename Predicate>
bool Eventually(Predicate done) {
  // 5000 one-millisecond sleeps give about five seconds, then one last check.
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

class PacketWriterTest : public ::testing::Test {
 protected:
  PacketWriterTest() {
    // The channel is set before Start so the writer's sends reach the fake channel.
    queue_.SetChannel(&channel_);
    writer_.Start();
  }

  // The frame is a by-value copy, so the writer may move from it without touching the caller's
  // string.
  int Submit(WriterCommand kind, std::string frame) { return writer_.Submit(kind, &frame); }

  FakeClock clock_;
  FakeChannel channel_;
  FakePacketLayerHost host_;
  TrafficCounters counters_;
  OutboundQueue queue_{clock_};
  // Declared last, so it is destroyed first and its destructor joins the thread before the queue
  // and fakes go.
  PacketWriter writer_{queue_, host_, counters_, clock_, std::chrono::milliseconds(3000)};
};

TEST_F(PacketWriterTest, RepliesToEachKindOfCommand) {
  const std::string data = DataFrame(1, 1, 255, 2, 0, 1, std::string(16, 'd'));
  const std::string ack = ControlFrame(kFrameAcknowledgement, 1, 2, 1);
  struct Case {
    WriterCommand kind;
    std::string frame;
    int reply;
  } cases[] = {
      {WriterCommand::kQueueData, data, 1},
      {WriterCommand::kQueueData, "not a frame", 0},
      {WriterCommand::kAcknowledgement, ack, 1},
      {WriterCommand::kAcknowledgement, ControlFrame(kFrameAcknowledgement, 1, 16, 1), 0},
      {WriterCommand::kAcknowledgement, data, 0},  // must be a bare header
      {WriterCommand::kResendRequest, ControlFrame(kFrameResendRequest, 1, 2, 1), 1},
      {WriterCommand::kResendRequest, ack.substr(0, 25), 0},
      {WriterCommand::kWriteCompleted, "", 1},
      {WriterCommand::kQueueControl, ack, 1},
      {WriterCommand::kQueueControl, data, 0},
  };
  // All cases run in order on the same running writer.
  for (const auto& c : cases) EXPECT_EQ(Submit(c.kind, c.frame), c.reply);
  writer_.Stop();
  // Once stopped, Submit returns 0 at the running_ check.
  EXPECT_EQ(Submit(WriterCommand::kQueueData, data), 0);  // stopped: refused
}

TEST_F(PacketWriterTest, AHeldControlFrameIsWrittenWhenRoomFreesAndANewerOneReplacesIt) {
  // Small messages: they fill the room kept for them as well.
  const uint32_t data_frames = OutboundQueue::kMaxEntries + OutboundQueue::kSmallReserveEntries;
  for (uint32_t s = 1; s <= data_frames; ++s) {
    ASSERT_EQ(Submit(WriterCommand::kQueueData, DataFrame(s, 1, 255, 2, 0, 1, "0123456789abcdef")),
              1);
  }
  // Control frames then fill the control reserve, so the next one meets kFull and is held.
  for (uint32_t s = 1; s <= OutboundQueue::kControlReserveEntries; ++s) {
    ASSERT_EQ(Submit(WriterCommand::kQueueControl, ControlFrame(kFrameAcknowledgement, s, 1, 2)),
              1);
  }
  const std::string first = ControlFrame(kFrameAcknowledgement, 7001, 1, 3);
  const std::string second = ControlFrame(kFrameAcknowledgement, 7002, 1, 3);
  ASSERT_EQ(Submit(WriterCommand::kQueueControl, first), 1);
  // Polled because holding_ is set in TryHeldFrame after the reply.
  ASSERT_TRUE(Eventually([&] { return writer_.holding_control_frame(); }));
  // The second frame replaces the first in held_.
  ASSERT_EQ(Submit(WriterCommand::kQueueControl, second), 1);

  // Write everything, then let participant 2 acknowledge it all: the queue empties and the held
  // frame goes out.
  auto written = [&] {
    std::string all;
    for (const auto& batch : channel_.batches()) all += batch;
    return all;
  };
  // Each in-flight write is completed until every queued entry has been sent.
  while (queue_.sent_index() < queue_.fill().entries) {
    ASSERT_TRUE(Eventually([&] { return queue_.write_in_flight(); }));
    ASSERT_EQ(Submit(WriterCommand::kWriteCompleted, ""), 1);
  }
  // This acknowledgement of all data lets Trim empty the queue, and then TryHeldFrame appends the
  // held frame.
  ASSERT_EQ(Submit(WriterCommand::kAcknowledgement,
                   ControlFrame(kFrameAcknowledgement, data_frames, 2, 1)),
            1);
  ASSERT_TRUE(Eventually([&] { return written().find(second) != std::string::npos; }));
  // The replaced frame is never written.
  EXPECT_EQ(written().find(first), std::string::npos);
  EXPECT_FALSE(writer_.holding_control_frame());
}

TEST_F(PacketWriterTest, AStopReleasesACallerWaitingForTheWriter) {
  // Many callers at once: each gets a reply or, once stopped, 0; none is left waiting.
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  // Four threads submit 200 frames each while Stop comes after about 5 ms.
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (uint32_t s = 0; s < 200; ++s) {
        std::string frame = DataFrame(t * 1000 + s, 1, 255, 2, 0, 1, "0123456789abcdef");
        writer_.Submit(WriterCommand::kQueueData, &frame);
      }
      ++answered;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  writer_.Stop();
  for (auto& caller : callers) caller.join();
  // Every thread finished its loop, so no Submit stayed blocked.
  EXPECT_EQ(answered, 4);
}

}  // namespace
}  // namespace vqr::wire
