/*
 * Keeps one Computer per id under mu_: a key hash, a token drawn at each registration, the last
 * poll time, queued offers and at most one held Waiter. Register sets the token that Take must
 * present. Give hands an offer straight to the held waiter or queues it. Take returns a queued
 * offer or parks its waiter. Expire hands back a waiter whose wait_id still matches, for the
 * caller to answer. Every waiter is called only after mu_ is released.
 */
#include "relay/computer_table.h"

#include "relay/random_source.h"

namespace vqr::relay {

ComputerTable::Registered ComputerTable::Register(uint32_t id, std::string_view key,
                                                  const RandomSource& random, Clock::time_point now,
                                                  uint32_t* token) {
  Waiter refused;
  {
    std::lock_guard lock(mu_);
    auto it = computers_.find(id);
    if (it == computers_.end()) {
      // Only new ids are refused when the table is full; known ids can always register again.
      if (computers_.size() >= max_computers_) return Registered::kFull;
      it = computers_.emplace(id, Computer{}).first;
      // The first registration fixes the key, and every later call must match it.
      it->second.key = PasswordHash(key, random);
    } else if (!it->second.key.Matches(key)) {
      return Registered::kWrongKey;
    }
    Computer& c = it->second;
    uint32_t drawn = 0;
    while (drawn == 0 || drawn == c.token) drawn = random.Uniform(1, UINT32_MAX);
    c.token = drawn;
    c.last_poll = now;
    // A new registration ends the held poll of the old one, which is answered with std::nullopt.
    refused = std::move(c.waiter);
    c.waiter = nullptr;
    *token = drawn;
  }
  if (refused) refused(std::nullopt);
  return Registered::kOk;
}

ComputerTable::Check ComputerTable::Verify(uint32_t id, std::string_view key,
                                           Clock::time_point seen_after) {
  std::lock_guard lock(mu_);
  auto it = computers_.find(id);
  if (it == computers_.end()) return Check::kUnknown;
  if (!it->second.key.Matches(key)) return Check::kWrongKey;
  // A held poll counts as online whatever last_poll says; otherwise the computer must have polled
  // at or after seen_after.
  if (!it->second.waiter && it->second.last_poll < seen_after) return Check::kOffline;
  return Check::kOk;
}

bool ComputerTable::Give(uint32_t id, Offer offer) {
  Waiter waiter;
  {
    std::lock_guard lock(mu_);
    auto it = computers_.find(id);
    if (it == computers_.end()) return false;
    Computer& c = it->second;
    if (!c.waiter) {
      // The queue holds at most kMaxOffers; past that, Give fails.
      if (c.offers.size() >= kMaxOffers) return false;
      c.offers.push_back(std::move(offer));
      return true;
    }
    waiter = std::move(c.waiter);
    c.waiter = nullptr;
  }
  // An offer meeting a held poll goes straight to it and is never queued.
  waiter(std::move(offer));
  return true;
}

ComputerTable::Poll ComputerTable::Take(uint32_t id, uint32_t token, Clock::time_point now,
                                        Offer* offer, Waiter waiter, uint64_t* wait_id) {
  Waiter replaced;
  Poll result = Poll::kHeld;
  {
    std::lock_guard lock(mu_);
    auto it = computers_.find(id);
    // A token from an earlier registration is refused here.
    if (it == computers_.end() || it->second.token != token) return Poll::kRefused;
    Computer& c = it->second;
    // Counted as a poll even when a queued offer answers it right away.
    c.last_poll = now;
    if (!c.offers.empty()) {
      *offer = std::move(c.offers.front());
      c.offers.pop_front();
      return Poll::kAnswered;
    }
    // A second poll of the same registration replaces the first, which is answered empty.
    replaced = std::move(c.waiter);
    c.waiter = std::move(waiter);
    // The new wait_id makes a late Expire of the replaced hold find a different id and do nothing.
    c.wait_id = next_wait_id_++;
    *wait_id = c.wait_id;
  }
  // The replaced hold gets an empty Offer, unlike the std::nullopt that a re-registration sends.
  if (replaced) replaced(Offer{});
  return result;
}

ComputerTable::Waiter ComputerTable::Expire(uint32_t id, uint64_t wait_id) {
  std::lock_guard lock(mu_);
  auto it = computers_.find(id);
  if (it == computers_.end() || !it->second.waiter || it->second.wait_id != wait_id) return nullptr;
  Waiter waiter = std::move(it->second.waiter);
  it->second.waiter = nullptr;
  // The end of a held poll counts as its time of polling.
  it->second.last_poll = Clock::now();
  return waiter;
}

void ComputerTable::Sweep(Clock::time_point cutoff) {
  std::lock_guard lock(mu_);
  std::erase_if(computers_, [cutoff](const auto& entry) {
    // A computer with a held poll is never swept, however old its last_poll.
    return !entry.second.waiter && entry.second.last_poll < cutoff;
  });
}

size_t ComputerTable::size() const {
  std::lock_guard lock(mu_);
  return computers_.size();
}

}  // namespace vqr::relay
