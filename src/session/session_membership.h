// What the relay told this participant about its session: the session ID, the session token, its
// own participant ID and the two participant tables. Thread-safe: one lock (the session lock)
// guards everything, and readers get copies, so that no request is ever sent with the lock held.
#pragma once

#include <cstdint>
#include <mutex>

#include "session/participant_table.h"

namespace vqr::session {

struct SessionIds {
  int32_t session_id = 0;
  uint32_t token = 0;
  int32_t participant_id = 0;
};

class SessionMembership {
 public:
  SessionIds ids() const;
  void SetIds(const SessionIds& ids);

  ParticipantTable list() const;
  ParticipantTable names() const;
  void SetList(ParticipantTable list);
  void SetNames(ParticipantTable names);
  // The count of the participant list.
  int32_t ListCount() const;

 private:
  mutable std::mutex mu_;  // the session lock
  SessionIds ids_;
  ParticipantTable list_{ParticipantTable::Kind::kList};
  ParticipantTable names_{ParticipantTable::Kind::kNames};
};

}  // namespace vqr::session
