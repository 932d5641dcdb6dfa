// The reference codec's part of an encoder pass: when every receiver announced the codec, the
// pass collects its changed areas here instead of queueing update blocks, and they go out as
// reference updates addressed to those receivers only (a participant that did not announce the
// codec never gets one, not even one that joins while the message travels).
//
// Bound to the capture thread, like the encoder that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "screen/buffer_rect.h"
#include "screen/dib_buffer.h"
#include "screen/reference_codec.h"
#include "screen/reference_viewers.h"
#include "screen/screen_message_sender.h"

namespace vqr::screen {

// A message goes out when its content would pass this many bytes (or the viewer's work buffer).
inline constexpr size_t kReferenceFlushContent = size_t{4} << 20;

class ReferencePass {
 public:
  // `sender` must outlive this.
  explicit ReferencePass(ScreenMessageSender* sender) : sender_(sender) {}

  // Null (the default): never active. `level`: zstd's.
  void set_viewers(ReferenceViewers* viewers, int level) {
    viewers_ = viewers;
    encoder_.set_level(level);
  }
  // The next pass uses the standard codecs: the showing side's previous picture differs from the
  // viewers' on purpose (see Capture::OweOneBlock).
  void SkipNextPass() { skip_next_ = true; }

  // Starts a pass at `depth` for screen `index` whose viewers hold pictures of `max_content`
  // bytes of work buffer. True when the pass goes out in the reference codec.
  bool Begin(int32_t depth, int32_t index, size_t max_content);
  bool active() const { return active_; }

  // Adds the change of one strip (`coder`: units of the depth, inclusive), before `previous`
  // takes `current`; sends what was collected first when the strip might not fit.
  void AddStrip(const DibBuffer& previous, const DibBuffer& current, const BufferRect& coder);

  // Sends the areas collected (nothing when there are none).
  void Flush();

  // Messages and payload bytes handed to the sender so far.
  uint64_t messages_sent() const { return messages_sent_; }
  uint64_t bytes_sent() const { return bytes_sent_; }

 private:
  ScreenMessageSender* const sender_;
  ReferenceViewers* viewers_ = nullptr;
  ReferenceEncoder encoder_;
  std::vector<uint8_t> to_;
  bool active_ = false;
  bool skip_next_ = false;
  int32_t index_ = 0;
  size_t limit_ = 0;
  uint64_t messages_sent_ = 0;
  uint64_t bytes_sent_ = 0;
};

}  // namespace vqr::screen
