// The frames waiting for one participant, oldest first, and those handed to its reader but not yet
// written. Bounded by its own limit, which counts every frame's bytes and kSliceOverhead for its
// place in the queue, and by the relay-wide budget and the session's share, which are charged
// kSliceOverhead per queued frame (the buffers the frames point into are charged when made). A
// frame that does not fit is dropped (the senders' delivery layer asks for it again). Not
// synchronised: the owning Session's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "relay/budget_chain.h"
#include "relay/frame_slice.h"

namespace vqr::relay {

// What one queued frame costs beyond its bytes: its FrameSlice in the queue's blocks.
inline constexpr uint64_t kSliceOverhead = 48;

// The cost of `frames` as the backlog counts them.
uint64_t BacklogCost(const std::vector<FrameSlice>& frames);

class FrameBacklog {
 public:
  enum class PushResult { kQueued, kOverLimit, kSessionFull, kRelayFull };

  // `chain` (its relay budget and session share; no address share) must outlive the backlog.
  FrameBacklog(size_t limit_bytes, const BudgetChain* chain) : limit_(limit_bytes), chain_(chain) {}
  ~FrameBacklog() { Clear(); }
  FrameBacklog(const FrameBacklog&) = delete;
  FrameBacklog& operator=(const FrameBacklog&) = delete;

  // Queues `frame`; anything but kQueued means it was dropped.
  PushResult Push(FrameSlice frame);
  // Moves frames from the front to `out` while their total stays within `max_bytes`; the first
  // frame is always moved. Their cost counts as in flight until Delivered or Restore. Returns the
  // bytes moved.
  size_t TakeInto(std::vector<FrameSlice>& out, size_t max_bytes);
  // Frames taken by TakeInto were written; `cost` is their BacklogCost.
  void Delivered(uint64_t cost);
  // Puts frames taken by TakeInto but not delivered back at the front, in their order. They may
  // exceed the participant's limit (they were within it when queued); those the budgets no longer
  // have room for are dropped, newest first. Returns how many were put back.
  size_t Restore(std::vector<FrameSlice> frames);
  // Drops every queued frame (what is in flight still counts until reported); returns the bytes
  // dropped.
  size_t Clear();

  bool empty() const { return !frames_ || frames_->empty(); }
  size_t bytes() const { return bytes_; }
  size_t frames() const { return frames_ ? frames_->size() : 0; }
  uint64_t in_flight() const { return in_flight_; }
  // What counts against the limit: the queued bytes, their overhead and what is in flight.
  uint64_t held() const { return bytes_ + frames() * kSliceOverhead + in_flight_; }
  uint64_t dropped() const { return dropped_; }

 private:
  const size_t limit_;
  const BudgetChain* const chain_;
  // Made with the first frame and freed whenever the backlog runs empty: an empty std::deque
  // still holds a block, and most participants are idle most of the time.
  std::unique_ptr<std::deque<FrameSlice>> frames_;
  size_t bytes_ = 0;
  uint64_t in_flight_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace vqr::relay
