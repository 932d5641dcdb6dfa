/*
 * Adapts the packet layer to the screen, cursor and pacing interfaces. Every send goes through
 * SendTo, which loads the attached packet layer atomically and fails while none is attached.
 */
#include "screen/sharing/packet_layer_screen_link.h"

#include <algorithm>
#include <string_view>

#include "session/message_types.h"
#include "wire/packet_layer.h"

namespace vqr::screen::sharing {

bool PacketLayerScreenLink::SendScreenMessage(std::vector<uint8_t> payload) {
  return Send(session::kScreenMessage, payload);
}

bool PacketLayerScreenLink::SendScreenMessageTo(std::vector<uint8_t> payload,
                                                const std::vector<uint8_t>& to) {
  const std::string_view bytes(reinterpret_cast<const char*>(payload.data()), payload.size());
  bool all = !to.empty();
  // The send comes before `&& all`, so one failure does not stop later sends. For {3, 0, 5},
  // participants 3 and 5 get a copy, 0 is skipped, and the result is false. An empty list also
  // gives false.
  for (const uint8_t id : to) {
    // Destination 0 means everybody: never a participant of its own.
    all = id != 0 && SendTo(session::kScreenMessage, bytes, id) && all;
  }
  return all;
}

bool PacketLayerScreenLink::SendCursorMessage(std::vector<uint8_t> payload) {
  return Send(session::kCursorShapeMessage, payload);
}

bool PacketLayerScreenLink::Send(int16_t type, const std::vector<uint8_t>& payload) {
  const std::string_view bytes(reinterpret_cast<const char*>(payload.data()), payload.size());
  return SendTo(type, bytes, /*destination=*/0);
}

bool PacketLayerScreenLink::SendTo(int16_t type, std::string_view message, uint8_t destination) {
  wire::PacketLayer* packets = packets_.load();
  // Loaded on each call, so an Attach made on another thread takes effect on the next send.
  if (packets == nullptr) return false;
  return packets->SendSessionMessage(type, message, destination);
}

uint32_t PacketLayerScreenLink::SendThroughput() {
  wire::PacketLayer* packets = packets_.load();
  if (packets == nullptr) return 0;
  const double rate = packets->SendThroughput();
  // The negated test also turns NaN into 0. The clamp keeps the value below 2^32, so the cast is
  // defined.
  if (!(rate > 0)) return 0;
  return static_cast<uint32_t>(std::min(rate, 4.0e9));
}

bool PacketLayerScreenLink::ThrottleSender(app::AutoResetEvent* wake) {
  wire::PacketLayer* packets = packets_.load();
  // Detached, it returns at once without waiting, reporting no wake.
  if (packets == nullptr) return false;
  return packets->ThrottleSender(wake);
}

}  // namespace vqr::screen::sharing
