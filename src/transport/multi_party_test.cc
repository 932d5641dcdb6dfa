// Three participants of one session on a real relay send each other messages for everyone and for
// one participant, in a random order. Each sender numbers all its chunks from one counter, so the
// chunks for one participant leave gaps in what the others receive unless the relay tells them
// about those numbers. Every participant must get every message meant for it, intact and in order,
// and nothing else.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "app/le_bytes.h"
#include "transport/testing/loopback_relay.h"
#include "transport/testing/test_participant.h"

namespace vqr::transport {
namespace {

using namespace std::chrono_literals;
using testing::TestParticipant;

constexpr int kParticipants = 3;

// Message `index` of sender `from`: its numbers, then bytes drawn from them.
std::string MakeMessage(int from, uint32_t index, size_t size) {
  std::string message(std::max<size_t>(size, 8), '\0');
  StoreU32(message, 0, static_cast<uint32_t>(from));
  StoreU32(message, 4, index);
  std::mt19937 random(static_cast<uint32_t>(from) * 100003u + index);
  for (size_t i = 8; i < message.size(); ++i) message[i] = static_cast<char>(random());
  return message;
}

// What one participant receives, by sender.
class Inbox {
 public:
  void Take(uint8_t sender, std::string_view message) {
    std::lock_guard lock(mutex_);
    received_[sender].emplace_back(message);
    changed_.notify_all();
  }
  bool WaitFor(const std::map<uint8_t, std::vector<std::string>>& expected,
               std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& [sender, messages] : expected) {
        if (received_[sender].size() < messages.size()) return false;
      }
      return true;
    });
  }
  std::map<uint8_t, std::vector<std::string>> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint8_t, std::vector<std::string>> received_;
};

TEST(MultiPartyDelivery, DirectedAndBroadcastMessagesReachExactlyTheirAddressees) {
  const uint32_t seed = 20261213;
  std::printf("multi-party seed %u\n", seed);
  testing::LoopbackRelay relay;
  std::string error;
  ASSERT_TRUE(relay.Start(&error)) << error;

  std::array<Inbox, kParticipants> inboxes;
  std::vector<std::unique_ptr<TestParticipant>> participants;
  for (int i = 0; i < kParticipants; ++i) {
    TestParticipant::Options options;
    options.relay_host = relay.HostText();
    options.create = i == 0;
    options.user = "p" + std::to_string(i);
    options.participants = kParticipants;
    options.transport.reconnect_wait = 100ms;
    options.packet_timings.writer_idle_wait = 50ms;
    options.packet_timings.ack_period = 100ms;
    options.handler = [&inbox = inboxes[i]](int16_t, std::string_view message, uint8_t sender) {
      inbox.Take(sender, message);
    };
    participants.push_back(std::make_unique<TestParticipant>(options));
    ASSERT_TRUE(participants[i]->network().StartNetwork());
    const int32_t session =
        i == 0 ? 0 : static_cast<int32_t>(participants[0]->CurrentLogin().session_id);
    ASSERT_EQ(participants[i]->network().JoinAndConnect(session), app::JoinResult::kJoined);
  }
  std::array<uint8_t, kParticipants> ids;
  for (int i = 0; i < kParticipants; ++i) {
    ids[i] = static_cast<uint8_t>(participants[i]->CurrentLogin().participant_id);
  }
  for (int i = 0; i < kParticipants; ++i) {
    for (int j = 0; j < kParticipants; ++j) {
      if (i != j) participants[i]->packets().OpenParticipantSlot(ids[j]);
    }
  }

  // expected[to][from]: what `to` must receive from `from`, in order.
  std::array<std::map<uint8_t, std::vector<std::string>>, kParticipants> expected;
  std::vector<std::thread> senders;
  for (int from = 0; from < kParticipants; ++from) {
    // Each sender's sequence of destinations and sizes is drawn up front (several chunks at
    // times), then sent on its own thread.
    std::mt19937 random(seed + static_cast<uint32_t>(from));
    std::vector<std::pair<uint8_t, std::string>> plan;
    for (uint32_t index = 0; index < 60; ++index) {
      const int pick = static_cast<int>(random() % (kParticipants + 1));
      const bool to_all = pick == kParticipants || pick == from;
      const size_t size = random() % 4 == 0 ? 50000 + random() % 120000 : 8 + random() % 3000;
      std::string message = MakeMessage(from, index, size);
      for (int to = 0; to < kParticipants; ++to) {
        if (to != from && (to_all || to == pick)) expected[to][ids[from]].push_back(message);
      }
      plan.emplace_back(to_all ? 0 : ids[pick], std::move(message));
    }
    senders.emplace_back([&, from, plan = std::move(plan)] {
      for (const auto& [destination, message] : plan) {
        EXPECT_TRUE(participants[from]->packets().SendSessionMessage(8, message, destination));
      }
    });
  }
  for (auto& sender : senders) sender.join();

  for (int to = 0; to < kParticipants; ++to) {
    SCOPED_TRACE("participant " + std::to_string(to));
    EXPECT_TRUE(inboxes[to].WaitFor(expected[to], 60s));
    const auto received = inboxes[to].received();
    for (const auto& [sender, messages] : expected[to]) {
      auto it = received.find(sender);
      ASSERT_NE(it, received.end()) << "nothing from " << int(sender);
      EXPECT_EQ(it->second.size(), messages.size()) << "from " << int(sender);
      EXPECT_TRUE(it->second == messages) << "from " << int(sender);
    }
    EXPECT_EQ(participants[to]->SessionEndedReasons(), 0u);
  }
}

}  // namespace
}  // namespace vqr::transport
