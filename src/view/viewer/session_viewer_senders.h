// The viewer's senders over a session: remote input records as message type 4 and view
// information as type 256 through the packet layer, and the screen-lock and colour-depth
// commands as participant commands to everyone. Thread-safe as the link and the command function.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "session/packet_link.h"
#include "view/viewer/input_record_sender.h"
#include "view/viewer/view_message_sender.h"

namespace vqr::view {

class SessionViewerSenders : public InputRecordSender,
                             public ViewMessageSender,
                             public ScreenLockCommands {
 public:
  // Sends a participant command to every other participant, waiting at most `limit_ms` for each
  // acknowledgement (CommandSender::SendCommand).
  using CommandFunction = std::function<bool(int32_t code, int limit_ms)>;

  // `packets` must outlive this. `throttle` pauses a move while the outbound queue is full
  // (PacketLayer::ThrottleSender); empty: moves do not wait.
  SessionViewerSenders(session::PacketLink& packets, CommandFunction send_command,
                       std::function<void()> throttle = {})
      : packets_(packets), send_command_(std::move(send_command)), throttle_(std::move(throttle)) {}

  bool Send(int32_t destination, std::span<const uint8_t> record) override;
  void Throttle() override {
    if (throttle_) throttle_();
  }
  bool SendViewMessage(std::span<const uint8_t> message) override;
  void SendScreenLock(bool lock) override;
  // Colour depth 4, 8 or 16 for the showing sides (commands 12, 13, 14); other depths are ignored.
  void SetDepth(int32_t depth);

 private:
  session::PacketLink& packets_;
  const CommandFunction send_command_;
  const std::function<void()> throttle_;
};

}  // namespace vqr::view
