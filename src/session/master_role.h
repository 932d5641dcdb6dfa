// Handing the session master role to another participant.
#pragma once

#include <cstdint>

#include "session/participant_parts.h"

namespace vqr::session {

// Sends YouAreMaster to participant `id` (30 s for the acknowledgement) when this participant is
// the master and `id` is another participant of the names; shows the outcome (MASTERSELECTED, or
// SELECTEDCLIENTNOTFOUND, MASTERONLY, ALREADYMASTER, CLIENTNOREACT). After every attempt for a
// known participant the own row loses its stored master flag and is applied again (the copy sent
// on says whether this participant is still master). Returns whether the role was taken.
bool SelectMaster(ParticipantParts& parts, int32_t id);

}  // namespace vqr::session
