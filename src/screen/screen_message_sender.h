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
  // Queues one screen message for the participants `to` (IDs) only: the reference codec's updates,
  // which only participants that announced it may receive. A sender that cannot address single
  // participants refuses (false), and the showing side then never offers the codec.
  virtual bool SendScreenMessageTo(std::vector<uint8_t> /*payload*/,
                                   const std::vector<uint8_t>& /*to*/) {
    return false;
  }
};

}  // namespace vqr::screen
