// The cost of TLS: two joined participants on a loopback relay stream messages from the master to
// the customer, once in plain TCP and once with the relay speaking TLS (range(1) = 1), on the
// direct port or over HTTPS and the tunnel (range(2) = 1). Reported: the bytes per second of whole
// messages arriving, and the CPU time of the whole process (relay, both clients, all their
// threads) per megabyte carried.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "transport/testing/loopback_relay.h"
#include "transport/testing/test_certificates.h"
#include "transport/testing/test_participant.h"

namespace {

using vqr::transport::testing::LoopbackRelay;
using vqr::transport::testing::TestCertificates;
using vqr::transport::testing::TestParticipant;

// Counts messages that reach the customer's handler, so the benchmark thread can block until
// everything it sent has arrived.
class Counter {
 public:
  void Add() {
    std::lock_guard lock(mutex_);
    ++messages_;
    cv_.notify_all();
  }
  // The count is cumulative over all iterations, so callers pass the running total sent. Returns
  // false when that total is still not reached after 60 seconds.
  bool WaitFor(uint64_t messages) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return messages_ >= messages; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t messages_ = 0;
};

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // RUSAGE_SELF covers every thread of the process. The microsecond parts may sum past one second,
  // and dividing the sum handles that: 2 s 600000 µs user plus 1 s 500000 µs system gives 3 + 1.1
  // = 4.1 s.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_SessionStream(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const bool tls = state.range(1) != 0;
  const bool https = state.range(2) != 0;
  constexpr int kPerIteration = 8;
  // The process id keeps concurrent runs from sharing a certificate folder; the folder is removed
  // after the loop.
  const auto folder =
      std::filesystem::temp_directory_path() / ("vqr_tls_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  TestCertificates certificates(folder);
  LoopbackRelay relay;
  // Only with TLS does the relay get a certificate issued by the test authority; the clients trust
  // that authority through extra_ca_file.
  if (tls) {
    const auto issued = certificates.Issue("relay");
    relay.options().tls_cert = issued.certificate.string();
    relay.options().tls_key = issued.key.string();
  }
  std::string error;
  if (!relay.Start(&error)) return state.SkipWithError(error.c_str());
  Counter arrived;
  TestParticipant::Options master_options;
  master_options.relay_host = relay.HostText();
  if (https) {
    // The direct port named here is closed, so the client reaches the relay through its HTTP port.
    master_options.relay_host =
        "127.0.0.1:" + std::to_string(vqr::transport::testing::ClosedLoopbackPort()) + ":" +
        std::to_string(relay.http_port());
  }
  // The prefix is added after the https choice, so TLS and tunnel combine into four
  // configurations.
  if (tls) master_options.relay_host = "tls:" + master_options.relay_host;
  master_options.transport.tls_trust.extra_ca_file = certificates.authority().string();
  master_options.create = true;
  master_options.packet_timings.ack_period = std::chrono::milliseconds(100);
  // The customer inherits the relay host, trust and acknowledgement period, and differs only in
  // not creating the session and in its handler.
  TestParticipant::Options customer_options = master_options;
  customer_options.create = false;
  customer_options.handler = [&](int16_t, std::string_view, uint8_t) { arrived.Add(); };
  TestParticipant master(master_options);
  TestParticipant customer(customer_options);
  // The master must have joined before its session_id is read for the customer, which the
  // short-circuit order guarantees.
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
  const double cpu_before = ProcessCpuSeconds();
  for (auto _ : state) {
    for (int i = 0; i < kPerIteration; ++i) {
      master.packets().SendSessionMessage(8, message, customer_id);
    }
    sent += kPerIteration;
    if (!arrived.WaitFor(sent)) return state.SkipWithError("messages did not arrive");
  }
  const double cpu = ProcessCpuSeconds() - cpu_before;
  state.SetBytesProcessed(static_cast<int64_t>(sent * size));
  // MB here is 1e6 bytes. For example, 80 messages of 1 MiB are 83.9 MB, so 2 s of CPU gives about
  // 23.8 ms per MB.
  state.counters["cpu_ms_per_MB"] = cpu * 1000.0 / (static_cast<double>(sent * size) / 1e6);
  std::filesystem::remove_all(folder);
}
// Real time is used because the work runs on relay and client threads, not on the benchmark
// thread.
BENCHMARK(BM_SessionStream)
    ->ArgNames({"size", "tls", "https"})
    ->Args({1 << 20, 0, 0})
    ->Args({1 << 20, 1, 0})
    ->Args({1 << 20, 0, 1})
    ->Args({1 << 20, 1, 1})
    ->Args({50000, 0, 0})
    ->Args({50000, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
