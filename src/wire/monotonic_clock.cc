#include "wire/monotonic_clock.h"

#include <thread>

namespace vqr::wire {

MonotonicClock::TimePoint SteadyClock::Now() const { return std::chrono::steady_clock::now(); }

void SteadyClock::SleepFor(Duration duration) { std::this_thread::sleep_for(duration); }

}  // namespace vqr::wire
