// Where the showing side hands its finished screen messages (message type 2, to all participants).
#pragma once

#include <cstdint>
#include <vector>

namespace vqr::screen {

class ScreenMessageSender {
 public:
  virtual ~ScreenMessageSender() = default;
  // Queues one screen message for every other participant. Returns whether it was accepted.
  // Called from the capture thread and from whichever thread asks for a full refresh.
  virtual bool SendScreenMessage(std::vector<uint8_t> payload) = 0;
};

}  // namespace vqr::screen
