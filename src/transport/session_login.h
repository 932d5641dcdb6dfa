// What the network layer needs from the session layer: the join, and the session's own steps of
// network start and stop. Implemented by the session layer; tests script it.
#pragma once

#include <cstdint>

#include "app/subsystems.h"

namespace vqr::transport {

class SessionLogin {
 public:
  virtual ~SessionLogin() = default;
  // Network start: the session layer readies its state (its workers wait until joined).
  virtual void InitialiseSessionLayer() = 0;
  // Joins the session `session_id` (0: ask the user): joined, failed or cancelled, or a newer
  // program version took over. Runs on the program's control thread.
  virtual app::JoinResult JoinSession(int32_t session_id) = 0;
  // Network stop, after the packet layer stopped: the leave request (the close request when this
  // participant is the session master).
  virtual void LeaveSession() = 0;
  // Network stop, last session step: ends the session layer's workers.
  virtual void StopSessionWorkers() = 0;
};

}  // namespace vqr::transport
