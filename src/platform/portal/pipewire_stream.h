// Reads the frames of one PipeWire video stream (a screen cast's node) on PipeWire's own thread.
// PipeWire sends a frame only when the screen changed, so an idle screen costs nothing here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/screen_types.h"

namespace vqr::platform {

// One frame as PipeWire delivered it: 32-bit pixels 0x??RRGGBB (BGRx in memory), valid only
// during the call.
struct StreamFrame {
  const uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  // The areas that changed since the frame before (right and bottom exclusive); empty: all.
  std::span<const Rect> damage;
};

class PipeWireStream {
 public:
  // Called on PipeWire's thread for each frame.
  using FrameHandler = std::function<void(const StreamFrame&)>;
  // Called on PipeWire's thread once when the stream ends or fails.
  using EndHandler = std::function<void()>;

  // Connects through the PipeWire connection `fd` (taken over, closed in any case) to the node
  // `node`; nullptr when that fails at once.
  static std::unique_ptr<PipeWireStream> Start(int fd, uint32_t node, FrameHandler on_frame,
                                               EndHandler on_end);
  // Stops PipeWire's thread: no handler runs after it returns. Never call it from a handler.
  ~PipeWireStream();
  PipeWireStream(const PipeWireStream&) = delete;
  PipeWireStream& operator=(const PipeWireStream&) = delete;

 private:
  PipeWireStream() = default;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vqr::platform
