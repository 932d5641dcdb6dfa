#include "relay/frame_backlog.h"

namespace vqr::relay {

bool FrameBacklog::Push(FrameSlice frame) {
  if (bytes_ + frame.length > limit_ || !budget_->TryTake(frame.length)) {
    ++dropped_;
    return false;
  }
  bytes_ += frame.length;
  if (!frames_) frames_ = std::make_unique<std::deque<FrameSlice>>();
  frames_->push_back(std::move(frame));
  return true;
}

size_t FrameBacklog::TakeInto(std::vector<FrameSlice>& out, size_t max_bytes) {
  size_t moved = 0;
  while (!empty()) {
    const size_t n = frames_->front().length;
    if (moved > 0 && moved + n > max_bytes) break;
    moved += n;
    out.push_back(std::move(frames_->front()));
    frames_->pop_front();
  }
  if (empty()) frames_.reset();
  bytes_ -= moved;
  budget_->Give(moved);
  return moved;
}

size_t FrameBacklog::Restore(std::vector<FrameSlice> frames) {
  size_t kept = 0;
  size_t bytes = 0;
  for (; kept < frames.size(); ++kept) {
    if (!budget_->TryTake(frames[kept].length)) break;
    bytes += frames[kept].length;
  }
  dropped_ += frames.size() - kept;
  if (kept == 0) return 0;
  if (!frames_) frames_ = std::make_unique<std::deque<FrameSlice>>();
  frames_->insert(frames_->begin(), std::make_move_iterator(frames.begin()),
                  std::make_move_iterator(frames.begin() + static_cast<ptrdiff_t>(kept)));
  bytes_ += bytes;
  return kept;
}

void FrameBacklog::Clear() {
  budget_->Give(bytes_);
  bytes_ = 0;
  frames_.reset();
}

}  // namespace vqr::relay
