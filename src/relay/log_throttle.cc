/*
 * Implements the per-key line limiter: Allow counts lines per key in fixed windows, and Sweep
 * drops ended windows and returns what they held back. Both read the clock outside the lock and
 * change the table only under it.
 */
#include "relay/log_throttle.h"

namespace vqr::relay {
namespace {
constexpr std::string_view kOverflowKey = "others";
}  // namespace

LogThrottle::LogThrottle(Limits limits, std::function<Clock::time_point()> now)
    : limits_(limits), now_(std::move(now)) {}

bool LogThrottle::Allow(std::string_view key, uint64_t* held_back) {
  *held_back = 0;
  const auto now = now_();
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) {
    // New keys share "others" once the table is full, so it holds at most max_keys + 1 entries.
    if (entries_.size() >= limits_.max_keys) key = kOverflowKey;
    it = entries_.try_emplace(std::string(key), Entry{now, 0, 0}).first;
  }
  Entry& e = it->second;
  // A window has ended once exactly `window` has passed: its held-back count is reported once and
  // the entry restarts at now.
  if (now - e.window_start >= limits_.window) {
    *held_back = e.held_back;
    e = Entry{now, 0, 0};
  }
  if (e.lines < limits_.lines_per_window) {
    ++e.lines;
    return true;
  }
  ++e.held_back;
  return false;
}

std::vector<LogThrottle::HeldBack> LogThrottle::Sweep() {
  const auto now = now_();
  std::vector<HeldBack> out;
  std::lock_guard lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.window_start < limits_.window) {
      ++it;
      continue;
    }
    if (it->second.held_back > 0) out.push_back({it->first, it->second.held_back});
    it = entries_.erase(it);
  }
  return out;
}

}  // namespace vqr::relay
