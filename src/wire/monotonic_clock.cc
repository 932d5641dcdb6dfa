/*
 * Backs the clock interface with std::chrono::steady_clock, real sleeps and real
 * condition-variable waits.
 */
#include "wire/monotonic_clock.h"

#include <thread>

namespace vqr::wire {

MonotonicClock::TimePoint SteadyClock::Now() const { return std::chrono::steady_clock::now(); }

void SteadyClock::SleepFor(Duration duration) { std::this_thread::sleep_for(duration); }

bool SteadyClock::WaitFor(std::condition_variable_any& cv,
                          std::unique_lock<std::recursive_mutex>& lock, Duration duration,
                          const std::function<bool()>& ready) {
  // The predicate form rechecks ready after every wakeup, spurious ones included, and returns its
  // last value once the duration has passed.
  return cv.wait_for(lock, duration, ready);
}

}  // namespace vqr::wire
