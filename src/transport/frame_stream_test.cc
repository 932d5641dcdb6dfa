// Two participants joined through a real relay exchange messages of every size, in both
// directions, through a proxy that cuts all their connections at random moments. Every message
// must arrive intact and in order. Prints the stream's throughput.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "protocol/record_fields.h"
#include "transport/testing/cutting_proxy.h"
#include "transport/testing/loopback_relay.h"
#include "transport/testing/test_participant.h"

namespace vqr::transport {
namespace {

using namespace std::chrono_literals;
using testing::TestParticipant;

// Message `index` of a stream: its index and size, then bytes drawn from `seed` and the index.
std::string MakeMessage(uint32_t seed, uint32_t index, size_t size) {
  std::string message(std::max<size_t>(size, 8), '\0');
  StoreU32(message, 0, index);
  StoreU32(message, 4, static_cast<uint32_t>(size));
  std::mt19937 random(seed * 7919u + index);
  for (size_t i = 8; i < message.size(); ++i) message[i] = static_cast<char>(random());
  return message;
}

// The sizes of one stream: the edges of the frame payload and of the sealing, large messages
// of several chunks, and random sizes in between.
std::vector<size_t> StreamSizes(uint32_t seed) {
  std::vector<size_t> sizes = {8,     9,     11,    12,     27,     49980,   49995,   49996,
                               50000, 50001, 99992, 100000, 250001, 1 << 20, 3000007, 4 << 20};
  std::mt19937 random(seed);
  for (int i = 0; i < 24; ++i) sizes.push_back(8 + random() % 300000);
  std::shuffle(sizes.begin(), sizes.end(), random);
  return sizes;
}

// What one side receives: checks every message against the stream it expects.
class StreamCheck {
 public:
  StreamCheck(uint32_t seed, std::vector<size_t> sizes) : seed_(seed), sizes_(std::move(sizes)) {}

  void Take(std::string_view message) {
    std::lock_guard lock(mutex_);
    const uint32_t index = next_;
    if (index >= sizes_.size() || message != MakeMessage(seed_, index, sizes_[index])) {
      ++faults_;
    }
    ++next_;
    bytes_ += message.size();
    done_.notify_all();
  }
  bool WaitAll(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, limit, [this] { return next_ >= sizes_.size(); });
  }
  int faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
  }
  size_t received() const {
    std::lock_guard lock(mutex_);
    return next_;
  }
  uint64_t bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  const uint32_t seed_;
  const std::vector<size_t> sizes_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  uint32_t next_ = 0;
  int faults_ = 0;
  uint64_t bytes_ = 0;
};

class FrameStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A quiet read stream hears from the relay often, so that a silent one is soon taken as dead.
    relay_.options().stream_keepalive = 200ms;
    ASSERT_TRUE(relay_.Start(&error)) << error;
    ASSERT_TRUE(proxy_.Start(relay_.direct_port()));
  }
  // What the proxy does to the connections while the streams run.
  enum class Trouble { kNone, kCut, kStall };
  TestParticipant::Options Options(bool create, StreamCheck& check) {
    TestParticipant::Options options;
    options.relay_host = relay_.HostText(proxy_.port());
    options.create = create;
    options.transport.reconnect_wait = 50ms;
    options.transport.socket_timeout = 5s;
    options.transport.write_answer_limit = 1s;
    options.transport.read_silence_limit = 1500ms;
    options.packet_timings.writer_idle_wait = 50ms;
    options.packet_timings.ack_period = 100ms;
    options.handler = [&check](int16_t, std::string_view message, uint8_t) { check.Take(message); };
    return options;
  }
  // Runs the two streams while the proxy makes `trouble`.
  void Run(Trouble trouble) {
    const bool cut = trouble != Trouble::kNone;
    const uint32_t seed = trouble == Trouble::kCut     ? 20240611u
                          : trouble == Trouble::kStall ? 7u
                                                       : 1u;
    std::printf("stream seed %u\n", seed);
    const std::vector<size_t> down = StreamSizes(seed), up = StreamSizes(seed + 1);
    StreamCheck at_customer(seed, down), at_master(seed + 1, up);
    TestParticipant master(Options(true, at_master));
    TestParticipant customer(Options(false, at_customer));
    ASSERT_TRUE(master.network().StartNetwork());
    ASSERT_EQ(master.network().JoinAndConnect(0), app::JoinResult::kJoined);
    ASSERT_TRUE(customer.network().StartNetwork());
    ASSERT_EQ(
        customer.network().JoinAndConnect(static_cast<int32_t>(master.CurrentLogin().session_id)),
        app::JoinResult::kJoined);
    const auto master_id = static_cast<uint8_t>(master.CurrentLogin().participant_id);
    const auto customer_id = static_cast<uint8_t>(customer.CurrentLogin().participant_id);
    master.packets().OpenParticipantSlot(customer_id);
    customer.packets().OpenParticipantSlot(master_id);

    std::atomic<bool> finished{false};
    std::atomic<int> cuts{0};
    std::thread cutter([&] {
      std::mt19937 random(seed);
      while (trouble == Trouble::kCut && !finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + random() % 210));
        if (!finished) cuts += proxy_.CutAll() > 0;
      }
      // A stalled link is only noticed by the time it stays silent, so stalls come seldom.
      while (trouble == Trouble::kStall && !finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 700));
        if (!finished) cuts += proxy_.StallAll() > 0;
        for (int i = 0; i < 40 && !finished; ++i) std::this_thread::sleep_for(100ms);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    std::thread upward([&] {
      for (uint32_t i = 0; i < up.size(); ++i) {
        customer.packets().SendSessionMessage(2, MakeMessage(seed + 1, i, up[i]), master_id);
      }
    });
    for (uint32_t i = 0; i < down.size(); ++i) {
      // The stream is fast enough to end before the first trouble: hold the second half back
      // until the link has been cut or stalled at least once.
      if (cut && i == down.size() / 2) {
        for (int waited = 0; cuts.load() == 0 && waited < 600; ++waited) {
          std::this_thread::sleep_for(50ms);
        }
      }
      const bool queued =
          master.packets().SendSessionMessage(8, MakeMessage(seed, i, down[i]), customer_id);
      EXPECT_TRUE(queued) << i;
      if (!queued) break;
    }
    const bool all_down = at_customer.WaitAll(300s);
    const auto took = std::chrono::steady_clock::now() - start;
    const bool all_up = at_master.WaitAll(120s);
    finished = true;
    cutter.join();
    upward.join();

    EXPECT_TRUE(all_down) << at_customer.received() << " of " << down.size();
    EXPECT_TRUE(all_up) << at_master.received() << " of " << up.size();
    EXPECT_EQ(at_customer.faults(), 0);
    EXPECT_EQ(at_master.faults(), 0);
    EXPECT_EQ(master.SessionEndedReasons(), 0u);
    EXPECT_EQ(customer.SessionEndedReasons(), 0u);
    const double seconds = std::chrono::duration<double>(took).count();
    std::printf(
        "%s: %zu messages, %.1f MB to the customer in %.2f s (%.2f MB/s), %d cuts, "
        "%d read streams opened\n",
        trouble == Trouble::kCut     ? "with cuts"
        : trouble == Trouble::kStall ? "with stalls"
                                     : "without trouble",
        down.size(), at_customer.bytes() / 1e6, seconds, at_customer.bytes() / 1e6 / seconds,
        cuts.load(), customer.network().channel().read_streams_opened());
    if (cut) {
      EXPECT_GT(cuts.load(), 0);
    }
  }

  testing::LoopbackRelay relay_;
  testing::CuttingProxy proxy_;
};

TEST_F(FrameStreamTest, EveryMessageArrivesInOrder) { Run(Trouble::kNone); }

TEST_F(FrameStreamTest, EveryMessageArrivesInOrderWhileConnectionsAreCut) { Run(Trouble::kCut); }

// Connections that stop carrying anything without being closed (a proxy or NAT whose far side is
// gone) are noticed by the missing answer of a data write and the silence of the read stream.
TEST_F(FrameStreamTest, EveryMessageArrivesInOrderWhenLinksGoSilentWithoutClosing) {
  Run(Trouble::kStall);
}

}  // namespace
}  // namespace vqr::transport
