// The HTTP tunnel against the direct channel on loopback, each against a real relay: the customer
// joins directly (range(0) = 0) or, with its relay host's direct port closed, over the tunnel
// (range(0) = 1); the master is always direct. Measured: the stream of 1 MiB messages from the
// customer to the master (acknowledgements every 100 ms), and the round trip of a small message
// from the master to the customer and back.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "transport/testing/loopback_relay.h"
#include "transport/testing/test_participant.h"

namespace {

using vqr::transport::testing::LoopbackRelay;
using vqr::transport::testing::TestParticipant;

class Counter {
 public:
  void Add() {
    std::lock_guard lock(mutex_);
    ++messages_;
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
};

// A master and a customer joined through one relay; the customer over the tunnel when `tunnel`.
struct Pair {
  LoopbackRelay relay;
  Counter at_master, at_customer;
  std::unique_ptr<TestParticipant> master, customer;
  uint8_t master_id = 0, customer_id = 0;
};

std::unique_ptr<Pair> Join(benchmark::State& state, bool tunnel, bool echo) {
  auto p = std::make_unique<Pair>();
  std::string error;
  if (!p->relay.Start(&error)) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  TestParticipant::Options master_options;
  master_options.relay_host = p->relay.HostText();
  master_options.create = true;
  master_options.packet_timings.ack_period = std::chrono::milliseconds(100);
  master_options.handler = [q = p.get()](int16_t, std::string_view, uint8_t) {
    q->at_master.Add();
  };
  TestParticipant::Options customer_options = master_options;
  customer_options.create = false;
  if (tunnel) {
    customer_options.relay_host =
        "127.0.0.1:" + std::to_string(vqr::transport::testing::ClosedLoopbackPort()) + ":" +
        std::to_string(p->relay.http_port());
  }
  customer_options.handler = [q = p.get(), echo](int16_t, std::string_view message, uint8_t) {
    q->at_customer.Add();
    if (echo) q->customer->packets().SendSessionMessage(2, message, q->master_id);
  };
  p->master = std::make_unique<TestParticipant>(master_options);
  p->customer = std::make_unique<TestParticipant>(customer_options);
  if (!p->master->network().StartNetwork() || !p->customer->network().StartNetwork() ||
      p->master->network().JoinAndConnect(0) != vqr::app::JoinResult::kJoined ||
      p->customer->network().JoinAndConnect(static_cast<int32_t>(
          p->master->CurrentLogin().session_id)) != vqr::app::JoinResult::kJoined) {
    state.SkipWithError("join failed");
    return nullptr;
  }
  p->master_id = static_cast<uint8_t>(p->master->CurrentLogin().participant_id);
  p->customer_id = static_cast<uint8_t>(p->customer->CurrentLogin().participant_id);
  p->master->packets().OpenParticipantSlot(p->customer_id);
  p->customer->packets().OpenParticipantSlot(p->master_id);
  return p;
}

// 1 MiB messages from the customer to the master, 4 per iteration.
void BM_CustomerStream(benchmark::State& state) {
  constexpr int kPerIteration = 4;
  constexpr size_t kSize = 1 << 20;
  auto p = Join(state, state.range(0) == 1, /*echo=*/false);
  if (!p) return;
  std::string message(kSize, '\0');
  std::mt19937 random(7);
  for (char& c : message) c = static_cast<char>(random());
  uint64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPerIteration; ++i) {
      p->customer->packets().SendSessionMessage(2, message, p->master_id);
    }
    sent += kPerIteration;
    if (!p->at_master.WaitFor(sent)) return state.SkipWithError("messages did not arrive");
  }
  state.SetBytesProcessed(static_cast<int64_t>(sent * kSize));
}
BENCHMARK(BM_CustomerStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 100-byte message from the master to the customer, which sends it straight back.
void BM_RoundTrip(benchmark::State& state) {
  auto p = Join(state, state.range(0) == 1, /*echo=*/true);
  if (!p) return;
  const std::string message(100, 'x');
  uint64_t sent = 0;
  for (auto _ : state) {
    p->master->packets().SendSessionMessage(8, message, p->customer_id);
    if (!p->at_master.WaitFor(++sent)) return state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
