// The showing side's way out: screen messages go to every participant as message type 2 and
// cursor messages as type 128 through the packet layer (whose send observer, the recorder's seam,
// sees both), and the capture paces itself by the packet layer's outbound queue.
//
// Thread-safe (the packet layer is). The packet layer is attached once, before the capture starts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "screen/cursor/cursor_message_sender.h"
#include "screen/screen_message_sender.h"
#include "screen/send_pacing.h"

namespace vqr::wire {
class PacketLayer;
}

namespace vqr::screen::sharing {

class PacketLayerScreenLink final : public ScreenMessageSender,
                                    public CursorMessageSender,
                                    public SendPacing {
 public:
  // `packets` must outlive this object; null leaves it detached (every send fails, no pacing).
  void Attach(wire::PacketLayer* packets) { packets_.store(packets); }

  // ScreenMessageSender
  bool SendScreenMessage(std::vector<uint8_t> payload) override;
  // One copy to each participant of `to`.
  bool SendScreenMessageTo(std::vector<uint8_t> payload, const std::vector<uint8_t>& to) override;

  // Any message to `destination` (0: everybody); false when detached or refused.
  bool SendTo(int16_t type, std::string_view message, uint8_t destination);

  // CursorMessageSender
  bool SendCursorMessage(std::vector<uint8_t> payload) override;

  // SendPacing
  uint32_t SendThroughput() override;
  bool ThrottleSender(app::AutoResetEvent* wake) override;

 private:
  bool Send(int16_t type, const std::vector<uint8_t>& payload);

  std::atomic<wire::PacketLayer*> packets_{nullptr};
};

}  // namespace vqr::screen::sharing
