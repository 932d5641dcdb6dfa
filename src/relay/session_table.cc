/*
 * Keeps the live sessions in a map from ID to shared pointer, all under one mutex. Create picks an
 * unused ID and stores what the factory builds, while Find, All and size only read the map. Erase
 * drops just the table's reference, so a session that a request still holds lives on until that
 * request lets go.
 */
#include "relay/session_table.h"

#include <algorithm>

#include "relay/random_source.h"

namespace vqr::relay {

SessionTable::SessionTable(size_t max_sessions, const RandomSource& random)
    : max_sessions_(std::min<size_t>(max_sessions, kLastSessionId - kFirstSessionId + 1)),
      random_(random) {}

std::shared_ptr<Session> SessionTable::Create(
    const std::function<std::shared_ptr<Session>(uint32_t id)>& make) {
  std::lock_guard lock(mu_);
  // Below max_sessions_, which is at most 90,000, at least one ID is free, so the walk below
  // always ends.
  if (sessions_.size() >= max_sessions_) return nullptr;
  uint32_t id = 0;
  // Random draws find a free ID at once unless the table is nearly full; then a walk from a
  // random start finds one.
  for (int attempt = 0; attempt < 32 && id == 0; ++attempt) {
    const uint32_t candidate = random_.Uniform(kFirstSessionId, kLastSessionId);
    if (!sessions_.count(candidate)) id = candidate;
  }
  for (uint32_t candidate = random_.Uniform(kFirstSessionId, kLastSessionId); id == 0;) {
    if (!sessions_.count(candidate)) id = candidate;
    candidate = candidate == kLastSessionId ? kFirstSessionId : candidate + 1;
  }
  // `make` runs with mu_ held, so it must not call back into this table; a null result leaves the
  // ID unused.
  auto session = make(id);
  if (session) sessions_.emplace(id, session);
  return session;
}

std::shared_ptr<Session> SessionTable::Find(uint32_t id) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

void SessionTable::Erase(uint32_t id) {
  // Declared before the lock guard, so it is destroyed after the guard releases mu_ and the
  // session's destructor runs unlocked.
  std::shared_ptr<Session> dropped;  // destroyed outside the lock
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  dropped = std::move(it->second);
  sessions_.erase(it);
}

std::vector<std::shared_ptr<Session>> SessionTable::All() const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<Session>> out;
  out.reserve(sessions_.size());
  for (const auto& kv : sessions_) out.push_back(kv.second);
  return out;
}

size_t SessionTable::size() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

}  // namespace vqr::relay
