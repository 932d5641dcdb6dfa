// Bytes written to and read from the relay, turned into rates every 2.5 seconds for the viewer's
// display. Thread-safe: the channels count, the packet writer computes, the viewer reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "wire/monotonic_clock.h"

namespace vqr::wire {

class TrafficCounters {
 public:
  static constexpr std::chrono::milliseconds kPeriod{2500};

  // Zeroes counters and rates; the next period starts at `now`.
  void Reset(MonotonicClock::TimePoint now);
  void AddSent(size_t bytes);
  void AddReceived(size_t bytes);
  // Once 2.5 seconds or more passed since the last computation: rates = bytes counted since then
  // divided by the seconds that passed; the counters start again.
  void Update(MonotonicClock::TimePoint now);

  double send_rate() const;     // bytes per second
  double receive_rate() const;  // bytes per second

 private:
  mutable std::mutex mutex_;  // guards everything below
  MonotonicClock::TimePoint period_start_{};
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
  double send_rate_ = 0;
  double receive_rate_ = 0;
};

}  // namespace vqr::wire
