// The HTTP tunnel that carries the frame stream when the relay connection is HTTP: the direct
// channel hands its writes and its reader over to it.
#pragma once

#include <string_view>

namespace vqr::transport {

class TunnelChannel {
 public:
  virtual ~TunnelChannel() = default;
  // Takes over one batch; returns once it was copied. Completion goes to the packet layer.
  virtual bool TunnelWrite(std::string_view batch) = 0;
  // Starts the tunnel's reader (once).
  virtual void StartTunnelReader() = 0;
  // Ends both tunnel threads, waiting at most 2 seconds for each.
  virtual void StopTunnel() = 0;
};

}  // namespace vqr::transport
