#include "wire/testing/fake_clock.h"

#include <thread>

namespace vqr::wire {

void FakeClock::SleepFor(Duration duration) {
  Advance(duration);
  // A moment of real time, so that a thread waiting in a loop does not starve the others.
  std::this_thread::sleep_for(std::chrono::microseconds(100));
}

}  // namespace vqr::wire
