// A feature that takes the messages of one type (screen updates, remote input, file transfer,
// chat, clipboard, cursor shapes, view information). Called on the packet layer's receiving
// thread inside its receive lock: a sink must never wait for another message.
#pragma once

#include <cstdint>
#include <string_view>

namespace vqr::session {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void HandleMessage(std::string_view message, uint8_t sender) = 0;
};

}  // namespace vqr::session
