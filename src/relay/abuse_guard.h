// Per source address back-off for failed joins and for session creations.
//
// Each address collects marks (a failed join, a creation). Once it holds `threshold` marks it is
// blocked for `initial_block`; every further mark after a block doubles the next block, up to
// `max_block`. An address that collected no mark for `forget_after` starts afresh, and Clear()
// forgets it at once (a successful join). The table is bounded: when full, the entry marked longest
// ago makes room. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vqr::relay {

class AbuseGuard {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    int threshold = 5;
    std::chrono::milliseconds initial_block{10'000};
    std::chrono::milliseconds max_block{3'600'000};
    std::chrono::milliseconds forget_after{600'000};
    size_t max_addresses = 65536;
  };

  // `now` is the clock; tests pass their own.
  explicit AbuseGuard(Limits limits, std::function<Clock::time_point()> now = Clock::now);

  // True while `address` is blocked.
  bool Blocked(std::string_view address);
  // Adds a mark; returns true when this mark started a block.
  bool Mark(std::string_view address);
  void Clear(std::string_view address);
  // Drops forgotten entries. Called now and then by the server.
  void Sweep();
  size_t size() const;

 private:
  struct Entry {
    int marks = 0;
    Clock::time_point last_mark;
    Clock::time_point blocked_until;
    std::chrono::milliseconds next_block{0};
  };
  bool Forgotten(const Entry& e, Clock::time_point now) const;
  void MakeRoom(Clock::time_point now);

  const Limits limits_;
  const std::function<Clock::time_point()> now_;
  mutable std::mutex mu_;  // guards entries_
  std::unordered_map<std::string, Entry> entries_;
};

// The key under which the guards count an address: an IPv4 address as it stands, an IPv6 address
// as its /64 network ("2001:db8:1:2::/64"), since one customer line gets a whole /64 and could
// otherwise spread its guesses over as many addresses; an IPv4-mapped IPv6 address as its IPv4
// address. Text that is no address is returned unchanged.
std::string AddressKey(std::string_view address);

}  // namespace vqr::relay
