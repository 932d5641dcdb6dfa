// What the packet layer reads from the session: this participant's ID, the size of the session,
// whether the relay link is the HTTP tunnel, and the end of the session. Thread-safe.
#pragma once

#include <functional>

#include "app/session_state.h"
#include "session/session_membership.h"
#include "wire/packet_layer_host.h"

namespace vqr::session {

class SessionHost final : public wire::PacketLayerHost {
 public:
  // Both must outlive the host. `tunnel_in_use` may be empty (never the tunnel).
  SessionHost(SessionMembership& membership, app::SessionState& state,
              std::function<bool()> tunnel_in_use = nullptr);

  uint8_t OwnParticipantId() const override;
  // The count of the participant list.
  int ParticipantCount() const override;
  bool TunnelInUse() const override { return tunnel_in_use_ && tunnel_in_use_(); }
  uint32_t SessionEndedReasons() const override { return state_.ended_reasons(); }
  void EndSession(uint32_t reasons, bool restart) override;

 private:
  SessionMembership& membership_;
  app::SessionState& state_;
  const std::function<bool()> tunnel_in_use_;
};

}  // namespace vqr::session
