/*
 * Runs one pass over a record's dirty strips, under the screen lock. Each strip is clamped, turned
 * into buffer rows, reduced to the pass's depth and, when asked, stamped with the locked text. It
 * is then delta-coded against the previous buffer, which is then brought up to date. The blocks
 * either go to the reference pass or collect in the update queue, with the zlib stream compressing
 * them as they arrive. Flush sends the queue with the codec ChooseCodec picks.
 */
#include "screen/screen_encoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/le_bytes.h"
#include "app/trace.h"
#include "screen/colour_reduction.h"
#include "screen/delta_coder.h"
#include "screen/screen_messages.h"

namespace vqr::screen {
namespace {

constexpr uint32_t kRed = 0x00FF0000;
constexpr uint32_t kWhite = 0x00FFFFFF;

// Depths 16 and 4 stand; any other, such as 24 or 5, is coded as 8.
int32_t NormalDepth(int32_t depth) { return depth == 16 || depth == 4 ? depth : 8; }

}  // namespace

int32_t ChooseCodec(size_t zlib_length, int32_t depth, uint32_t send_throughput) {
  const uint64_t floor = NormalDepth(depth) == 16 ? 3000 : 2500;
  // 64-bit, so 1200 x throughput cannot overflow. Throughput 10240 gives a limit of 12000, so
  // 11999 bytes stay zlib and 12000 take the block codec; throughput 1024 gives 1200, under the
  // floor of 2500.
  const uint64_t limit = std::max<uint64_t>(floor, uint64_t{1200} * send_throughput / 1024);
  return zlib_length < limit ? kCodecZlib : kCodecBlock;
}

// locked_text_ reads options_ and reference_ reads sender_; this works because both are declared
// before the members that read them.
ScreenEncoder::ScreenEncoder(ScreenMessageSender* sender, BlockCodec* block_codec,
                             SendPacing* pacing, StripMasker* masker, std::mutex* screen_lock,
                             Options options)
    : sender_(sender),
      block_codec_(block_codec),
      pacing_(pacing),
      masker_(masker),
      screen_lock_(screen_lock),
      options_(std::move(options)),
      locked_text_("Arial", options_.dots_per_inch),
      zlib_(options_.zlib_workers) {}

bool ScreenEncoder::EncoderPass(ScreenRecord& record, const GrabStripFn& grab,
                                bool workstation_locked) {
  const app::TraceScope trace("ScreenEncoder::EncoderPass");
  const std::vector<platform::Rect> strips = record.dirty.TakeStrips();
  std::unique_lock<std::mutex> lock;
  if (screen_lock_ != nullptr) lock = std::unique_lock(*screen_lock_);
  if (record.empty()) return false;
  const int32_t depth = NormalDepth(record.depth);
  record.update_queue.clear();
  zlib_.Reset();
  zlib_.set_settings(depth == 16 ? options_.zlib_pixels16 : options_.zlib_bytes);
  produced_ = false;
  // Begin's result is read later through active(). While the reference pass is active, nothing is
  // queued here, because EncodeStrip hands each change to it.
  reference_.Begin(depth, record.index, WorkBufferSize(record.width, record.height));
  for (size_t i = 0; i < strips.size(); ++i) {
    grab(record, strips[i]);
    if (masker_ != nullptr) masker_->MaskStrip(record, strips[i], workstation_locked);
    // The earlier strips compress on the stream's workers while this one is coded; the decision
    // to send at the boundary before it waits for them only when this strip has a block to add.
    const size_t n = EncodeStrip(record, depth, strips[i], workstation_locked);
    if (n > kUpdateBlockHeaderSize && !reference_.active()) {
      // Flushing before the block is added makes each message end at a strip boundary; the
      // non-empty check keeps an empty message from going out.
      if (!record.update_queue.empty() && zlib_.size() >= kFlushCompressedSize) {
        Flush(record, depth);
      }
      // A viewer decompresses one update into a buffer of WorkBufferSize bytes: never queue more.
      if (!record.update_queue.empty() &&
          record.update_queue.size() + n > WorkBufferSize(record.width, record.height)) {
        Flush(record, depth);
      }
      const uint8_t* block = record.work_a.data();
      record.update_queue.insert(record.update_queue.end(), block, block + n);
      zlib_.Append({block, n});
    }
  }
  if (!record.update_queue.empty()) Flush(record, depth);
  if (reference_.active()) reference_.Flush();
  return produced_;
}

size_t ScreenEncoder::EncodeStrip(ScreenRecord& record, int32_t depth, platform::Rect s,
                                  bool workstation_locked) {
  // The corners may come swapped or off the screen; after these lines the strip lies inside the
  // record.
  if (s.right < s.left) std::swap(s.left, s.right);
  if (s.bottom < s.top) std::swap(s.top, s.bottom);
  s.left = std::clamp(s.left, 0, record.width - 1);
  s.right = std::clamp(s.right, 0, record.width - 1);
  s.top = std::clamp(s.top, 0, record.height - 1);
  s.bottom = std::clamp(s.bottom, 0, record.height - 1);
  // Buffer rows run bottom-up: on a 48-row screen, screen row 10 is buffer row 37, and the strip's
  // bottom gives its first row.
  const BufferRect pixels{s.left, record.height - 1 - s.bottom, s.right, record.height - 1 - s.top};
  BufferRect coder = pixels;
  // At depth 4 a byte holds two pixels, so pixels 5 to 10 are bytes 2 to 5.
  if (depth == 4) {
    coder.left /= 2;
    coder.right /= 2;
  }

  DibBuffer& current = record.CurrentBuffer(depth);
  DibBuffer& previous = record.PreviousBuffer(depth);
  if (depth == 16) {
    ReduceTo16(record.true_colour, pixels, &current);
  } else if (depth == 4) {
    ReduceTo4(record.true_colour, pixels, four_bit_, &current);
  } else {
    ReduceTo8(record.true_colour, pixels, *record.nearest, &current);
  }
  // The text goes into current before coding, so it is sent and reaches the previous buffer like
  // any other change.
  if (workstation_locked && depth != 16) {
    const uint8_t ink =
        depth == 4 ? four_bit_.Nearest(kRed) : (*record.nearest)[NearestColourTable::Key(kRed)];
    const uint8_t paper =
        depth == 4 ? four_bit_.Nearest(kWhite) : (*record.nearest)[NearestColourTable::Key(kWhite)];
    locked_text_.Draw(options_.locked_text, kLockedTextX, kLockedTextY, ink, paper, &current);
  }

  const UnitKind kind = depth == 16 ? UnitKind::kPixel16 : UnitKind::kByte;
  const size_t n = DeltaCodeStrip(current, previous, kind, coder, &record.work_a);
  if (n > kUpdateBlockHeaderSize) {
    uint8_t* block = record.work_a.data();
    // The block header gets the depth at offset 0, the screen index at 6 and the payload length
    // past the 12-byte header at 8.
    StoreLe16(block + 0, depth);
    StoreLe16(block + 6, record.index);
    StoreLe32(block + 8, static_cast<int64_t>(n - kUpdateBlockHeaderSize));
    produced_ = true;
    // Must come before the copy below, which makes previous equal to current over the strip.
    if (reference_.active()) reference_.AddStrip(previous, current, coder);
  }

  // Previous advances over the whole strip, changed or not, so the same change is never coded
  // again in a later pass.
  const size_t unit = depth == 16 ? 2 : 1;
  const size_t offset = unit * static_cast<size_t>(coder.left);
  const size_t bytes = unit * static_cast<size_t>(coder.right - coder.left + 1);
  for (int32_t y = coder.first_row; y <= coder.last_row; ++y) {
    std::memcpy(previous.row(y) + offset, current.row(y) + offset, bytes);
  }
  return n;
}

void ScreenEncoder::Flush(ScreenRecord& record, int32_t depth) {
  std::optional<std::vector<uint8_t>> zlib_result = zlib_.Finish();
  // A failed zlib compression counts as 0 bytes, which is always under the limit, so zlib is
  // chosen.
  const size_t zlib_length = zlib_result ? zlib_result->size() : 0;
  // Without pacing the throughput is 0, and only the depth's floor sets the limit.
  const uint32_t throughput = pacing_ != nullptr ? pacing_->SendThroughput() : 0;
  std::vector<uint8_t> message;
  if (ChooseCodec(zlib_length, depth, throughput) == kCodecZlib) {
    // A failed zlib compression leaves nothing to send but an empty update, which viewers ignore.
    message = BuildScreenUpdate(
        kCodecZlib, record.index,
        zlib_result ? std::span<const uint8_t>(*zlib_result) : std::span<const uint8_t>());
  } else {
    // The buffer is sized by FramedBound for the worst case; only the n bytes that BlockCompress
    // reports are sent.
    std::vector<uint8_t> framed(BlockCodec::FramedBound(record.update_queue.size()));
    const size_t n = block_codec_->BlockCompress(record.update_queue, framed);
    message = BuildScreenUpdate(kCodecBlock, record.index, {framed.data(), n});
  }
  ++messages_sent_;
  bytes_sent_ += message.size();
  sender_->SendScreenMessage(std::move(message));
  record.update_queue.clear();
}

}  // namespace vqr::screen
