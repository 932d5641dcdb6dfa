// Where the viewer's view-information messages (type 256) go: to every participant.
#pragma once

#include <cstdint>
#include <span>

namespace vqr::view {

class ViewMessageSender {
 public:
  virtual ~ViewMessageSender() = default;
  // Sends one type-256 message to all participants. False when it could not be queued. Any thread.
  virtual bool SendViewMessage(std::span<const uint8_t> message) = 0;
};

}  // namespace vqr::view
