// Whether a participant may change its direction: a session of more than two must keep at least
// one participant showing and one viewing.
#pragma once

#include <cstdint>

#include "session/participant_table.h"
#include "session/session_context.h"
#include "session/session_membership.h"

namespace vqr::session {

// Direction codes of the participant names.
inline constexpr int32_t kCodeShowing = 0;
inline constexpr int32_t kCodeViewing = 1;

// The rule on `names`: the first `count` records are counted, participant `id` with `code`, every
// other with its own code (1 viewing, anything else showing), and an empty record with the code
// counted before it (showing at the start). Refused when more than two are counted and all would
// view or all would show.
bool DirectionAllowed(const ParticipantTable& names, int32_t id, int32_t code);

// The rule on the kept names; a refusal is shown (NOCHANGEDIR) before false is returned.
bool DirectionCheck(const SessionContext& context, const SessionMembership& membership, int32_t id,
                    int32_t code);

}  // namespace vqr::session
