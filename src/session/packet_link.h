// The session layer's view of the packet layer: sending messages to participants and opening and
// closing their participant slots. Implemented over wire::PacketLayer, and by fakes in tests.
// Thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace vqr::session {

class PacketLink {
 public:
  virtual ~PacketLink() = default;
  // Queues `message` of `type` for `destination` (0: every participant). False when it could not
  // be queued.
  virtual bool SendSessionMessage(int16_t type, std::string_view message, uint8_t destination) = 0;
  // Frames from a closed slot are dropped; opening an open slot does nothing.
  virtual void OpenParticipantSlot(int participant_id) = 0;
  virtual void CloseParticipantSlot(int participant_id) = 0;
};

}  // namespace vqr::session
