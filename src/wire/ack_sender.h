// Decides when to acknowledge the data received from each participant: once more than 15 data
// frames (20 over the HTTP tunnel) wait for an acknowledgement, or 1.5 seconds after the last one;
// and again, whatever was acknowledged before, when he sent us something we already had (his
// rewrite means our acknowledgement did not reach him); and at once when a message handler knows
// that he waits for it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "wire/frame_header.h"
#include "wire/monotonic_clock.h"
#include "wire/packet_layer_host.h"

namespace vqr::wire {

// Thread-safe: `Tick` runs on the packet layer's acknowledgement thread, `Forget` on the session
// layer's thread when a participant slot opens.
class AckSender {
 public:
  static constexpr uint32_t kUnacknowledgedLimit = 15;
  static constexpr uint32_t kUnacknowledgedLimitTunnel = 20;
  static constexpr std::chrono::milliseconds kMaxDelay{1500};
  // Also at once once this many bytes wait: half of what a sender's queue may hold (19 full chunks
  // at most, fewer than the 20 frames of the tunnel's limit), so that a sender of large chunks
  // hears from us before its queue is full.
  static constexpr uint64_t kUnacknowledgedBytes = 500000;

  // `position(id)`: sequence of the last data frame accepted from participant `id`.
  // `send(id, sequence)`: sends him an acknowledgement; returns whether it was taken.
  using PositionOf = std::function<uint32_t(int id)>;
  using SendAcknowledgement = std::function<bool(int id, uint32_t sequence)>;
  // `bytes(id)`: frame bytes accepted from participant `id` so far (counted from his slot's
  // opening); may be empty, then only frames and time count.
  using BytesOf = std::function<uint64_t(int id)>;

  AckSender(PacketLayerHost& host, PositionOf position, SendAcknowledgement send,
            BytesOf bytes = nullptr);

  // Forgets every participant; their last acknowledgement counts as sent at `now`.
  void Reset(MonotonicClock::TimePoint now);
  void Forget(int id, MonotonicClock::TimePoint now);

  // Participant `id` sent a data frame we already had: acknowledge again at the next round.
  void AcknowledgeAgain(int id);
  // Participant `id` waits for our acknowledgement of what he sent so far (a bulk sender that
  // drains its queue at the end): the data accepted from him is acknowledged at the next round,
  // whatever the limits say. Does nothing when everything was acknowledged already.
  void AcknowledgeSoon(int id);

  // Whether a round now would send something without waiting for time to pass: a participant
  // over the limit of unacknowledged frames, one to acknowledge again or soon. The packet layer
  // asks after each reception so that a fast sender is not held up until the next periodic round.
  bool Urgent() const;

  // One round over the 16 participant ids.
  void Tick(MonotonicClock::TimePoint now);

 private:
  PacketLayerHost& host_;
  PositionOf position_;
  SendAcknowledgement send_;
  BytesOf bytes_;
  uint32_t Limit() const;
  // Whether participant `id`, whose last accepted frame is `position`, is due without waiting
  // for time. Under mutex_.
  bool OverLimit(int id, uint32_t position, uint32_t limit) const;
  uint64_t Bytes(int id) const { return bytes_ ? bytes_(id) : 0; }

  mutable std::mutex mutex_;  // guards the arrays
  std::array<uint32_t, kParticipantSlots> acknowledged_{};
  std::array<MonotonicClock::TimePoint, kParticipantSlots> acknowledged_at_{};
  std::array<bool, kParticipantSlots> again_{};
  std::array<bool, kParticipantSlots> soon_{};
  std::array<uint64_t, kParticipantSlots> acknowledged_bytes_{};
};

}  // namespace vqr::wire
