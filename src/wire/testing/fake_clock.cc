#include "wire/testing/fake_clock.h"

#include <thread>

namespace vqr::wire {

void FakeClock::SleepFor(Duration duration) {
  Advance(duration);
  // A moment of real time, so that a thread waiting in a loop does not starve the others.
  std::this_thread::sleep_for(std::chrono::microseconds(100));
}

bool FakeClock::WaitFor(std::condition_variable_any&, std::unique_lock<std::recursive_mutex>& lock,
                        Duration duration, const std::function<bool()>& ready) {
  if (ready()) return true;
  lock.unlock();
  SleepFor(duration);
  lock.lock();
  return ready();
}

}  // namespace vqr::wire
