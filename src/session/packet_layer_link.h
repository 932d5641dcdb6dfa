// The session layer's packet link over the packet layer itself.
#pragma once

#include "session/packet_link.h"
#include "wire/packet_layer.h"

namespace vqr::session {

class PacketLayerLink final : public PacketLink {
 public:
  // `packets` must outlive this object.
  explicit PacketLayerLink(wire::PacketLayer& packets) : packets_(packets) {}

  bool SendSessionMessage(int16_t type, std::string_view message, uint8_t destination) override {
    return packets_.SendSessionMessage(type, message, destination);
  }
  void OpenParticipantSlot(int participant_id) override {
    packets_.OpenParticipantSlot(participant_id);
  }
  void CloseParticipantSlot(int participant_id) override {
    packets_.CloseParticipantSlot(participant_id);
  }

 private:
  wire::PacketLayer& packets_;
};

}  // namespace vqr::session
