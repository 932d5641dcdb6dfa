// The frames this participant has sent and may still have to send again: data chunks until every
// participant acknowledged them, control frames until they were written. Batches the unwritten
// frames into writes below 50000 bytes, one write at a time, and rewinds when a participant asks
// for frames again.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "app/byte_queue.h"
#include "wire/frame_header.h"
#include "wire/monotonic_clock.h"

namespace vqr::wire {

class Channel;

// Thread-safe. One re-entrant lock (the queue lock) guards everything: a channel that fails at once
// reports WriteFailed from inside ChannelWrite, on the same thread, while SendFromQueue holds it.
// Lock order: the packet layer's type, sequence and receive locks come before this one; nothing is
// called with this lock held except Channel::ChannelWrite.
class OutboundQueue {
 public:
  static constexpr size_t kMaxEntries = 100;
  static constexpr size_t kMaxBytes = 1000000;
  static constexpr size_t kMaxBatchBytes = 50000;
  // Room that only control frames may use beyond the bounds above. Without it two participants
  // whose queues are both full of unacknowledged data could never send each other the
  // acknowledgements that would empty them.
  static constexpr size_t kControlReserveEntries = 16;
  // Room that only small messages of one chunk (input, cursor, replies) may use beyond the bounds
  // above, so that they never wait for a bulk sender's full queue to empty. Control frames keep
  // their own room beyond this one.
  static constexpr size_t kSmallReserveEntries = 16;
  static constexpr size_t kSmallReserveBytes = 64 * 1024;
  static constexpr int32_t kSmallPayloadLimit = 4096;
  // The message types whose delay a user feels at once: remote input (4) and the pointer (128).
  // A small message of one of these types is queued ahead of the bulk frames of other types that
  // were never written yet, which take the numbers after it: it waits for the write in flight,
  // not for the up to a megabyte of a screen or a file queued before it.
  static constexpr uint32_t kOvertakingTypes = 4 | 128;
  // A written data frame still unacknowledged after this long is written again. Resend requests
  // repair a loss only when later frames arrive; this repairs the loss of the last frames sent and
  // of a resend request itself.
  static constexpr std::chrono::seconds kResendAfter{10};

  enum class AppendResult : int { kRefused = 0, kQueued = 1, kFull = 2 };

  struct Fill {
    size_t entries = 0;
    size_t bytes = 0;
  };

  explicit OutboundQueue(MonotonicClock& clock);
  OutboundQueue(const OutboundQueue&) = delete;
  OutboundQueue& operator=(const OutboundQueue&) = delete;

  // The channel to write to; nullptr while there is none (frames then wait in the queue).
  void SetChannel(Channel* channel);

  // Empties the queue and forgets acknowledgements, throughput and any write in flight.
  void Clear();

  // Appends a whole frame (header and payload). In a multi-party session a full queue is first
  // trimmed with force. Moves from `frame` when it was queued; refuses (leaving `frame` as it is)
  // frames without a readable header or with a payload length that does not match their size.
  // A small data frame of one chunk of the kOvertakingTypes goes ahead of the unbroken run of
  // never-written frames at the end of the queue that are control frames or bulk data (more than
  // one chunk or a payload above kSmallPayloadLimit) of another type; it takes the sequence of
  // the first data frame it overtakes and each of those moves up by one. Its own sequence must be
  // the next after the last queued one, as the packet layer numbers them.
  AppendResult Append(std::string& frame, bool multi_party);

  // Starts the next write unless one is in flight: applies a pending rewind, then batches frames
  // from the first unwritten one on. The first is always taken; each further one only while the
  // batch stays below 50000 bytes.
  void SendFromQueue();

  // The write in flight completed: its frames count as written.
  void WriteCompleted();
  // The write in flight failed or was abandoned: its frames will be written again.
  void ClearWriteInFlight();

  // Drops written frames from the front: data frames up to the first one whose sequence is above
  // the smallest non-zero acknowledgement (all of them when forced in a multi-party session), and
  // nothing of the data before any participant acknowledged anything. Written control frames are
  // dropped wherever they are. Dropped data frames above 1000 payload bytes feed the throughput
  // estimate.
  void Trim(bool forced, bool multi_party);

  // Participant `id` (0 to 15) acknowledged our frames up to `sequence`; 0 forgets his.
  void SetAcknowledged(int id, uint32_t sequence);

  // Writes again from the first queued data frame whose sequence is at least `sequence`, at the
  // next write. Nothing happens when no such frame is queued, or when `sequence` is older than
  // every queued data frame (those frames were trimmed away). A rewind never skips frames that were
  // not written yet.
  void Rewind(uint32_t sequence);

  // When no write is in flight and the oldest written data frame still queued was written more than
  // kResendAfter ago, writes it and everything after it again. Returns whether it did.
  bool ResendOverdue();

  // Waits up to `limit` (on the clock) until the queue holds fewer than `entries` frames and
  // fewer than `bytes` bytes; returns whether it does. Trimming wakes the waiters. Must not be
  // called with the queue lock held.
  bool WaitBelow(size_t entries, size_t bytes, MonotonicClock::Duration limit);

  // Smoothed bytes per second of acknowledged data; 0 until measured.
  double SendThroughput() const { return throughput_.load(); }

  Fill fill() const;
  size_t sent_index() const;
  bool write_in_flight() const;
  uint32_t acknowledged(int id) const;

 private:
  struct Entry {
    std::string frame;
    uint8_t kind = kFrameData;
    uint32_t sequence = 0;
    int32_t payload_length = 0;
    int16_t message_type = 0;
    bool bulk = false;  // more than one chunk, or a payload above kSmallPayloadLimit
    bool ever_written = false;
    MonotonicClock::TimePoint written{};
  };

  bool IsData(const Entry& entry) const {
    return entry.kind != kFrameAcknowledgement && entry.kind != kFrameResendRequest;
  }
  void TrimLocked(bool forced, bool multi_party);
  // Where a new data frame with `header` goes: the end, or ahead of the never-written bulk frames
  // it may overtake. Under the queue lock.
  size_t InsertionPoint(const FrameHeader& header) const;

  MonotonicClock& clock_;
  mutable std::recursive_mutex mutex_;  // the queue lock; guards everything below
  std::condition_variable_any room_;    // notified when frames leave the queue
  Channel* channel_ = nullptr;
  std::deque<Entry> entries_;
  size_t bytes_ = 0;
  size_t sent_index_ = 0;
  size_t batch_count_ = 0;
  bool in_flight_ = false;
  std::optional<size_t> pending_rewind_;
  std::array<uint32_t, kParticipantSlots> acknowledged_{};
  app::ByteQueue batch_{kMaxBatchBytes + kFrameHeaderSize, kMaxBatchBytes};
  std::atomic<double> throughput_{0};
};

}  // namespace vqr::wire
