// A PacketLayerHost for tests: plain settable state, and a record of how the session was ended.
#pragma once

#include <atomic>

#include "wire/packet_layer_host.h"

namespace vqr::wire {

class FakePacketLayerHost final : public PacketLayerHost {
 public:
  uint8_t OwnParticipantId() const override { return own_id.load(); }
  int ParticipantCount() const override { return participants.load(); }
  bool TunnelInUse() const override { return tunnel.load(); }
  uint32_t SessionEndedReasons() const override { return ended_reasons.load(); }
  void EndSession(uint32_t reasons, bool restart) override {
    ended_reasons |= reasons;
    if (restart) restart_requested = true;
  }

  std::atomic<uint8_t> own_id{1};
  std::atomic<int> participants{2};
  std::atomic<bool> tunnel{false};
  std::atomic<uint32_t> ended_reasons{0};
  std::atomic<bool> restart_requested{false};
};

}  // namespace vqr::wire
