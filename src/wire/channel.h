// The relay channel beneath the outbound queue: the direct socket or the HTTP tunnel.
#pragma once

#include <string_view>

namespace vqr::wire {

class Channel {
 public:
  virtual ~Channel() = default;

  // Starts writing `batch`, a run of whole frames; the bytes are only valid during the call, so
  // the channel copies what it keeps. Returns whether the write was started. Called by the
  // outbound queue with its (re-entrant) lock held, one write at a time.
  //
  // The outcome is reported to the packet layer later, from the channel's own thread:
  // `PacketLayer::WriteCompleted` once the relay took the batch, `PacketLayer::WriteFailed` when it
  // did not. A channel that fails at once may call `WriteFailed` before returning false, but must
  // never call `WriteCompleted` from inside this call.
  virtual bool ChannelWrite(std::string_view batch) = 0;
};

}  // namespace vqr::wire
