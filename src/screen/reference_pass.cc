#include "screen/reference_pass.h"

#include <algorithm>
#include <utility>

#include "screen/screen_messages.h"
#include "screen/zlib_codec.h"

namespace vqr::screen {

bool ReferencePass::Begin(int32_t depth, int32_t index, size_t max_content) {
  active_ = false;
  const bool skip = std::exchange(skip_next_, false);
  if (viewers_ == nullptr || skip) return false;
  to_ = viewers_->ReferenceViewerIds();
  if (to_.empty()) return false;
  encoder_.Reset(depth);
  index_ = index;
  limit_ = std::min(kReferenceFlushContent, max_content);
  active_ = true;
  return true;
}

void ReferencePass::AddStrip(const DibBuffer& previous, const DibBuffer& current,
                             const BufferRect& coder) {
  const size_t most = ReferenceUnitBytes(encoder_.depth()) *
                      static_cast<size_t>(coder.right - coder.left + 1) *
                      static_cast<size_t>(coder.last_row - coder.first_row + 1);
  if (!encoder_.empty() && (encoder_.full() || encoder_.content_size() + most > limit_)) Flush();
  encoder_.AddChange(previous, current, coder);
}

void ReferencePass::Flush() {
  if (encoder_.empty()) return;
  std::vector<uint8_t> message;
  bool sent = false;
  if (std::optional<std::vector<uint8_t>> framed = encoder_.Finish()) {
    message = BuildScreenUpdate(kCodecReference, index_, *framed);
    const size_t size = message.size();
    sent = sender_->SendScreenMessageTo(std::move(message), to_);
    bytes_sent_ += sent ? size : 0;
  } else {
    // zstd failed: the same change in the standard form, which every viewer reads.
    const std::vector<uint8_t> blocks = StandardBlocks(encoder_.depth(), index_, encoder_.areas(),
                                                       encoder_.reference(), encoder_.content());
    const std::optional<std::vector<uint8_t>> zlib = ZlibCompress(blocks);
    message = BuildScreenUpdate(
        kCodecZlib, index_, zlib ? std::span<const uint8_t>(*zlib) : std::span<const uint8_t>());
    bytes_sent_ += message.size();
    sent = sender_->SendScreenMessage(std::move(message));
  }
  messages_sent_ += sent ? 1 : 0;
  encoder_.Reset(encoder_.depth());
}

}  // namespace vqr::screen
