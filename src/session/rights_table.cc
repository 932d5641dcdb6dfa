/*
 * Every method checks the ID range before taking the one mutex, so out-of-range calls never lock.
 */
#include "session/rights_table.h"

namespace vqr::session {

// Returns a copy, so the caller reads it without the lock; a default zero row comes back outside
// the range.
RightsRecord RightsTable::Row(int participant_id) const {
  if (participant_id < 0 || participant_id >= kMaxParticipants) return {};
  std::lock_guard lock(mu_);
  return rows_[participant_id];
}

bool RightsTable::SetRow(int participant_id, const RightsRecord& row) {
  if (participant_id < 0 || participant_id >= kMaxParticipants) return false;
  std::lock_guard lock(mu_);
  rows_[participant_id] = row;
  return true;
}

bool RightsTable::UpdateRow(int participant_id, const std::function<void(RightsRecord&)>& change) {
  if (participant_id < 0 || participant_id >= kMaxParticipants) return false;
  std::lock_guard lock(mu_);
  // change runs with the lock held, so its read-modify-write cannot interleave with SetRow.
  change(rows_[participant_id]);
  return true;
}

}  // namespace vqr::session
