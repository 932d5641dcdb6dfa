// Keeps repeated refusals of one address from flooding the log: each key (an address) may have
// `lines_per_window` lines per window; the lines beyond are counted and reported as one summary
// when the window has passed. The table is bounded: when full, a new key is not limited separately
// but shares the count of the overflow key "others". Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vqr::relay {

class LogThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    int lines_per_window = 20;
    std::chrono::milliseconds window{60'000};
    size_t max_keys = 4096;
  };
  // A key whose lines were held back in a window that has passed, and how many.
  struct HeldBack {
    std::string key;
    uint64_t lines = 0;
  };

  // `now` is the clock; tests pass their own.
  explicit LogThrottle(Limits limits, std::function<Clock::time_point()> now = Clock::now);

  // Whether a line about `key` may be written now. When this opens a new window for `key` after
  // lines were held back in the last one, `*held_back` gets their count (else 0).
  bool Allow(std::string_view key, uint64_t* held_back);
  // Forgets keys whose window has passed; returns those that had lines held back.
  std::vector<HeldBack> Sweep();

 private:
  struct Entry {
    Clock::time_point window_start;
    int lines = 0;
    uint64_t held_back = 0;
  };

  const Limits limits_;
  const std::function<Clock::time_point()> now_;
  std::mutex mu_;  // guards entries_
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace vqr::relay
