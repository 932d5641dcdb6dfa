/*
 * Runs one encoder pass in the reference codec. Begin picks the receivers and readies a collecting
 * encoder. AddStrip feeds it each strip's change and hands a filled encoder to an asynchronous
 * Finish. Flush sends the finished messages oldest first, then the rest on the calling thread.
 * Encoders cycle between the collecting slot, the job queue and the spares list, so they are
 * reused from pass to pass. When Finish yields nothing, the same change goes out as
 * zlib-compressed standard blocks.
 */
#include "screen/reference_pass.h"

#include <algorithm>
#include <utility>

#include "screen/screen_messages.h"
#include "screen/zlib_codec.h"

namespace vqr::screen {

ReferencePass::ReferencePass(ScreenMessageSender* sender)
    : sender_(sender), encoder_(std::make_unique<ReferenceEncoder>()) {}

ReferencePass::~ReferencePass() {
  // A job's thread reads its encoder through a raw pointer, so each job is waited for before it
  // and its encoder are freed; the results are never sent.
  for (Job& job : jobs_) job.framed.wait();
}

std::unique_ptr<ReferenceEncoder> ReferencePass::Fresh() {
  std::unique_ptr<ReferenceEncoder> e;
  if (spares_.empty()) {
    e = std::make_unique<ReferenceEncoder>();
  } else {
    e = std::move(spares_.back());
    spares_.pop_back();
  }
  e->set_level(level_);
  e->set_long_matching(long_matching_);
  e->Reset(depth_);
  return e;
}

bool ReferencePass::Begin(int32_t depth, int32_t index, size_t max_content) {
  active_ = false;
  // The skip flag is cleared by this call whatever it returns, so it covers only the next Begin.
  const bool skip = std::exchange(skip_next_, false);
  if (viewers_ == nullptr || skip) return false;
  to_ = viewers_->ReferenceViewerIds();
  if (to_.empty()) return false;
  depth_ = depth == 16 || depth == 4 ? depth : 8;
  spares_.push_back(std::move(encoder_));
  encoder_ = Fresh();
  index_ = index;
  limit_ = std::min(kReferenceFlushContent, max_content);
  active_ = true;
  return true;
}

void ReferencePass::AddStrip(const DibBuffer& previous, const DibBuffer& current,
                             const BufferRect& coder) {
  // The most this strip can add: a 1920-unit, 85-row strip at depth 16 is 2 x 1920 x 85 = 326400
  // bytes.
  const size_t most = ReferenceUnitBytes(depth_) *
                      static_cast<size_t>(coder.right - coder.left + 1) *
                      static_cast<size_t>(coder.last_row - coder.first_row + 1);
  // An empty encoder is never flushed, so no message goes out without areas.
  if (!encoder_->empty() && (encoder_->full() || encoder_->content_size() + most > limit_)) {
    FlushInBackground();
  }
  encoder_->AddChange(previous, current, coder);
}

void ReferencePass::FlushInBackground() {
  if (jobs_.size() >= kReferenceJobsInFlight) SendOldest();
  // The pointer is taken here because the move below empties encoder_.
  ReferenceEncoder* e = encoder_.get();
  // The job reads only its own encoder, which nobody touches until its result is taken.
  jobs_.push_back(
      {std::move(encoder_), std::async(std::launch::async, [e] { return e->Finish(); })});
  encoder_ = Fresh();
}

void ReferencePass::SendOldest() {
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  Send(*job.encoder, job.framed.get());
  // The encoder goes back to the spares only after Send, which reads its areas and content on the
  // fallback path.
  spares_.push_back(std::move(job.encoder));
}

void ReferencePass::Flush() {
  while (!jobs_.empty()) SendOldest();
  if (encoder_->empty()) return;
  Send(*encoder_, encoder_->Finish());
  encoder_->Reset(depth_);
}

void ReferencePass::Send(const ReferenceEncoder& encoder,
                         std::optional<std::vector<uint8_t>> framed) {
  std::vector<uint8_t> message;
  bool sent = false;
  // A reference update goes only to the receivers listed at Begin, and its bytes count only when
  // the sender took it.
  if (framed) {
    message = BuildScreenUpdate(kCodecReference, index_, *framed);
    const size_t size = message.size();
    sent = sender_->SendScreenMessageTo(std::move(message), to_);
    bytes_sent_ += sent ? size : 0;
  } else {
    // zstd failed: the same change in the standard form, which every viewer reads.
    const std::vector<uint8_t> blocks = StandardBlocks(encoder.depth(), index_, encoder.areas(),
                                                       encoder.reference(), encoder.content());
    const std::optional<std::vector<uint8_t>> zlib = ZlibCompress(blocks);
    message = BuildScreenUpdate(
        kCodecZlib, index_, zlib ? std::span<const uint8_t>(*zlib) : std::span<const uint8_t>());
    bytes_sent_ += message.size();
    sent = sender_->SendScreenMessage(std::move(message));
  }
  messages_sent_ += sent ? 1 : 0;
}

}  // namespace vqr::screen
