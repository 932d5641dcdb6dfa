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
  // Participant `id` left the session; a newcomer may get its ID. Called on the event poll's
  // thread; must not wait for another thread.
  virtual void ParticipantLeft(int32_t /*id*/) {}
};

}  // namespace vqr::session
