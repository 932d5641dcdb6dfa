// Counters that operators read from the metrics port, in the Prometheus text format. Thread-safe,
// lock-free: every counter is an atomic that any thread may add to.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace vqr::relay {

class RelayMetrics {
 public:
  enum Port { kDirectPort, kHttpPort, kPortCount };
  // Requests refused, by reason.
  enum Refusal {
    kJoinFailed,        // unknown session or wrong password
    kJoinBlocked,       // refused unchecked by the back-off
    kUnknownCaller,     // a request for a missing session or with a wrong token
    kCreateThrottled,   // creations from one address too quick
    kCreateAddressCap,  // the address has its most live sessions
    kRelayFull,
    kValueQuota,
    kRefusalCount
  };
  // Blocks started, by guard.
  enum Guard { kPairGuard, kAddressGuard, kSessionGuard, kProbeGuard, kCreateGuard, kGuardCount };

  void AddIn(Port port, uint64_t n) { bytes_in_[port].fetch_add(n, std::memory_order_relaxed); }
  void AddOut(Port port, uint64_t n) { bytes_out_[port].fetch_add(n, std::memory_order_relaxed); }
  void Refused(Refusal r) { refusals_[r].fetch_add(1, std::memory_order_relaxed); }
  void Blocked(Guard g) { blocks_[g].fetch_add(1, std::memory_order_relaxed); }

  // The gauges, read when the metrics are asked for.
  struct Gauges {
    uint64_t sessions = 0, participants = 0, connections = 0;
    uint64_t backlog_bytes = 0, backlog_limit = 0, backlog_shed_bytes = 0;
    uint64_t values = 0, values_limit = 0;
    uint64_t fileboard_bytes = 0, fileboard_limit = 0;
  };
  // The whole text served at /metrics.
  std::string Text(const Gauges& gauges) const;

 private:
  std::array<std::atomic<uint64_t>, kPortCount> bytes_in_{};
  std::array<std::atomic<uint64_t>, kPortCount> bytes_out_{};
  std::array<std::atomic<uint64_t>, kRefusalCount> refusals_{};
  std::array<std::atomic<uint64_t>, kGuardCount> blocks_{};
};

}  // namespace vqr::relay
