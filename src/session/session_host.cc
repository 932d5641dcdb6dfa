/*
 * Answers the packet layer from the membership and the shared session state.
 */
#include "session/session_host.h"

namespace vqr::session {

SessionHost::SessionHost(SessionMembership& membership, app::SessionState& state,
                         std::function<bool()> tunnel_in_use)
    : membership_(membership), state_(state), tunnel_in_use_(std::move(tunnel_in_use)) {}

uint8_t SessionHost::OwnParticipantId() const {
  const int32_t id = membership_.ids().participant_id;
  // IDs outside 0 to 255 are reported as 0; for example, -1 gives 0.
  return id >= 0 && id <= 255 ? static_cast<uint8_t>(id) : 0;
}

int SessionHost::ParticipantCount() const { return membership_.ListCount(); }

void SessionHost::EndSession(uint32_t reasons, bool restart) {
  // The restart request is stored before the session is ended, and is never cleared here.
  if (restart) state_.restart_requested = true;
  state_.EndSession(reasons);
}

}  // namespace vqr::session
