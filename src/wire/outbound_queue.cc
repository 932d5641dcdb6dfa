/*
 * Holds the frames waiting to go out and those written but not yet acknowledged, in one vector
 * under one recursive mutex. Append checks a frame's header and enforces size limits, with
 * reserves for small and control frames. It may insert a small frame ahead of unwritten bulk data,
 * renumbering the frames it passes. SendFromQueue writes a batch starting at sent_index_ through
 * the channel and WriteCompleted moves past it, while Rewind and ResendOverdue move sent_index_
 * back through pending_rewind_ so frames are written again. TrimLocked drops data up to the lowest
 * acknowledgement, together with written control frames, and updates a throughput estimate.
 */
#include "wire/outbound_queue.h"

#include <algorithm>
#include <chrono>

#include "wire/channel.h"

namespace vqr::wire {

OutboundQueue::OutboundQueue(MonotonicClock& clock) : clock_(clock) {}

void OutboundQueue::SetChannel(Channel* channel) {
  std::lock_guard lock(mutex_);
  channel_ = channel;
}

// Resets everything, acknowledgements and throughput included, and wakes WaitBelow callers because
// the queue is now empty.
void OutboundQueue::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  bytes_ = 0;
  sent_index_ = 0;
  batch_count_ = 0;
  in_flight_ = false;
  pending_rewind_.reset();
  acknowledged_.fill(0);
  throughput_ = 0;
  room_.notify_all();
}

// Both limits are strict: with entries = 10, a queue holding 10 entries keeps the caller waiting.
// Returns false when the time limit passes first.
bool OutboundQueue::WaitBelow(size_t entries, size_t bytes, MonotonicClock::Duration limit) {
  std::unique_lock lock(mutex_);
  return clock_.WaitFor(room_, lock, limit,
                        [&] { return entries_.size() < entries && bytes_ < bytes; });
}

OutboundQueue::AppendResult OutboundQueue::Append(std::string& frame, bool multi_party) {
  const auto header = ReadFrameHeader(frame);
  // Refuses a frame whose header does not parse or whose size differs from the header size plus
  // the declared payload length, for example a 30-byte payload declared when only 29 bytes follow.
  if (!header || header->payload_length < 0 ||
      frame.size() != kFrameHeaderSize + static_cast<size_t>(header->payload_length)) {
    return AppendResult::kRefused;
  }
  std::lock_guard lock(mutex_);
  // In a multi-party session, a queue already at its base limits is trimmed by force first, which
  // may drop unacknowledged data to make room.
  if (multi_party && (entries_.size() >= kMaxEntries || bytes_ + frame.size() >= kMaxBytes)) {
    TrimLocked(/*forced=*/true, multi_party);
  }
  Entry entry;
  entry.kind = header->kind;
  size_t entry_limit = kMaxEntries;
  size_t byte_limit = kMaxBytes;
  // Control frames may fill the base limits plus both reserves, and small one-chunk data gets the
  // small reserve. Other data stops at the base limits, so bulk data never takes the room kept for
  // the rest.
  if (!IsData(entry)) {
    entry_limit += kSmallReserveEntries + kControlReserveEntries;
    byte_limit += kSmallReserveBytes + kControlReserveEntries * kFrameHeaderSize;
  } else if (header->chunk_count == 1 && header->payload_length <= kSmallPayloadLimit) {
    entry_limit += kSmallReserveEntries;
    byte_limit += kSmallReserveBytes;
  }
  // On kFull or kRefused the caller's frame is left as it was; only a queued frame is moved from.
  if (entries_.size() >= entry_limit || bytes_ + frame.size() >= byte_limit) {
    return AppendResult::kFull;
  }
  entry.sequence = header->sequence;
  entry.payload_length = header->payload_length;
  entry.message_type = header->message_type;
  entry.bulk = header->chunk_count > 1 || header->payload_length > kSmallPayloadLimit;
  bytes_ += frame.size();
  entry.frame = std::move(frame);
  // Control frames always go to the back. Data may go further forward when InsertionPoint lets it
  // overtake.
  const size_t at = IsData(entry) ? InsertionPoint(*header) : entries_.size();
  if (at == entries_.size()) {
    entries_.push_back(std::move(entry));
    return AppendResult::kQueued;
  }
  // The overtaken frames were never written, so no receiver has seen their numbers: the new frame
  // takes the first of them and they move up by one, keeping the numbers in the queue's order.
  bool first = true;
  // Example: unwritten bulk data numbered 7 and 8 sits at the back, and a small frame numbered 9
  // overtakes it. The new frame becomes 7 and the overtaken frames become 8 and 9, each number
  // rewritten in its frame bytes.
  for (size_t i = at; i < entries_.size(); ++i) {
    Entry& overtaken = entries_[i];
    if (!IsData(overtaken)) continue;
    if (first) {
      entry.sequence = overtaken.sequence;
      first = false;
    }
    ++overtaken.sequence;
    StoreFrameSequence(overtaken.sequence, overtaken.frame);
  }
  StoreFrameSequence(entry.sequence, entry.frame);
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  return AppendResult::kQueued;
}

size_t OutboundQueue::InsertionPoint(const FrameHeader& header) const {
  // Only a small one-chunk frame whose positive type value shares a bit with kOvertakingTypes may
  // move forward.
  const bool overtakes = header.chunk_count == 1 && header.payload_length <= kSmallPayloadLimit &&
                         header.message_type > 0 &&
                         (kOvertakingTypes & static_cast<uint32_t>(header.message_type)) != 0;
  size_t at = entries_.size();
  if (!overtakes) return at;
  // Walks back past never-written frames. It stops at a written frame, at small data, or at bulk
  // data of the same type, so one type's chunks keep their order.
  for (; at > 0; --at) {
    const Entry& before = entries_[at - 1];
    if (before.ever_written) break;
    if (IsData(before) && (!before.bulk || before.message_type == header.message_type)) break;
  }
  // Control frames alone are not worth passing: they take no number and are small.
  for (size_t i = at; i < entries_.size(); ++i) {
    if (IsData(entries_[i])) return at;
  }
  return entries_.size();
}

// One write at a time: a call made while a batch is in flight does nothing, and any rewind asked
// for meanwhile waits in pending_rewind_.
void OutboundQueue::SendFromQueue() {
  std::lock_guard lock(mutex_);
  if (in_flight_) return;
  if (pending_rewind_) {
    // Taking the minimum means a rewind never moves sent_index_ forward.
    sent_index_ = std::min(sent_index_, *pending_rewind_);
    pending_rewind_.reset();
  }
  if (sent_index_ >= entries_.size() || channel_ == nullptr) return;
  const auto now = clock_.Now();
  size_t count = 0;
  size_t batch_bytes = 0;
  for (size_t i = sent_index_; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    // Frames join the batch until the next one would bring it to kMaxBatchBytes. The first frame
    // always goes, however large it is.
    if (count > 0 && batch_bytes + entry.frame.size() >= kMaxBatchBytes) break;
    batch_bytes += entry.frame.size();
    // The write time feeds ResendOverdue and the throughput estimate. ever_written stops
    // InsertionPoint from placing anything before this frame.
    entry.written = now;
    entry.ever_written = true;
    ++count;
  }
  // A single frame (a full chunk, usually) is written from where it is.
  std::string_view batch = entries_[sent_index_].frame;
  if (count > 1) {
    // Several frames are copied into one buffer so the channel gets a single contiguous write.
    batch_.Reset();
    for (size_t i = sent_index_; i < sent_index_ + count; ++i) batch_.Append(entries_[i].frame);
    batch = batch_.Contents();
  }
  batch_count_ = count;
  in_flight_ = true;
  // A channel that fails at once may already have cleared the flag through WriteFailed.
  if (!channel_->ChannelWrite(batch)) {
    in_flight_ = false;
    batch_count_ = 0;
  }
}

void OutboundQueue::WriteCompleted() {
  std::lock_guard lock(mutex_);
  if (!in_flight_) return;
  // Trimming during a write removes only frames before sent_index_ and lowers it to match, so
  // adding batch_count_ lands just past the batch. The clamp keeps the result within entries_.
  sent_index_ = std::min(sent_index_ + batch_count_, entries_.size());
  batch_count_ = 0;
  in_flight_ = false;
}

// Unlike WriteCompleted, this leaves sent_index_ where it is, so the same frames go out again on
// the next SendFromQueue.
void OutboundQueue::ClearWriteInFlight() {
  std::lock_guard lock(mutex_);
  in_flight_ = false;
  batch_count_ = 0;
}

void OutboundQueue::Trim(bool forced, bool multi_party) {
  std::lock_guard lock(mutex_);
  TrimLocked(forced, multi_party);
}

void OutboundQueue::TrimLocked(bool forced, bool multi_party) {
  // Takes the lowest nonzero acknowledgement. With 50 from one slot and 40 from another, frames
  // numbered up to 40 may go; 0 stands for no acknowledgement, and when no slot has one nothing is
  // walked.
  uint32_t lowest = 0;
  for (uint32_t acknowledged : acknowledged_) {
    if (acknowledged != 0 && (lowest == 0 || acknowledged < lowest)) lowest = acknowledged;
  }
  const bool drop_unacknowledged = forced && multi_party;
  const auto now = clock_.Now();
  size_t walked = 0;
  double throughput = throughput_.load();
  // walked counts the written frames at the front that may be dropped. A forced multi-party trim
  // passes over unacknowledged data as well.
  for (; lowest != 0 && walked < sent_index_; ++walked) {
    const Entry& entry = entries_[walked];
    if (IsData(entry) && entry.sequence > lowest && !drop_unacknowledged) break;
    if (IsData(entry) && entry.payload_length > 1000) {
      const double seconds = std::chrono::duration<double>(now - entry.written).count();
      // A running average with weight 1/4 on the new sample: 4000 bytes/s and a sample of 8000
      // give 5000. Intervals under a microsecond are skipped.
      if (seconds > 0.000001) throughput = (3 * throughput + entry.payload_length / seconds) / 4;
    }
  }
  throughput_ = throughput;
  // Written control frames go as well, also those behind unacknowledged data: they are never
  // needed again, and left in place they would use up the room that control frames have to
  // themselves when the queue is full.
  size_t kept = 0;
  const size_t written = sent_index_;
  const size_t rewind = pending_rewind_.value_or(0);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const bool drop = i < walked || (i < written && !IsData(entries_[i]));
    if (drop) {
      bytes_ -= entries_[i].frame.size();
      // The vector is compacted, so sent_index_ and pending_rewind_ drop by one for each frame
      // removed before them and keep pointing at the same frames.
      if (i < written) --sent_index_;
      if (i < rewind) --*pending_rewind_;
      continue;
    }
    if (kept != i) entries_[kept] = std::move(entries_[i]);
    ++kept;
  }
  // Wakes WaitBelow callers only when something was removed.
  if (kept != entries_.size()) room_.notify_all();
  entries_.resize(kept);
}

void OutboundQueue::SetAcknowledged(int id, uint32_t sequence) {
  // Ids outside the slot array are ignored.
  if (id < 0 || id >= kParticipantSlots) return;
  std::lock_guard lock(mutex_);
  acknowledged_[id] = sequence;
}

void OutboundQueue::Rewind(uint32_t sequence) {
  std::lock_guard lock(mutex_);
  bool first_data = true;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Control frames carry the other participants' numbers, not ours.
    if (!IsData(entries_[i])) continue;
    // Writing restarts at the first data frame numbered at or above the request.
    if (entries_[i].sequence >= sequence) {
      // Older than everything still queued: the frames asked for were trimmed away.
      if (first_data && entries_[i].sequence > sequence) return;
      pending_rewind_ = i;
      // Called with the recursive mutex still held. If a write is in flight, SendFromQueue returns
      // at once and the rewind is applied on its next call.
      SendFromQueue();
      return;
    }
    first_data = false;
  }
}

bool OutboundQueue::ResendOverdue() {
  std::lock_guard lock(mutex_);
  if (in_flight_) return false;
  // Only the oldest written data frame is checked. If it is not older than kResendAfter the call
  // returns false; otherwise writing restarts from it, so every frame after it goes out again too.
  for (size_t i = 0; i < sent_index_; ++i) {
    if (!IsData(entries_[i])) continue;
    if (clock_.Now() - entries_[i].written <= kResendAfter) return false;
    pending_rewind_ = i;
    SendFromQueue();
    return true;
  }
  return false;
}

OutboundQueue::Fill OutboundQueue::fill() const {
  std::lock_guard lock(mutex_);
  return Fill{entries_.size(), bytes_};
}

size_t OutboundQueue::sent_index() const {
  std::lock_guard lock(mutex_);
  return sent_index_;
}

bool OutboundQueue::write_in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

uint32_t OutboundQueue::acknowledged(int id) const {
  std::lock_guard lock(mutex_);
  // Ids out of range read as 0, the same as no acknowledgement.
  return id >= 0 && id < kParticipantSlots ? acknowledged_[id] : 0;
}

}  // namespace vqr::wire
