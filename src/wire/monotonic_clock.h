// The packet layer's source of time. Everything that measures time (acknowledgement timing, the
// receive watchdog, traffic rates, throughput, the waits of a full queue) reads it from here, so
// tests run those rules on a fake clock without sleeping.
#pragma once

#include <chrono>

namespace vqr::wire {

class MonotonicClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~MonotonicClock() = default;
  // Thread-safe; never goes backwards.
  virtual TimePoint Now() const = 0;
  // Blocks the calling thread for `duration` (a fake clock moves itself forward instead).
  virtual void SleepFor(Duration duration) = 0;
};

// The system's steady clock.
class SteadyClock final : public MonotonicClock {
 public:
  TimePoint Now() const override;
  void SleepFor(Duration duration) override;
};

}  // namespace vqr::wire
