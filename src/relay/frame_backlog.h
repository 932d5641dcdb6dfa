// The frames waiting for one participant, oldest first. Bounded by its own byte limit and by the
// relay-wide ByteBudget; a frame that does not fit is dropped (the senders' delivery layer asks for
// it again). Not synchronised: the owning Session's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "relay/byte_budget.h"
#include "relay/frame_slice.h"

namespace vqr::relay {

class FrameBacklog {
 public:
  // `budget` must outlive the backlog.
  FrameBacklog(size_t limit_bytes, ByteBudget* budget) : limit_(limit_bytes), budget_(budget) {}
  ~FrameBacklog() { Clear(); }
  FrameBacklog(const FrameBacklog&) = delete;
  FrameBacklog& operator=(const FrameBacklog&) = delete;

  // Queues `frame`; false (and the frame is dropped) when it does not fit.
  bool Push(FrameSlice frame);
  // Moves frames from the front to `out` while their total stays within `max_bytes`; the first
  // frame is always moved. Returns the bytes moved.
  size_t TakeInto(std::vector<FrameSlice>& out, size_t max_bytes);
  // Puts frames taken by TakeInto but not delivered back at the front, in their order. They may
  // exceed the participant's limit (they were within it when queued); those the relay-wide budget
  // no longer has room for are dropped, newest first. Returns how many were put back.
  size_t Restore(std::vector<FrameSlice> frames);
  void Clear();

  bool empty() const { return !frames_ || frames_->empty(); }
  size_t bytes() const { return bytes_; }
  size_t frames() const { return frames_ ? frames_->size() : 0; }
  uint64_t dropped() const { return dropped_; }

 private:
  const size_t limit_;
  ByteBudget* const budget_;
  // Made with the first frame and freed whenever the backlog runs empty: an empty std::deque
  // still holds a block, and most participants are idle most of the time.
  std::unique_ptr<std::deque<FrameSlice>> frames_;
  size_t bytes_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace vqr::relay
