/*
 * Each accessor holds the session lock only for its single read or write of the IDs or a table.
 * Getters return copies that stay valid after the lock is dropped, and setters move the new value
 * in.
 */
#include "session/session_membership.h"

namespace vqr::session {

SessionIds SessionMembership::ids() const {
  std::lock_guard lock(mu_);
  return ids_;
}

void SessionMembership::SetIds(const SessionIds& ids) {
  std::lock_guard lock(mu_);
  ids_ = ids;
}

ParticipantTable SessionMembership::list() const {
  std::lock_guard lock(mu_);
  return list_;
}

ParticipantTable SessionMembership::names() const {
  std::lock_guard lock(mu_);
  return names_;
}

void SessionMembership::SetList(ParticipantTable list) {
  std::lock_guard lock(mu_);
  list_ = std::move(list);
}

void SessionMembership::SetNames(ParticipantTable names) {
  std::lock_guard lock(mu_);
  names_ = std::move(names);
}

int32_t SessionMembership::ListCount() const {
  std::lock_guard lock(mu_);
  return list_.count();
}

}  // namespace vqr::session
