// The client transport on loopback against a real relay: the message stream between two joined
// participants (bytes per second of whole messages arriving; the packet layers acknowledge at the
// product's pace, every 500 ms, or every 100 ms), one batch at a time through the direct channel to
// a bare reader, and the round trip of one request/answer exchange over a pooled connection.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "protocol/request_header.h"
#include "relay/testing/test_peer.h"
#include "transport/testing/loopback_relay.h"
#include "transport/testing/test_participant.h"

namespace {

using vqr::transport::RelayConnection;
using vqr::transport::testing::LoopbackRelay;
using vqr::transport::testing::TestParticipant;

class Counter {
 public:
  void Add(size_t bytes) {
    std::lock_guard lock(mutex_);
    ++messages_;
    bytes_ += bytes;
    cv_.notify_all();
  }
  bool WaitFor(uint64_t messages) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return messages_ >= messages; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t messages_ = 0;
  uint64_t bytes_ = 0;
};

// Messages of range(0) bytes from the session master to the customer, 8 per iteration; the
// acknowledgement thread ticks every range(1) milliseconds.
void BM_MessageStream(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  constexpr int kPerIteration = 8;
  LoopbackRelay relay;
  std::string error;
  if (!relay.Start(&error)) return state.SkipWithError(error.c_str());
  Counter arrived;
  TestParticipant::Options master_options;
  master_options.relay_host = relay.HostText();
  master_options.create = true;
  master_options.packet_timings.ack_period = std::chrono::milliseconds(state.range(1));
  TestParticipant::Options customer_options = master_options;
  customer_options.create = false;
  customer_options.handler = [&](int16_t, std::string_view message, uint8_t) {
    arrived.Add(message.size());
  };
  TestParticipant master(master_options);
  TestParticipant customer(customer_options);
  if (!master.network().StartNetwork() || !customer.network().StartNetwork() ||
      master.network().JoinAndConnect(0) != vqr::app::JoinResult::kJoined ||
      customer.network().JoinAndConnect(static_cast<int32_t>(master.CurrentLogin().session_id)) !=
          vqr::app::JoinResult::kJoined) {
    return state.SkipWithError("join failed");
  }
  const auto master_id = static_cast<uint8_t>(master.CurrentLogin().participant_id);
  const auto customer_id = static_cast<uint8_t>(customer.CurrentLogin().participant_id);
  master.packets().OpenParticipantSlot(customer_id);
  customer.packets().OpenParticipantSlot(master_id);

  std::string message(size, '\0');
  std::mt19937 random(7);
  for (char& c : message) c = static_cast<char>(random());
  uint64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPerIteration; ++i) {
      master.packets().SendSessionMessage(8, message, customer_id);
    }
    sent += kPerIteration;
    if (!arrived.WaitFor(sent)) return state.SkipWithError("messages did not arrive");
  }
  state.SetBytesProcessed(static_cast<int64_t>(sent * size));
  state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_MessageStream)
    ->Args({1000, 500})
    ->Args({50000, 500})
    ->Args({1 << 20, 500})
    ->Args({1 << 20, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Starts a relay and a participant that created a session on it; nullptr (after telling `state`)
// when either fails.
struct JoinedMaster {
  LoopbackRelay relay;
  TestParticipant::Options options;
  std::unique_ptr<TestParticipant> master;
};
std::unique_ptr<JoinedMaster> StartJoinedMaster(benchmark::State& state) {
  auto j = std::make_unique<JoinedMaster>();
  std::string error;
  if (!j->relay.Start(&error)) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  j->options.relay_host = j->relay.HostText();
  j->options.create = true;
  j->master = std::make_unique<TestParticipant>(j->options);
  if (!j->master->network().StartNetwork() ||
      j->master->network().JoinAndConnect(0) != vqr::app::JoinResult::kJoined) {
    state.SkipWithError("join failed");
    return nullptr;
  }
  return j;
}

// One batch of one 50000-byte frame per iteration, written through the direct channel of a joined
// participant and read back whole from the relay by a bare reader of the same session.
void BM_ChannelBatch(benchmark::State& state) {
  auto joined_master = StartJoinedMaster(state);
  if (!joined_master) return;
  LoopbackRelay& relay = joined_master->relay;
  const TestParticipant::Options& options = joined_master->options;
  TestParticipant& master = *joined_master->master;
  vqr::relay::testing::TestPeer reader(relay.direct_port(), relay.http_port());
  auto joined = reader.Join(master.CurrentLogin().session_id, "reader", options.password);
  if (!joined || !joined->ok() || !reader.OpenReadStream()) {
    return state.SkipWithError("reader could not join");
  }
  const std::string frame = vqr::relay::testing::MakeFrame(
      static_cast<uint8_t>(master.CurrentLogin().participant_id),
      static_cast<uint8_t>(reader.participant_id), 1, std::string(49974, 'f'));
  for (auto _ : state) {
    if (!master.network().channel().ChannelWrite(frame)) {
      return state.SkipWithError("write failed");
    }
    if (!reader.ReadStream(frame.size(), std::chrono::seconds(10))) {
      return state.SkipWithError("frame did not arrive");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ChannelBatch)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One keep-alive request and its 72-byte answer over a pooled direct connection.
void BM_RequestAndAnswer(benchmark::State& state) {
  auto joined_master = StartJoinedMaster(state);
  if (!joined_master) return;
  TestParticipant& master = *joined_master->master;
  const auto ids = master.CurrentLogin();
  const std::string record = vqr::protocol::RequestHeader{vqr::protocol::kKeepAlive, ids.session_id,
                                                          ids.token, ids.participant_id}
                                 .Encode();
  auto& connections = master.network().connections();
  std::string reply;
  for (auto _ : state) {
    RelayConnection* slot = connections.AcquireConnection();
    const bool ok = connections.RequestAndAnswer(*slot, record, 72, &reply);
    connections.ReleaseConnection(slot);
    if (!ok) return state.SkipWithError("exchange failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestAndAnswer)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
