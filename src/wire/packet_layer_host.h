// What the packet layer reads from and sets in the layers above it: the own participant id, the
// session's size, whether the relay link is the HTTP tunnel, and the end of the session.
#pragma once

#include <cstdint>

namespace vqr::wire {

// Implemented by the session layer (or a test). Every method may be called from any of the packet
// layer's threads (the writer, the acknowledgement sender, the watchdog, the channel's reading
// thread while it holds the receive lock, and senders), so implementations must be thread-safe
// and must not block on received messages.
class PacketLayerHost {
 public:
  virtual ~PacketLayerHost() = default;

  // The id the relay assigned to this participant at login, 0 to 15.
  virtual uint8_t OwnParticipantId() const = 0;
  // Participants in the session, this one included; above 2 the session is multi-party.
  virtual int ParticipantCount() const = 0;
  // Whether the relay connection is the HTTP tunnel (acknowledgements are then sent less often).
  virtual bool TunnelInUse() const = 0;
  // The OR-ed reason bits of SessionEnded; 0 while the session runs.
  virtual uint32_t SessionEndedReasons() const = 0;
  // Sets SessionEnded with `reasons` OR-ed in; `restart` also sets RestartRequested.
  virtual void EndSession(uint32_t reasons, bool restart) = 0;
};

}  // namespace vqr::wire
