/*
 * Keeps one Entry per address under mu_: a mark count, the last mark time, the block end and the
 * length of the next block. Mark counts marks and starts blocks, Blocked only reads, Clear and
 * Sweep drop entries, and MakeRoom frees a slot when the table is full. Every time comes from the
 * injected now_ clock, read before the lock is taken. AddressKey is a separate free function that
 * turns address text into a counting key.
 */
#include "relay/abuse_guard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace vqr::relay {

AbuseGuard::AbuseGuard(Limits limits, std::function<Clock::time_point()> now)
    : limits_(limits), now_(std::move(now)) {}

bool AbuseGuard::Forgotten(const Entry& e, Clock::time_point now) const {
  // Both conditions must hold. With forget_after 600s, an entry last marked at 0s and blocked
  // until 100s is forgotten from 600s on; a block longer than forget_after keeps the entry until
  // the block ends.
  return now >= e.blocked_until && now - e.last_mark >= limits_.forget_after;
}

bool AbuseGuard::Blocked(std::string_view address) {
  const auto now = now_();
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(address));
  return it != entries_.end() && now < it->second.blocked_until;
}

bool AbuseGuard::Mark(std::string_view address) {
  const auto now = now_();
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(address));
  // A forgotten entry is dropped, so counting restarts from zero marks and initial_block.
  if (it != entries_.end() && Forgotten(it->second, now)) {
    entries_.erase(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    // Room is made before the insert, so the table never exceeds max_addresses.
    if (entries_.size() >= limits_.max_addresses) MakeRoom(now);
    it = entries_.emplace(std::string(address), Entry{}).first;
    it->second.next_block = limits_.initial_block;
  }
  Entry& e = it->second;
  e.last_mark = now;
  // marks is never reset by a block, so once past threshold every mark returns true and starts a
  // new block, even while one is still running.
  if (++e.marks < limits_.threshold) return false;
  e.blocked_until = now + e.next_block;
  // With 10s initial and 40s max, blocks run 10s, 20s, 40s, 40s.
  e.next_block = std::min(e.next_block * 2, limits_.max_block);
  return true;
}

void AbuseGuard::Clear(std::string_view address) {
  std::lock_guard lock(mu_);
  entries_.erase(std::string(address));
}

void AbuseGuard::Sweep() {
  const auto now = now_();
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const auto& kv) { return Forgotten(kv.second, now); });
}

void AbuseGuard::MakeRoom(Clock::time_point now) {
  // Forgotten entries go first; only if the table is still full is the single entry with the
  // earliest last_mark erased.
  std::erase_if(entries_, [&](const auto& kv) { return Forgotten(kv.second, now); });
  if (entries_.size() < limits_.max_addresses) return;
  auto oldest = std::min_element(
      entries_.begin(), entries_.end(),
      [](const auto& a, const auto& b) { return a.second.last_mark < b.second.last_mark; });
  entries_.erase(oldest);
}

std::string AddressKey(std::string_view address) {
  const std::string text(address);
  in6_addr v6{};
  // Text without ':' (IPv4 or not an address) and text that inet_pton rejects come back unchanged.
  if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), &v6) != 1) {
    return text;
  }
  char buffer[INET6_ADDRSTRLEN];
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    in_addr v4{};
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    return inet_ntop(AF_INET, &v4, buffer, sizeof buffer) ? std::string(buffer) : text;
  }
  // Zeroing the low 64 bits makes every address in a /64 print the same: "2001:db8:1:2::1" gives
  // "2001:db8:1:2::/64". If printing fails, the original text is used.
  std::memset(v6.s6_addr + 8, 0, 8);
  return inet_ntop(AF_INET6, &v6, buffer, sizeof buffer) ? std::string(buffer) + "/64" : text;
}

size_t AbuseGuard::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace vqr::relay
