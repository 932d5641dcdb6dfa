// What the participants make of the relay's session events: on a change of membership (codes 1
// and 3) the current participant list is compared with the one of the previous change, newcomers
// are greeted (by the session master, in a session of more than two: it makes them view) and
// departed participants are cut off; the last other participant leaving ends the session. Code 4
// refreshes the names, code 5 the fileboard. Called on the event poll's thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "session/participant_parts.h"
#include "session/participant_table.h"

namespace vqr::session {

inline constexpr char kNewcomerSilentText[] =
    "A new client connected, but doesn't respond to requests.";

class RelayEventReaction {
 public:
  explicit RelayEventReaction(ParticipantParts parts);

  void OnRelayEvent(int32_t code, std::string_view text);
  // The participant list read when this participant joined (or created the session): who is in it
  // then is not new at the next change of membership.
  void Joined(const ParticipantTable& list);

 private:
  void MembershipChanged();
  void NewParticipant(int32_t id, int32_t list_count);
  void DepartedParticipant(int32_t id, const ParticipantTable& current);
  void Refresh();

  ParticipantParts parts_;
  std::mutex mu_;  // guards kept_
  // The participant list as it was at the previous change of membership, or at the join.
  ParticipantTable kept_{ParticipantTable::Kind::kList};
};

}  // namespace vqr::session
