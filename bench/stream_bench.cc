// A bulk stream between two participants through a real relay on loopback, as a screen or a file
// transfer makes one: 200 MB of 1 MiB messages from the master to the customer, the sender pacing
// itself with ThrottleSender between messages as the bulk senders do. The customer is direct
// (range(0) = 0) or, with its relay host's direct port closed, over the HTTP tunnel (range(0) = 1).
// While the stream runs, the master sends a 100-byte message to the customer 10 ms after the last
// answer and the customer answers it with one of 100 bytes; the round trip of each pair is
// measured.
//
// Reported: bytes per second of the whole stream (received), and the median and largest round trip
// in milliseconds (rtt_median_ms, rtt_p99_ms, rtt_max_ms). On a machine short of CPU a thread on
// the round trip's path may be ready to run and still wait for a core for tens of milliseconds;
// rtt_max_cpu_wait_ms tells how long the thread of this process that waited longest for a core
// waited during the largest round trip (from /proc/self/task/*/schedstat), so that such a maximum
// can be told apart from one the program caused.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/le_bytes.h"
#include "transport/testing/loopback_relay.h"
#include "transport/testing/test_participant.h"

namespace {

using Clock = std::chrono::steady_clock;
using vqr::transport::testing::LoopbackRelay;
using vqr::transport::testing::TestParticipant;

constexpr int16_t kBulkType = 8;
constexpr int16_t kProbeType = 4;
constexpr size_t kStreamBytes = 200u << 20;
constexpr size_t kMessageBytes = 1u << 20;
constexpr size_t kProbeBytes = 100;

// Messages handed from a receiving handler to a thread of its own: a handler must not send.
class Mailbox {
 public:
  void Put(std::string message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    cv_.notify_all();
  }
  std::optional<std::string> Take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, wait, [&] { return !messages_.empty(); })) return std::nullopt;
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> messages_;
};

// Nanoseconds each thread of this process spent ready to run but waiting for a core, by thread id.
std::map<std::string, uint64_t> RunQueueWaits() {
  std::map<std::string, uint64_t> waits;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream stat(task.path() / "schedstat");
    uint64_t running = 0;
    uint64_t waiting = 0;
    if (stat >> running >> waiting) waits[task.path().filename().string()] = waiting;
  }
  return waits;
}

// The longest wait for a core of one thread between two snapshots, in milliseconds.
double LongestWait(const std::map<std::string, uint64_t>& before,
                   const std::map<std::string, uint64_t>& after) {
  uint64_t longest = 0;
  for (const auto& [thread, waiting] : after) {
    const auto it = before.find(thread);
    if (it != before.end() && waiting > it->second)
      longest = std::max(longest, waiting - it->second);
  }
  return static_cast<double>(longest) / 1e6;
}

struct RoundTrip {
  double ms = 0;
  double cpu_wait_ms = 0;
  bool operator<(const RoundTrip& other) const { return ms < other.ms; }
};

void BM_StreamWithRoundTrips(benchmark::State& state) {
  const bool tunnel = state.range(0) != 0;
  LoopbackRelay relay;
  std::string error;
  if (!relay.Start(&error)) return state.SkipWithError(error.c_str());

  std::mutex mutex;
  std::condition_variable arrived;
  uint64_t bulk_bytes = 0;
  Mailbox pings;  // at the customer, to be answered
  Mailbox pongs;  // at the master

  TestParticipant::Options master_options;
  master_options.relay_host = relay.HostText();
  master_options.create = true;
  master_options.handler = [&](int16_t type, std::string_view message, uint8_t) {
    if (type == kProbeType) pongs.Put(std::string(message));
  };
  TestParticipant::Options customer_options;
  customer_options.relay_host =
      tunnel ? "127.0.0.1:" + std::to_string(vqr::transport::testing::ClosedLoopbackPort()) + ":" +
                   std::to_string(relay.http_port())
             : relay.HostText();
  customer_options.handler = [&](int16_t type, std::string_view message, uint8_t) {
    if (type == kProbeType) return pings.Put(std::string(message));
    std::lock_guard lock(mutex);
    bulk_bytes += message.size();
    arrived.notify_all();
  };
  TestParticipant master(master_options);
  TestParticipant customer(customer_options);
  if (!master.network().StartNetwork() ||
      master.network().JoinAndConnect(0) != vqr::app::JoinResult::kJoined ||
      !customer.network().StartNetwork() ||
      customer.network().JoinAndConnect(static_cast<int32_t>(master.CurrentLogin().session_id)) !=
          vqr::app::JoinResult::kJoined) {
    return state.SkipWithError("join failed");
  }
  const auto master_id = static_cast<uint8_t>(master.CurrentLogin().participant_id);
  const auto customer_id = static_cast<uint8_t>(customer.CurrentLogin().participant_id);
  master.packets().OpenParticipantSlot(customer_id);
  customer.packets().OpenParticipantSlot(master_id);

  std::string bulk(kMessageBytes, '\0');
  std::mt19937 random(5);
  for (char& c : bulk) c = static_cast<char>(random());

  std::vector<RoundTrip> round_trips;
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      bulk_bytes = 0;
    }
    std::atomic<bool> done{false};
    // The customer answers every probe at once.
    std::thread answerer([&] {
      while (!done) {
        if (auto ping = pings.Take(std::chrono::milliseconds(20))) {
          customer.packets().SendSessionMessage(kProbeType, *ping, master_id);
        }
      }
    });
    std::thread prober([&] {
      for (uint32_t n = 0; !done; ++n) {
        std::string ping(kProbeBytes, 'p');
        vqr::StoreU32(ping, 0, n);
        const auto waits_before = RunQueueWaits();
        const auto sent = Clock::now();
        master.packets().SendSessionMessage(kProbeType, ping, customer_id);
        while (!done) {
          auto pong = pongs.Take(std::chrono::milliseconds(20));
          if (pong && pong->size() >= 4 && vqr::LoadU32(*pong, 0) == n) {
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            round_trips.push_back({ms, LongestWait(waits_before, RunQueueWaits())});
            break;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const auto start = Clock::now();
    for (size_t sent = 0; sent < kStreamBytes; sent += kMessageBytes) {
      if (!master.packets().SendSessionMessage(kBulkType, bulk, customer_id)) break;
      master.packets().ThrottleSender();
    }
    bool complete = false;
    {
      std::unique_lock lock(mutex);
      complete = arrived.wait_for(lock, std::chrono::seconds(300),
                                  [&] { return bulk_bytes >= kStreamBytes; });
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    prober.join();
    answerer.join();
    if (!complete) return state.SkipWithError("the stream did not arrive");
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes));
  std::sort(round_trips.begin(), round_trips.end());
  if (!round_trips.empty()) {
    state.counters["rtt_median_ms"] = round_trips[round_trips.size() / 2].ms;
    state.counters["rtt_p99_ms"] = round_trips[round_trips.size() * 99 / 100].ms;
    state.counters["rtt_max_ms"] = round_trips.back().ms;
    state.counters["rtt_max_cpu_wait_ms"] = round_trips.back().cpu_wait_ms;
    state.counters["rtt_count"] = static_cast<double>(round_trips.size());
  }
}
BENCHMARK(BM_StreamWithRoundTrips)
    ->ArgName("tunnel")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
