// The reference codec's part of an encoder pass: when every receiver announced the codec, the
// pass collects its changed areas here instead of queueing update blocks, and they go out as
// reference updates addressed to those receivers only (a participant that did not announce the
// codec never gets one, not even one that joins while the message travels).
//
// A message that is not the pass's last is compressed on a thread of its own while the capture
// thread codes the strips after it (at most two at a time, one per core); the messages still go
// out in order, all of them before the pass ends.
//
// Bound to the capture thread, like the encoder that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "screen/buffer_rect.h"
#include "screen/dib_buffer.h"
#include "screen/reference_codec.h"
#include "screen/reference_viewers.h"
#include "screen/screen_message_sender.h"

namespace vqr::screen {

// A message goes out when its content would pass this many bytes (or the viewer's work buffer):
// a full change at depth 16 makes four, compressed side by side.
inline constexpr size_t kReferenceFlushContent = size_t{1} << 20;
inline constexpr size_t kReferenceJobsInFlight = 2;

class ReferencePass {
 public:
  // `sender` must outlive this.
  explicit ReferencePass(ScreenMessageSender* sender);
  // Waits for the messages still being compressed (they are dropped).
  ~ReferencePass();
  ReferencePass(const ReferencePass&) = delete;
  ReferencePass& operator=(const ReferencePass&) = delete;

  // Null (the default): never active. `level`: zstd's.
  void set_viewers(ReferenceViewers* viewers, int level, bool long_matching) {
    viewers_ = viewers;
    level_ = level;
    long_matching_ = long_matching;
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

  // Sends the areas collected (nothing when there are none) and every message still being
  // compressed: the end of the pass.
  void Flush();

  // Messages and payload bytes handed to the sender so far.
  uint64_t messages_sent() const { return messages_sent_; }
  uint64_t bytes_sent() const { return bytes_sent_; }

 private:
  struct Job {
    std::unique_ptr<ReferenceEncoder> encoder;
    std::future<std::optional<std::vector<uint8_t>>> framed;
  };
  // Starts compressing the areas collected on a thread of its own; a new encoder collects on.
  void FlushInBackground();
  // Waits for the oldest job and sends its message.
  void SendOldest();
  void Send(const ReferenceEncoder& encoder, std::optional<std::vector<uint8_t>> framed);
  // A reset encoder for `depth_`, of the spares when there is one.
  std::unique_ptr<ReferenceEncoder> Fresh();

  ScreenMessageSender* const sender_;
  ReferenceViewers* viewers_ = nullptr;
  int level_ = ReferenceEncoder::kDefaultLevel;
  bool long_matching_ = ReferenceEncoder::kDefaultLongMatching;
  int32_t depth_ = 8;
  std::unique_ptr<ReferenceEncoder> encoder_;  // collecting
  std::deque<Job> jobs_;                       // compressing, oldest first
  std::vector<std::unique_ptr<ReferenceEncoder>> spares_;
  std::vector<uint8_t> to_;
  bool active_ = false;
  bool skip_next_ = false;
  int32_t index_ = 0;
  size_t limit_ = 0;
  uint64_t messages_sent_ = 0;
  uint64_t bytes_sent_ = 0;
};

}  // namespace vqr::screen
