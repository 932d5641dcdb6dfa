// File transfer's way out: messages of type 8 through the packet layer, paced by its outbound
// queue. Thread-safe (the packet layer is); attached once, before anything is sent.
#pragma once

#include <atomic>

#include "filetransfer/transfer_ports.h"

namespace vqr::wire {
class PacketLayer;
}

namespace vqr::filetransfer {

class PacketLayerTransferLink final : public TransferLink {
 public:
  // `packets` must outlive this object; null leaves it detached (every send fails).
  void Attach(wire::PacketLayer* packets) { packets_.store(packets); }

  bool Send(std::string_view message, uint8_t destination) override;
  void Pace() override;
  bool Drain() override;
  void AcknowledgeSoon(uint8_t sender) override;

 private:
  std::atomic<wire::PacketLayer*> packets_{nullptr};
};

}  // namespace vqr::filetransfer
