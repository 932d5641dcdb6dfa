// Where the showing side hands its cursor messages (message type 128, to all participants).
#pragma once

#include <cstdint>
#include <vector>

namespace vqr::screen {

class CursorMessageSender {
 public:
  virtual ~CursorMessageSender() = default;
  // Queues one cursor message for every other participant. Returns whether it was accepted.
  virtual bool SendCursorMessage(std::vector<uint8_t> payload) = 0;
};

}  // namespace vqr::screen
