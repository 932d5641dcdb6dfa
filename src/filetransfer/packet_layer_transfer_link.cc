/*
 * Forwards file transfer traffic to the attached packet layer; while none is attached, Send and
 * Drain return false and Pace and AcknowledgeSoon do nothing.
 */
#include "filetransfer/packet_layer_transfer_link.h"

#include "session/message_types.h"
#include "wire/packet_layer.h"

namespace vqr::filetransfer {

bool PacketLayerTransferLink::Send(std::string_view message, uint8_t destination) {
  // Read once, so the null check and the call see the same pointer even if Attach runs in between.
  wire::PacketLayer* packets = packets_.load();
  return packets != nullptr &&
         packets->SendSessionMessage(session::kFileTransferMessage, message, destination);
}

void PacketLayerTransferLink::Pace() {
  if (wire::PacketLayer* packets = packets_.load()) packets->ThrottleSender();
}

bool PacketLayerTransferLink::Drain() {
  wire::PacketLayer* packets = packets_.load();
  return packets != nullptr && packets->DrainQueue();
}

void PacketLayerTransferLink::AcknowledgeSoon(uint8_t sender) {
  if (wire::PacketLayer* packets = packets_.load()) packets->AcknowledgeSoon(sender);
}

}  // namespace vqr::filetransfer
