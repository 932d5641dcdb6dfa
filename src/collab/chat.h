// The chat of one participant: sends lines to everyone (message type 32) and shows the lines that
// arrive, with the sender's name, to whatever displays them (the chat window, a terminal, the
// supporter's event output).
//
// Threads: HandleMessage runs on the packet layer's receiving thread and only hands the line to
// the display, which must not wait; Say, SendChat and ShowNotice may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/message_sink.h"
#include "session/packet_link.h"
#include "session/session_membership.h"

namespace vqr::collab {

// One line as it is shown.
struct ShownChatLine {
  int32_t sender = -1;  // kNoSender for a notice
  std::string name;     // UTF-8; "(?)" when the sender is unknown; empty for a notice
  std::string text;     // UTF-8 as received (not checked)
};

// Where chat lines appear. Called from any thread; must not wait for other threads.
class ChatDisplay {
 public:
  virtual ~ChatDisplay() = default;
  virtual void ChatLineArrived(const ShownChatLine& line) = 0;
};

class Chat final : public session::MessageSink {
 public:
  // Both must outlive this object; `display` may be null (lines are then dropped) and is set
  // before anything is received.
  Chat(session::PacketLink& packets, const session::SessionMembership& membership,
       ChatDisplay* display = nullptr)
      : packets_(packets), membership_(membership), display_(display) {}

  void set_display(ChatDisplay* display) { display_ = display; }

  // Sends `text` (its first 511 bytes, cut at a character boundary) to every participant. False
  // for an empty text or when it could not be queued.
  bool SendChat(std::string_view text);
  // SendChat, and the line shown here too under this participant's own name.
  bool Say(std::string_view text);
  // A line without sender (kNoSender), shown here only.
  void ShowNotice(std::string_view text);

  // session::MessageSink: a 580-byte chat message whose ID field is its sender's; anything else
  // is dropped.
  void HandleMessage(std::string_view message, uint8_t sender) override;

 private:
  void Show(int32_t sender, std::string_view text);

  session::PacketLink& packets_;
  const session::SessionMembership& membership_;
  ChatDisplay* display_;
};

}  // namespace vqr::collab
