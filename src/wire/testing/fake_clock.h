// A clock for tests: time stands still until `Advance` or `SleepFor` moves it. Thread-safe.
#pragma once

#include <atomic>

#include "wire/monotonic_clock.h"

namespace vqr::wire {

class FakeClock final : public MonotonicClock {
 public:
  TimePoint Now() const override { return TimePoint(Duration(now_.load())); }
  // Moves time forward by `duration` and lets other threads run for a moment of real time.
  void SleepFor(Duration duration) override;
  // Moves time forward by `duration` with `lock` released for a moment, then looks once.
  bool WaitFor(std::condition_variable_any& cv, std::unique_lock<std::recursive_mutex>& lock,
               Duration duration, const std::function<bool()>& ready) override;
  void Advance(Duration duration) { now_ += duration.count(); }

 private:
  // Starts an hour after the epoch, so that "long ago" is representable.
  std::atomic<Duration::rep> now_{
      std::chrono::duration_cast<Duration>(std::chrono::hours(1)).count()};
};

}  // namespace vqr::wire
