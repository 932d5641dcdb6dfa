// Turns the dirty strips of a screen record into screen update messages: each strip is grabbed,
// reduced to the record's depth, compared row by row with the picture the viewers hold (the
// previous buffer of that depth) and coded as an update block. Blocks collect in the update queue
// and go out compressed with zlib when the queue's compressed size reaches 50000 bytes or the pass
// ends; when the zlib result is large for the measured link speed, the block codec is used instead.
//
// Bound to the capture thread. The pass holds the screen lock for its whole length; the dirty list
// is taken before, under its own lock, so hints arriving during a pass go to the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "screen/block_codec.h"
#include "screen/four_bit_colours.h"
#include "screen/locked_text_renderer.h"
#include "screen/reference_pass.h"
#include "screen/reference_viewers.h"
#include "screen/screen_message_sender.h"
#include "screen/screen_record.h"
#include "screen/send_pacing.h"
#include "screen/strip_masker.h"
#include "screen/zlib_stream.h"

namespace vqr::screen {

// A message is sent at the first strip boundary where its compressed size reaches this.
inline constexpr size_t kFlushCompressedSize = 50000;

// libdeflate at level 2 sends as much as zlib's level 4 or less, in a third to a half of its time;
// level 3 would save 5 % of the bytes at 16 bits for a fifth more time, which a full change at
// 16 bits cannot afford (docs/screen-encoding.md).
// A small change (a strip's block of 16 KiB or less, up to 64 KiB in a message) takes level 9.
inline constexpr ZlibSettings kZlibForBytes{2, 0, true, 9};
inline constexpr ZlibSettings kZlibForPixels16{2, 0, true, 9};

// The codec for a flushed queue whose zlib result is `zlib_length` bytes: zlib while that is below
// max(C, 1200 x throughput / 1024), C being 3000 at depth 16 and 2500 otherwise; else the block
// codec.
int32_t ChooseCodec(size_t zlib_length, int32_t depth, uint32_t send_throughput);

class ScreenEncoder {
 public:
  // Copies the strip (capture coordinates, inclusive) from the screen into the record's grab and
  // true-colour buffers.
  using GrabStripFn = std::function<void(ScreenRecord& record, const platform::Rect& strip)>;

  struct Options {
    std::string locked_text = kDefaultLockedText;  // code page 1252
    int dots_per_inch = 96;
    // zlib settings for the codes of depths 4 and 8 (bytes) and of depth 16 (16-bit pixels),
    // chosen by measurement on desktop updates (docs/screen-encoding.md).
    ZlibSettings zlib_bytes = kZlibForBytes;
    ZlibSettings zlib_pixels16 = kZlibForPixels16;
    // Threads that compress the update queue beside the coding; 0 compresses on the caller.
    int zlib_workers = ZlibStream::DefaultWorkers();
  };

  // `sender` and `block_codec` are required. `pacing` (no link speed: 0), `masker` and
  // `screen_lock` may be null. All must outlive the encoder.
  ScreenEncoder(ScreenMessageSender* sender, BlockCodec* block_codec, SendPacing* pacing,
                StripMasker* masker, std::mutex* screen_lock, Options options);

  // One pass over the dirty list of `record` at its depth (16, 4, anything else 8). Returns true
  // when at least one update block was produced.
  bool EncoderPass(ScreenRecord& record, const GrabStripFn& grab, bool workstation_locked);

  // Messages and payload bytes handed to the sender so far.
  uint64_t messages_sent() const { return messages_sent_ + reference_.messages_sent(); }
  uint64_t bytes_sent() const { return bytes_sent_ + reference_.bytes_sent(); }

  // The reference codec (screen/reference_pass.h): a pass whose receivers all announced it goes
  // out in it, compressed at zstd's `level`. Null (the default): standard codecs only. `viewers`
  // must outlive the encoder.
  void set_reference_viewers(ReferenceViewers* viewers,
                             int level = ReferenceEncoder::kDefaultLevel,
                             bool long_matching = ReferenceEncoder::kDefaultLongMatching) {
    reference_.set_viewers(viewers, level, long_matching);
  }
  // The next pass uses the standard codecs.
  void SkipReferenceOnce() { reference_.SkipNextPass(); }

 private:
  // Reduces and codes one strip into record.work_a and advances the previous buffer; returns the
  // block length (12: no change).
  size_t EncodeStrip(ScreenRecord& record, int32_t depth, platform::Rect strip,
                     bool workstation_locked);
  void Flush(ScreenRecord& record, int32_t depth);

  ScreenMessageSender* const sender_;
  BlockCodec* const block_codec_;
  SendPacing* const pacing_;
  StripMasker* const masker_;
  std::mutex* const screen_lock_;
  const Options options_;
  FourBitColours four_bit_;
  LockedTextRenderer locked_text_;
  ZlibStream zlib_;
  ReferencePass reference_{sender_};
  bool produced_ = false;
  uint64_t messages_sent_ = 0;
  uint64_t bytes_sent_ = 0;
};

}  // namespace vqr::screen
