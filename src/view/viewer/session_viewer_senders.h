// The viewer's senders over a session: remote input records as message type 4 and view
// information as type 256 through the packet layer, and the screen-lock and colour-depth
// commands as participant commands to everyone. Thread-safe as the link and the command function.
//
// Lock and colour-depth commands wait for their acknowledgements on a thread of their own (one
// command at a time, in order), so that a window's click never waits; the destructor waits for
// that thread, which ends once the command function returns.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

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
  // Stop()s.
  ~SessionViewerSenders() override;
  SessionViewerSenders(const SessionViewerSenders&) = delete;
  SessionViewerSenders& operator=(const SessionViewerSenders&) = delete;

  // The longest wait for the acknowledgement of a lock (the showing side runs the desktop's lock
  // first) and of an unlock.
  static constexpr int kLockLimitMs = 5000;
  static constexpr int kUnlockLimitMs = 100;

  bool Send(int32_t destination, std::span<const uint8_t> record) override;
  void Throttle() override {
    if (throttle_) throttle_();
  }
  bool SendViewMessage(std::span<const uint8_t> message) override;
  void SendScreenLock(bool lock, Answer answered) override;
  // Answers the commands not sent yet with false, waits for the one in progress and ends the
  // thread; later lock commands are answered false at once. Call it before whatever the command
  // function uses goes away.
  void Stop();
  // Colour depth 4, 8 or 16 for the showing sides (commands 12, 13, 14), sent after the commands
  // queued before it without waiting the caller; other depths are ignored.
  void SetDepth(int32_t depth);

 private:
  struct Command {
    int32_t code;
    int limit_ms;
    Answer answered;  // may be empty
  };
  void Queue(Command command);
  void RunCommands();

  session::PacketLink& packets_;
  const CommandFunction send_command_;
  const std::function<void()> throttle_;

  std::mutex mu_;  // guards the three below
  std::condition_variable wake_;
  std::deque<Command> commands_;
  bool stopping_ = false;
  std::thread command_thread_;  // started with the first command
};

}  // namespace vqr::view
