#include "wire/packet_layer.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "app/auto_reset_event.h"
#include "wire/cipher.h"
#include "wire/testing/fake_channel.h"
#include "wire/testing/fake_clock.h"
#include "wire/testing/fake_packet_layer_host.h"
#include "wire/testing/test_bytes.h"
#include "wire/testing/test_frames.h"

namespace vqr::wire {
namespace {

using std::chrono::milliseconds;

constexpr PacketLayerTimings kFastTimings{milliseconds(10), milliseconds(2), milliseconds(50)};
// For two layers talking to each other: threads waiting for queue room move the fake clock on
// much faster than real time, so the receive watchdog is kept out of the way.
constexpr PacketLayerTimings kPairTimings{milliseconds(10), milliseconds(2), std::chrono::hours(1)};

template <typename Predicate>
bool Eventually(Predicate done, std::chrono::seconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return done();
}

struct Delivered {
  int16_t type;
  std::string message;
  uint8_t sender;
  bool operator==(const Delivered&) const = default;
};

class PacketLayerTest : public ::testing::Test {
 protected:
  static constexpr int16_t kWaitingSenderType = 8;

  PacketLayerTest() {
    cipher_.SetSessionKey(FromHex("0f0e0d0c0b0a09080706050403020100"));
    host_.own_id = 1;
    layer_.SetChannel(&channel_);
    layer_.Start();
    layer_.OpenParticipantSlot(2);
  }

  // Completes every write the layer starts until `count` frames were written; returns them.
  std::vector<SplitFrame> WrittenFrames(size_t count) {
    std::vector<SplitFrame> frames;
    size_t batches = 0;
    while (frames.size() < count) {
      if (!channel_.WaitForBatches(batches + 1)) break;
      for (auto& frame : SplitFrames(channel_.batches()[batches])) frames.push_back(frame);
      ++batches;
      layer_.WriteCompleted();
    }
    return frames;
  }

  FakeClock clock_;
  FakePacketLayerHost host_;
  Cipher cipher_;
  FakeChannel channel_;
  std::mutex delivered_mutex_;
  std::vector<Delivered> delivered_;
  std::vector<Delivered> observed_;
  std::atomic<int> first_receptions_{0};
  PacketLayer layer_{host_, cipher_, clock_,
                     PacketLayerCallbacks{
                         .message_handler =
                             [this](int16_t type, std::string_view message, uint8_t sender) {
                               // A handler that knows its sender waits for our acknowledgement.
                               if (type == kWaitingSenderType) layer_.AcknowledgeSoon(sender);
                               std::lock_guard lock(delivered_mutex_);
                               delivered_.push_back({type, std::string(message), sender});
                             },
                         .send_observer =
                             [this](int16_t type, std::string_view message, uint8_t destination) {
                               observed_.push_back({type, std::string(message), destination});
                             },
                         .first_reception = [this] { ++first_receptions_; },
                     },
                     kFastTimings};
};

TEST_F(PacketLayerTest, CutsSealedMessagesIntoNumberedChunks) {
  struct Case {
    size_t length;
    uint8_t destination;
    std::vector<int32_t> payloads;
  } cases[] = {
      {0, 0, {16}},             // an empty message still carries its sealed length
      {49996, 3, {50000}},      // sealed to exactly 50000 bytes: one chunk
      {49997, 0, {50000, 16}},  // sealed to 50016: two chunks
      {100000, 0, {50000, 50000, 16}},
  };
  uint32_t next_sequence = 1;
  size_t written = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string message = Counting(c.length);
    ASSERT_TRUE(layer_.SendSessionMessage(8, message, c.destination));
    auto frames = WrittenFrames(written + c.payloads.size());
    ASSERT_EQ(frames.size(), written + c.payloads.size());
    std::string sealed;
    for (size_t i = 0; i < c.payloads.size(); ++i) {
      const SplitFrame& frame = frames[written + i];
      EXPECT_EQ(frame.header.kind, kFrameData);
      EXPECT_EQ(frame.header.sequence, next_sequence++);
      EXPECT_EQ(frame.header.sender_id, 1);
      EXPECT_EQ(frame.header.destination_id, c.destination == 0 ? 255 : c.destination);
      EXPECT_EQ(frame.header.payload_length, c.payloads[i]);
      EXPECT_EQ(frame.header.checksum, FrameChecksum(frame.payload));
      EXPECT_EQ(frame.header.message_type, 8);
      EXPECT_EQ(frame.header.chunk_index, i);
      EXPECT_EQ(frame.header.chunk_count, c.payloads.size());
      sealed += frame.payload;
    }
    EXPECT_EQ(cipher_.DecryptBuffer(sealed), message);
    written += c.payloads.size();
  }
  EXPECT_EQ(layer_.NextSequence(), next_sequence);
  EXPECT_EQ(observed_.size(), 4u);
}

TEST_F(PacketLayerTest, AMessageOfMoreThan1000ChunksIsRefusedWhole) {
  // Sealed to 50,000,016 bytes: 1001 chunks.
  EXPECT_FALSE(layer_.SendSessionMessage(2, std::string(50000012, 'x'), 0));
  EXPECT_EQ(layer_.QueueFill().entries, 0u);
  EXPECT_EQ(layer_.NextSequence(), 1u);  // no number was used
  ASSERT_EQ(observed_.size(), 1u);       // the recorder still saw it
}

TEST_F(PacketLayerTest, AFullQueueHoldsTheSenderUntilAcknowledgedOrTheSessionEnds) {
  layer_.SetChannel(nullptr);  // nothing gets written, so nothing can be trimmed
  const size_t room = OutboundQueue::kMaxEntries + OutboundQueue::kSmallReserveEntries;
  for (size_t i = 0; i < room; ++i) ASSERT_TRUE(layer_.SendSessionMessage(4, "input", 0));

  const auto start = clock_.Now();
  std::atomic<int> result{-1};
  std::thread sender([&] { result = layer_.SendSessionMessage(4, "one too many", 0); });
  ASSERT_TRUE(Eventually([&] { return clock_.Now() - start >= std::chrono::seconds(1); }));
  EXPECT_EQ(result, -1);  // still waiting, in 100 ms steps
  host_.ended_reasons = 1;
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(layer_.QueueFill().entries, room);

  // Once the peer acknowledges what was written, a waiting sender gets through.
  host_.ended_reasons = 0;
  layer_.SetChannel(&channel_);
  std::thread second([&] { result = layer_.SendSessionMessage(4, "one more", 0); });
  const auto frames = WrittenFrames(room);
  ASSERT_EQ(frames.size(), room);
  layer_.FeedReceivedBytes(
      ControlFrame(kFrameAcknowledgement, frames.back().header.sequence, 2, 1));
  second.join();
  EXPECT_EQ(result, 1);
}

TEST_F(PacketLayerTest, ASmallMessagePassesABulkSenderWaitingForRoom) {
  layer_.SetChannel(nullptr);                  // nothing gets written until the small message is in
  const std::string bulk = Counting(3000000);  // sealed to 61 chunks; the queue holds 19
  std::atomic<int> bulk_result{-1};
  std::thread sender([&] { bulk_result = layer_.SendSessionMessage(8, bulk, 0); });
  ASSERT_TRUE(Eventually([&] { return layer_.QueueFill().entries == 19; }));

  // Another type's small message is queued while the bulk sender still waits for room.
  EXPECT_TRUE(layer_.SendSessionMessage(4, "click", 0));
  EXPECT_EQ(layer_.QueueFill().entries, 20u);
  EXPECT_EQ(bulk_result, -1);

  // Nothing was written yet, so the input message goes out first; everything is numbered in the
  // order of writing, acknowledged as it is written.
  layer_.SetChannel(&channel_);
  std::vector<SplitFrame> frames;
  size_t batches = 0;
  while (frames.size() < 62) {
    if (!channel_.WaitForBatches(batches + 1)) break;
    for (auto& frame : SplitFrames(channel_.batches()[batches])) frames.push_back(frame);
    ++batches;
    layer_.WriteCompleted();
    layer_.FeedReceivedBytes(
        ControlFrame(kFrameAcknowledgement, frames.back().header.sequence, 2, 1));
  }
  sender.join();
  EXPECT_EQ(bulk_result, 1);
  ASSERT_EQ(frames.size(), 62u);
  std::string sealed;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].header.sequence, i + 1);
    if (i == 0) {
      EXPECT_EQ(frames[i].header.message_type, 4);
      EXPECT_EQ(cipher_.DecryptBuffer(frames[i].payload), "click");
      continue;
    }
    EXPECT_EQ(frames[i].header.message_type, 8);
    EXPECT_EQ(frames[i].header.chunk_index, i - 1);
    sealed += frames[i].payload;
  }
  EXPECT_EQ(cipher_.DecryptBuffer(sealed), bulk);
}

// A channel whose write does not return until the test lets it, as a write does that first has
// to connect again.
class StallingChannel final : public Channel {
 public:
  bool ChannelWrite(std::string_view batch) override {
    std::unique_lock lock(mutex_);
    ++writes_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    batches_.emplace_back(batch);
    return true;
  }
  bool WaitForWrite() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return writes_ > 0; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int writes_ = 0;
  bool released_ = false;
  std::vector<std::string> batches_;
};

TEST_F(PacketLayerTest, ReceivingGoesOnWhileTheWriterIsStuckInAWrite) {
  ASSERT_TRUE(layer_.SendSessionMessage(2, "first", 0));
  const auto first = WrittenFrames(1);
  ASSERT_EQ(first.size(), 1u);
  StallingChannel stalling;
  layer_.SetChannel(&stalling);
  ASSERT_TRUE(layer_.SendSessionMessage(2, "second", 0));  // its write stalls
  ASSERT_TRUE(stalling.WaitForWrite());

  // The peer's acknowledgement and a message of his arrive meanwhile: the reading thread hands
  // the acknowledgement over and delivers the message without waiting for the writer.
  auto fed = std::async(std::launch::async, [&] {
    return layer_.FeedReceivedBytes(
        ControlFrame(kFrameAcknowledgement, first.back().header.sequence, 2, 1) +
        DataFrame(1, 2, 255, 1, 0, 1, cipher_.EncryptBuffer("chat")));
  });
  const bool returned = fed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  {
    std::lock_guard lock(delivered_mutex_);
    EXPECT_EQ(delivered_.size(), returned ? 2u : 0u);  // the reception tick and the message
  }
  stalling.Release();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(fed.get());

  // Once the write returns, the acknowledgement is applied: the first frame leaves the queue.
  EXPECT_TRUE(Eventually([&] { return layer_.QueueFill().entries == 1; }));
  layer_.SetChannel(&channel_);
}

TEST_F(PacketLayerTest, EveryReceptionTicksTheHandlerAndTheFirstStartsTheKeepAlive) {
  layer_.FeedReceivedBytes("noise");
  layer_.FeedReceivedBytes(DataFrame(9, 2, 255, 1, 0, 1, cipher_.EncryptBuffer("chat")));
  EXPECT_EQ(first_receptions_, 1);
  EXPECT_EQ(delivered_, (std::vector<Delivered>{{0, "", 0}, {0, "", 0}, {1, "chat", 2}}));

  layer_.Stop(/*drain_first=*/false);
  EXPECT_FALSE(layer_.FeedReceivedBytes("late"));
  EXPECT_EQ(delivered_.size(), 3u);
  EXPECT_FALSE(layer_.SendSessionMessage(1, "after stop", 0));
}

TEST_F(PacketLayerTest, AHandlerHasItsWaitingSenderAcknowledgedAtOnce) {
  // Two messages: far below the acknowledgement limits, and the fake clock never reaches the
  // 1.5 s after which they would be acknowledged anyway.
  layer_.FeedReceivedBytes(DataFrame(1, 2, 255, 1, 0, 1, cipher_.EncryptBuffer("chat")));
  layer_.FeedReceivedBytes(DataFrame(2, 2, 255, 1, 0, 1, cipher_.EncryptBuffer("more")));
  std::this_thread::sleep_for(milliseconds(50));  // 25 rounds of the acknowledgement thread
  EXPECT_TRUE(channel_.batches().empty());

  // The handler of the third knows that its sender waits: everything up to it is acknowledged.
  layer_.FeedReceivedBytes(
      DataFrame(3, 2, 255, kWaitingSenderType, 0, 1, cipher_.EncryptBuffer("the last piece")));
  ASSERT_TRUE(channel_.WaitForBatches(1));
  const std::vector<SplitFrame> frames = SplitFrames(channel_.batches()[0]);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].header.kind, kFrameAcknowledgement);
  EXPECT_EQ(frames[0].header.sequence, 3u);
  EXPECT_EQ(frames[0].header.sender_id, 1);
  EXPECT_EQ(frames[0].header.destination_id, 2);
}

TEST_F(PacketLayerTest, DrainGivesUpAfterTenSecondsWithoutAcknowledgements) {
  ASSERT_TRUE(layer_.SendSessionMessage(2, "a", 0));
  ASSERT_TRUE(layer_.SendSessionMessage(2, "b", 0));
  const auto frames = WrittenFrames(2);
  const auto start = clock_.Now();
  EXPECT_FALSE(layer_.DrainQueue());
  EXPECT_GE(clock_.Now() - start, std::chrono::seconds(10));

  layer_.FeedReceivedBytes(
      ControlFrame(kFrameAcknowledgement, frames.back().header.sequence, 2, 1));
  EXPECT_TRUE(Eventually([&] { return layer_.DrainQueue(); }));
}

TEST_F(PacketLayerTest, DrainEndsAtOnceWhenNobodyIsLeftToAcknowledge) {
  ASSERT_TRUE(layer_.SendSessionMessage(2, "for a peer who is leaving", 0));
  ASSERT_EQ(WrittenFrames(1).size(), 1u);
  layer_.CloseParticipantSlot(2);
  const auto start = clock_.Now();
  EXPECT_FALSE(layer_.DrainQueue());
  EXPECT_LT(clock_.Now() - start, std::chrono::seconds(1));
  EXPECT_EQ(layer_.QueueFill().entries, 1u);
}

TEST_F(PacketLayerTest, ThrottleHoldsABulkSenderOnlyWhileTheQueueIsNearlyFull) {
  layer_.SetChannel(nullptr);  // nothing is written or acknowledged: the queue only grows
  EXPECT_EQ(layer_.ThrottleDelay(), milliseconds(0));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(layer_.SendSessionMessage(32, Counting(49996), 0));
  // 10 entries, 500260 bytes: 0.5 s x (0.1 + 0.50026) at most, but there is room: no pause.
  EXPECT_EQ(layer_.ThrottleDelay(), milliseconds(300));
  auto start = clock_.Now();
  EXPECT_FALSE(layer_.ThrottleSender());
  EXPECT_EQ(clock_.Now() - start, milliseconds(0));
  app::AutoResetEvent wake;
  EXPECT_FALSE(layer_.ThrottleSender(&wake));

  // 15 entries, 750390 bytes: beyond three quarters of the byte bound. Nothing makes room here,
  // so the sender waits the whole delay.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(layer_.SendSessionMessage(32, Counting(49996), 0));
  EXPECT_EQ(layer_.ThrottleDelay(), milliseconds(450));
  start = clock_.Now();
  EXPECT_FALSE(layer_.ThrottleSender());
  EXPECT_EQ(clock_.Now() - start, milliseconds(450));
  wake.Signal();
  EXPECT_TRUE(layer_.ThrottleSender(&wake));
}

// Carries each layer's batches to the other, dropping, repeating, swapping and damaging frames on
// the way, and reports each write as completed. Its thread plays the channels' reading thread.
class LossyRelay {
 public:
  LossyRelay(PacketLayer& a, PacketLayer& b, unsigned seed)
      : layers_{&a, &b}, rng_(seed), from_a_(this, 0), from_b_(this, 1) {
    a.SetChannel(&from_a_);
    b.SetChannel(&from_b_);
    thread_ = std::thread([this] { Run(); });
  }
  ~LossyRelay() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  std::atomic<bool> damage{true};
  std::atomic<int> damaged_frames{0};
  // While set, acknowledgements are lost on the way; the highest one lost is noted.
  std::atomic<bool> drop_acknowledgements{false};
  std::atomic<uint32_t> dropped_acknowledgement{0};

  // While holding, writes complete but nothing reaches the other side; on release everything held
  // is delivered in order.
  void Hold(bool holding) {
    std::lock_guard lock(mutex_);
    holding_ = holding;
    wake_.notify_all();
  }

 private:
  struct Direction final : Channel {
    Direction(LossyRelay* relay, int from) : relay(relay), from(from) {}
    bool ChannelWrite(std::string_view batch) override {
      std::lock_guard lock(relay->mutex_);
      relay->pending_.emplace_back(from, std::string(batch));
      relay->wake_.notify_all();
      return true;
    }
    LossyRelay* relay;
    int from;
  };

  void Run() {
    for (;;) {
      std::pair<int, std::string> item;
      bool deliver = true;
      bool complete = true;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock,
                   [this] { return stop_ || !pending_.empty() || (!holding_ && !held_.empty()); });
        if (stop_) return;
        if (!holding_ && !held_.empty()) {
          item = std::move(held_.front());  // its write was completed when it was held
          held_.pop_front();
          complete = false;
        } else {
          item = std::move(pending_.front());
          pending_.pop_front();
          if (holding_) {
            held_.push_back(item);
            deliver = false;
          }
        }
      }
      if (deliver) {
        const std::string stream = Damage(item.second);
        PacketLayer& to = *layers_[1 - item.first];
        for (size_t at = 0; at < stream.size();) {
          const size_t n = std::min<size_t>(1 + rng_() % 30000, stream.size() - at);
          to.FeedReceivedBytes(std::string_view(stream).substr(at, n));
          at += n;
        }
      }
      if (complete) layers_[item.first]->WriteCompleted();
    }
  }

  std::string Damage(const std::string& batch) {
    auto frames = SplitFrames(batch);
    std::vector<std::string> out;
    for (size_t i = 0; i < frames.size(); ++i) {
      std::string frame = EncodeFrameHeader(frames[i].header) + frames[i].payload;
      if (drop_acknowledgements && frames[i].header.kind == kFrameAcknowledgement) {
        dropped_acknowledgement =
            std::max(dropped_acknowledgement.load(), frames[i].header.sequence);
        continue;
      }
      // The very first data frame sets where the receiver starts counting: it always passes.
      const bool protect = frames[i].header.kind == kFrameData && frames[i].header.sequence == 1;
      const unsigned roll = rng_() % 100;
      if (!damage || protect || roll >= 16) {
        out.push_back(frame);
        continue;
      }
      ++damaged_frames;
      if (roll < 4) continue;  // dropped
      if (roll < 8) {
        out.push_back(frame);  // repeated
        out.push_back(frame);
      } else if (roll < 12 && i + 1 < frames.size() &&
                 !(frames[i + 1].header.kind == kFrameData && frames[i + 1].header.sequence == 1)) {
        out.push_back(EncodeFrameHeader(frames[i + 1].header) + frames[i + 1].payload);
        out.push_back(frame);  // swapped with the next
        ++i;
      } else {
        // A damaged byte: in the payload the checksum catches it, in a bare header the magic.
        const size_t at = frame.size() > kFrameHeaderSize
                              ? kFrameHeaderSize + rng_() % (frame.size() - kFrameHeaderSize)
                              : rng_() % kFrameMagic.size();
        frame[at] ^= static_cast<char>(1 + rng_() % 255);
        out.push_back("junk" + frame);
      }
    }
    std::string stream;
    for (const auto& frame : out) stream += frame;
    return stream;
  }

  std::array<PacketLayer*, 2> layers_;
  std::mt19937 rng_;  // relay thread only
  Direction from_a_;
  Direction from_b_;
  std::mutex mutex_;  // guards pending_, held_, holding_ and stop_
  std::condition_variable wake_;
  std::deque<std::pair<int, std::string>> pending_;
  std::deque<std::pair<int, std::string>> held_;
  bool holding_ = false;
  bool stop_ = false;
  std::thread thread_;
};

TEST(PacketLayerPair, DeliverEveryMessageInOrderOverADamagingLinkAndTrimBothQueues) {
  const unsigned seed = 20240601;
  SCOPED_TRACE("seed " + std::to_string(seed));
  constexpr int16_t kTypes[] = {1, 2, 4, 8, 32};
  constexpr int16_t kFiller = 512;
  constexpr int kPerType = 20;

  FakeClock clock;
  Cipher cipher;
  cipher.SetSessionKey(FromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"));
  struct Side {
    FakePacketLayerHost host;
    std::mutex mutex;
    std::map<int16_t, std::vector<std::string>> received;  // by type
    std::map<int16_t, std::vector<std::string>> expected;
  } sides[2];
  auto handler = [](Side& side) {
    return [&side](int16_t type, std::string_view message, uint8_t) {
      if (type == 0 || type == kFiller) return;
      std::lock_guard lock(side.mutex);
      side.received[type].emplace_back(message);
    };
  };
  sides[0].host.own_id = 1;
  sides[1].host.own_id = 2;
  PacketLayer a(sides[0].host, cipher, clock, {.message_handler = handler(sides[0])}, kPairTimings);
  PacketLayer b(sides[1].host, cipher, clock, {.message_handler = handler(sides[1])}, kPairTimings);
  a.Start();
  b.Start();
  a.OpenParticipantSlot(2);
  b.OpenParticipantSlot(1);
  auto relay = std::make_unique<LossyRelay>(a, b, seed);

  // Each side sends its messages on its own thread, types interleaved; sizes from one byte to
  // three chunks.
  auto send_all = [&](PacketLayer& layer, Side& to, unsigned side_seed) {
    std::mt19937 rng(side_seed);
    const size_t sizes[] = {1, 700, 5000, 60000, 130000};
    std::vector<int16_t> order;
    for (int16_t type : kTypes) order.insert(order.end(), kPerType, type);
    std::shuffle(order.begin(), order.end(), rng);
    for (int16_t type : order) {
      std::string message = Counting(sizes[rng() % 5]);
      message.replace(0, std::min<size_t>(message.size(), 8), std::to_string(rng()).substr(0, 8));
      {
        std::lock_guard lock(to.mutex);
        to.expected[type].push_back(message);
      }
      ASSERT_TRUE(layer.SendSessionMessage(type, message, 0));
    }
  };
  std::thread sender_a(send_all, std::ref(a), std::ref(sides[1]), seed + 1);
  std::thread sender_b(send_all, std::ref(b), std::ref(sides[0]), seed + 2);
  sender_a.join();
  sender_b.join();

  auto all_delivered = [&] {
    for (Side& side : sides) {
      std::lock_guard lock(side.mutex);
      for (int16_t type : kTypes) {
        if (side.received[type].size() < side.expected[type].size()) return false;
      }
    }
    return true;
  };
  // A loss at the very end is only noticed when later traffic arrives, so keep some flowing; the
  // clock moves on so that acknowledgements due by time go out too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!all_delivered() && std::chrono::steady_clock::now() < deadline) {
    a.SendSessionMessage(kFiller, "tick", 0);
    b.SendSessionMessage(kFiller, "tock", 0);
    clock.Advance(milliseconds(500));
    std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_TRUE(all_delivered());
  EXPECT_GT(relay->damaged_frames, 50);
  for (Side& side : sides) {
    std::lock_guard lock(side.mutex);
    for (int16_t type : kTypes) {
      EXPECT_EQ(side.received[type].size(), side.expected[type].size()) << "type " << type;
      EXPECT_TRUE(side.received[type] == side.expected[type]) << "type " << type;
    }
  }

  // With a clean link the acknowledgements empty both queues.
  relay->damage = false;
  a.SendSessionMessage(kFiller, "last", 0);
  b.SendSessionMessage(kFiller, "last", 0);
  EXPECT_TRUE(Eventually(
      [&] {
        clock.Advance(milliseconds(500));
        return a.QueueFill().entries == 0 && b.QueueFill().entries == 0;
      },
      std::chrono::seconds(20)));
  EXPECT_GT(a.SendThroughput(), 0);
  relay.reset();
  a.Stop(false);
  b.Stop(false);
}

TEST(PacketLayerPair, QueuesFullOfUnacknowledgedDataOnBothSidesStillExchangeAcknowledgements) {
  FakeClock clock;
  Cipher cipher;
  FakePacketLayerHost host_a, host_b;
  host_a.own_id = 1;
  host_b.own_id = 2;
  PacketLayer a(host_a, cipher, clock, {}, kPairTimings);
  PacketLayer b(host_b, cipher, clock, {}, kPairTimings);
  a.Start();
  b.Start();
  a.OpenParticipantSlot(2);
  b.OpenParticipantSlot(1);
  LossyRelay relay(a, b, 7);
  relay.damage = false;

  // Both sides write a full queue of data that the other side has not seen yet.
  relay.Hold(true);
  constexpr int kMessages = 130;
  auto send = [](PacketLayer& layer) {
    for (int i = 0; i < kMessages; ++i) layer.SendSessionMessage(2, Counting(1000), 0);
  };
  std::thread sender_a(send, std::ref(a));
  std::thread sender_b(send, std::ref(b));
  const bool both_full = Eventually([&] {
    return a.QueueFill().entries >= OutboundQueue::kMaxEntries &&
           b.QueueFill().entries >= OutboundQueue::kMaxEntries;
  });
  EXPECT_TRUE(both_full);

  // Now each side receives 100 frames and must acknowledge them through its own full queue.
  relay.Hold(false);
  const bool emptied = Eventually(
      [&] {
        clock.Advance(milliseconds(100));
        return a.QueueFill().entries == 0 && b.QueueFill().entries == 0;
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(emptied);
  if (!emptied) {
    host_a.ended_reasons = host_b.ended_reasons = 1;  // let the senders give up
  }
  sender_a.join();
  sender_b.join();
}

TEST(PacketLayerPair, ALostAcknowledgementIsRepeatedWhenTheFramesComeAgain) {
  // One side fills its queue and waits; the other side's acknowledgement of all of it is lost,
  // and nothing else is sent by anyone. Only the overdue rewrite can move things on, and only if
  // the receiver answers the frames it already has with a new acknowledgement.
  FakeClock clock;
  Cipher cipher;
  FakePacketLayerHost host_a, host_b;
  host_a.own_id = 1;
  host_b.own_id = 2;
  std::atomic<int> received{0};
  PacketLayer a(host_a, cipher, clock, {}, kPairTimings);
  PacketLayer b(host_b, cipher, clock,
                {.message_handler =
                     [&](int16_t type, std::string_view, uint8_t) {
                       if (type != 0) ++received;
                     }},
                kPairTimings);
  a.Start();
  b.Start();
  a.OpenParticipantSlot(2);
  b.OpenParticipantSlot(1);
  LossyRelay relay(a, b, 11);
  relay.damage = false;
  relay.drop_acknowledgements = true;

  constexpr int kMessages = OutboundQueue::kMaxEntries + 1;  // the last one waits for room
  // Above the size that may use the room kept for small messages.
  const std::string message = Counting(OutboundQueue::kSmallPayloadLimit);
  std::atomic<bool> all_queued{false};
  std::thread sender([&] {
    bool ok = true;
    for (int i = 0; i < kMessages; ++i) ok = a.SendSessionMessage(2, message, 0) && ok;
    all_queued = ok;
  });
  ASSERT_TRUE(Eventually([&] {
    return received == static_cast<int>(OutboundQueue::kMaxEntries) &&
           relay.dropped_acknowledgement == OutboundQueue::kMaxEntries;
  }));
  EXPECT_EQ(a.QueueFill().entries, OutboundQueue::kMaxEntries);
  relay.drop_acknowledgements = false;

  const bool recovered = Eventually(
      [&] {
        clock.Advance(milliseconds(500));
        return all_queued && received == kMessages;
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(recovered);
  if (!recovered) host_a.ended_reasons = 1;  // let the sender give up
  sender.join();
  a.Stop(false);
  b.Stop(false);
}

}  // namespace
}  // namespace vqr::wire
