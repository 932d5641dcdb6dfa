/*
 * Scans a received batch for the frame magic, checks each header against the payload cap and the
 * bytes left, and turns each good frame from `sender` into a ForwardFrame. Large frames keep a
 * reference to the batch buffer. Smaller frames, and each data notice, get buffers from the
 * allocate lambda, which charges them to the chain when one is given. The SplitBatch counters
 * record what was skipped or dropped.
 */
#include "relay/batch_splitter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "wire/frame_header.h"

namespace vqr::relay {

SplitBatch SplitFrames(const std::shared_ptr<const char[]>& buffer, size_t size, uint32_t sender,
                       const BudgetChain* chain) {
  SplitBatch out;
  // Without a chain, buffers are uncharged. With a chain, MakeChargedBuffer can return null, and
  // which budget was full is not used.
  auto allocate = [chain](size_t n) -> std::shared_ptr<char[]> {
    if (chain == nullptr) return std::make_shared_for_overwrite<char[]>(n);
    BudgetChain::Full full;
    return MakeChargedBuffer(n, *chain, &full);
  };
  const std::string_view batch(buffer.get(), size);
  size_t at = 0;
  while (at < size) {
    const size_t start = batch.find(wire::kFrameMagic, at);
    if (start == std::string_view::npos) {
      // With no further magic, the whole tail counts as skipped.
      out.skipped_bytes += size - at;
      break;
    }
    out.skipped_bytes += start - at;
    auto header = wire::ReadFrameHeader(batch.substr(start));
    if (!header || header->payload_length < 0 || header->payload_length > wire::kMaxChunkPayload ||
        size - start - wire::kFrameHeaderSize < static_cast<size_t>(header->payload_length)) {
      // Not a frame: resume the search right after this magic's first byte.
      out.skipped_bytes += 1;
      // Only one byte is counted per rejected magic, so the bytes of a false frame are counted one
      // by one as the scan moves over them.
      at = start + 1;
      continue;
    }
    const size_t length = wire::kFrameHeaderSize + static_cast<size_t>(header->payload_length);
    // The scan moves past the whole frame even when it is dropped below, so a foreign frame's
    // payload is never searched for magic.
    at = start + length;
    if (header->sender_id != sender) {
      ++out.foreign_frames;
      continue;
    }
    FrameSlice slice;
    // A 600-byte frame in a 1000-byte batch shares the buffer (1200 >= 1000); a 400-byte frame is
    // copied.
    if (length * 2 >= size) {
      slice = {buffer, static_cast<uint32_t>(start), static_cast<uint32_t>(length)};
    } else {
      std::shared_ptr<char[]> own = allocate(length);
      // With no room for the copy, the frame is not forwarded at all.
      if (!own) {
        ++out.unbuffered_frames;
        continue;
      }
      std::memcpy(own.get(), buffer.get() + start, length);
      slice = {std::move(own), 0, static_cast<uint32_t>(length)};
    }
    ForwardFrame frame{std::move(slice), header->destination_id, {}};
    // Receivers take every kind but the two control kinds as data.
    const bool data =
        header->kind != wire::kFrameAcknowledgement && header->kind != wire::kFrameResendRequest;
    if (data && header->destination_id != kBroadcastDestination) {
      // The notice keeps kind, sequence, sender and destination; only payload length and checksum
      // are zeroed.
      wire::FrameHeader notice = *header;
      notice.payload_length = 0;
      notice.checksum = 0;
      std::shared_ptr<char[]> bytes = allocate(wire::kFrameHeaderSize);
      // Without a notice buffer the whole frame is dropped; frame goes out of scope, which
      // releases any charged copy and returns its cost.
      if (!bytes) {
        ++out.unbuffered_frames;
        continue;
      }
      wire::WriteFrameHeader(notice, bytes.get());
      frame.notice = {std::move(bytes), 0, static_cast<uint32_t>(wire::kFrameHeaderSize)};
    }
    out.frames.push_back(std::move(frame));
  }
  return out;
}

}  // namespace vqr::relay
