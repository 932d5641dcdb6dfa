// What the capture learns from the outbound queue: the measured link speed and a wait that grows
// with the queue's fill, so that capture slows down when the network cannot keep up.
#pragma once

#include <cstdint>

#include "app/auto_reset_event.h"

namespace vqr::screen {

class SendPacing {
 public:
  virtual ~SendPacing() = default;
  // Measured sending speed in bytes per second; 0 when unknown.
  virtual uint32_t SendThroughput() = 0;
  // Waits as long as the outbound queue asks. Returns true, early, when `wake` was signalled during
  // the wait (the signal is consumed).
  virtual bool ThrottleSender(app::AutoResetEvent* wake) = 0;
};

}  // namespace vqr::screen
