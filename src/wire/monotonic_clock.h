// The packet layer's source of time. Everything that measures time (acknowledgement timing, the
// receive watchdog, traffic rates, throughput, the waits of a full queue) reads it from here, so
// tests run those rules on a fake clock without sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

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
  // Waits on `cv` with `lock` held until `ready` holds or `duration` passed; returns `ready()`.
  // The system clock wakes as soon as `cv` is notified and `ready` holds; a fake clock moves
  // itself forward by `duration` and looks once.
  virtual bool WaitFor(std::condition_variable_any& cv,
                       std::unique_lock<std::recursive_mutex>& lock, Duration duration,
                       const std::function<bool()>& ready) = 0;
};

// The system's steady clock.
class SteadyClock final : public MonotonicClock {
 public:
  TimePoint Now() const override;
  void SleepFor(Duration duration) override;
  bool WaitFor(std::condition_variable_any& cv, std::unique_lock<std::recursive_mutex>& lock,
               Duration duration, const std::function<bool()>& ready) override;
};

}  // namespace vqr::wire
