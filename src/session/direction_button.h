// The session toolbar's change-direction button, pressed while this computer shows.
#pragma once

#include "session/participant_parts.h"

namespace vqr::session {

// Refused (the file-transfer notice) while a transfer runs. Otherwise, when the direction check
// lets this participant view: among more than two this side alone changes direction; between two
// the viewer is asked to swap (DirectionChangeRequest, 30 s), and the swap follows from its
// SwapDirection. Returns whether a change was set going. The request to this participant's own
// side is left without waiting for the side; the command to the viewer waits up to 30 s, so a
// window calls this from a worker thread.
bool PressDirectionButton(ParticipantParts& parts, bool transfer_running);

}  // namespace vqr::session
