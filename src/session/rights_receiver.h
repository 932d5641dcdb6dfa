// Rights messages (type 512) from other participants: each whole 28-byte row of kind 1 is stored
// as the row of the participant it names (not of its sender). When it names this participant, the
// row is applied (shown and sent on) on a worker thread, since the receiving thread must not send.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "session/own_rights.h"
#include "session/participant_views.h"
#include "session/rights_table.h"
#include "session/session_membership.h"

namespace vqr::session {

class RightsReceiver {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // `views` may be null. `post` runs a task on a worker thread.
  RightsReceiver(RightsTable& table, SessionMembership& membership, OwnRights& own,
                 ParticipantViews* views, Post post);

  // Returns whether the payload was a rights row and was stored.
  bool RightsArrived(std::string_view payload);

 private:
  RightsTable& table_;
  SessionMembership& membership_;
  OwnRights& own_;
  ParticipantViews* const views_;
  const Post post_;
};

}  // namespace vqr::session
