/*
 * Keeps the last reception time and the broken flag under one mutex, so receptions and timer
 * checks from different threads see one state.
 */
#include "view/viewer/connection_watch.h"

namespace vqr::view {

bool ConnectionWatch::Received(Clock::time_point now) {
  std::lock_guard lock(mu_);
  last_reception_ = now;
  const bool was_broken = broken_;
  broken_ = false;
  return was_broken;
}

ConnectionWatch::State ConnectionWatch::Check(Clock::time_point now, bool playback) {
  std::lock_guard lock(mu_);
  // Once broken, only Received clears the flag; during playback the flag is reported unchanged.
  if (broken_ || playback) return {broken_, false};
  if (now - last_reception_ >= limit_) {
    broken_ = true;
    return {true, true};
  }
  return {false, false};
}

bool ConnectionWatch::broken() const {
  std::lock_guard lock(mu_);
  return broken_;
}

}  // namespace vqr::view
