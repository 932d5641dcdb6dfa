/*
 * Keeps one participant's queue of forwarded frames and the accounts behind it. Push checks the
 * backlog's own limit and then charges kSliceOverhead to the budget chain. TakeInto moves frames
 * out to a reader, returns their overhead to the chain and records their full cost as in flight.
 * Delivered or Restore then settle that cost; Restore charges the chain again for each frame it
 * puts back. Clear gives back the overhead of everything still queued.
 */
#include "relay/frame_backlog.h"

namespace vqr::relay {

// Counts the same amount that TakeInto adds to in_flight_ for each frame, so
// Delivered(BacklogCost(x)) cancels exactly what taking x added.
uint64_t BacklogCost(const std::vector<FrameSlice>& frames) {
  uint64_t cost = 0;
  for (const FrameSlice& f : frames) cost += f.length + kSliceOverhead;
  return cost;
}

FrameBacklog::PushResult FrameBacklog::Push(FrameSlice frame) {
  // The limit includes what is in flight. For example, with a limit of 1000 and 900 held, a
  // 60-byte frame needs 900 + 60 + 48 = 1008 and is dropped.
  if (held() + frame.length + kSliceOverhead > limit_) {
    ++dropped_;
    return PushResult::kOverLimit;
  }
  // Only the queue slot is charged to the chain here. kSession becomes kSessionFull, and any other
  // refusal is reported as kRelayFull.
  switch (chain_->TryTake(kSliceOverhead)) {
    case BudgetChain::Full::kNone:
      break;
    case BudgetChain::Full::kSession:
      ++dropped_;
      return PushResult::kSessionFull;
    default:
      ++dropped_;
      return PushResult::kRelayFull;
  }
  bytes_ += frame.length;
  if (!frames_) frames_ = std::make_unique<std::deque<FrameSlice>>();
  frames_->push_back(std::move(frame));
  return PushResult::kQueued;
}

size_t FrameBacklog::TakeInto(std::vector<FrameSlice>& out, size_t max_bytes) {
  size_t moved = 0;
  size_t count = 0;
  while (!empty()) {
    const size_t n = frames_->front().length;
    // The first frame always moves, even one larger than max_bytes, so an oversized frame cannot
    // stall the queue.
    if (moved > 0 && moved + n > max_bytes) break;
    moved += n;
    ++count;
    out.push_back(std::move(frames_->front()));
    frames_->pop_front();
  }
  if (empty()) frames_.reset();
  bytes_ -= moved;
  // in_flight_ grows by the BacklogCost of the moved frames, and their slot overhead goes back to
  // the chain because they have left the queue.
  in_flight_ += moved + count * kSliceOverhead;
  chain_->Give(count * kSliceOverhead);
  return moved;
}

// Clamped at zero so an overstated cost cannot wrap the counter.
void FrameBacklog::Delivered(uint64_t cost) { in_flight_ -= std::min(cost, in_flight_); }

size_t FrameBacklog::Restore(std::vector<FrameSlice> frames) {
  // Their cost leaves in flight before any slot is charged again. Frames are kept in order until
  // the first one the chain refuses, so the newest are the ones dropped.
  Delivered(BacklogCost(frames));
  size_t kept = 0;
  size_t bytes = 0;
  for (; kept < frames.size(); ++kept) {
    if (chain_->TryTake(kSliceOverhead) != BudgetChain::Full::kNone) break;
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

size_t FrameBacklog::Clear() {
  const size_t dropped = bytes_;
  // This must run before frames_.reset(), because frames() reads the deque.
  chain_->Give(frames() * kSliceOverhead);
  bytes_ = 0;
  frames_.reset();
  return dropped;
}

}  // namespace vqr::relay
