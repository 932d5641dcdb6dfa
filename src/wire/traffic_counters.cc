/*
 * Counts bytes in both directions under one mutex and turns them into per-second rates when Update
 * finds that a full period has passed since Reset or the last computation.
 */
#include "wire/traffic_counters.h"

namespace vqr::wire {

void TrafficCounters::Reset(MonotonicClock::TimePoint now) {
  std::lock_guard lock(mutex_);
  period_start_ = now;
  sent_ = received_ = 0;
  send_rate_ = receive_rate_ = 0;
}

void TrafficCounters::AddSent(size_t bytes) {
  std::lock_guard lock(mutex_);
  sent_ += bytes;
}

void TrafficCounters::AddReceived(size_t bytes) {
  std::lock_guard lock(mutex_);
  received_ += bytes;
}

void TrafficCounters::Update(MonotonicClock::TimePoint now) {
  std::lock_guard lock(mutex_);
  const double seconds = std::chrono::duration<double>(now - period_start_).count();
  // Returning early leaves the counts as they are, so bytes keep adding up; e.g. 5000 bytes sent
  // over 2500 ms gives 5000 / 2.5 = 2000 bytes per second.
  if (now - period_start_ < kPeriod || seconds <= 0) return;
  send_rate_ = static_cast<double>(sent_) / seconds;
  receive_rate_ = static_cast<double>(received_) / seconds;
  sent_ = received_ = 0;
  period_start_ = now;
}

double TrafficCounters::send_rate() const {
  std::lock_guard lock(mutex_);
  return send_rate_;
}

double TrafficCounters::receive_rate() const {
  std::lock_guard lock(mutex_);
  return receive_rate_;
}

}  // namespace vqr::wire
