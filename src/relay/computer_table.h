// The unattended computers registered at the relay: per computer ID the salted hash of its access
// key, the token of its latest registration, the sessions supporters asked for that it has not
// fetched yet, and its held poll. Registrations live in memory only: after a restart of the relay
// each computer registers again. Thread-safe; the waiters of held polls are called outside the
// table's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relay/password_hash.h"

namespace vqr::relay {

class RandomSource;

class ComputerTable {
 public:
  using Clock = std::chrono::steady_clock;
  struct Offer {
    uint32_t session_id = 0;
    std::string password;
  };
  // Gets the offer for a held poll; nullopt when the poll is refused (its registration was
  // replaced or dropped).
  using Waiter = std::function<void(std::optional<Offer>)>;

  static constexpr size_t kMaxOffers = 4;

  explicit ComputerTable(size_t max_computers) : max_computers_(max_computers) {}

  enum class Registered { kOk, kWrongKey, kFull };
  // Registers `id` with `key`, or renews the registration that has this key: a new token replaces
  // the old one, whose held poll is refused. An ID registered with another key is refused.
  Registered Register(uint32_t id, std::string_view key, const RandomSource& random,
                      Clock::time_point now, uint32_t* token);

  enum class Check { kUnknown, kWrongKey, kOffline, kOk };
  // Whether `key` opens computer `id`; kOffline when it did not poll since `seen_after` and has no
  // poll held.
  Check Verify(uint32_t id, std::string_view key, Clock::time_point seen_after);

  // Hands `offer` to computer `id`: to its held poll, else into its queue. False when the computer
  // is gone or its queue is full.
  bool Give(uint32_t id, Offer offer);

  enum class Poll { kRefused, kAnswered, kHeld };
  // A poll by the holder of `token`: kAnswered with the oldest queued offer in `*offer`; else
  // `waiter` is held (answered by Give, or by Expire with `wait_id`, which is set here).
  Poll Take(uint32_t id, uint32_t token, Clock::time_point now, Offer* offer, Waiter waiter,
            uint64_t* wait_id);
  // The held poll `wait_id` of computer `id` ran out: its waiter, when it is still held.
  Waiter Expire(uint32_t id, uint64_t wait_id);

  // Drops the computers that neither polled since `cutoff` nor hold a poll.
  void Sweep(Clock::time_point cutoff);
  size_t size() const;

 private:
  struct Computer {
    PasswordHash key;
    uint32_t token = 0;
    Clock::time_point last_poll;
    std::deque<Offer> offers;
    Waiter waiter;
    uint64_t wait_id = 0;
  };

  const size_t max_computers_;
  mutable std::mutex mu_;  // guards the two fields below; taken after no other lock
  std::unordered_map<uint32_t, Computer> computers_;
  uint64_t next_wait_id_ = 1;
};

}  // namespace vqr::relay
